// The LV2 library as an LV2 host drives it, on every target: the descriptor,
// the same output as the VST library, and the values careless hosts send
// (control values out of range or not finite, non-finite audio, no time port,
// no urid:map, unconnected audio ports, runs of 0 frames).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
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

TEST(Lv2Binding, OneDescriptorWithTheProjectsUri) {
    const LV2_Descriptor* d = testlv2::descriptor(0);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->URI, brevolt::kLv2Uri);
    EXPECT_EQ(testlv2::descriptor(1), nullptr);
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

// Tempo reaches the effect through the time port only; without a port, without
// urid:map, without a tempo in the position, or with one that is not a finite
// positive number, the effect runs at 120 BPM as a VST host without time
// information has it.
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
    EXPECT_TRUE(render(true, true, {{{}, 1.0f, 2, 0.0f}}) == at120) << "a position without a tempo";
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
                case When::BeforeActivation:
                    break;
                case When::AfterActivation:
                    plugin.controls = target;
                    break;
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
        if (c.outL) {
            EXPECT_EQ(outL, std::vector<float>(256, 0.0f));
        }
        if (c.outR) {
            EXPECT_EQ(outR, std::vector<float>(256, 0.0f));
        }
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
