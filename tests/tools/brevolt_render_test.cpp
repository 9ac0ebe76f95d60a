// The render path through the project's own plug-in, checked against what
// the echo is known to do: where its repeats land for the Time choices, the
// tempo and the sample rate the host gives it, and how the tail ends.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/tools/host_test_support.h"

using namespace hosttest;

namespace {

// An impulse of 1.0 in every channel at `at`.
Audio impulse(int32_t channels, int32_t rate, int64_t frames, int64_t at = 0) {
    Audio audio = Audio::silence(channels, rate, frames);
    for (int32_t c = 0; c < channels; ++c) audio.samples[static_cast<size_t>(at * channels + c)] = 1.0f;
    return audio;
}

class BrevoltRender : public HostRenderTest {
protected:
    // Renders `in` with the extra arguments; the run must succeed.
    Audio render(const Audio& in, const std::vector<std::string>& extra) {
        return renderWith(brevoltPath(), in, extra);
    }
};

// Slap is 0.09 s: 3969.0002 samples at 44100 Hz. With Wobble at 0 the taps sit
// exactly there, so the repeat of an impulse at frame 0 starts at frame 3969.
// Mix 40 % keeps the dry impulse at full level at frame 0.
TEST_F(BrevoltRender, SlapbackRepeatsAnImpulseAfterTheSlapTime) {
    const Audio out = render(impulse(2, 44100, 22050), {"--program", "Slapback", "--set", "Wobble=0"});
    ASSERT_EQ(out.channels, 2);
    ASSERT_EQ(out.sampleRate, 44100);
    for (int32_t c = 0; c < 2; ++c) {
        EXPECT_EQ(out.at(0, c), 1.0f) << "channel " << c;
        EXPECT_EQ(out.firstNonZero(c, 1), 3969) << "channel " << c;
        EXPECT_GT(std::fabs(out.at(3969, c)), 0.1f) << "channel " << c;
    }
}

// The factory Slapback has Wobble 30 %: its taps sit later by the wobble's
// depth (6 ms and 0.3 ms scaled by Wobble) and swing by as much either way.
TEST_F(BrevoltRender, WobbleMovesTheSlapbackRepeatWithinItsDepth) {
    const Audio out = render(impulse(2, 44100, 22050), {"--program", "Slapback"});
    const double depth = 44100 * (0.006 + 0.0003) * 0.30;
    for (int32_t c = 0; c < 2; ++c) {
        const int64_t first = out.firstNonZero(c, 1);
        EXPECT_GT(first, 3969) << "channel " << c;
        EXPECT_LE(first, 3969 + 2 * depth + 1) << "channel " << c;
    }
}

// Note-length times follow the tempo the host reports. The engine starts at
// the 120 BPM length and glides to the host's; the impulse comes late in the
// file, after the glide. The glide's single-precision step stops a few
// samples short of a target thousands of samples away (its last steps round
// away), hence the tolerance where the tempo is not 120.
TEST_F(BrevoltRender, QuarterNoteRepeatFollowsTheHostTempo) {
    struct Case {
        const char* tempo;
        int64_t quarterFrames;  // 60 / tempo seconds at 44100 Hz
        int64_t tolerance;
    };
    const int64_t at = 88200;
    for (const Case& c : {Case{"120", 22050, 0}, Case{"90", 29400, 8}, Case{"150", 17640, 8}}) {
        const Audio out = render(impulse(2, 44100, at + 44100, at),
                                 {"--set", "Time=1/4", "--set", "Wobble=0", "--tempo", c.tempo, "--no-tail"});
        EXPECT_NEAR(out.firstNonZero(0, at + 1), at + c.quarterFrames, c.tolerance) << "tempo " << c.tempo;
    }
}

// The plug-in runs at the file's rate; another rate is refused unless asked
// to reinterpret the samples, which then run (and are written) at that rate.
TEST_F(BrevoltRender, RunsAtTheFileRateOrAReinterpretedOne) {
    const std::vector<std::string> slap{"--program", "Slapback", "--set", "Wobble=0"};
    Audio out = render(impulse(2, 48000, 24000), slap);
    EXPECT_EQ(out.sampleRate, 48000);
    EXPECT_EQ(out.firstNonZero(0, 1), 4320);  // 0.09 s at 48000 Hz

    std::vector<std::string> reinterpreted = slap;
    reinterpreted.insert(reinterpreted.end(), {"--sample-rate", "44100", "--reinterpret-rate"});
    out = render(impulse(2, 48000, 24000), reinterpreted);
    EXPECT_EQ(out.sampleRate, 44100);
    EXPECT_EQ(out.firstNonZero(0, 1), 3969);
    EXPECT_NE(last.out.find("input reinterpreted"), std::string::npos) << last.out;
}

// A mono file feeds both inputs: the same as a stereo file with the mono
// signal in both channels, and written with the plug-in's two outputs.
TEST_F(BrevoltRender, MonoFileFeedsBothInputs) {
    ASSERT_EQ(runHost({"generate", "phrase", dir.file("mono.wav"), "--channels", "1", "--seconds", "1"}).status, 0);
    const Audio mono = readAudio(dir.file("mono.wav"));
    Audio stereo = Audio::silence(2, mono.sampleRate, mono.frames());
    for (int64_t i = 0; i < mono.frames(); ++i)
        stereo.samples[static_cast<size_t>(2 * i)] = stereo.samples[static_cast<size_t>(2 * i + 1)] = mono.at(i, 0);

    const Audio fromMono = render(mono, {"--program", "Horn Echo", "--max-tail", "0.5"});
    EXPECT_NE(last.out.find("mono file to every one of 2 inputs"), std::string::npos) << last.out;
    const Audio fromStereo = render(stereo, {"--program", "Horn Echo", "--max-tail", "0.5"});
    EXPECT_EQ(fromMono.channels, 2);
    EXPECT_EQ(fromMono.samples, fromStereo.samples);
}

// The tail: rendered until it has decayed and no further, cut at the
// maximum, or left out.
TEST_F(BrevoltRender, TailRunsUntilDecayOrItsMaximum) {
    const Audio in = impulse(2, 44100, 4410);
    const std::vector<std::string> program{"--program", "Spin-out"};

    Audio out = render(in, program);
    ASSERT_GT(out.frames(), in.frames() + 44100) << "95 % feedback repeats for seconds";
    EXPECT_NE(last.out.find("decayed below -90 dBFS"), std::string::npos) << last.out;
    // The quiet end is not written: the last frame is still above the threshold.
    const float threshold = std::pow(10.0f, -90.0f / 20.0f);
    const int64_t lastFrame = out.frames() - 1;
    EXPECT_GT(std::max(std::fabs(out.at(lastFrame, 0)), std::fabs(out.at(lastFrame, 1))), threshold);

    // Repeats every eighth note (11025 frames): half a second holds the first
    // and the second, and the file ends with the last sound before the limit.
    std::vector<std::string> limited = program;
    limited.insert(limited.end(), {"--max-tail", "0.5"});
    out = render(in, limited);
    EXPECT_GT(out.frames(), in.frames() + 11025);
    EXPECT_LE(out.frames(), in.frames() + 22050);
    EXPECT_NE(last.out.find("cut at the maximum of 0.5 s"), std::string::npos) << last.out;

    std::vector<std::string> none = program;
    none.push_back("--no-tail");
    out = render(in, none);
    EXPECT_EQ(out.frames(), in.frames());
}

// Block size is the host's business: the plug-in renders the same samples
// whatever the blocks, including a short last one.
TEST_F(BrevoltRender, OutputDoesNotDependOnTheBlockSize) {
    ASSERT_EQ(runHost({"generate", "phrase", input, "--seconds", "0.8"}).status, 0);
    const Audio in = readAudio(input);
    const Audio reference = render(in, {"--program", "Drunk 16ths", "--max-tail", "0.5"});
    for (const char* block : {"1", "100", "4096"}) {
        const Audio out = render(in, {"--program", "Drunk 16ths", "--max-tail", "0.5", "--block-size", block});
        EXPECT_EQ(out.samples, reference.samples) << "block size " << block;
    }
}

// Programs by name, by any-case name and by index are the same program; the
// text entry and the normalised value set what they say.
TEST_F(BrevoltRender, ProgramsAndParametersAsTheUserNamesThem) {
    const Audio in = impulse(2, 44100, 8820);
    const Audio byName = render(in, {"--program", "Dusty Dub", "--max-tail", "1"});
    EXPECT_NE(last.out.find("setting:  program 6 \"Dusty Dub\""), std::string::npos) << last.out;
    EXPECT_EQ(render(in, {"--program", "dusty dub", "--max-tail", "1"}).samples, byName.samples);
    EXPECT_EQ(render(in, {"--program", "6", "--max-tail", "1"}).samples, byName.samples);

    render(in, {"--set", "Time=1/8D", "--set", "Feedback=75", "--set-normalized", "Mix=1", "--no-tail"});
    EXPECT_NE(last.out.find("setting:  Time = 1/8D"), std::string::npos) << last.out;
    EXPECT_NE(last.out.find("setting:  Feedback = 75 %"), std::string::npos) << last.out;
    EXPECT_NE(last.out.find("setting:  Mix = 100 %"), std::string::npos) << last.out;

    // What info shows after the same settings.
    const HostRun info = runHost({"info", brevoltPath(), "--program", "Slapback", "--set", "Time=1/8D"});
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("programs:    7 (current: 4)"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("  1  Time      1/8D"), std::string::npos) << info.out;
}

}  // namespace
