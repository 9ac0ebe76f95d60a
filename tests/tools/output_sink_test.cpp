// The end of a render: the plug-in's latency dropped from the start, the
// processed input always written, and the tail written up to its last sound,
// ended by a window of quiet or cut at its maximum.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "tests/tools/host_test_support.h"
#include "tools/vsthost/audio_file.h"
#include "tools/vsthost/output_sink.h"

using namespace hosttest;
// The suite is named OutputSink, so the class under test is named in full.
using vsthost::AudioWriter;
using vsthost::LevelMeter;
using vsthost::SampleFormat;
using vsthost::TailEnd;
using vsthost::TailLimits;

namespace {

class OutputSink : public ::testing::Test {
protected:
    ScratchDirectory dir;
    const std::string path = dir.file("sink.wav");

    // Feeds `signal` (mono) in blocks of `block` frames, the first
    // `inputFrames` of it counting as processed input, until the sink stops
    // taking blocks; returns what was written.
    Audio feed(const std::vector<float>& signal, int64_t inputFrames, int64_t latency, TailLimits limits,
               int32_t block) {
        AudioWriter writer(path, 1, 1000, SampleFormat::float32);
        vsthost::OutputSink sink(writer, 1, latency, limits, block);
        int64_t read = 0;
        for (size_t start = 0; start < signal.size(); start += static_cast<size_t>(block)) {
            const int64_t frames = std::min<int64_t>(block, static_cast<int64_t>(signal.size() - start));
            read = std::min(read + frames, inputFrames);
            if (!sink.accept(signal.data() + start, frames, read)) break;
        }
        end = sink.tailEnd();
        tailFrames = sink.tailFrames();
        writer.close();
        return readAudio(path);
    }
    TailEnd end = TailEnd::running;
    int64_t tailFrames = -1;
};

std::vector<float> ramp(int64_t frames) {
    std::vector<float> x(static_cast<size_t>(frames));
    for (int64_t i = 0; i < frames; ++i) x[static_cast<size_t>(i)] = 0.5f + static_cast<float>(i) / 1e4f;
    return x;
}

TEST_F(OutputSink, LatencyFramesAreDroppedAndTheInputLengthKept) {
    const std::vector<float> signal = ramp(400);
    const Audio out = feed(signal, 300, 37, TailLimits{0.1f, 50, 0}, 64);
    ASSERT_EQ(out.frames(), 300);
    for (int64_t i = 0; i < 300; ++i) ASSERT_EQ(out.at(i, 0), signal[static_cast<size_t>(i + 37)]) << i;
}

// After the input: sound, a gap shorter than the window, more sound, then
// quiet. The gap is kept, the quiet end is not.
TEST_F(OutputSink, TailEndsAtTheLastSoundAfterAWindowOfQuiet) {
    std::vector<float> signal(2000, 0.0f);
    for (int i = 0; i < 100; ++i) signal[static_cast<size_t>(i)] = 0.9f;  // the input
    signal[150] = 0.5f;
    signal[150 + 79] = -0.5f;  // 78 quiet frames before it: under the window of 80
    signal[260] = 0.01f;       // at the threshold: not sound
    const Audio out = feed(signal, 100, 0, TailLimits{0.01f, 80, 10000}, 32);
    EXPECT_EQ(end, TailEnd::decayed);
    ASSERT_EQ(out.frames(), 230);
    EXPECT_EQ(tailFrames, 130);
    EXPECT_EQ(out.at(150, 0), 0.5f);
    EXPECT_EQ(out.at(200, 0), 0.0f);
    EXPECT_EQ(out.at(229, 0), -0.5f);
}

TEST_F(OutputSink, EndlessSoundIsCutAtTheMaximum) {
    const std::vector<float> signal = ramp(5000);
    const Audio out = feed(signal, 1000, 0, TailLimits{0.01f, 100, 333}, 64);
    EXPECT_EQ(end, TailEnd::maximum);
    EXPECT_EQ(out.frames(), 1333);
    EXPECT_EQ(out.at(1332, 0), signal[1332]);
}

TEST_F(OutputSink, NoTailStopsAtTheInputsEnd) {
    const Audio out = feed(ramp(1000), 500, 10, TailLimits{0.01f, 100, 0}, 128);
    EXPECT_EQ(out.frames(), 500);
    EXPECT_EQ(tailFrames, 0);
}

TEST(OutputSinkLevelMeter, PeakAndRmsInDecibelsCountingNonFiniteSamples) {
    LevelMeter meter;
    const float samples[] = {0.5f, -0.5f, 0.5f, -0.5f, std::numeric_limits<float>::quiet_NaN()};
    meter.add(samples, 4);
    EXPECT_NEAR(meter.peakDb(), -6.0206, 1e-4);
    EXPECT_NEAR(meter.rmsDb(), -6.0206, 1e-4);
    meter.add(samples + 4, 1);
    EXPECT_EQ(meter.nonFinite, 1);
    EXPECT_EQ(LevelMeter{}.peakDb(), -std::numeric_limits<double>::infinity());
}

}  // namespace
