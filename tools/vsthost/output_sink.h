// Where the plug-in's output goes: latency compensation, the level meter, and
// the echo tail's end. After the input, frames are held back while they stay
// below the threshold; a louder frame releases them, and a whole window of
// quiet ends the render with the quiet part left out.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/vsthost/audio_file.h"

namespace vsthost {

// Peak and RMS over every sample written, with non-finite samples counted.
struct LevelMeter {
    double peak = 0.0;
    double sumSquares = 0.0;
    int64_t samples = 0;
    int64_t nonFinite = 0;

    void add(const float* samples, int64_t count);
    double peakDb() const;  // -inf for silence
    double rmsDb() const;
};

struct TailLimits {
    float threshold = 0.0f;    // linear amplitude a frame must exceed to count as sound
    int64_t windowFrames = 0;  // this much quiet in a row ends the tail
    int64_t maxFrames = 0;     // the tail never gets longer than this
};

enum class TailEnd { running, decayed, maximum };

class OutputSink {
public:
    OutputSink(AudioWriter& writer, int32_t channels, int64_t latencyFrames, const TailLimits& limits,
               int32_t blockSize);

    // Takes one processed block of interleaved frames. `inputFrames` is how
    // many input frames have been read so far: output frames up to that many
    // are the processed input and always written; later ones are tail.
    // Returns false once the tail has ended.
    bool accept(const float* interleaved, int64_t frames, int64_t inputFrames);

    int64_t framesWritten() const { return written_; }
    int64_t tailFrames() const { return tail_; }
    TailEnd tailEnd() const { return end_; }
    const LevelMeter& levels() const { return levels_; }

private:
    void write(const float* interleaved, int64_t frames);
    int64_t lastLoudFrame(const float* interleaved, int64_t frames) const;

    AudioWriter& writer_;
    int32_t channels_;
    int64_t skip_;
    TailLimits limits_;
    std::vector<float> pending_;  // quiet tail frames held back, interleaved
    int64_t pendingFrames_ = 0;
    int64_t written_ = 0;
    int64_t tail_ = 0;
    TailEnd end_ = TailEnd::running;
    LevelMeter levels_;
};

}  // namespace vsthost
