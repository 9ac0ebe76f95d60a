// What a careless or broken host may send: unusable sample rates and block
// sizes, non-finite parameter values and samples, missing buffers, opcodes with
// null pointers. None of it may crash the plug-in or leave it broken: after the
// bad call a sane host setup renders exactly what a fresh instance renders.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "tests/stress/stress_support.h"

using namespace stress;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// What a fresh instance renders at 44100 Hz for `program`: the yardstick for
// "not left broken".
Stereo freshRender(const Stereo& in, int32 program) {
    Instance plugin;
    plugin.start(44100.0, 512);
    plugin.dispatch(effSetProgram, 0, program);
    return render(plugin, in, fixedBlocks(512));
}

// Brings an instance back to a sane setup and renders; must match freshRender.
Stereo renderAfterSaneRestart(Instance& plugin, const Stereo& in, int32 program) {
    plugin.dispatch(effMainsChanged, 0, 0);
    plugin.start(44100.0, 512);
    plugin.dispatch(effSetProgram, 0, program);
    return render(plugin, in, fixedBlocks(512));
}

}  // namespace

// The host's sample rate arrives as a float through effSetSampleRate. Rates
// the engine cannot run at (not positive, not finite) run it at 44100 Hz;
// absurdly large ones run it as at 768 kHz, the most its delay line is sized
// for. A slow host tempo asks for the longest echoes, in samples the largest
// numbers the engine computes.
TEST(BadHostValues, UnusableSampleRates) {
    const Stereo probe = programme(3000, 2);
    const Stereo check = programme(6000, 3);
    const Stereo expected = freshRender(check, 5);
    constexpr long long kMiB = 1024 * 1024;
    VstTimeInfo slowTempo{};
    slowTempo.tempo = 20.0;
    slowTempo.flags = kVstTempoValid;
    struct Case {
        const char* name;
        float rate;
    };
    for (const Case c :
         {Case{"zero", 0.0f}, Case{"negative zero", -0.0f}, Case{"negative", -48000.0f}, Case{"NaN", kNaN},
          Case{"+infinity", kInf}, Case{"-infinity", -kInf}, Case{"1e9", 1e9f}, Case{"1e37", 1e37f},
          Case{"largest float", FLT_MAX}, Case{"1e-30", 1e-30f},
          Case{"subnormal", std::numeric_limits<float>::denorm_min()}, Case{"0.5 Hz", 0.5f}, Case{"1 Hz", 1.0f}}) {
        for (const VstTimeInfo* time : std::initializer_list<const VstTimeInfo*>{nullptr, &slowTempo}) {
            SCOPED_TRACE(std::string(c.name) + (time != nullptr ? ", host at 20 BPM" : ", no host tempo"));
            Instance plugin;
            plugin.dispatch(effSetProgram, 0, 5);  // Spin-out: 95 % feedback
            const long long before = heapInUse();
            plugin.dispatch(effSetSampleRate, 0, 0, nullptr, c.rate);
            plugin.dispatch(effSetBlockSize, 0, 512);
            plugin.dispatch(effMainsChanged, 0, 1);
            if (kHeapIsMeasured) { EXPECT_LE(heapInUse() - before, 17 * kMiB) << "the delay line grows without bound"; }

            {
                const HostTimeAnswer answer(time);
                Random random(1);
                const Stereo out =
                    render(plugin, probe, varyingBlocks(random), [&](size_t) { automateAll(plugin, random); });
                EXPECT_TRUE(finiteWithin(out, kOutputLimit));
                // Also when the rate comes without a resume and the first block prepares.
                plugin.dispatch(effSetSampleRate, 0, 0, nullptr, c.rate);
                plugin.setParameter(brevolt::Time, 1.0f);  // "1/2", the longest echo
                EXPECT_TRUE(finiteWithin(render(plugin, probe, fixedBlocks(1000)), kOutputLimit));
            }

            EXPECT_EQ(renderAfterSaneRestart(plugin, check, 5), expected);
        }
    }
}

// A declared block size of zero or less, and process calls with no frames.
TEST(BadHostValues, BlockSizesOfZeroOrLess) {
    const Stereo in = programme(5000, 9);
    const Stereo expected = freshRender(in, 2);
    for (const intptr declared : {intptr{0}, intptr{-1}, intptr{INT32_MIN}, intptr{INT32_MAX}}) {
        SCOPED_TRACE("declared block size " + std::to_string(declared));
        Instance plugin;
        plugin.dispatch(effSetProgram, 0, 2);
        plugin.dispatch(effSetBlockSize, 0, declared);
        // No resume: the first block prepares with whatever was declared.
        float left[8] = {1, 1, 1, 1, 1, 1, 1, 1}, right[8] = {2, 2, 2, 2, 2, 2, 2, 2};
        float* inputs[2] = {left, left};
        float* outputs[2] = {left, right};
        for (const int32 frames : {0, -1, -4096, INT32_MIN}) plugin.process(inputs, outputs, frames);
        for (int i = 0; i < 8; ++i) ASSERT_TRUE(left[i] == 1.0f && right[i] == 2.0f) << "an empty block wrote";

        Random random(static_cast<uint64_t>(declared) + 3);
        EXPECT_EQ(render(plugin, in, varyingBlocks(random)), expected);
    }
}

// setParameter with values outside [0, 1]: NaN is ignored, everything else is
// clamped; every parameter still displays and the audio stays sound.
TEST(BadHostValues, ParameterValuesOutsideTheUnitRange) {
    struct Case {
        const char* name;
        float sent;
        float kept;  // NaN: the value from before stays
    };
    const Case cases[] = {
        {"NaN", kNaN, kNaN},
        {"-NaN", -kNaN, kNaN},
        {"+infinity", kInf, 1.0f},
        {"-infinity", -kInf, 0.0f},
        {"largest float", FLT_MAX, 1.0f},
        {"lowest float", -FLT_MAX, 0.0f},
        {"2", 2.0f, 1.0f},
        {"-1", -1.0f, 0.0f},
        {"subnormal", std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::denorm_min()}};
    const Stereo in = programme(4000, 6);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Instance plugin;
        plugin.start(48000.0, 256);
        Random random(4);
        const Stereo out = render(plugin, in, varyingBlocks(random), [&](size_t) {
            for (int32 i = 0; i < plugin.effect()->numParams; ++i) {
                const float before = plugin.getParameter(i);
                plugin.setParameter(i, c.sent);
                const float now = plugin.getParameter(i);
                EXPECT_EQ(now, std::isnan(c.kept) ? before : c.kept) << "parameter " << i;
                EXPECT_FALSE(plugin.text(effGetParamDisplay, i).empty()) << "parameter " << i;
                plugin.setParameter(i, random.unit());  // so the next block moves again
            }
        });
        EXPECT_TRUE(finiteWithin(out, kOutputLimit));
    }
}

// Non-finite input samples pass to the dry output of their own frames only:
// the delay line and the duck envelope never take them in, so every frame with
// finite input has finite, bounded output, during and after the bad stretch.
// Huge finite samples are stored, but must not break the echo for good.
TEST(BadHostValues, NonFiniteAndHugeInputSamples) {
    struct Case {
        const char* name;
        float first, second;  // alternating bad values
        size_t length;        // frames of the bad stretch
        size_t stride;        // every stride-th frame of it is bad
        bool leftOnly;
    };
    const Case cases[] = {
        {"one NaN frame", kNaN, kNaN, 1, 1, false},
        {"NaN run", kNaN, kNaN, 3000, 1, false},
        {"scattered NaN", kNaN, kNaN, 3000, 7, false},
        {"+infinity run", kInf, kInf, 3000, 1, false},
        {"scattered alternating infinities", kInf, -kInf, 3000, 5, false},
        {"NaN on the left only", kNaN, kNaN, 3000, 1, true},
        {"largest floats alternating", FLT_MAX, -FLT_MAX, 3000, 1, false},
        {"1e38 alternating", 1e38f, -1e38f, 3000, 1, false},
        {"1e30 steady", 1e30f, 1e30f, 3000, 1, false},
    };
    constexpr size_t kBadFrom = 5000;
    const Stereo clean = programme(44100, 12);
    const Stereo check = programme(6000, 3);
    for (const int32 program : {0, 5, 6}) {
        const Stereo expected = freshRender(check, program);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", program " + std::to_string(program));
            Stereo in = clean;
            for (size_t i = 0; i < c.length; i += c.stride) {
                const float bad = (i / c.stride) % 2 == 0 ? c.first : c.second;
                in.left[kBadFrom + i] = bad;
                if (!c.leftOnly) in.right[kBadFrom + i] = bad;
            }
            Instance plugin;
            plugin.start(44100.0, 512);
            plugin.dispatch(effSetProgram, 0, program);
            Random random(12);
            const Stereo out = render(plugin, in, varyingBlocks(random));
            EXPECT_TRUE(finiteWithin(out, kOutputLimit, 0, kBadFrom));
            EXPECT_TRUE(finiteWithin(out, kOutputLimit, kBadFrom + c.length)) << "the echo stays broken";
            for (size_t i = kBadFrom; i < kBadFrom + c.length; ++i)
                if (std::fabs(in.left[i]) <= 1.0f && std::fabs(in.right[i]) <= 1.0f) {
                    ASSERT_TRUE(finiteWithin(out, kOutputLimit, i, i + 1)) << "between bad samples";
                }
            // The next reset clears whatever the bad input left behind.
            EXPECT_EQ(renderAfterSaneRestart(plugin, check, program), expected);
        }
    }
}

// A block whose buffer arrays or channel pointers are missing renders silence
// into the outputs that do exist and leaves the engine where it was.
TEST(BadHostValues, MissingBuffers) {
    struct Case {
        const char* name;
        bool noInputs = false, noOutputs = false, noIn0 = false, noIn1 = false, noOut0 = false, noOut1 = false;
    };
    const Case cases[] = {
        {.name = "no input array", .noInputs = true},
        {.name = "no output array", .noOutputs = true},
        {.name = "neither array", .noInputs = true, .noOutputs = true},
        {.name = "no left input", .noIn0 = true},
        {.name = "no right input", .noIn1 = true},
        {.name = "no left output", .noOut0 = true},
        {.name = "no right output", .noOut1 = true},
        {.name = "no channels at all", .noIn0 = true, .noIn1 = true, .noOut0 = true, .noOut1 = true},
    };
    const Stereo in = programme(6000, 14);
    const Stereo expected = freshRender(in, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Instance plugin;
        plugin.start(44100.0, 512);
        plugin.dispatch(effSetProgram, 0, 3);
        // The bad block comes first: afterwards the instance renders as if it had never been.
        std::vector<float> inL(512, 0.5f), inR(512, -0.5f), outL(512, 7.0f), outR(512, 7.0f);
        float* inputs[2] = {c.noIn0 ? nullptr : inL.data(), c.noIn1 ? nullptr : inR.data()};
        float* outputs[2] = {c.noOut0 ? nullptr : outL.data(), c.noOut1 ? nullptr : outR.data()};
        plugin.process(c.noInputs ? nullptr : inputs, c.noOutputs ? nullptr : outputs, 512);
        if (!c.noOutputs && !c.noOut0) { EXPECT_EQ(outL, std::vector<float>(512, 0.0f)) << "left output"; }
        if (!c.noOutputs && !c.noOut1) { EXPECT_EQ(outR, std::vector<float>(512, 0.0f)) << "right output"; }
        EXPECT_EQ(render(plugin, in, fixedBlocks(512)), expected);
    }
}

// Every opcode, with a null pointer and indices and values a host should never
// send. Where an opcode needs the pointer it answers 0 and writes nothing.
TEST(BadHostValues, EveryOpcodeWithNullPointerAndOddArguments) {
    const Stereo in = programme(5000, 15);
    const Stereo expected = freshRender(in, 0);
    Instance plugin;
    plugin.start(44100.0, 512);
    const int32 indices[] = {-1,   0,         1,        brevolt::kParameterCount - 1, brevolt::kParameterCount,
                             1000, INT32_MIN, INT32_MAX};
    const intptr values[] = {0, 1, -1, 100, std::numeric_limits<intptr>::max(), std::numeric_limits<intptr>::min()};
    const float opts[] = {0.0f, 48000.0f, kNaN, -kInf};
    int calls = 0;
    for (int32 opcode = -2; opcode <= 90; ++opcode) {
        if (opcode == effClose) continue;
        for (const int32 index : indices)
            for (const intptr value : values)
                for (const float opt : opts) {
                    plugin.dispatch(opcode, index, value, nullptr, opt);
                    ++calls;
                }
        // Audio keeps flowing between the requests.
        EXPECT_TRUE(finiteWithin(render(plugin, programme(300, static_cast<uint64_t>(opcode) + 100), fixedBlocks(300)),
                                 kOutputLimit))
            << "opcode " << opcode;
    }
    EXPECT_GT(calls, 10000);

    const struct {
        int32 opcode;
        intptr value;
    } needPointer[] = {{effGetChunk, 0},
                       {effSetChunk, 104},
                       {effCanDo, 0},
                       {effString2Parameter, 0},
                       {effGetParameterProperties, 0},
                       {effGetInputProperties, 0},
                       {effGetOutputProperties, 0}};
    for (const auto& call : needPointer)
        EXPECT_EQ(plugin.dispatch(call.opcode, 0, call.value, nullptr), 0) << "opcode " << call.opcode;

    EXPECT_EQ(plugin.chunk().size(), 104u);
    EXPECT_EQ(renderAfterSaneRestart(plugin, in, 0), expected);
}
