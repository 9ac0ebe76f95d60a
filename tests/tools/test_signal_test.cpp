// The generated signals, and the generate command that writes them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tests/tools/host_test_support.h"
#include "tools/vsthost/test_signal.h"

using namespace vsthost;

namespace {

float peakOf(const std::vector<float>& x) {
    float peak = 0.0f;
    for (float v : x) peak = std::max(peak, std::fabs(v));
    return peak;
}

TEST(TestSignal, ImpulseIsOneFullScaleFrame) {
    const std::vector<float> x = generateSignal(SignalKind::impulse, 44100, 3, 0.1);
    ASSERT_EQ(x.size(), 3u * 4410u);
    EXPECT_EQ(x[0], 1.0f);
    EXPECT_EQ(x[1], 1.0f);
    EXPECT_EQ(x[2], 1.0f);
    EXPECT_EQ(std::count(x.begin(), x.end(), 0.0f), static_cast<long>(x.size() - 3));
}

// Two bars of eighth notes at 120 BPM, panned note by note, at -6 dBFS; each
// note starts on its eighth after a quiet moment.
TEST(TestSignal, PhraseIsTwoBarsOfPannedNotes) {
    EXPECT_DOUBLE_EQ(defaultSignalSeconds(SignalKind::phrase), 4.0);
    const std::vector<float> x = generateSignal(SignalKind::phrase, 44100, 2, 4.0);
    ASSERT_EQ(x.size(), 2u * 176400u);
    EXPECT_NEAR(peakOf(x), 0.5f, 1e-6f);
    EXPECT_EQ(x[0], 0.0f) << "a note starts from silence";
    double left = 0, right = 0, difference = 0;
    for (size_t i = 0; i < x.size(); i += 2) {
        left += x[i] * x[i];
        right += x[i + 1] * x[i + 1];
        difference += std::fabs(x[i] - x[i + 1]);
    }
    EXPECT_GT(difference, 1.0) << "the channels differ";
    EXPECT_NEAR(left / right, 1.0, 0.5) << "neither side dominates";
    // The fifth eighth (1.0 s to 1.25 s) is a rest: past its start it holds
    // only the fading end of the note before.
    const auto frame = [](size_t f) { return static_cast<std::ptrdiff_t>(2 * f); };
    EXPECT_GT(peakOf(std::vector<float>(x.begin() + frame(33075), x.begin() + frame(44100))), 0.2f);
    EXPECT_LT(peakOf(std::vector<float>(x.begin() + frame(48100), x.begin() + frame(55125))), 0.05f);
}

TEST(TestSignal, SineIsA440HzToneWithFades) {
    const std::vector<float> x = generateSignal(SignalKind::sine, 44100, 1, 1.0);
    EXPECT_NEAR(peakOf(x), 0.25f, 1e-4f);
    EXPECT_EQ(x.front(), 0.0f);
    EXPECT_EQ(x.back(), 0.0f);
    int crossings = 0;
    for (size_t i = 1; i < x.size(); ++i) crossings += (x[i - 1] < 0.0f) != (x[i] < 0.0f);
    EXPECT_NEAR(crossings, 880, 2);
}

TEST(TestSignal, GenerateWritesTheSignalAsAsked) {
    hosttest::ScratchDirectory dir;
    const hosttest::HostRun run = hosttest::runHost(
        {"generate", "sine", dir.file("sine.flac"), "--sample-rate", "22050", "--channels", "1", "--seconds", "0.5"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("FLAC"), std::string::npos) << run.out;
    const hosttest::Audio audio = hosttest::readAudio(dir.file("sine.flac"));
    EXPECT_EQ(audio.channels, 1);
    EXPECT_EQ(audio.sampleRate, 22050);
    ASSERT_EQ(audio.frames(), 11025);
    const std::vector<float> expected = generateSignal(SignalKind::sine, 22050, 1, 0.5);
    for (size_t i = 0; i < expected.size(); i += 100) EXPECT_NEAR(audio.samples[i], expected[i], 1e-6f) << i;
}

}  // namespace
