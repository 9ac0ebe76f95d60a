// The audio path: a block's frames in chunks.
//
// A chunk runs each stage of the signal flow over all its frames before the
// next stage, with one array per signal. Stages without memory (tap positions,
// saturation, the feedback sum, gains and the mix) then run four frames per
// vector operation (effect/float4.h), and those with memory (oscillator
// phases, filters, envelope, glides) run as short loops of their own
// recurrence. Per frame and channel every operation and its order are those
// of the frame-by-frame signal flow, so the output is the same bit for bit on
// every target.
//
// This file is built once per instruction set a target may run with, each
// into its own namespace: armhf builds it for the VFP baseline and, through
// brevolt_render_neon.cpp, again for NEON; effect/brevolt.cpp picks one.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "effect/brevolt.h"
#include "effect/brevolt_tables.h"

#if defined(BREVOLT_RENDER_ARMV7_NEON)
// Only this file's own code runs NEON; everything included above stays for
// the baseline, so no shared inline function carries NEON into the VFP path.
#pragma GCC push_options
#pragma GCC target("fpu=neon")
#define BREVOLT_RENDER_NAMESPACE neon
#elif defined(__arm__)
#define BREVOLT_RENDER_NAMESPACE vfp
#elif defined(__SSE2__)
#define BREVOLT_RENDER_NAMESPACE sse2
#elif defined(__ARM_NEON)
#define BREVOLT_RENDER_NAMESPACE neon
#else
#define BREVOLT_RENDER_NAMESPACE scalar
#endif
#include "effect/float4.h"

namespace brevolt::BREVOLT_RENDER_NAMESPACE {
namespace {

// Frames per chunk: enough for vector loops to pay, few enough that every
// signal of a chunk stays in the first-level cache (about 3 KiB of stack).
constexpr int32_t kChunkFrames = 32;

// A glide that has landed on a finite target returns that target at every
// step (current + coeff * 0 is current, and the landing test then picks the
// target), so its values need no stepping.
bool landed(const Smoother& s) { return s.current == s.target && std::isfinite(s.target) && std::isfinite(s.coeff); }

// A landed glide's values, the same for every chunk of the block.
void holdLanded(float (&values)[kChunkFrames], const Smoother& glide, bool isLanded) {
    if (!isLanded) return;
    const float target = glide.target;  // a local: the stores cannot change it
    for (float& value : values) value = target;
}

// A moving glide's next `count` values.
void glideInto(float* values, int32_t count, Smoother& glide, bool isLanded) {
    if (isLanded) return;
    for (int32_t j = 0; j < count; ++j) values[j] = glide.step();
}

// One channel's signals through a chunk. Arrays start on 16 bytes, so four
// frames load and store as one vector.
struct ChannelSignals {
    alignas(16) int32_t whole[kChunkFrames];   // tap position: samples back, whole part
    alignas(16) float fraction[kChunkFrames];  // and the part between that sample and the one before
    alignas(16) float newer[kChunkFrames];     // the sample `whole` frames back
    alignas(16) float older[kChunkFrames];     // and the one before it
    alignas(16) float tap[kChunkFrames];       // read from the line
    alignas(16) float toned[kChunkFrames];     // after high-pass and low-pass
    alignas(16) float wet[kChunkFrames];       // after the saturator
    alignas(16) float held[kChunkFrames];      // after the sample-and-hold quantiser
};

// Every signal of a chunk.
struct ChunkSignals {
    alignas(16) float inL[kChunkFrames];  // the input, copied: outputs may share its buffers
    alignas(16) float inR[kChunkFrames];
    alignas(16) float mono[kChunkFrames];   // (L + R) / 2, fed to the tape and the ducker
    alignas(16) float delay[kChunkFrames];  // glided delay time, samples
    alignas(16) float wow[kChunkFrames];
    alignas(16) float flutter[kChunkFrames];
    alignas(16) float feedback[kChunkFrames];
    alignas(16) float mix[kChunkFrames];
    alignas(16) float gain[kChunkFrames];
    alignas(16) float envelope[kChunkFrames];  // duck envelope after each frame
    ChannelSignals left, right;
};

// Vector stages run over whole groups of four frames: from the group holding
// `begin` to the one holding `end - 1`. Frames outside [begin, end) in those
// groups are worked out from whatever their inputs hold and then either
// already have that value (before `begin`: same inputs, same result) or get
// their own when their run comes (from `end` on); nothing outside the chunk's
// arrays is touched.
constexpr int32_t groupStart(int32_t begin) { return begin & ~3; }
constexpr int32_t groupEnd(int32_t end) { return (end + 3) & ~3; }

// Parabolic sine of phases in [0, 1), as ModulationOscillator::sineOf.
inline Float4 sineOf(Float4 unitPhase) {
    const Float4 b = 1.0f - 2.0f * unitPhase;
    return (4.0f * b) * (1.0f - abs(b));
}

// Both oscillators' values for a chunk. On the sine fast path the phases step
// first (the only recurrence) and the shaping runs over the whole chunk.
void oscillate(bool sineWobble, ModulationOscillator& wowOsc, ModulationOscillator& flutterOsc, ChunkSignals& c,
               int32_t count) {
    ModulationOscillator wow = wowOsc, flutter = flutterOsc;  // kept in registers through the loop
    if (sineWobble) {
        for (int32_t j = 0; j < count; ++j) {
            c.wow[j] = wow.takePhase();
            c.flutter[j] = flutter.takePhase();
        }
        for (int32_t j = 0; j < count; j += 4) {
            sineOf(Float4::load(&c.wow[j])).store(&c.wow[j]);
            sineOf(Float4::load(&c.flutter[j])).store(&c.flutter[j]);
        }
        wow.output = c.wow[count - 1];
        flutter.output = c.flutter[count - 1];
    } else {
        for (int32_t j = 0; j < count; ++j) {
            c.wow[j] = wow.next();
            c.flutter[j] = flutter.next();
        }
    }
    wowOsc = wow;
    flutterOsc = flutter;
}

// The two taps' read positions, moved in opposite directions by the wow and
// flutter, limited and split into whole samples and fraction.
void tapPositions(ChunkSignals& c, const BlockConstants& block, int32_t count) {
    const Float4 wowDepth = Float4::splat(block.wowDepth), flutterDepth = Float4::splat(block.flutterDepth);
    const Float4 one = Float4::splat(1.0f), maxPos = Float4::splat(block.maxPos);
    const auto split = [&](Float4 position, ChannelSignals& ch, int32_t j) {
        position = clamp4(position, one, maxPos);
        const Int4 whole = truncateToInt(position);
        whole.store(&ch.whole[j]);
        (position - toFloat(whole)).store(&ch.fraction[j]);
    };
    for (int32_t j = 0; j < count; j += 4) {
        const Float4 base = flutterDepth + (wowDepth + Float4::load(&c.delay[j]));
        const Float4 m1 = wowDepth * Float4::load(&c.wow[j]);
        const Float4 m2 = flutterDepth * Float4::load(&c.flutter[j]);
        split((base + m1) + m2, c.left, j);
        split((base - m1) - m2, c.right, j);
    }
}

// The shortest echo in the chunk, in whole samples: a run of frames no longer
// than this reads only samples written before the run began.
int32_t shortestEcho(const ChunkSignals& c, int32_t count) {
    int32_t shortest = c.left.whole[0];
    const int32_t groups = count & ~3;
    if (groups > 0) {
        Int4 nearest = minimum(Int4::load(&c.left.whole[0]), Int4::load(&c.right.whole[0]));
        for (int32_t j = 4; j < groups; j += 4)
            nearest = minimum(nearest, minimum(Int4::load(&c.left.whole[j]), Int4::load(&c.right.whole[j])));
        alignas(16) int32_t lanes[4];
        nearest.store(lanes);
        for (int32_t lane : lanes) shortest = lane < shortest ? lane : shortest;
    }
    for (int32_t j = groups; j < count; ++j) {
        const int32_t left = c.left.whole[j], right = c.right.whole[j];
        const int32_t nearer = left < right ? left : right;
        shortest = nearer < shortest ? nearer : shortest;
    }
    return shortest;
}

// Linear interpolation between the sample written `whole` frames before frame
// j and the one before it; `write` is the write index at frame 0.
// The samples are gathered first, so the interpolation runs across frames.
// A tap moves far less than a sample per frame, so most groups of four frames
// read four neighbouring samples: those are copied as one block.
void readTap(ChannelSignals& ch, const float* line, int32_t mask, int32_t write, int32_t begin, int32_t end) {
    const auto gatherOne = [&](int32_t j) {
        const int32_t at = (write + j - ch.whole[j]) & mask;
        ch.newer[j] = line[at];
        ch.older[j] = line[(at - 1) & mask];
    };
    int32_t j = begin;
    for (; j + 4 <= end; j += 4) {
        const int32_t whole = ch.whole[j];
        const int32_t at = (write + j - whole) & mask;
        const bool steady = ch.whole[j + 1] == whole && ch.whole[j + 2] == whole && ch.whole[j + 3] == whole;
        if (steady && at >= 1 && at <= mask - 3) {  // and no wrap in the ring
            std::memcpy(&ch.newer[j], &line[at], 4 * sizeof(float));
            std::memcpy(&ch.older[j], &line[at - 1], 4 * sizeof(float));
        } else {
            for (int32_t k = 0; k < 4; ++k) gatherOne(j + k);
        }
    }
    for (; j < end; ++j) gatherOne(j);
    for (j = groupStart(begin); j < groupEnd(end); j += 4) {
        const Float4 newer = Float4::load(&ch.newer[j]), older = Float4::load(&ch.older[j]);
        (newer + Float4::load(&ch.fraction[j]) * (older - newer)).store(&ch.tap[j]);
    }
}

// The chunk's two recurrences step together: per tap the tone (high-pass,
// then low-pass, the two channels side by side) and, for the ducker, the
// input's envelope. Neither waits for the other, so within a frame their
// chains of dependent operations overlap.
template <bool kInputMayBeNonFinite>
void toneAndEnvelope(ChunkSignals& c, StereoOnePole& high, StereoOnePole& low, EnvelopeFollower& duck, int32_t begin,
                     int32_t end) {
    for (int32_t j = begin; j < end; ++j) {
        const StereoSample tap = {c.left.tap[j], c.right.tap[j]};
        const StereoSample toned = low.step(tap - high.step(tap));
        c.left.toned[j] = toned[0];
        c.right.toned[j] = toned[1];
        c.envelope[j] = duck.step<kInputMayBeNonFinite>(std::fabs(c.mono[j]));
    }
}

// The tape saturator (saturate() in echo_dsp.h) on four frames.
inline Float4 saturate4(Float4 x) {
    const Float4 s = x * x;
    const Float4 shaped = (x * (135135.0f + s * (17325.0f + s * (378.0f + s)))) /
                          (135135.0f + s * (62370.0f + s * (3150.0f + 28.0f * s)));
    return select(abs(x) > Float4::splat(4.97f), signedOne(x), shaped);
}

// Drive into the saturator and back down by the same factor.
void saturateTape(ChannelSignals& ch, float drive, float invDrive, int32_t begin, int32_t end) {
    const Float4 in = Float4::splat(drive), out = Float4::splat(invDrive);
    for (int32_t j = groupStart(begin); j < groupEnd(end); j += 4)
        (out * saturate4(in * Float4::load(&ch.toned[j]))).store(&ch.wet[j]);
}

// Bounded feedback write; nothing non-finite ever enters the line.
void writeTape(const ChunkSignals& c, float* line, int32_t mask, int32_t write, int32_t begin, int32_t end) {
    alignas(16) float written[kChunkFrames];
    const Float4 zero = Float4::splat(0.0f), threshold = Float4::splat(kZeroThreshold);
    for (int32_t j = groupStart(begin); j < groupEnd(end); j += 4) {
        const Float4 wet = Float4::load(&c.left.wet[j]) + Float4::load(&c.right.wet[j]);
        Float4 v = Float4::load(&c.mono[j]) + (wet * 0.6f) * Float4::load(&c.feedback[j]);
        v = select(finite(v), v, zero);
        v = select(abs(v) < threshold, zero, v);
        v.store(&written[j]);
    }
    // Into the ring in at most two pieces: up to its end, then from its start.
    const int32_t first = (write + begin) & mask;
    const int32_t toEnd = std::min(end - begin, mask + 1 - first);
    for (int32_t k = 0; k < toEnd; ++k) line[first + k] = written[begin + k];
    for (int32_t k = toEnd; k < end - begin; ++k) line[k - toEnd] = written[begin + k];
}

// The input copied into the chunk and its mono sum; false when a sum is not finite.
bool takeInput(ChunkSignals& c, const float* in0, const float* in1, int32_t count) {
    const int32_t groups = count & ~3;
    bool finiteSums = true;
    for (int32_t j = 0; j < groups; j += 4) {
        const Float4 left = Float4::loadUnaligned(&in0[j]), right = Float4::loadUnaligned(&in1[j]);
        left.store(&c.inL[j]);
        right.store(&c.inR[j]);
        const Float4 mono = (left + right) * 0.5f;
        mono.store(&c.mono[j]);
        finiteSums = finiteSums && all(finite(mono));
    }
    for (int32_t j = groups; j < count; ++j) {
        c.inL[j] = in0[j];
        c.inR[j] = in1[j];
        c.mono[j] = (c.inL[j] + c.inR[j]) * 0.5f;
        finiteSums = finiteSums && std::isfinite(c.mono[j]);
    }
    return finiteSums;
}

// Mix law: dry and wet both at full level at 50 %; then the output gain.
void mixOut(const ChunkSignals& c, const float* wetL, const float* wetR, float duckAmount, float* out0, float* out1,
            int32_t count) {
    const Float4 zero = Float4::splat(0.0f), one = Float4::splat(1.0f), two = Float4::splat(2.0f);
    const Float4 half = Float4::splat(0.5f), amount = Float4::splat(duckAmount);
    const auto group = [&](int32_t j, Float4& left, Float4& right) {
        const Float4 duckGain = one + amount * clamp4(two * Float4::load(&c.envelope[j]), zero, one);
        const Float4 mix = Float4::load(&c.mix[j]);
        const Mask4 wetRising = mix < half;  // below 50 % the wet rises, above it the dry falls
        const Float4 risingWet = two * mix, fallingDry = two - two * mix;
        const Float4 dryGain = select(wetRising, one, fallingDry);
        const Float4 wetGain = select(wetRising, risingWet, one);
        const Float4 g = Float4::load(&c.gain[j]);
        left = (Float4::load(&c.inL[j]) * dryGain + (Float4::load(&wetL[j]) * duckGain) * wetGain) * g;
        right = (Float4::load(&c.inR[j]) * dryGain + (Float4::load(&wetR[j]) * duckGain) * wetGain) * g;
    };
    const int32_t groups = count & ~3;
    Float4 left, right;
    for (int32_t j = 0; j < groups; j += 4) {
        group(j, left, right);
        left.storeUnaligned(&out0[j]);
        right.storeUnaligned(&out1[j]);
    }
    if (groups < count) {
        group(groups, left, right);
        alignas(16) float lanesL[4], lanesR[4];
        left.store(lanesL);
        right.store(lanesR);
        for (int32_t j = groups; j < count; ++j) {
            out0[j] = lanesL[j - groups];
            out1[j] = lanesR[j - groups];
        }
    }
}

}  // namespace

void renderFrames(Brevolt& fx, const float* in0, const float* in1, float* out0, float* out1, int32_t numFrames,
                  const BlockConstants& block) {
    // Working copies of the engine state for the block: locals stay in
    // registers, where members would be reloaded after every store into the
    // delay line (a float store the compiler must assume may hit them).
    float* const line = fx.delayLine.data();
    const int32_t mask = fx.delayMask;
    int32_t write = fx.writeIndex;
    // The two channels' filters run side by side: lane 0 left, lane 1 right.
    StereoOnePole low{{fx.lowpassL.coeff, fx.lowpassR.coeff}, {fx.lowpassL.state, fx.lowpassR.state}};
    StereoOnePole high{{fx.highpassL.coeff, fx.highpassR.coeff}, {fx.highpassL.state, fx.highpassR.state}};
    ModulationOscillator wow = fx.wowOscillator, flutter = fx.flutterOscillator;
    Smoother delayGlide = fx.delaySmoother, mixGlide = fx.mixSmoother, feedbackGlide = fx.feedbackSmoother,
             gainGlide = fx.gainSmoother;
    EnvelopeFollower duck{fx.duckAttack, fx.duckRelease, fx.duckEnvelope};
    float phase = fx.holdPhase;
    float heldL = fx.heldWetL, heldR = fx.heldWetR;

    const bool delayLanded = landed(delayGlide), mixLanded = landed(mixGlide),
               feedbackLanded = landed(feedbackGlide), gainLanded = landed(gainGlide);
    // A landed glide's first step would set current to target (+0 and -0 compare equal).
    if (delayLanded) delayGlide.current = delayGlide.target;
    if (mixLanded) mixGlide.current = mixGlide.target;
    if (feedbackLanded) feedbackGlide.current = feedbackGlide.target;
    if (gainLanded) gainGlide.current = gainGlide.target;

    ChunkSignals c;
    holdLanded(c.delay, delayGlide, delayLanded);
    holdLanded(c.feedback, feedbackGlide, feedbackLanded);
    holdLanded(c.mix, mixGlide, mixLanded);
    holdLanded(c.gain, gainGlide, gainLanded);
    for (int32_t start = 0; start < numFrames; start += kChunkFrames) {
        const int32_t count = std::min(kChunkFrames, numFrames - start);
        const bool nonFinite = !takeInput(c, in0 + start, in1 + start, count);

        // Two taps moved in opposite directions by the wow and flutter oscillators.
        glideInto(c.delay, count, delayGlide, delayLanded);
        oscillate(block.sineWobble, wow, flutter, c, count);
        tapPositions(c, block, count);
        glideInto(c.feedback, count, feedbackGlide, feedbackLanded);

        // Through the tape: taps, tone, saturation and the write back, in runs
        // no longer than the shortest echo, so that no tap reads a sample the
        // same run writes (a run of one frame when echoes are that short).
        const int32_t run = std::max(1, std::min(count, shortestEcho(c, count)));
        for (int32_t begin = 0; begin < count; begin += run) {
            const int32_t end = std::min(count, begin + run);
            readTap(c.left, line, mask, write, begin, end);
            readTap(c.right, line, mask, write, begin, end);
            // Duck: the wet level falls under a loud input (envelope here, gain below).
            if (nonFinite)
                toneAndEnvelope<true>(c, high, low, duck, begin, end);
            else
                toneAndEnvelope<false>(c, high, low, duck, begin, end);
            saturateTape(c.left, block.drive, block.invDrive, begin, end);
            saturateTape(c.right, block.drive, block.invDrive, begin, end);
            writeTape(c, line, mask, write, begin, end);
        }
        write = (write + count) & mask;

        // Sample-and-hold quantiser on the output only, above 60 % Age.
        const float* outWetL = c.left.wet;
        const float* outWetR = c.right.wet;
        if (block.quantise) {
            for (int32_t j = 0; j < count; ++j) {
                phase = phase + block.holdStep;
                if (phase >= 1.0f) {
                    phase = phase - 1.0f;
                    heldL = block.step * floorInline(c.left.wet[j] * block.invStep + 0.5f);
                    heldR = block.step * floorInline(c.right.wet[j] * block.invStep + 0.5f);
                }
                c.left.held[j] = heldL;
                c.right.held[j] = heldR;
            }
            outWetL = c.left.held;
            outWetR = c.right.held;
        }

        glideInto(c.mix, count, mixGlide, mixLanded);
        glideInto(c.gain, count, gainGlide, gainLanded);
        mixOut(c, outWetL, outWetR, block.duckAmount, out0 + start, out1 + start, count);
    }

    fx.writeIndex = write;
    fx.lowpassL.state = low.state[0];
    fx.lowpassR.state = low.state[1];
    fx.highpassL.state = high.state[0];
    fx.highpassR.state = high.state[1];
    fx.wowOscillator = wow;
    fx.flutterOscillator = flutter;
    fx.delaySmoother = delayGlide;
    fx.mixSmoother = mixGlide;
    fx.feedbackSmoother = feedbackGlide;
    fx.gainSmoother = gainGlide;
    fx.duckEnvelope = duck.value;
    fx.holdPhase = phase;
    fx.heldWetL = heldL;
    fx.heldWetR = heldR;
}

}  // namespace brevolt::BREVOLT_RENDER_NAMESPACE

#if defined(BREVOLT_RENDER_ARMV7_NEON)
#pragma GCC pop_options
#endif
