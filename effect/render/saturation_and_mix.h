// Saturation, the tape write, the sample-and-hold quantiser and the mix.
// A stage of the audio path: effect/brevolt_render.cpp includes it into its
// namespace for the instruction set at hand, once per build of the path.
#pragma once

#include <algorithm>
#include <cstdint>

#include "effect/brevolt.h"
#include "effect/render/chunk.h"
#include "effect/saturator.h"

namespace brevolt::BREVOLT_RENDER_NAMESPACE {
namespace {

// Two frames of both channels (side by side) driven into the saturator and
// brought back down by the same factor. Both helpers are always inlined: as
// calls, armhf's plain-float build passed their vectors through memory.
inline __attribute__((always_inline)) Float4 saturatedPairs(Float4 toned, Float4 drive, Float4 invDrive) {
    return invDrive * saturate4(drive * toned);
}

// What the tape takes for four frames: the mono input plus the wet sum fed
// back, when that is finite and not below the threshold in size, else 0 (a
// NaN fails both tests), so nothing non-finite ever enters the line.
inline __attribute__((always_inline)) Float4 tapeValue(Float4 mono, Float4 wetL, Float4 wetR, Float4 feedback) {
    const Float4 v = mono + ((wetL + wetR) * kTapeFeedback) * feedback;
    const Float4 size = abs(v);
    return select((size < Float4::splat(__builtin_inff())) & (size >= Float4::splat(kZeroThreshold)), v,
                  Float4::splat(0.0f));
}

// Saturation and the bounded feedback write for frames [begin, end), the wet
// signals kept for the quantiser and the mix. kFeedbackHeld: the feedback
// glide has landed, so its value at every frame is the value it holds. Kept
// out of line: inlined, armhf's NEON build reloads its constants every group.
template <bool kFeedbackHeld>
__attribute__((noinline)) void saturateAndWrite(ChunkSignals& c, const BlockConstants& block, const Glides& glides,
                                                float* line, int32_t mask, int32_t write, int32_t begin, int32_t end) {
    const Float4 in = Float4::splat(block.drive), out = Float4::splat(block.invDrive);
    const Float4 heldFeedback = Float4::splat(glides.feedback.current);
    // Frames j to j + 3: the wet signals stored, the value for the tape returned.
    const auto group = [&](int32_t j) {
        const Float4 first = saturatedPairs(Float4::load(&c.toned[2 * j]), in, out);       // frames j, j + 1
        const Float4 second = saturatedPairs(Float4::load(&c.toned[2 * j + 4]), in, out);  // j + 2, j + 3
        const Float4 wetL = evenLanes(first, second), wetR = oddLanes(first, second);
        wetL.store(&c.left.wet[j]);
        wetR.store(&c.right.wet[j]);
        const Float4 feedback = kFeedbackHeld ? heldFeedback : Float4::load(&c.feedback[j]);
        return tapeValue(Float4::load(&c.mono[j]), wetL, wetR, feedback);
    };
    // Into the ring: a run of whole groups that does not wrap, group by group;
    // anything else frame by frame.
    const int32_t at = (write + begin) & mask;
    if (((begin | end) & 3) == 0 && at + (end - begin) <= mask + 1) {
        for (int32_t j = begin; j < end; j += 4) group(j).storeUnaligned(&line[at + (j - begin)]);
        return;
    }
    alignas(16) float written[kChunkFrames];
    for (int32_t j = groupStart(begin); j < groupEnd(end); j += 4) {
        group(j).store(&written[j]);
        for (int32_t k = std::max(j, begin); k < std::min(j + 4, end); ++k) line[(write + k) & mask] = written[k];
    }
}

// Mix law: dry and wet both at full level at 50 %; then the output gain.
// kMixHeld: the mix has landed on `heldMix`, so its gains are worked out once
// (the same values every frame gives). kGainHeld: the gain has landed on
// `heldGain`. kDucking: false when Duck is zero, where the duck gain is
// 1 + (+-0) * [0, 1] = 1 exactly and the wet times 1 is the wet.
template <bool kMixHeld, bool kGainHeld, bool kDucking>
struct Mixer {
    Float4 zero = Float4::splat(0.0f), one = Float4::splat(1.0f), two = Float4::splat(2.0f);
    Float4 half = Float4::splat(0.5f), scale = Float4::splat(kDuckEnvelopeScale);
    Float4 amount, heldDry, heldWet, heldGain;

    Mixer(float duckAmount, float heldMix, float gain)
        : amount(Float4::splat(duckAmount)),
          heldDry(Float4::splat(heldMix < 0.5f ? 1.0f : 2.0f - 2.0f * heldMix)),
          heldWet(Float4::splat(heldMix < 0.5f ? 2.0f * heldMix : 1.0f)),
          heldGain(Float4::splat(gain)) {}

    // Frames j to j + 3 of both outputs from their dry and wet signals.
    void group(const ChunkSignals& c, int32_t j, Float4 dryL, Float4 dryR, Float4 wetL, Float4 wetR, Float4& left,
               Float4& right) const {
        Float4 dryGain = heldDry, wetGain = heldWet;
        if (!kMixHeld) {
            const Float4 mix = Float4::load(&c.mix[j]);
            const Mask4 wetRising = mix < half;  // below 50 % the wet rises, above it the dry falls
            const Float4 risingWet = two * mix, fallingDry = two - two * mix;
            dryGain = select(wetRising, one, fallingDry);
            wetGain = select(wetRising, risingWet, one);
        }
        const Float4 g = kGainHeld ? heldGain : Float4::load(&c.gain[j]);
        if (kDucking) {
            const Float4 duckGain = one + amount * clamp4(scale * Float4::load(&c.envelope[j]), zero, one);
            wetL = wetL * duckGain;
            wetR = wetR * duckGain;
        }
        left = (dryL * dryGain + wetL * wetGain) * g;
        right = (dryR * dryGain + wetR * wetGain) * g;
    }
};

// The outputs of the chunk from frame `start` of the block's buffers on, from
// its wet signals: the quantiser's while it is on, else the saturator's. A
// glide that has landed gives its value as it holds it (Glides), a moving one
// its values for the chunk.
template <bool kMixHeld, bool kGainHeld, bool kDucking>
void mixOut(const ChunkSignals& c, const BlockAudio& audio, int32_t start, const BlockConstants& block,
            const Glides& glides, int32_t count) {
    const float* const in0 = audio.in0 + start;
    const float* const in1 = audio.in1 + start;
    float* const out0 = audio.out0 + start;
    float* const out1 = audio.out1 + start;
    const float* const wetL = block.quantise ? c.left.held : c.left.wet;
    const float* const wetR = block.quantise ? c.right.held : c.right.wet;
    const Mixer<kMixHeld, kGainHeld, kDucking> mixer(block.duckAmount, glides.mix.current, glides.gain.current);
    const int32_t groups = count & ~3;
    Float4 left, right;
    for (int32_t j = 0; j < groups; j += 4) {
        mixer.group(c, j, Float4::loadUnaligned(&in0[j]), Float4::loadUnaligned(&in1[j]), Float4::load(&wetL[j]),
                    Float4::load(&wetR[j]), left, right);
        left.storeUnaligned(&out0[j]);
        right.storeUnaligned(&out1[j]);
    }
    if (groups < count) {
        // The last frames, fewer than four: nothing is read past the input's end.
        alignas(16) float lanesL[4] = {}, lanesR[4] = {};
        for (int32_t j = groups; j < count; ++j) {
            lanesL[j - groups] = in0[j];
            lanesR[j - groups] = in1[j];
        }
        mixer.group(c, groups, Float4::load(lanesL), Float4::load(lanesR), Float4::load(&wetL[groups]),
                    Float4::load(&wetR[groups]), left, right);
        left.store(lanesL);
        right.store(lanesR);
        for (int32_t j = groups; j < count; ++j) {
            out0[j] = lanesL[j - groups];
            out1[j] = lanesR[j - groups];
        }
    }
}

// The sample-and-hold quantiser on the wet output, above 60 % Age, for
// frames [begin, end): every `1 / holdStep` frames it takes the wet signals,
// rounded to the quantiser's step, and holds them.
inline void sampleAndHold(SampleAndHold& quantiser, ChunkSignals& c, const BlockConstants& block, int32_t begin,
                          int32_t end) {
    float phase = quantiser.phase;
    float heldL = quantiser.heldL, heldR = quantiser.heldR;
    for (int32_t j = begin; j < end; ++j) {
        phase = phase + block.holdStep;
        if (phase >= 1.0f) {
            phase = phase - 1.0f;
            heldL = block.step * floorInline(c.left.wet[j] * block.invStep + 0.5f);
            heldR = block.step * floorInline(c.right.wet[j] * block.invStep + 0.5f);
        }
        c.left.held[j] = heldL;
        c.right.held[j] = heldR;
    }
    quantiser.phase = phase;
    quantiser.heldL = heldL, quantiser.heldR = heldR;
}

// Saturation, the tape write, the quantiser (in a set that quantises) and
// the mix of a whole chunk in one loop, its wet signals kept in registers:
// for a chunk of whole groups that is one run through the tape and goes into
// the ring without a wrap (`tape` is where its first frame goes). Its frames
// are the block's from `start` on; each output frame is written after that
// frame's input is read, as in mixOut; landed glides give their values as in
// mixOut.
template <unsigned kSet>
void saturateWriteAndMix(SampleAndHold& quantiser, ChunkSignals& c, const BlockConstants& block, const Glides& glides,
                         float* tape, const BlockAudio& audio, int32_t start, int32_t count) {
    const Float4 in = Float4::splat(block.drive), out = Float4::splat(block.invDrive);
    using Form = StageForm<kSet>;
    const Mixer<Form::mixHeld, Form::gainHeld, Form::ducking> mixer(block.duckAmount, glides.mix.current,
                                                                    glides.gain.current);
    const Float4 heldFeedback = Float4::splat(glides.feedback.current);
    const float* const in0 = audio.in0 + start;
    const float* const in1 = audio.in1 + start;
    float* const out0 = audio.out0 + start;
    float* const out1 = audio.out1 + start;
    for (int32_t j = 0; j < count; j += 4) {
        const Float4 first = saturatedPairs(Float4::load(&c.toned[2 * j]), in, out);
        const Float4 second = saturatedPairs(Float4::load(&c.toned[2 * j + 4]), in, out);
        Float4 wetL = evenLanes(first, second), wetR = oddLanes(first, second);
        const Float4 feedback = Form::feedbackHeld ? heldFeedback : Float4::load(&c.feedback[j]);
        tapeValue(Float4::load(&c.mono[j]), wetL, wetR, feedback).storeUnaligned(&tape[j]);
        if (Form::quantising) {
            wetL.store(&c.left.wet[j]);
            wetR.store(&c.right.wet[j]);
            sampleAndHold(quantiser, c, block, j, j + 4);
            wetL = Float4::load(&c.left.held[j]);
            wetR = Float4::load(&c.right.held[j]);
        }
        Float4 left, right;
        mixer.group(c, j, Float4::loadUnaligned(&in0[j]), Float4::loadUnaligned(&in1[j]), wetL, wetR, left, right);
        left.storeUnaligned(&out0[j]);
        right.storeUnaligned(&out1[j]);
    }
}

// Whether a chunk's mix may run in its saturation's loop. armhf keeps them
// apart: NEON has 16 vector registers to AArch64's 32, too few for the fused
// loop's constants, and without NEON the apart form is the cheaper one.
#if defined(__arm__)
constexpr bool kFuseChunkEnd = false;
#else
constexpr bool kFuseChunkEnd = true;
#endif
// And whether the quantiser may run in it too: on AArch64 (on x86-64 it
// costs more there than on its own).
#if defined(__aarch64__)
constexpr bool kFuseQuantiser = true;
#else
constexpr bool kFuseQuantiser = false;
#endif

}  // namespace
}  // namespace brevolt::BREVOLT_RENDER_NAMESPACE
