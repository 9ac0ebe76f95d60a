// The LV2 library as an LV2 host drives it, on every target: the descriptors,
// the same output as the VST library, the values careless hosts send
// (control values out of range or not finite, non-finite audio, no time port,
// no urid:map, unconnected audio ports, runs of 0 frames), the tempo from the
// tempo port and positions, the bypass with trails and the mono-input plug-in.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "plugin/brevolt_lv2.h"
#include "tests/support/hosted_plugin.h"
#include "tests/support/lv2_host.h"
#include "tests/support/stereo_signal.h"
#include "tests/support/vst_reference.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr double kRate = 44100.0;

using testsignal::programme;
using testsignal::Stereo;

Stereo renderLv2(testlv2::Instance& plugin, const Stereo& in, uint32_t blockSize) {
    Stereo out;
    plugin.render(in.left, in.right, out.left, out.right, blockSize);
    return out;
}

Stereo renderLv2(const testlv2::Controls& controls, const Stereo& in, uint32_t blockSize = 512) {
    testlv2::Instance plugin(kRate, controls);
    return renderLv2(plugin, in, blockSize);
}

// The VST library with a factory program, as vsthost renders it at 120 BPM.
Stereo renderVst(int32_t program, const Stereo& in, int32_t blockSize, double tempo = 120.0) {
    return testhost::renderProgram(program, in, kRate, blockSize, tempo);
}

bool finiteFrom(const Stereo& s, size_t from) {
    for (size_t i = from; i < s.left.size(); ++i)
        if (!std::isfinite(s.left[i]) || !std::isfinite(s.right[i])) return false;
    return true;
}

}  // namespace

TEST(Lv2Binding, TwoDescriptorsWithTheProjectsUris) {
    const LV2_Descriptor* d = testlv2::descriptor(0);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->URI, brevolt::kLv2Uri);
    ASSERT_NE(testlv2::descriptor(testlv2::kMonoInDescriptor), nullptr);
    EXPECT_STREQ(testlv2::descriptor(testlv2::kMonoInDescriptor)->URI, brevolt::kLv2MonoInUri);
    EXPECT_EQ(testlv2::descriptor(2), nullptr);
    EXPECT_EQ(d->extension_data(LV2_CORE_URI "#anything"), nullptr);
}

// Each factory program, its values on the control ports and 120 BPM on the
// time port, renders the VST library's samples bit for bit.
TEST(Lv2Binding, FactoryProgramsRenderAsTheVstLibrary) {
    const Stereo in = programme(3 * 44100, 5);
    for (int32_t program = 0; program < static_cast<int32_t>(brevolt::kFactoryPrograms.size()); ++program) {
        for (const uint32_t blockSize : {64u, 512u}) {
            SCOPED_TRACE("program " + std::to_string(program) + ", blocks of " + std::to_string(blockSize));
            testlv2::Instance plugin(kRate, testlv2::programControls(program));
            plugin.sendPosition({120.0, 1.0f, {}, {}});
            EXPECT_TRUE(renderLv2(plugin, in, blockSize) == renderVst(program, in, static_cast<int32_t>(blockSize)));
        }
    }
}

// A control value outside the range, or infinite, is clamped to the range as
// the framework's mapping clamps it; NaN is refused (the parameter keeps its
// value). Each bad value must render exactly as the value it stands for.
TEST(Lv2Binding, ControlValuesOutOfRangeOrNotFinite) {
    struct Case {
        const char* name;
        uint32_t port;
        float bad;
        float meaning;  // NaN: the value before it stays
    };
    const Case cases[] = {
        {"Volume above its range", brevolt::Volume, 100.0f, 6.0f},
        {"Volume -infinity", brevolt::Volume, -kInf, -24.0f},
        {"Feedback +infinity", brevolt::Feedback, kInf, 110.0f},
        {"Feedback below its range", brevolt::Feedback, -3.0f, 0.0f},
        {"Mix largest float", brevolt::Mix, 3.4e38f, 100.0f},
        {"Time past the last label", brevolt::Time, 12.0f, 8.0f},
        {"Time negative", brevolt::Time, -2.0f, 0.0f},
        {"Time between labels", brevolt::Time, 2.6f, 3.0f},
        {"Time +infinity", brevolt::Time, kInf, 8.0f},
        {"Age NaN", brevolt::Age, kNaN, kNaN},
        {"Time NaN", brevolt::Time, kNaN, kNaN},
        {"Wobble -NaN", brevolt::Wobble, -kNaN, kNaN},
    };
    const Stereo in = programme(44100, 9);
    const Stereo firstHalf{std::vector<float>(in.left.begin(), in.left.begin() + 22050),
                           std::vector<float>(in.right.begin(), in.right.begin() + 22050)};
    const Stereo secondHalf{std::vector<float>(in.left.begin() + 22050, in.left.end()),
                            std::vector<float>(in.right.begin() + 22050, in.right.end())};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const testlv2::Controls start = testlv2::programControls(6);
        // From the first run on.
        testlv2::Controls bad = start, meant = start;
        bad[c.port] = c.bad;
        // NaN from the first run on: the parameter keeps its default.
        meant[c.port] = std::isnan(c.meaning) ? testlv2::defaultControls()[c.port] : c.meaning;
        EXPECT_TRUE(renderLv2(bad, in) == renderLv2(meant, in));
        // Arriving while running, after the program's own value.
        testlv2::Instance changed(kRate, start), reference(kRate, start);
        Stereo a = renderLv2(changed, firstHalf, 512), b = renderLv2(reference, firstHalf, 512);
        ASSERT_TRUE(a == b);
        changed.controls[c.port] = c.bad;
        if (!std::isnan(c.meaning)) reference.controls[c.port] = c.meaning;
        EXPECT_TRUE(renderLv2(changed, secondHalf, 512) == renderLv2(reference, secondHalf, 512));
    }
}

// NaN and infinities on the audio inputs meet the same effect as on the VST
// side: the same samples come out, and once the input is finite again so is
// the output.
TEST(Lv2Binding, NonFiniteAudioInputRendersAsTheVstLibrary) {
    struct Case {
        const char* name;
        float value;
        size_t stride;
    };
    const Case cases[] = {{"NaN run", kNaN, 1}, {"scattered +infinity", kInf, 7}, {"-infinity run", -kInf, 1}};
    constexpr size_t kBadFrom = 20000, kBadLength = 3000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stereo in = programme(2 * 44100, 3);
        for (size_t i = kBadFrom; i < kBadFrom + kBadLength; i += c.stride) in.left[i] = in.right[i] = c.value;
        testlv2::Instance plugin(kRate, testlv2::programControls(5));
        plugin.sendPosition({120.0, 1.0f, {}, {}});
        const Stereo out = renderLv2(plugin, in, 256);
        EXPECT_TRUE(out == renderVst(5, in, 256));
        EXPECT_TRUE(finiteFrom(out, kBadFrom + kBadLength));
    }
}

// Tempo from the time port alone; without a port, without urid:map, without
// a tempo in any position, or with one that is not a finite positive number,
// the effect runs at 120 BPM as a VST host without time information has it.
TEST(Lv2Binding, TimePortAndItsAbsence) {
    const Stereo in = programme(2 * 44100, 7);
    const testlv2::Controls controls = testlv2::programControls(3);  // 1/16 notes: tempo matters
    const auto render = [&](bool map, bool connect, std::vector<testlv2::Position> positions) {
        testlv2::Instance plugin(kRate, controls, map, connect);
        for (const auto& p : positions) plugin.sendPosition(p);
        return renderLv2(plugin, in, 512);
    };
    const Stereo at120 = renderVst(3, in, 512, 120.0);
    const Stereo at90 = renderVst(3, in, 512, 90.0);
    ASSERT_FALSE(at90 == at120) << "the fixture's program follows the tempo";

    EXPECT_TRUE(render(true, true, {{90.0, 1.0f, {}, {}}}) == at90) << "tempo from time:Position";
    EXPECT_TRUE(render(true, true, {{90.0, 0.0f, 3, 1.5f}}) == at90) << "stopped transport, with a position";
    EXPECT_TRUE(render(true, true, {{200.0, 1.0f, {}, {}}, {90.0, 1.0f, {}, {}}}) == at90) << "the last position wins";
    EXPECT_TRUE(render(true, true, {}) == at120) << "no position yet";
    EXPECT_TRUE(render(true, false, {}) == at120) << "time port not connected";
    EXPECT_TRUE(render(false, true, {{90.0, 1.0f, {}, {}}}) == at120) << "no urid:map: the port cannot be read";
    EXPECT_TRUE(render(true, true, {{{}, 1.0f, 2, 0.0f}}) == at120) << "a position without a tempo, none before";
    for (const double bad : {0.0, -90.0, static_cast<double>(kInf), static_cast<double>(kNaN)}) {
        EXPECT_TRUE(render(true, true, {{bad, 1.0f, {}, {}}}) == at120) << "tempo " << bad;
    }
}

// run() with 0 frames takes the control values and renders nothing: it
// touches no buffer and moves no state on (glides included), so the blocks
// after it render as if it had not been.
TEST(Lv2Binding, RunOfZeroFrames) {
    const Stereo in = programme(44100, 11);
    testlv2::Instance withEmptyRuns(kRate), without(kRate);
    withEmptyRuns.controls = without.controls = testlv2::programControls(4);
    std::vector<float> untouched(64, 7.0f), inputs(64, 0.5f);
    withEmptyRuns.runWith(inputs.data(), inputs.data(), untouched.data(), untouched.data(), 0);
    withEmptyRuns.runWith(nullptr, nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(untouched, std::vector<float>(64, 7.0f));
    EXPECT_TRUE(renderLv2(withEmptyRuns, in, 512) == renderLv2(without, in, 512));
}

// Where the instance starts: from the values on the control ports at the
// first run() after activation, whether the host wrote them before
// activate() or (as Ardour does on loading a session and at the start of an
// export) after it, before the first run(), even a run of 0 frames. Values
// that change after the first run() glide.
TEST(Lv2Binding, TheFirstRunAfterActivationStartsFromTheControlPorts) {
    const Stereo in = programme(44100, 19);
    const testlv2::Controls target = testlv2::programControls(6);
    const Stereo started = renderLv2(target, in);
    ASSERT_TRUE(started == renderVst(6, in, 512));
    const Stereo rest{std::vector<float>(in.left.begin() + 64, in.left.end()),
                      std::vector<float>(in.right.begin() + 64, in.right.end())};

    enum class When { BeforeActivation, AfterActivation, AtAFirstRunOfNoFrames, AfterARunOfNoFrames, AfterABlock };
    struct Case {
        const char* name;
        When when;
    };
    const Case cases[] = {
        {"written before activate()", When::BeforeActivation},
        {"written after activate(), before the first run()", When::AfterActivation},
        {"written before a first run() of 0 frames", When::AtAFirstRunOfNoFrames},
        {"written after a first run() of 0 frames: a glide", When::AfterARunOfNoFrames},
        {"written after the first block: a glide", When::AfterABlock},
    };
    for (const bool reactivated : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (reactivated ? ", re-activated instance" : ", new instance"));
            testlv2::Instance plugin(kRate);
            if (reactivated) {
                plugin.controls = testlv2::programControls(1);
                renderLv2(plugin, in, 512);
            }
            plugin.deactivate();
            if (c.when == When::BeforeActivation) plugin.controls = target;
            plugin.activate();
            switch (c.when) {
                case When::BeforeActivation: break;
                case When::AfterActivation: plugin.controls = target; break;
                case When::AtAFirstRunOfNoFrames:
                    plugin.controls = target;
                    plugin.runWith(nullptr, nullptr, nullptr, nullptr, 0);
                    break;
                case When::AfterARunOfNoFrames:
                    plugin.runWith(nullptr, nullptr, nullptr, nullptr, 0);
                    plugin.controls = target;
                    // A glide from the values the instance started at: as the
                    // VST library glides when its parameters are set after it
                    // was switched on.
                    EXPECT_FALSE(renderLv2(plugin, in, 512) == started);
                    continue;
                case When::AfterABlock: {
                    // A glide from where the first block left the engine: not
                    // a new start at the values (which would clear the echo
                    // and jump).
                    std::vector<float> l(64), r(64);
                    plugin.run(in.left.data(), in.right.data(), l.data(), r.data(), 64);
                    plugin.controls = target;
                    EXPECT_FALSE(renderLv2(plugin, rest, 512) == renderLv2(target, rest));
                    continue;
                }
            }
            EXPECT_TRUE(renderLv2(plugin, in, 512) == started);
        }
    }
}

// An unconnected audio port reaches the effect as a missing channel: the
// outputs that exist get silence (as on the VST side) and the next complete
// blocks render as if the bad one had never been.
TEST(Lv2Binding, UnconnectedAudioPorts) {
    struct Case {
        const char* name;
        bool inL, inR, outL, outR;
    };
    const Case cases[] = {{"no left input", false, true, true, true},
                          {"no inputs", false, false, true, true},
                          {"no right output", true, true, true, false},
                          {"nothing connected", false, false, false, false}};
    const Stereo in = programme(20000, 13);
    const Stereo expected = renderLv2(testlv2::programControls(2), in);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testlv2::Instance plugin(kRate, testlv2::programControls(2));
        std::vector<float> inL(256, 0.5f), inR(256, -0.5f), outL(256, 7.0f), outR(256, 7.0f);
        plugin.runWith(c.inL ? inL.data() : nullptr, c.inR ? inR.data() : nullptr, c.outL ? outL.data() : nullptr,
                       c.outR ? outR.data() : nullptr, 256);
        if (c.outL) { EXPECT_EQ(outL, std::vector<float>(256, 0.0f)); }
        if (c.outR) { EXPECT_EQ(outR, std::vector<float>(256, 0.0f)); }
        // A host that connects again and restarts the instance gets the normal render.
        plugin.deactivate();
        plugin.activate();
        EXPECT_TRUE(renderLv2(plugin, in, 512) == expected);
    }
}

// Hosts may hand the same buffer as input and output (LV2 allows it unless a
// plug-in declares lv2:inPlaceBroken, which Brevolt does not).
TEST(Lv2Binding, InPlaceBuffers) {
    const Stereo in = programme(30000, 17);
    const Stereo expected = renderLv2(testlv2::programControls(6), in, 300);
    testlv2::Instance plugin(kRate, testlv2::programControls(6));
    Stereo io = in;
    for (size_t done = 0; done < io.left.size(); done += 300) {
        const auto n = static_cast<uint32_t>(std::min<size_t>(300, io.left.size() - done));
        plugin.runWith(io.left.data() + done, io.right.data() + done, io.left.data() + done, io.right.data() + done, n);
    }
    EXPECT_TRUE(io == expected);
}

// The tempo from both sources a host may use, the tempo port (designated
// time:beatsPerMinute, written at every cycle) and time:Position: the latest
// change wins (the port's when both change in one run), a position without a
// tempo (a stopped transport in mod-host) keeps the tempo, a position that
// repeats its last tempo (mod-host's, stale, when a pedal is switched back
// on) changes nothing, and a value out of range falls back to 120 BPM as any
// host's does. Each case is a series of runs of 0 frames (which take the time
// and render nothing) before the signal, so it renders as the VST library at
// the case's tempo from the first frame.
TEST(Lv2Binding, TempoFromThePortAndPositionsLatestChangeWins) {
    const Stereo in = programme(44100, 7);
    const testlv2::Controls controls = testlv2::programControls(3);  // 1/16 notes: tempo matters
    struct Step {
        std::optional<float> port;  // written to the tempo port before the run
        std::vector<testlv2::Position> positions;
    };
    struct Case {
        const char* what;
        bool connectPort;
        std::vector<Step> steps;
        double tempo;
    };
    const testlv2::Position stopped{{}, 0.0f, {}, {}};  // mod-host's stop: speed 0, no tempo
    const Case cases[] = {
        {"the tempo port alone", true, {{90.0f, {}}}, 90.0},
        {"a stop without a tempo keeps the port's", true, {{90.0f, {}}, {{}, {stopped}}}, 90.0},
        {"a stop without a tempo keeps the position's", false, {{{}, {{90.0, 1.0f, {}, {}}}}, {{}, {stopped}}}, 90.0},
        {"the port changes after a position", true, {{150.0f, {}}, {{}, {{150.0, 1.0f, {}, {}}}}, {90.0f, {}}}, 90.0},
        {"a position after the port, which holds its value",
         true,
         {{90.0f, {}}, {{}, {{150.0, 1.0f, {}, {}}}}, {{}, {}}},
         150.0},
        {"both in one run: the port's, the host's tempo for the block", true, {{90.0f, {{150.0, 1.0f, {}, {}}}}}, 90.0},
        {"a position repeating its tempo after the port changed",
         true,
         {{150.0f, {{150.0, 1.0f, {}, {}}}}, {90.0f, {}}, {{}, {{150.0, 0.0f, {}, {}}}}},
         90.0},
        {"positions alone, each a new tempo",
         false,
         {{{}, {{150.0, 1.0f, {}, {}}}}, {{}, {{90.0, 1.0f, {}, {}}}}},
         90.0},
        {"a connected port at its default", true, {{{}, {}}}, 120.0},
        {"a port value of 0", true, {{0.0f, {}}}, 120.0},
        {"a port value below 0", true, {{-90.0f, {}}}, 120.0},
        {"a port value of 5000", true, {{5000.0f, {}}}, 120.0},
        {"a port value of NaN", true, {{kNaN, {}}}, 120.0},
        {"a port of 90, then a position of 0", true, {{90.0f, {}}, {{}, {{0.0, 1.0f, {}, {}}}}}, 120.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testlv2::Instance plugin(kRate, controls);
        if (c.connectPort) plugin.connectTempoPort();
        std::vector<float> none;
        for (const Step& step : c.steps) {
            if (step.port) plugin.tempo = *step.port;
            for (const auto& p : step.positions) plugin.sendPosition(p);
            plugin.runWith(nullptr, nullptr, nullptr, nullptr, 0);
        }
        EXPECT_TRUE(renderLv2(plugin, in, 512) == renderVst(3, in, 512, c.tempo));
    }
}

namespace {

// A tone of `hz` at `level` from frame `from` to frame `to`, silence elsewhere.
std::vector<float> tone(size_t frames, double hz, float level, size_t from = 0, size_t to = SIZE_MAX) {
    std::vector<float> out(frames, 0.0f);
    for (size_t i = from; i < std::min(frames, to); ++i)
        out[i] = level * static_cast<float>(std::sin(2.0 * M_PI * hz * static_cast<double>(i) / kRate));
    return out;
}

// Renders `in` on both channels in blocks of 256 frames with the enabled port
// connected, switched as `enabledAt` says (the value from that frame on,
// taken at the block holding it).
Stereo renderSwitched(const testlv2::Controls& controls, const std::vector<float>& in,
                      const std::vector<std::pair<size_t, float>>& enabledAt) {
    testlv2::Instance plugin(kRate, controls);
    plugin.connectEnabledPort();
    Stereo out{std::vector<float>(in.size()), std::vector<float>(in.size())};
    for (size_t done = 0; done < in.size(); done += 256) {
        for (const auto& [frame, value] : enabledAt)
            if (frame >= done && frame < done + 256) plugin.enabled = value;
        const auto n = static_cast<uint32_t>(std::min<size_t>(256, in.size() - done));
        plugin.run(in.data() + done, in.data() + done, out.left.data() + done, out.right.data() + done, n);
    }
    return out;
}

float largestStep(const std::vector<float>& x, size_t from, size_t to) {
    float largest = 0.0f;
    for (size_t i = std::max<size_t>(from, 1); i < to; ++i) largest = std::max(largest, std::fabs(x[i] - x[i - 1]));
    return largest;
}

float rms(const std::vector<float>& x, size_t from, size_t to) {
    double sum = 0.0;
    for (size_t i = from; i < to; ++i) sum += static_cast<double>(x[i]) * x[i];
    return static_cast<float>(std::sqrt(sum / static_cast<double>(to - from)));
}

}  // namespace

// With the enabled port on (or switched off and on again only while the input
// is silent) the output is the output without the port, bit for bit. A switch
// during silence leaves the repeats exactly as they were: switched off, they
// ring out through the feedback; a burst played while bypassed passes to the
// outputs unchanged and never reaches the tape (no echo of it follows); once
// switched on again, new input is echoed as before.
TEST(Lv2Binding, BypassLetsTheRepeatsRingAndTakesNoNewInput) {
    const testlv2::Controls controls = testlv2::defaultControls();  // 1/4 at 120 BPM: echoes every 0.5 s
    const size_t frames = 3 * 44100;
    const size_t off = 256 * 52, burstFrom = 256 * 104, burstTo = 256 * 121, on = 256 * 207, cFrom = 256 * 230;
    std::vector<float> withoutBurst = tone(frames, 330.0, 0.5f, 0, 4410);  // A: 0.1 s
    const std::vector<float> c = tone(frames, 440.0, 0.5f, cFrom, cFrom + 4410);
    for (size_t i = 0; i < frames; ++i) withoutBurst[i] += c[i];
    std::vector<float> withBurst = withoutBurst;
    const std::vector<float> burst = tone(frames, 550.0, 0.5f, burstFrom, burstTo);  // B, while bypassed
    for (size_t i = 0; i < frames; ++i) withBurst[i] += burst[i];
    ASSERT_LT(on, cFrom);

    testlv2::Instance plain(kRate, controls);
    Stereo never;
    plain.render(withoutBurst, withoutBurst, never.left, never.right, 256);
    EXPECT_TRUE(renderSwitched(controls, withoutBurst, {}) == never) << "the port connected, never switched";
    const Stereo switched = renderSwitched(controls, withoutBurst, {{off, 0.0f}, {on, 1.0f}});
    EXPECT_TRUE(switched.left == never.left && switched.right == never.right)
        << "switched off and on during silence: the same output (repeats included)";
    ASSERT_GT(rms(never.left, 44100, 44100 + 4410), 0.01f) << "A's second repeat sounds while bypassed";

    const Stereo bypassedBurst = renderSwitched(controls, withBurst, {{off, 0.0f}, {on, 1.0f}});
    float largestDryError = 0.0f;
    for (size_t i = burstFrom; i < burstTo; ++i)
        largestDryError = std::max(largestDryError, std::fabs((bypassedBurst.left[i] - never.left[i]) - burst[i]));
    EXPECT_LT(largestDryError, 1e-6f) << "the burst passes unchanged beside the repeats";
    bool sameAfter = true;
    for (size_t i = burstTo; i < frames; ++i)
        sameAfter = sameAfter && bypassedBurst.left[i] == never.left[i] && bypassedBurst.right[i] == never.right[i];
    EXPECT_TRUE(sameAfter) << "the burst played while bypassed is never echoed";
}

// Switching off and on during a tone: the output crossfades, so no step at a
// switch is larger than the output's own largest step around it (a hard
// switch from the effect to its input leaves a step many times larger).
// Volume -12 dB makes the effect's output and the input far apart.
TEST(Lv2Binding, BypassSwitchesWithoutAClick) {
    const size_t frames = 3 * 44100, off = 256 * 172, on = 256 * 344;
    const size_t fade = 441, margin = 64, steady = 8820;
    const std::vector<float> sine = tone(frames, 220.0, 0.5f);
    testlv2::Controls quiet = testlv2::defaultControls();
    quiet[brevolt::Volume] = -12.0f;
    for (const auto& controls : {testlv2::defaultControls(), quiet}) {
        SCOPED_TRACE("Volume " + std::to_string(controls[brevolt::Volume]) + " dB");
        const Stereo out = renderSwitched(controls, sine, {{off, 0.0f}, {on, 1.0f}});
        for (const size_t at : {off, on}) {
            const float around = std::max(largestStep(out.left, at - steady, at - margin),
                                          largestStep(out.left, at + fade + margin, at + fade + steady));
            const float atSwitch = largestStep(out.left, at - margin, at + fade + margin);
            EXPECT_LE(atSwitch, around * 1.05f)
                << "switch at frame " << at << ": step " << atSwitch << ", around " << around;
        }
    }
}

// The mono-input plug-in: one audio input that reaches both sides, its output
// bit for bit the stereo plug-in's fed the same signal on both inputs, for
// every factory program, with a tempo and with the bypass switched.
TEST(Lv2Binding, MonoInputRendersAsStereoFedTheSameSignalTwice) {
    const Stereo in = programme(44100, 9);
    for (int32_t program = 0; program < static_cast<int32_t>(brevolt::kFactoryPrograms.size()); ++program) {
        SCOPED_TRACE("program " + std::to_string(program));
        testlv2::Instance mono = testlv2::Instance::monoIn(kRate, testlv2::programControls(program));
        testlv2::Instance stereo(kRate, testlv2::programControls(program));
        for (testlv2::Instance* plugin : {&mono, &stereo}) {
            plugin->connectTempoPort();
            plugin->connectEnabledPort();
            plugin->tempo = 100.0f;
        }
        Stereo fromMono{std::vector<float>(in.left.size()), std::vector<float>(in.left.size())};
        Stereo fromStereo = fromMono;
        for (size_t done = 0; done < in.left.size(); done += 512) {
            const auto n = static_cast<uint32_t>(std::min<size_t>(512, in.left.size() - done));
            mono.enabled = stereo.enabled = done >= 20480 && done < 30720 ? 0.0f : 1.0f;
            mono.run(in.left.data() + done, nullptr, fromMono.left.data() + done, fromMono.right.data() + done, n);
            stereo.run(in.left.data() + done, in.left.data() + done, fromStereo.left.data() + done,
                       fromStereo.right.data() + done, n);
        }
        EXPECT_TRUE(fromMono == fromStereo);
        EXPECT_FALSE(fromMono.silent());
    }
}

// An instance whose enabled port is already off when it is activated (a host
// restoring a bypassed pedal) starts bypassed: the input passes unchanged from
// the first frame; switched on, it renders as the effect again.
TEST(Lv2Binding, StartsBypassedWhenTheEnabledPortIsOffAtActivation) {
    const Stereo in = programme(44100, 3);
    testlv2::Instance plugin(kRate);
    plugin.connectEnabledPort();
    plugin.enabled = 0.0f;
    plugin.deactivate();
    plugin.activate();
    Stereo out{std::vector<float>(in.left.size()), std::vector<float>(in.left.size())};
    for (size_t done = 0; done < in.left.size(); done += 4096) {
        const auto n = static_cast<uint32_t>(std::min<size_t>(4096, in.left.size() - done));
        if (done >= 20480) plugin.enabled = 1.0f;
        plugin.run(in.left.data() + done, in.right.data() + done, out.left.data() + done, out.right.data() + done, n);
    }
    bool passedUnchanged = true;
    for (size_t i = 0; i < 20480; ++i)
        passedUnchanged = passedUnchanged && out.left[i] == in.left[i] && out.right[i] == in.right[i];
    EXPECT_TRUE(passedUnchanged) << "bypassed from the first frame, nothing yet on the tape";
    EXPECT_TRUE(finiteFrom(out, 0));
}
