// The host on a plug-in this project did not write: ZamDelay from Debian's
// zam-plugins, a mono delay that exports its entry point as `main`, has no
// text entry, and syncs its time to the host's tempo when asked. A native
// build renders through it; a cross build must refuse it as a library for
// another machine.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/tools/host_test_support.h"

using namespace hosttest;

namespace {

class ZamDelay : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fileExists(plugin))
            GTEST_SKIP() << plugin << " is missing: install Debian's zam-plugins (scripts/install-deps.sh does)";
    }

    const std::string plugin = VSTHOST_TEST_ZAMDELAY;
    ScratchDirectory dir;
};

#ifdef VSTHOST_TEST_NATIVE

TEST_F(ZamDelay, InfoShowsWhatAHostSees) {
    const HostRun run = runHost({"info", plugin});
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* line : {"name:        ZamDelay", "vendor:      Damien Zammit", "channels:    1 in, 1 out",
                             "unique id:   'ZMDL'", "parameters:  8", "programs:    1"})
        EXPECT_NE(run.out.find(line), std::string::npos) << line << " in\n" << run.out;
    EXPECT_NE(run.out.find("Time         160.000000   ms"), std::string::npos) << run.out;
}

// With Sync BPM on, the delay is a note length at the tempo the host reports:
// an impulse comes back one beat later, 0.5 s at 120 BPM and 0.667 s at 90,
// and each repeat is half the one before at feedback 0.5. The stereo file is
// mixed down to the plug-in's mono input and the output is mono.
TEST_F(ZamDelay, RepeatsFollowTheHostTempo) {
    Audio in = Audio::silence(2, 44100, 44100);
    in.samples[0] = in.samples[1] = 1.0f;
    writeAudio(dir.file("in.wav"), in);
    struct Case {
        const char* tempo;
        int64_t beat;
    };
    for (const Case& c : {Case{"120", 22050}, Case{"90", 29400}}) {
        const HostRun run =
            runHost({"render", plugin, dir.file("in.wav"), dir.file("out.wav"), "--tempo", c.tempo, "--set-normalized",
                     "Sync BPM=1", "--set-normalized", "Dry/Wet=1", "--set-normalized", "Feedback=0.5"});
        ASSERT_EQ(run.status, 0) << run.err;
        const Audio out = readAudio(dir.file("out.wav"));
        ASSERT_EQ(out.channels, 1);
        EXPECT_NE(run.out.find("tail:"), std::string::npos);
        // The loudest sample near each repeat (the plug-in's low-pass smears it
        // over a few samples).
        const auto peakNear = [&](int64_t centre, int64_t& where) {
            float peak = 0.0f;
            for (int64_t i = centre - 100; i <= centre + 100; ++i)
                if (std::fabs(out.at(i, 0)) > peak) peak = std::fabs(out.at(i, 0)), where = i;
            return peak;
        };
        int64_t first = 0, second = 0;
        const float firstPeak = peakNear(c.beat, first);
        const float secondPeak = peakNear(2 * c.beat, second);
        EXPECT_NEAR(first, c.beat, 8) << "tempo " << c.tempo;
        EXPECT_NEAR(second, 2 * c.beat, 8) << "tempo " << c.tempo;
        EXPECT_GT(firstPeak, 0.1f);
        EXPECT_NEAR(secondPeak / firstPeak, 0.5f, 0.05f) << "tempo " << c.tempo;
        EXPECT_GT(out.frames(), 3 * c.beat) << "the tail holds the later repeats";
    }
}

// ZamDelay takes no text for its parameters: the host says so and how else to
// set them.
TEST_F(ZamDelay, RefusedTextEntryPointsToTheNormalisedValue) {
    writeAudio(dir.file("in.wav"), Audio::silence(1, 44100, 441));
    const HostRun run = runHost({"render", plugin, dir.file("in.wav"), dir.file("out.wav"), "--set", "Time=250"});
    EXPECT_EQ(run.status, 5);
    EXPECT_NE(run.err.find("the plug-in refused '250' for parameter 'Time'"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("--set-normalized 'Time=0..1'"), std::string::npos) << run.err;
}

#else

// ZamDelay from Debian is a library for the build machine, not for this
// cross build: the host tells so instead of failing to open it.
TEST_F(ZamDelay, CrossBuildRefusesTheLibraryForAnotherMachine) {
    const HostRun run = runHost({"info", plugin});
    EXPECT_EQ(run.status, 4);
    EXPECT_NE(run.err.find("it is a library for x86-64, and this vsthost runs"), std::string::npos) << run.err;
}

#endif

}  // namespace
