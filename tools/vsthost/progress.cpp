/*
 * Draws a status line over itself with carriage returns. update() may be called after every block,
 * because the clock decides whether it draws; width_ remembers the widest text so far, and
 * finish() uses it to blank the line.
 */
#include "tools/vsthost/progress.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>

namespace vsthost {

namespace {

constexpr double kRedrawSeconds = 0.25;

}  // namespace

double ProgressLine::steadySeconds() {
    // The steady clock does not jump when the system time is changed.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string minutesAndSeconds(int64_t frames, double sampleRate) {
    const double seconds = sampleRate > 0.0 ? static_cast<double>(frames) / sampleRate : 0.0;
    // Cut, not rounded, to tenths before splitting: 83.46 s gives 834, so 834 / 600 = 1, 83 % 60 =
    // 23 and 834 % 10 = 4, printed as "1:23.4". A rate of zero or less prints 0:00.0.
    const auto tenths = static_cast<int64_t>(seconds * 10.0);
    char text[48];
    std::snprintf(text, sizeof text, "%lld:%02lld.%lld", static_cast<long long>(tenths / 600),
                  static_cast<long long>(tenths / 10 % 60), static_cast<long long>(tenths % 10));
    return text;
}

ProgressLine::ProgressLine(std::ostream& err, double showAfterSeconds, Clock clock)
    : err_(err), showAfter_(showAfterSeconds), clock_(std::move(clock)), start_(clock_()) {}

void ProgressLine::update(int64_t inputDone, int64_t inputTotal, int64_t tailFrames, double sampleRate) {
    const double now = clock_();
    if (now - start_ < showAfter_) return;
    // A negative lastDrawn_ means nothing has been drawn yet, so the first line is not held back.
    if (lastDrawn_ >= 0.0 && now - lastDrawn_ < kRedrawSeconds) return;
    lastDrawn_ = now;

    std::string text = "vsthost: rendering " + minutesAndSeconds(inputDone, sampleRate);
    if (inputTotal > 0) {
        text += " of " + minutesAndSeconds(inputTotal, sampleRate);
        char percent[16];
        std::snprintf(percent, sizeof percent, " (%d %%)", static_cast<int>(inputDone * 100 / inputTotal));
        text += percent;
    }
    if (tailFrames > 0) text += ", echo tail " + minutesAndSeconds(tailFrames, sampleRate);
    const size_t width = text.size();
    if (width < width_) text.append(width_ - width, ' ');  // cover a longer line drawn before
    width_ = std::max(width_, width);
    err_ << '\r' << text << std::flush;
}

void ProgressLine::finish() {
    if (width_ == 0) return;
    err_ << '\r' << std::string(width_, ' ') << '\r' << std::flush;
    width_ = 0;
}

}  // namespace vsthost
