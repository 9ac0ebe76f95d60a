// The engine renders a block in chunks, stage by stage over many frames at
// once. Here a plain model walks the same signal flow one frame at a time, on
// a twin instance, and every output sample and the state left behind must
// match bit for bit: short echoes that read what the same block writes,
// gliding parameters, the quantiser, ducking, non-finite input, the ring's
// wrap, block sizes from 1 frame up, and oscillators off their fast path.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "effect/voicing.h"
#include "tests/effect/echo_rig.h"
#include "tests/effect/engine_state.h"

using namespace echotest;

namespace {

// The engine and a one-frame-at-a-time reference run side by side on two rigs that get the same
// settings, rate, input, tempo and parameter changes. For each case the input is cut into blocks,
// and each block goes to the chunked rig first and then to the reference, which moves the
// smoothers, oscillators, filters, ring and envelope of its own Brevolt directly. State carries
// over from block to block, so a divergence persists until the comparison after the last block.
// The grouping of the float operations is part of the reference, because regrouping a sum can
// change its last bit.
float limit(float x, float lo, float hi) { return x < lo ? lo : (x > hi ? hi : x); }

// The tape saturator in its branching form.
float tanhApprox(float x) {
    using namespace brevolt;
    // Both tests are false for NaN, which falls through to the ratio and stays NaN, while an
    // infinity of either sign is caught here.
    if (x > kSaturatorKnee) return 1.0f;
    if (x < -kSaturatorKnee) return -1.0f;
    const float s = x * x;
    return x * (kSaturatorN0 + s * (kSaturatorN1 + s * (kSaturatorN2 + s))) /
           (kSaturatorN0 + s * (kSaturatorD1 + s * (kSaturatorD2 + kSaturatorD3 * s)));
}

// One block, frame by frame, straight down the signal flow.
void renderFrameByFrame(Rig& rig, const float* inL, const float* inR, float* outL, float* outR, int32_t frames,
                        double tempo) {
    Brevolt& fx = rig.fx;
    // The engine's own block set-up: glide targets, filter coefficients and
    // the block's constants.
    const brevolt::BlockConstants block = fx.beginBlock(fx.getSampleRate(), tempo);
    const float maxPos = block.maxPos;

    const auto readTap = [&](float position) {
        position = limit(position, 1.0f, maxPos);
        const auto n = static_cast<int32_t>(position);
        const float f = position - static_cast<float>(n);
        const int32_t i0 = (fx.delayLine.writeIndex - n) & fx.delayLine.mask;
        const int32_t i1 = (i0 - 1) & fx.delayLine.mask;
        return fx.delayLine.samples[static_cast<size_t>(i0)] +
               f * (fx.delayLine.samples[static_cast<size_t>(i1)] - fx.delayLine.samples[static_cast<size_t>(i0)]);
    };
    const auto shape = [&](float tap, OnePole& highpass, OnePole& lowpass) {
        const float hp = tap - highpass.step(tap);
        return block.invDrive * tanhApprox(block.drive * lowpass.step(hp));
    };

    vorn::ScopedFlushToZero flushToZero;
    for (int32_t i = 0; i < frames; ++i) {
        const float xL = inL[i], xR = inR[i];

        const float D = fx.glides.delay.step();
        const float o1 = fx.wobble.wow.next();
        const float o2 = fx.wobble.flutter.next();
        const float base = block.flutterDepth + (block.wowDepth + D);
        const float m1 = block.wowDepth * o1, m2 = block.flutterDepth * o2;
        const float wetL = shape(readTap((base + m1) + m2), fx.tone.highpassL, fx.tone.lowpassL);
        const float wetR = shape(readTap((base - m1) - m2), fx.tone.highpassR, fx.tone.lowpassR);

        const float fb = fx.glides.feedback.step();
        const float mono = (xL + xR) * 0.5f;
        float v = mono + ((wetL + wetR) * brevolt::kTapeFeedback) * fb;
        if (!std::isfinite(v)) v = 0.0f;
        if (std::fabs(v) < 1e-15f) v = 0.0f;
        fx.delayLine.samples[static_cast<size_t>(fx.delayLine.writeIndex)] = v;
        fx.delayLine.writeIndex = (fx.delayLine.writeIndex + 1) & fx.delayLine.mask;

        float outWetL = wetL, outWetR = wetR;
        if (block.quantise) {
            fx.quantiser.phase = fx.quantiser.phase + block.holdStep;
            if (fx.quantiser.phase >= 1.0f) {
                fx.quantiser.phase = fx.quantiser.phase - 1.0f;
                fx.quantiser.heldL = block.step * std::floor(wetL * block.invStep + 0.5f);
                fx.quantiser.heldR = block.step * std::floor(wetR * block.invStep + 0.5f);
            }
            outWetL = fx.quantiser.heldL;
            outWetR = fx.quantiser.heldR;
        }

        float e = std::fabs(mono);
        if (!std::isfinite(e)) e = fx.ducker.envelope;
        const float k = e > fx.ducker.envelope ? fx.ducker.attack : fx.ducker.release;
        float env = fx.ducker.envelope + k * (e - fx.ducker.envelope);
        if (std::fabs(env) < 1e-15f) env = 0.0f;
        fx.ducker.envelope = env;
        const float duckGain = 1.0f + block.duckAmount * limit(brevolt::kDuckEnvelopeScale * env, 0.0f, 1.0f);

        const float mix = fx.glides.mix.step();
        const float dryGain = mix < 0.5f ? 1.0f : 2.0f - 2.0f * mix;
        const float wetGain = mix < 0.5f ? 2.0f * mix : 1.0f;
        const float g = fx.glides.gain.step();
        outL[i] = (xL * dryGain + (outWetL * duckGain) * wetGain) * g;
        outR[i] = (xR * dryGain + (outWetR * duckGain) * wetGain) * g;
    }
}

// Comparing representations tells 0 from -0 and lets identical NaNs match, where == would do the
// opposite on both counts.
uint32_t bits(float x) {
    uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

// Every output frame of both channels the same to the bit (the first few that
// are not, reported).
void expectSameBits(const Stereo& actual, const Stereo& expected) {
    size_t mismatches = 0;
    for (size_t i = 0; i < expected.frames() && mismatches < 5; ++i) {
        if (bits(actual.left[i]) != bits(expected.left[i]) || bits(actual.right[i]) != bits(expected.right[i])) {
            ADD_FAILURE() << "frame " << i << ": " << actual.left[i] << ", " << actual.right[i]
                          << " where the model has " << expected.left[i] << ", " << expected.right[i];
            ++mismatches;
        }
    }
}

struct Case {
    std::string name;
    double rate;
    Settings settings;
    std::vector<int32_t> blockSizes;  // cycled through
    bool automate = false;            // parameter changes between blocks: glides never land
    bool nonFiniteInput = false;
    bool flutterOffFastPath = false;  // a triangle flutter: the general oscillator step
    int32_t startNearRingEnd = -1;    // write index this many samples before the ring's end
};

}  // namespace

TEST(BrevoltRenderModel, ChunkedRenderingMatchesTheFrameByFrameFlowBitForBit) {
    Settings defaults;  // the factory default program
    defaults.time = kQuarter, defaults.feedback = 50, defaults.mix = 45, defaults.age = 30, defaults.wobble = 45;
    Settings heavy;
    heavy.time = kEighth, heavy.feedback = 110, heavy.mix = 50, heavy.age = 100, heavy.wobble = 100, heavy.duck = 100;
    Settings ducked = defaults;  // the quantiser off, so a chunk's mix runs in its saturation's loop
    ducked.duck = 70;
    Settings slap;  // at low rates an echo of a few frames, shorter than a chunk
    slap.time = kSlap, slap.feedback = 90, slap.mix = 60, slap.age = 20, slap.wobble = 100, slap.duck = 40;

    const std::vector<Case> cases = {
        {"default program", 48000.0, defaults, {128}},
        {"ducking", 48000.0, ducked, {64, 32, 96}},
        {"ducking, glides that never land", 48000.0, ducked, {64, 36, 128}, true},
        {"heavy, odd block sizes", 44100.0, heavy, {1, 7, 33, 500, 4096}},
        {"quantiser at a low rate", 22050.0, heavy, {64, 31}},
        {"echoes of a few frames", 200.0, slap, {256, 5, 1}},
        {"echoes of one frame", 20.0, slap, {64, 3}},
        {"glides that never land", 48000.0, defaults, {37, 64, 1, 200}, true},
        {"non-finite input", 48000.0, heavy, {128, 9}, false, true},
        {"general oscillator step", 48000.0, defaults, {128, 45}, false, false, true},
        {"across the ring's end", 48000.0, slap, {61, 128}, false, false, false, 100},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig chunked, model;
        for (Rig* rig : {&chunked, &model}) {
            rig->apply(c.settings);
            rig->start(c.rate);
            if (c.flutterOffFastPath) rig->fx.wobble.flutter.shape = static_cast<int32_t>(OscillatorShape::Triangle);
            if (c.startNearRingEnd >= 0) rig->fx.delayLine.writeIndex = rig->fx.delayLine.mask + 1 - c.startNearRingEnd;
        }

        constexpr size_t kFrames = 6000;
        Stereo in = noise(kFrames, 0.8f, 99u);
        if (c.nonFiniteInput) {
            for (size_t i = 17; i < kFrames; i += 401) in.left[i] = std::numeric_limits<float>::quiet_NaN();
            for (size_t i = 250; i < kFrames; i += 733) in.right[i] = std::numeric_limits<float>::infinity();
        }
        Stereo expected(kFrames), actual(kFrames);

        testsignal::Lcg automation(7u);
        size_t start = 0;
        for (size_t b = 0; start < kFrames; ++b) {
            const auto n = static_cast<int32_t>(
                std::min(kFrames - start, static_cast<size_t>(c.blockSizes[b % c.blockSizes.size()])));
            if (c.automate) {
                const float time = static_cast<float>(static_cast<int32_t>(b % 9));
                const float mix = 50.0f + automation.bipolar() * 50.0f, feedback = 55.0f + automation.bipolar() * 55.0f;
                const float volume = automation.bipolar() * 12.0f;
                for (Rig* rig : {&chunked, &model}) {
                    rig->fx.setParameterPlain(brevolt::Time, time);
                    rig->fx.setParameterPlain(brevolt::Mix, mix);
                    rig->fx.setParameterPlain(brevolt::Feedback, feedback);
                    rig->fx.setParameterPlain(brevolt::Volume, volume);
                }
            }
            const double tempo = b % 5 == 4 ? 174.0 : 120.0;
            float* inputs[2] = {&in.left[start], &in.right[start]};
            float* outputs[2] = {&actual.left[start], &actual.right[start]};
            chunked.block(inputs, outputs, n, tempo);
            renderFrameByFrame(model, &in.left[start], &in.right[start], &expected.left[start], &expected.right[start],
                               n, tempo);
            start += static_cast<size_t>(n);
        }

        expectSameBits(actual, expected);
        EXPECT_EQ(EngineState(chunked.fx).differencesFrom(EngineState(model.fx)), std::vector<std::string>{});
    }
}

// A glide whose step has come to round to nothing stops short of its target
// and can never move again: the host at a tempo other than the 120 BPM that
// reset() starts from, or a control changed once. The engine lands it there
// (the frames take the value it holds, with nothing to step) within the time
// the glide takes, and renders the same bits as the model, which steps every
// glide at every frame.
TEST(BrevoltRenderModel, AGlideStoppedShortOfItsTargetIsLandedWithTheSameBits) {
    struct Case {
        const char* name;
        double tempo;
        std::vector<std::pair<int32_t, float>> writes;  // parameters written once after the switch-on
        Smoother brevolt::Glides::*glide;               // one that stops short
    };
    const Case cases[] = {
        {"host at 90 BPM", 90.0, {}, &brevolt::Glides::delay},
        {"host at 140 BPM", 140.0, {}, &brevolt::Glides::delay},
        {"Time 1/4 -> 1/8", 120.0, {{brevolt::Time, kEighth}}, &brevolt::Glides::delay},
        {"Feedback 50 -> 73 %", 120.0, {{brevolt::Feedback, 73.0f}}, &brevolt::Glides::feedback},
        {"Mix 45 -> 20 %", 120.0, {{brevolt::Mix, 20.0f}}, &brevolt::Glides::mix},
        {"Volume 0 -> -7.5 dB", 120.0, {{brevolt::Volume, -7.5f}}, &brevolt::Glides::gain},
        // Two glides moving at once while the other two rest.
        {"Mix and Feedback at once", 120.0, {{brevolt::Mix, 20.0f}, {brevolt::Feedback, 73.0f}}, &brevolt::Glides::mix},
        // All four, and one stops short while the others still move.
        {"all four, host at 90 BPM",
         90.0,
         {{brevolt::Time, kEighth}, {brevolt::Mix, 20.0f}, {brevolt::Feedback, 73.0f}, {brevolt::Volume, -7.5f}},
         &brevolt::Glides::delay},
    };
    Settings defaults;  // the factory default program
    defaults.time = kQuarter, defaults.feedback = 50, defaults.mix = 45, defaults.age = 30, defaults.wobble = 45;
    constexpr double kRate = 48000.0;
    constexpr int32_t kBlock = 128;
    constexpr size_t kFrames = 96000;  // two seconds; the echo time's glide takes about 1.2
    const Stereo in = noise(kFrames, 0.5f, 31u);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig chunked, model;
        for (Rig* rig : {&chunked, &model}) {
            rig->apply(defaults);
            rig->start(kRate);
            for (const auto& [parameter, plain] : c.writes) rig->fx.setParameterPlain(parameter, plain);
        }
        Stereo expected(kFrames), actual(kFrames);
        size_t landedAt = 0;  // the first frame of the first block with every glide landed
        for (size_t start = 0; start < kFrames; start += kBlock) {
            float* inputs[2] = {const_cast<float*>(&in.left[start]), const_cast<float*>(&in.right[start])};
            float* outputs[2] = {&actual.left[start], &actual.right[start]};
            // The set-up this block is about to take (the block's own call finds it current).
            if (landedAt == 0 && chunked.fx.beginBlock(kRate, c.tempo).glidesLanded) landedAt = start;
            chunked.block(inputs, outputs, kBlock, c.tempo);
            renderFrameByFrame(model, &in.left[start], &in.right[start], &expected.left[start], &expected.right[start],
                               kBlock, c.tempo);
        }
        const Smoother& glide = chunked.fx.glides.*c.glide;
        EXPECT_NE(glide.current, glide.target) << "stopped short";
        EXPECT_GT(landedAt, 0u) << "never landed";
        EXPECT_LT(landedAt, 72000u) << "landed within 1.5 seconds";
        EXPECT_TRUE(chunked.fx.beginBlock(kRate, c.tempo).glidesLanded);
        expectSameBits(actual, expected);
        EXPECT_EQ(EngineState(chunked.fx).differencesFrom(EngineState(model.fx)), std::vector<std::string>{});
    }
}
