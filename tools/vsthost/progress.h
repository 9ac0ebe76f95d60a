// The progress line of a long render: on a terminal only (the caller decides),
// and only once the render has run for a while, so that short renders and
// scripts see nothing. One line, redrawn in place on stderr a few times a
// second, and wiped when the render ends.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

namespace vsthost {

class ProgressLine {
public:
    using Clock = std::function<double()>;  // seconds, from any fixed start

    // Shows nothing before `showAfterSeconds` of the clock have passed since
    // construction.
    ProgressLine(std::ostream& err, double showAfterSeconds, Clock clock = steadySeconds);

    // After each block: input frames processed of `inputTotal` (0 when the
    // length is not known), and frames of echo tail rendered after the input.
    void update(int64_t inputDone, int64_t inputTotal, int64_t tailFrames, double sampleRate);

    // Wipes the line, if one was shown.
    void finish();

    bool shown() const { return width_ > 0; }

    static double steadySeconds();

private:
    std::ostream& err_;
    double showAfter_;
    Clock clock_;
    double start_;
    double lastDrawn_ = -1.0;
    size_t width_ = 0;
};

// "m:ss.s" of `frames` at `sampleRate`.
std::string minutesAndSeconds(int64_t frames, double sampleRate);

}  // namespace vsthost
