// The host's side of the conversation, seen from inside a plug-in: the probe
// plug-in writes what the host told it into its outputs, so the rendered file
// shows the time information of every block, the block size and sample rate,
// the channel mapping into a mono plug-in and the latency compensation.
#include <gtest/gtest.h>

#include <cmath>

#include "framework/vst2/vst_abi.h"
#include "tests/tools/host_test_support.h"

using namespace hosttest;
using namespace vorn::vst;

namespace {

// The probe's outputs (tests/tools/probe_plugin.cpp).
enum Output : int32_t {
    Audio0,
    SamplePos,
    PpqPos,
    Tempo,
    TimeFlags,
    BarStart,
    HostBlockSize,
    HostSampleRate,
    kOutputs
};
constexpr int64_t kProbeLatency = 64;

class ProbeRender : public HostRenderTest {
protected:
    // Renders `in` without a tail, with the extra arguments; the run must succeed.
    Audio render(const Audio& in, std::vector<std::string> extra) {
        extra.insert(extra.begin(), "--no-tail");
        return renderWith(probePath(), in, extra);
    }
};

TEST_F(ProbeRender, EveryBlockGetsItsOwnTimeInformation) {
    const int64_t block = 512;
    const Audio out =
        render(Audio::silence(1, 48000, 5000), {"--block-size", "512", "--tempo", "100", "--time-signature", "3/4",
                                                "--position", "2", "--no-latency-compensation"});
    ASSERT_EQ(out.channels, kOutputs);
    ASSERT_EQ(out.sampleRate, 48000);
    ASSERT_EQ(out.frames(), 5000);
    const int32_t valid = kVstTempoValid | kVstPpqPosValid | kVstBarsValid | kVstTimeSigValid | kVstTransportPlaying;
    for (int64_t frame = 0; frame < out.frames(); frame += 97) {
        const int64_t start = frame / block * block;
        const double ppq = 2.0 + start / 48000.0 * 100.0 / 60.0;
        EXPECT_EQ(out.at(frame, SamplePos), static_cast<float>(start)) << "frame " << frame;
        EXPECT_NEAR(out.at(frame, PpqPos), ppq, 1e-5) << "frame " << frame;
        EXPECT_NEAR(out.at(frame, BarStart), std::floor(ppq / 3.0) * 3.0, 1e-5) << "frame " << frame;
        EXPECT_EQ(out.at(frame, Tempo), 100.0f);
        EXPECT_EQ(out.at(frame, TimeFlags), static_cast<float>(valid | (start == 0 ? kVstTransportChanged : 0)))
            << "frame " << frame;
        EXPECT_EQ(out.at(frame, HostBlockSize), 512.0f);
        EXPECT_EQ(out.at(frame, HostSampleRate), 48000.0f);
    }
}

TEST_F(ProbeRender, StoppedTransportStaysAtItsPosition) {
    const Audio out = render(Audio::silence(1, 44100, 3000), {"--stopped", "--position", "8", "--block-size", "256"});
    for (int64_t frame = 0; frame < out.frames(); frame += 250) {
        EXPECT_EQ(out.at(frame, SamplePos), 0.0f);
        EXPECT_EQ(out.at(frame, PpqPos), 8.0f);
        EXPECT_EQ(static_cast<int32_t>(out.at(frame, TimeFlags)) & kVstTransportPlaying, 0);
    }
}

// The probe delays its audio by the latency it reports; the host drops that
// many frames from the start unless told not to. The file's length is the
// input's either way.
TEST_F(ProbeRender, ReportedLatencyIsCompensated) {
    Audio in = Audio::silence(1, 44100, 1000);
    in.samples[100] = 0.75f;
    Audio out = render(in, {});
    EXPECT_EQ(out.frames(), 1000);
    EXPECT_EQ(out.firstNonZero(Audio0), 100);
    EXPECT_EQ(out.at(100, Audio0), 0.75f);

    out = render(in, {"--no-latency-compensation"});
    EXPECT_EQ(out.frames(), 1000);
    EXPECT_EQ(out.firstNonZero(Audio0), 100 + kProbeLatency);
}

// A stereo file meets a mono plug-in as the average of its channels.
TEST_F(ProbeRender, StereoFileIsMixedDownForAMonoPlugin) {
    Audio in = Audio::silence(2, 44100, 500);
    for (int64_t i = 0; i < in.frames(); ++i) {
        in.samples[static_cast<size_t>(2 * i)] = 0.5f;
        in.samples[static_cast<size_t>(2 * i + 1)] = -0.25f;
    }
    const Audio out = render(in, {});
    for (int64_t frame = 0; frame < out.frames() - kProbeLatency; frame += 50)
        EXPECT_EQ(out.at(frame, Audio0), 0.125f) << "frame " << frame;
}

// Lookups by the names the plug-in gives: exact name before any-case name
// before index, and an any-case name that fits two is refused.
TEST(ProbeRenderSettings, NamesComeBeforeIndices) {
    struct Case {
        std::vector<std::string> settings;
        int status;
        std::string shown;  // a line info prints, or the error
    };
    const std::vector<Case> cases{
        {{"--program", "0"}, 0, "programs:    3 (current: 2)"},  // program 2 is named "0"
        {{"--program", "1"}, 0, "programs:    3 (current: 1)"},  // no program is named "1"
        {{"--program", "HALF"}, 0, "programs:    3 (current: 1)"},
        {{"--set", "Gain=half"}, 0, "  0  Gain  0.50"},
        {{"--set", "gain=3"}, 0, "  1  gain  3.00"},
        {{"--set-normalized", "1=0.5"}, 0, "  1  gain  0.50"},
        {{"--set", "GAIN=unity"}, 5, "the parameter name 'GAIN' is ambiguous"},
        {{"--set", "Gain=double"}, 5, "the plug-in refused 'double' for parameter 'Gain'"},
        {{"--program", "3"}, 5, "unknown program '3'; the plug-in has: 0 \"Unity\", 1 \"Half\", 2 \"0\""},
        {{"--set", "2=1"}, 5, "unknown parameter '2'"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments{"info", probePath()};
        arguments.insert(arguments.end(), c.settings.begin(), c.settings.end());
        const HostRun run = runHost(arguments);
        EXPECT_EQ(run.status, c.status) << c.settings[1] << ": " << run.err;
        EXPECT_NE((run.out + run.err).find(c.shown), std::string::npos) << c.settings[1] << ":\n" << run.out << run.err;
    }
}

// A plug-in exporting its entry point as `main`, as older Linux plug-ins do,
// loads like any other.
TEST(ProbeRenderLoading, EntryPointNamedMainLoads) {
    const HostRun run = runHost({"info", probeMainEntryPath()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("name:        Probe"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("channels:    1 in, 8 out"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("latency:     64 samples"), std::string::npos) << run.out;
}

}  // namespace
