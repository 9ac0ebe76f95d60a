// The audio path: a block's frames in chunks.
//
// A chunk runs each stage of the signal flow over all its frames before the
// next stage, with one array per signal. Stages without memory (tap positions,
// saturation, the feedback sum, gains and the mix) then run four frames per
// vector operation (effect/float4.h), and those with memory (oscillator
// phases, filters, envelope, glides) run as short loops of their own
// recurrence; where it counts fewer instructions, stages that follow one
// another frame group by frame group share a loop (saturation, the tape write
// and the mix). Per frame and channel every operation and its order are those
// of the frame-by-frame signal flow, so the output is the same bit for bit on
// every target.
//
// This file is built once per instruction set a target may run with, each
// into its own namespace: armhf builds it for the VFP baseline and, through
// brevolt_render_neon.cpp, again for NEON; effect/brevolt.cpp picks one.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

#include "effect/brevolt.h"
#include "effect/voicing.h"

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
#include "effect/saturator.h"

namespace brevolt::BREVOLT_RENDER_NAMESPACE {
namespace {

// Frames per chunk: enough for vector loops and each chunk's set-up to pay,
// few enough that every signal of a chunk stays in the first-level cache
// (about 6 KiB of stack).
constexpr int32_t kChunkFrames = 64;

// A moving glide's next `count` values.
void glideInto(float* values, int32_t count, Smoother& glide) {
    Smoother moving = glide;  // in registers through the loop
    for (int32_t j = 0; j < count; ++j) values[j] = moving.step();
    glide = moving;
}

// One channel's signals through a chunk. Arrays start on 16 bytes, so four
// frames load and store as one vector.
struct ChannelSignals {
    alignas(16) int32_t whole[kChunkFrames];   // tap position: samples back, whole part
    alignas(16) float fraction[kChunkFrames];  // and the part between that sample and the one before
    alignas(16) float newer[kChunkFrames];     // the sample `whole` frames back (gathered one by one)
    alignas(16) float older[kChunkFrames];     // and the one before it
    alignas(16) float wet[kChunkFrames];       // after the saturator
    alignas(16) float held[kChunkFrames];      // after the sample-and-hold quantiser
};

// Every signal of a chunk.
struct ChunkSignals {
    alignas(16) float mono[kChunkFrames];   // (L + R) / 2, fed to the tape and the ducker
    alignas(16) float delay[kChunkFrames];  // glided delay time, samples
    alignas(16) float wobble[2 * kChunkFrames];  // wow and flutter side by side: [W0, F0, W1, F1, ...]
    alignas(16) float feedback[kChunkFrames];
    alignas(16) float mix[kChunkFrames];
    alignas(16) float gain[kChunkFrames];
    alignas(16) float envelope[kChunkFrames];  // duck envelope after each frame
    // Left and right side by side, frame by frame: [L0, R0, L1, R1, ...].
    alignas(16) float taps[2 * kChunkFrames + 4];   // read from the line (+ room for a wider load)
    alignas(16) float toned[2 * kChunkFrames + 4];  // after high-pass and low-pass (+ room for a spilled store)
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

// The phases takePhase() gives the two oscillators for `count` frames, side
// by side in `pairs`. While four steps stay below 1 no wrap falls among them
// (each adds a non-negative increment, and rounding keeps the order:
// p <= p + inc), so a group of four frames steps without a test per frame; a
// group that reaches 1 steps one frame at a time.
void takePhasePairs(ModulationOscillator& wow, ModulationOscillator& flutter, float* pairs, int32_t count) {
    const Float4 increment = lanes(wow.increment, flutter.increment, 0.0f, 0.0f);
    const Float4 one = Float4::splat(1.0f);
    Float4 phase = lanes(wow.phase, flutter.phase, 0.0f, 0.0f);
    int32_t j = 0;
    for (; j + 4 <= count; j += 4) {
        const Float4 start = phase;
        for (int32_t k = j; k < j + 4; ++k) {
            storeLowPair(phase, &pairs[2 * k]);
            phase = phase + increment;
        }
        if (anyOfLowPair(phase >= one)) {  // a wrap in this group: again, frame by frame
            alignas(16) float at[4];
            start.store(at);
            wow.phase = at[0], flutter.phase = at[1];
            for (int32_t k = j; k < j + 4; ++k) {
                pairs[2 * k] = wow.takePhase();
                pairs[2 * k + 1] = flutter.takePhase();
            }
            phase = lanes(wow.phase, flutter.phase, 0.0f, 0.0f);
        }
    }
    alignas(16) float at[4];
    phase.store(at);
    wow.phase = at[0], flutter.phase = at[1];
    for (; j < count; ++j) {
        pairs[2 * j] = wow.takePhase();
        pairs[2 * j + 1] = flutter.takePhase();
    }
}

// Both oscillators' values for `count` frames by their general step, side by
// side in `pairs`: for shapes and states off the sine fast path.
inline void oscillateInGeneral(ModulationOscillator& wowOsc, ModulationOscillator& flutterOsc, float* pairs,
                               int32_t count) {
    ModulationOscillator wow = wowOsc, flutter = flutterOsc;  // kept in registers through the loop
    for (int32_t j = 0; j < count; ++j) {
        pairs[2 * j] = wow.next();
        pairs[2 * j + 1] = flutter.next();
    }
    wowOsc = wow;
    flutterOsc = flutter;
}

// The shortest echo so far against both taps of frames [begin, end), one by one.
inline int32_t shorterOfFrames(const ChunkSignals& c, int32_t begin, int32_t end, int32_t shortest) {
    for (int32_t j = begin; j < end; ++j) {
        const int32_t left = c.left.whole[j], right = c.right.whole[j];
        const int32_t nearer = left < right ? left : right;
        shortest = nearer < shortest ? nearer : shortest;
    }
    return shortest;
}

// The oscillators and the taps' positions, with the shortest echo in the
// chunk: with a vector unit the sine shaping and the search for the shortest
// echo run in the tap-position loop; with plain floats (armhf's VFP) each
// keeps a loop of its own, which counts 15 instructions a frame fewer there
// and as many more with the fused loop everywhere else.
#if defined(BREVOLT_FLOAT4_SCALAR)

// Both oscillators' values for a chunk, side by side. On the sine fast path
// the phases step first (the only recurrence, in registers) and the shaping
// runs over the whole chunk.
void oscillate(bool sineWobble, ModulationOscillator& wowOsc, ModulationOscillator& flutterOsc, ChunkSignals& c,
               int32_t count) {
    if (sineWobble) {
        takePhasePairs(wowOsc, flutterOsc, c.wobble, count);
        for (int32_t j = 0; j < 2 * count; j += 4) sineOf(Float4::load(&c.wobble[j])).store(&c.wobble[j]);
        return;
    }
    oscillateInGeneral(wowOsc, flutterOsc, c.wobble, count);
}

// The two taps' read positions, moved in opposite directions by the wow and
// flutter, limited and split into whole samples and fraction. kDelayHeld:
// the delay glide has landed on `heldDelay`, its value at every frame.
template <bool kDelayHeld>
void tapPositions(ChunkSignals& c, const BlockConstants& block, Float4 heldDelay, int32_t count) {
    const Float4 wowDepth = Float4::splat(block.wowDepth), flutterDepth = Float4::splat(block.flutterDepth);
    const Float4 one = Float4::splat(1.0f), maxPos = Float4::splat(block.maxPos);
    const auto split = [&](Float4 position, ChannelSignals& ch, int32_t j) {
        position = clamp4(position, one, maxPos);
        const Int4 whole = truncateToInt(position);
        whole.store(&ch.whole[j]);
        (position - toFloat(whole)).store(&ch.fraction[j]);
    };
    for (int32_t j = 0; j < count; j += 4) {
        const Float4 delay = kDelayHeld ? heldDelay : Float4::load(&c.delay[j]);
        const Float4 base = flutterDepth + (wowDepth + delay);
        const Float4 first = Float4::load(&c.wobble[2 * j]), second = Float4::load(&c.wobble[2 * j + 4]);
        const Float4 m1 = wowDepth * evenLanes(first, second);
        const Float4 m2 = flutterDepth * oddLanes(first, second);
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
        shortest = leastLane(nearest);  // no more than the first frame's
    }
    return shorterOfFrames(c, groups, count, shortest);
}

// Both oscillators' values and the taps' positions for a chunk (the delay's
// values already in `c.delay` while it moves); returns the shortest echo in
// the chunk, in whole samples.
int32_t positionTaps(Brevolt& fx, ChunkSignals& c, const BlockConstants& block, Float4 heldDelay, bool delayLanded,
                     int32_t count) {
    oscillate(block.sineWobble, fx.wowOscillator, fx.flutterOscillator, c, count);
    if (delayLanded) {
        tapPositions<true>(c, block, heldDelay, count);
    } else {
        tapPositions<false>(c, block, heldDelay, count);
    }
    return shortestEcho(c, count);
}

#else

// Both oscillators for a chunk, side by side in `c.wobble`: on the sine fast
// path their phases (the only recurrence, stepped in registers; tapPositions
// shapes them), otherwise their values. True: phases.
bool oscillate(bool sineWobble, ModulationOscillator& wowOsc, ModulationOscillator& flutterOsc, ChunkSignals& c,
               int32_t count) {
    if (sineWobble) {
        takePhasePairs(wowOsc, flutterOsc, c.wobble, count);
        return true;
    }
    oscillateInGeneral(wowOsc, flutterOsc, c.wobble, count);
    return false;
}

// The two taps' read positions, moved in opposite directions by the wow and
// flutter, limited and split into whole samples and fraction; returns the
// shortest echo in the chunk, in whole samples (a run of frames no longer
// than this reads only samples written before the run began). kDelayHeld:
// the delay glide has landed on `heldDelay`, its value at every frame.
// kSinePhases: `c.wobble` holds the oscillators' phases, shaped here.
template <bool kDelayHeld, bool kSinePhases>
int32_t tapPositions(ChunkSignals& c, const BlockConstants& block, Float4 heldDelay, int32_t count) {
    const Float4 wowDepth = Float4::splat(block.wowDepth), flutterDepth = Float4::splat(block.flutterDepth);
    const Float4 one = Float4::splat(1.0f), maxPos = Float4::splat(block.maxPos);
    const auto split = [&](Float4 position, ChannelSignals& ch, int32_t j) {
        position = clamp4(position, one, maxPos);
        const Int4 whole = truncateToInt(position);
        whole.store(&ch.whole[j]);
        (position - toFloat(whole)).store(&ch.fraction[j]);
        return whole;
    };
    const auto group = [&](int32_t j) {
        const Float4 delay = kDelayHeld ? heldDelay : Float4::load(&c.delay[j]);
        const Float4 base = flutterDepth + (wowDepth + delay);
        Float4 first = Float4::load(&c.wobble[2 * j]), second = Float4::load(&c.wobble[2 * j + 4]);
        if (kSinePhases) first = sineOf(first), second = sineOf(second);
        const Float4 m1 = wowDepth * evenLanes(first, second);
        const Float4 m2 = flutterDepth * oddLanes(first, second);
        const Int4 left = split((base + m1) + m2, c.left, j);
        const Int4 right = split((base - m1) - m2, c.right, j);
        return minimum(left, right);
    };
    // Whole groups count towards the shortest echo; the last frames, fewer
    // than four, one by one (the rest of their group is not the chunk's).
    const int32_t groups = count & ~3;
    int32_t shortest = std::numeric_limits<int32_t>::max();
    if (groups > 0) {
        Int4 nearest = group(0);
        for (int32_t j = 4; j < groups; j += 4) nearest = minimum(nearest, group(j));
        shortest = leastLane(nearest);
    }
    if (groups < count) {
        group(groups);
        shortest = shorterOfFrames(c, groups, count, shortest);
    }
    return shortest;
}

// Both oscillators' values and the taps' positions for a chunk (the delay's
// values already in `c.delay` while it moves); returns the shortest echo in
// the chunk, in whole samples.
int32_t positionTaps(Brevolt& fx, ChunkSignals& c, const BlockConstants& block, Float4 heldDelay, bool delayLanded,
                     int32_t count) {
    const bool sinePhases = oscillate(block.sineWobble, fx.wowOscillator, fx.flutterOscillator, c, count);
    return delayLanded ? (sinePhases ? tapPositions<true, true>(c, block, heldDelay, count)
                                     : tapPositions<true, false>(c, block, heldDelay, count))
                       : (sinePhases ? tapPositions<false, true>(c, block, heldDelay, count)
                                     : tapPositions<false, false>(c, block, heldDelay, count));
}

#endif

// Linear interpolation between the sample written `whole` frames before frame
// j and the one before it; `write` is the write index at frame 0.
// A tap moves far less than a sample per frame, so most groups of four frames
// read four neighbouring samples: those load as one vector each and
// interpolate at once; other groups gather their samples one by one first.
inline __attribute__((always_inline)) Float4 readTapGroup(ChannelSignals& ch, const float* line, int32_t mask, int32_t write, int32_t j) {
    const int32_t whole = ch.whole[j];
    const int32_t at = (write + j - whole) & mask;
    const bool steady = fourEqual(&ch.whole[j]);  // the same sample for all four frames
    Float4 newer, older;
    // and no wrap in the ring: 1 <= at <= mask - 3
    if (steady && static_cast<uint32_t>(at - 1) <= static_cast<uint32_t>(mask - 4)) {
        newer = Float4::loadUnaligned(&line[at]);
        older = Float4::loadUnaligned(&line[at - 1]);
    } else {
        for (int32_t k = j; k < j + 4; ++k) {
            const int32_t from = (write + k - ch.whole[k]) & mask;
            ch.newer[k] = line[from];
            ch.older[k] = line[(from - 1) & mask];
        }
        newer = Float4::loadUnaligned(&ch.newer[j]);
        older = Float4::loadUnaligned(&ch.older[j]);
    }
    return newer + Float4::loadUnaligned(&ch.fraction[j]) * (older - newer);
}

// Both taps for frames [begin, end), into c.taps side by side.
void readTaps(ChunkSignals& c, const float* line, int32_t mask, int32_t write, int32_t begin, int32_t end) {
    int32_t j = begin;
    for (; j + 4 <= end; j += 4) {
        const Float4 left = readTapGroup(c.left, line, mask, write, j);
        const Float4 right = readTapGroup(c.right, line, mask, write, j);
        zipLow(left, right).storeUnaligned(&c.taps[2 * j]);
        zipHigh(left, right).storeUnaligned(&c.taps[2 * j + 4]);
    }
    for (; j < end; ++j) {
        for (ChannelSignals* ch : {&c.left, &c.right}) {
            const int32_t at = (write + j - ch->whole[j]) & mask;
            const float newer = line[at], older = line[(at - 1) & mask];
            c.taps[2 * j + (ch == &c.right ? 1 : 0)] = newer + ch->fraction[j] * (older - newer);
        }
    }
}

// The tone of both taps and, for the ducker, the input's envelope: the
// chunk's recurrences, stepped together. The four one-pole filters share one
// vector, with the low-passes a frame behind the high-passes:
//   lanes [low-pass L, low-pass R, high-pass L, high-pass R],
//   step k: high-pass of frame k beside low-pass of frame k - 1,
// so each filter takes the same operations in the same order as alone
// (state + coeff * (input - state); the high-passed signal is tap minus the
// high-pass state, fed to the low-pass), and a frame costs one vector step.
// The envelope steps beside it; the chains of the two overlap. The filters'
// and the envelope's state come from the engine and go back to it at every
// call: held in the render through the block, they cost more at each block
// than this does at each chunk.
// kDucking: the envelope's values are kept for the mix (with Duck at zero
// only its state goes on).
template <bool kInputMayBeNonFinite, bool kDucking>
void toneAndEnvelope(ChunkSignals& c, Brevolt& fx, int32_t begin, int32_t end) {
    const Float4 toneCoeff = loadLanes(fx.lowpassL.coeff, fx.lowpassR.coeff, fx.highpassL.coeff, fx.highpassR.coeff);
#if !defined(BREVOLT_RENDER_ARMV7_NEON)
    const float attack = fx.duckAttack, release = fx.duckRelease;
    float value = fx.duckEnvelope;  // in a register through the loop
    const auto envelope = [&](int32_t k) {
        float level = std::fabs(c.mono[k]);
        if (kInputMayBeNonFinite && !std::isfinite(level)) level = value;
        const float coeff = level > value ? attack : release;
        const float moved = value + coeff * (level - value);
        value = std::fabs(moved) < kZeroThreshold ? 0.0f : moved;
        if (kDucking) c.envelope[k] = value;
    };
#else
    // ARMv7's VFP makes each choice through its status flags (a compare, a
    // transfer, conditional moves); NEON chooses by mask. The same steps in
    // NEON lanes (all four alike), each the scalar operation exactly.
    const Float4 attack = Float4::splat(fx.duckAttack), release = Float4::splat(fx.duckRelease);
    const Float4 threshold = Float4::splat(kZeroThreshold), zero = Float4::splat(0.0f);
    Float4 envelopeValue = Float4::splat(fx.duckEnvelope);
    const auto envelope = [&](int32_t k) {
        Float4 level = abs(Float4::loadSplat(&c.mono[k]));
        if (kInputMayBeNonFinite) level = select(finite(level), level, envelopeValue);
        const Float4 coeff = select(level > envelopeValue, attack, release);
        const Float4 moved = envelopeValue + coeff * (level - envelopeValue);
        envelopeValue = select(abs(moved) < threshold, zero, moved);
        if (kDucking) envelopeValue.storeFirst(&c.envelope[k]);
    };
#endif
    Float4 state = loadLanes(fx.lowpassL.state, fx.lowpassR.state, fx.highpassL.state, fx.highpassR.state);
    // Frame `begin`: its high-passes alone.
    Float4 input = highPairThen(state, &c.taps[2 * begin]);
    state = lowPairOf(state, state + toneCoeff * (input - state));
    Float4 highPassed = input - state;  // lanes 2 and 3
    envelope(begin);
#pragma GCC unroll 2
    for (int32_t k = begin + 1; k < end; ++k) {
        input = highPairThen(highPassed, &c.taps[2 * k]);  // [high-passed L, R of k - 1, tap L, R of k]
        state = state + toneCoeff * (input - state);
        storeLowPairSpilling(state, &c.toned[2 * (k - 1)]);
        highPassed = input - state;
        envelope(k);
    }
    // Frame `end - 1`: its low-passes alone.
    input = highPairThen(highPassed, &c.taps[2 * (end - 1)]);
    state = lowPairOf(state + toneCoeff * (input - state), state);
    storeLowPairSpilling(state, &c.toned[2 * (end - 1)]);
    storeLanes(state, fx.lowpassL.state, fx.lowpassR.state, fx.highpassL.state, fx.highpassR.state);
#if !defined(BREVOLT_RENDER_ARMV7_NEON)
    fx.duckEnvelope = value;
#else
    fx.duckEnvelope = envelopeValue.first();
#endif
}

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
// glide has landed on `heldFeedback`, its value at every frame. Out of line:
// inside the chunk loop, armhf's NEON build reloaded the saturator's
// constants at every group of frames.
template <bool kFeedbackHeld>
__attribute__((noinline)) void saturateAndWrite(ChunkSignals& c, float drive, float invDrive, Float4 heldFeedback,
                                                float* line, int32_t mask, int32_t write, int32_t begin, int32_t end) {
    const Float4 in = Float4::splat(drive), out = Float4::splat(invDrive);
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

// The input's mono sum; false when a sum is not finite. The input itself is
// read again where the dry signal is mixed in (mixOut), which writes each
// output frame only after reading that frame's input: outputs may share the
// inputs' buffers.
bool takeInput(ChunkSignals& c, const float* in0, const float* in1, int32_t count) {
    const int32_t groups = count & ~3;
    // x - x is 0 for a finite x and NaN otherwise: the sum of those stays 0
    // while every sum is finite, with no test per group.
    Float4 nonFinite = Float4::splat(0.0f);
    for (int32_t j = 0; j < groups; j += 4) {
        const Float4 left = Float4::loadUnaligned(&in0[j]), right = Float4::loadUnaligned(&in1[j]);
        const Float4 mono = (left + right) * 0.5f;
        mono.store(&c.mono[j]);
        nonFinite = nonFinite + (mono - mono);
    }
    bool finiteSums = all(finite(nonFinite));
    for (int32_t j = groups; j < count; ++j) {
        c.mono[j] = (in0[j] + in1[j]) * 0.5f;
        finiteSums = finiteSums && std::isfinite(c.mono[j]);
    }
    return finiteSums;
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

// The outputs of a chunk from its wet signals `wetL` and `wetR`.
template <bool kMixHeld, bool kGainHeld, bool kDucking>
void mixOut(const ChunkSignals& c, const float* in0, const float* in1, const float* wetL, const float* wetR,
            float duckAmount, float heldMix, float heldGain, float* out0, float* out1, int32_t count) {
    const Mixer<kMixHeld, kGainHeld, kDucking> mixer(duckAmount, heldMix, heldGain);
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
inline void sampleAndHold(Brevolt& fx, ChunkSignals& c, const BlockConstants& block, int32_t begin, int32_t end) {
    float phase = fx.holdPhase;
    float heldL = fx.heldWetL, heldR = fx.heldWetR;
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
    fx.holdPhase = phase;
    fx.heldWetL = heldL, fx.heldWetR = heldR;
}

// Saturation, the tape write, the quantiser (kQuantise) and the mix of a
// whole chunk in one loop, its wet signals kept in registers: for a chunk of
// whole groups that is one run through the tape and goes into the ring
// without a wrap (`tape` is where its first frame goes). Each output frame is
// written after that frame's input is read, as in mixOut.
template <bool kFeedbackHeld, bool kMixHeld, bool kGainHeld, bool kDucking, bool kQuantise>
void saturateWriteAndMix(Brevolt& fx, ChunkSignals& c, const BlockConstants& block, Float4 heldFeedback,
                         float* tape, const float* in0, const float* in1, float heldMix, float heldGain, float* out0,
                         float* out1, int32_t count) {
    const Float4 in = Float4::splat(block.drive), out = Float4::splat(block.invDrive);
    const Mixer<kMixHeld, kGainHeld, kDucking> mixer(block.duckAmount, heldMix, heldGain);
    for (int32_t j = 0; j < count; j += 4) {
        const Float4 first = saturatedPairs(Float4::load(&c.toned[2 * j]), in, out);
        const Float4 second = saturatedPairs(Float4::load(&c.toned[2 * j + 4]), in, out);
        Float4 wetL = evenLanes(first, second), wetR = oddLanes(first, second);
        const Float4 feedback = kFeedbackHeld ? heldFeedback : Float4::load(&c.feedback[j]);
        tapeValue(Float4::load(&c.mono[j]), wetL, wetR, feedback).storeUnaligned(&tape[j]);
        if (kQuantise) {
            wetL.store(&c.left.wet[j]);
            wetR.store(&c.right.wet[j]);
            sampleAndHold(fx, c, block, j, j + 4);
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
// apart: with NEON (16 vector registers to AArch64's 32) the fused loop's
// constants spilled and it counted more per frame at every setting, and
// without NEON the quantiser's settings counted 11 more per frame.
#if defined(__arm__)
constexpr bool kFuseChunkEnd = false;
#else
constexpr bool kFuseChunkEnd = true;
#endif
// And whether the quantiser may run in it too: on AArch64. x86-64's SSE2
// counted 4 to 6 more per frame that way.
#if defined(__aarch64__)
constexpr bool kFuseQuantiser = true;
#else
constexpr bool kFuseQuantiser = false;
#endif

// The values of those of the feedback, mix and output gain glides that still
// move (a held one has landed: nothing to fill) for a chunk of `count`
// frames. Each glide steps alone, so their order is free.
template <bool kFeedbackHeld, bool kMixHeld, bool kGainHeld>
void fillMovingGlides(Brevolt& fx, ChunkSignals& c, int32_t count) {
    if (!kFeedbackHeld) glideInto(c.feedback, count, fx.feedbackSmoother);
    if (!kMixHeld) glideInto(c.mix, count, fx.mixSmoother);
    if (!kGainHeld) glideInto(c.gain, count, fx.gainSmoother);
}

#if !defined(BREVOLT_FLOAT4_SCALAR)
// All four glides' next `count` values, stepped side by side in one vector
// (lanes: delay, feedback, mix, gain), each lane exactly Smoother::step; a
// landed glide's lane gives its value again, so any of them may have landed.
// Four frames' vectors are turned into each glide's four frames for its
// array; the last frames, fewer than four, step glide by glide.
void glideInLanes(Brevolt& fx, ChunkSignals& c, int32_t count) {
    Smoother& delay = fx.delaySmoother;
    Smoother& feedback = fx.feedbackSmoother;
    Smoother& mix = fx.mixSmoother;
    Smoother& gain = fx.gainSmoother;
    const Float4 target = lanes(delay.target, feedback.target, mix.target, gain.target);
    const Float4 coeff = lanes(delay.coeff, feedback.coeff, mix.coeff, gain.coeff);
    const Float4 landing = Float4::splat(1e-6f);
    Float4 current = lanes(delay.current, feedback.current, mix.current, gain.current);
    const auto step = [&] {
        const Float4 next = current + coeff * (target - current);
        current = select(abs(target - next) < landing, target, next);
        return current;
    };
    const int32_t groups = count & ~3;
    for (int32_t j = 0; j < groups; j += 4) {
        const Float4 first = step(), second = step(), third = step(), fourth = step();
        const Float4 delayAndFeedback = zipLow(first, second), laterDelayAndFeedback = zipLow(third, fourth);
        const Float4 mixAndGain = zipHigh(first, second), laterMixAndGain = zipHigh(third, fourth);
        lowHalves(delayAndFeedback, laterDelayAndFeedback).store(&c.delay[j]);
        highHalves(delayAndFeedback, laterDelayAndFeedback).store(&c.feedback[j]);
        lowHalves(mixAndGain, laterMixAndGain).store(&c.mix[j]);
        highHalves(mixAndGain, laterMixAndGain).store(&c.gain[j]);
    }
    storeLanes(current, delay.current, feedback.current, mix.current, gain.current);
    for (int32_t j = groups; j < count; ++j) {
        c.delay[j] = delay.step();
        c.feedback[j] = feedback.step();
        c.mix[j] = mix.step();
        c.gain[j] = gain.step();
    }
}
#endif

using GlideFill = void (*)(Brevolt&, ChunkSignals&, int32_t);
using ToneStep = void (*)(ChunkSignals&, Brevolt&, int32_t, int32_t);
using SaturateAndWrite = void (*)(ChunkSignals&, float, float, Float4, float*, int32_t, int32_t, int32_t, int32_t);
using MixOut = void (*)(const ChunkSignals&, const float*, const float*, const float*, const float*, float, float, float,
                       float*, float*, int32_t);
using SaturateWriteAndMix = void (*)(Brevolt&, ChunkSignals&, const BlockConstants&, Float4, float*,
                                     const float*, const float*, float, float, float*, float*, int32_t);

// The form of each stage for one stage set (BlockConstants::stageSet).
struct Stages {
    GlideFill glides;           // null while the feedback, mix and gain glides have all landed
    ToneStep tone;              // for a finite input
    ToneStep toneNonFinite;     // for a chunk whose input holds a non-finite sum
    SaturateAndWrite saturate;  // saturation and the tape write on their own
    MixOut mix;                 // the mix on its own
    SaturateWriteAndMix fused;  // saturation to the mix in one loop; null where the stages stay apart
};

template <unsigned kSet>
constexpr Stages stagesFor() {
    constexpr bool kFeedback = kSet & kFeedbackHeld, kMix = kSet & kMixHeld, kGain = kSet & kGainHeld;
    constexpr bool kDuck = kSet & kDucking, kQuantise = kSet & kQuantising;
    Stages stages{nullptr,
                  &toneAndEnvelope<false, kDuck>,
                  &toneAndEnvelope<true, kDuck>,
                  &saturateAndWrite<kFeedback>,
                  &mixOut<kMix, kGain, kDuck>,
                  nullptr};
    if constexpr (!(kFeedback && kMix && kGain)) stages.glides = &fillMovingGlides<kFeedback, kMix, kGain>;
    if constexpr (kFuseChunkEnd && (kFuseQuantiser || !kQuantise))
        stages.fused = &saturateWriteAndMix<kFeedback, kMix, kGain, kDuck, kQuantise>;
    return stages;
}

template <size_t... kSets>
constexpr std::array<Stages, sizeof...(kSets)> stageTable(std::index_sequence<kSets...>) {
    return {stagesFor<kSets>()...};
}
constexpr std::array<Stages, kStageSets> kStages = stageTable(std::make_index_sequence<kStageSets>());

// The values of the glides that move, for a chunk of `count` frames. While
// two or more move, a vector unit steps all four side by side; one that
// moves alone, or with plain floats (armhf's VFP, where four lanes are four
// steps a frame), each glide that moves steps by itself.
inline void glideChunk(Brevolt& fx, ChunkSignals& c, const BlockConstants& block, const Stages& stages,
                       int32_t count) {
#if !defined(BREVOLT_FLOAT4_SCALAR)
    if (block.glidesMoving) return glideInLanes(fx, c, count);
#endif
    if (!block.delayLanded) glideInto(c.delay, count, fx.delaySmoother);
    if (stages.glides != nullptr) stages.glides(fx, c, count);
}

}  // namespace

void renderFrames(Brevolt& fx, const BlockAudio& audio, const BlockConstants& block) {
    const float* const in0 = audio.in0;
    const float* const in1 = audio.in1;
    float* const out0 = audio.out0;
    float* const out1 = audio.out1;
    const int32_t numFrames = audio.numFrames;
    // The engine's state stays in its members; each stage takes the part it
    // steps into locals for its own loop (members would be reloaded after
    // every store into the chunk's arrays or the delay line, which the
    // compiler must assume may hit them) and puts it back after. Only what
    // the chunk loop carries from stage to stage is held here for the block.
    float* const line = fx.delayLine.data();
    const int32_t mask = fx.delayMask;
    int32_t write = fx.writeIndex;

    // A landed glide's values are all the value it holds, which the stages
    // take as it is, with nothing to fill or step.
    const bool delayLanded = block.delayLanded;
    const Float4 heldDelay = Float4::splat(fx.delaySmoother.current);
    const Float4 heldFeedback = Float4::splat(fx.feedbackSmoother.current);
    const float heldMix = fx.mixSmoother.current, heldGain = fx.gainSmoother.current;
    // The form of each stage for the block's glides, Duck and Age.
    const Stages* const stages = &kStages[block.stageSet];
    ChunkSignals c;
    for (int32_t start = 0; start < numFrames; start += kChunkFrames) {
        const int32_t count = std::min(kChunkFrames, numFrames - start);
        const bool nonFinite = !takeInput(c, in0 + start, in1 + start, count);
        const ToneStep toneStepChunk = nonFinite ? stages->toneNonFinite : stages->tone;

        // The glides, and two taps moved in opposite directions by the wow and
        // flutter oscillators.
        glideChunk(fx, c, block, *stages, count);
        const int32_t shortest = positionTaps(fx, c, block, heldDelay, delayLanded, count);

        // Through the tape: taps, tone, saturation and the write back, in runs
        // no longer than the shortest echo, so that no tap reads a sample the
        // same run writes (a run of one frame when echoes are that short).
        // Duck: the wet level falls under a loud input (envelope with the
        // tone, gain in the mix).
        const int32_t run = std::max(1, std::min(count, shortest));
        // kFuseChunkEnd first: where the stages stay apart (armhf) the branch is not built at all.
        if (kFuseChunkEnd && stages->fused != nullptr && run == count && (count & 3) == 0 && write + count <= mask + 1) {
            // The usual chunk: one run, whole groups, no wrap in the ring;
            // saturation, tape, mix (and on AArch64 the quantiser) in one loop.
            readTaps(c, line, mask, write, 0, count);
            toneStepChunk(c, fx, 0, count);
            stages->fused(fx, c, block, heldFeedback, &line[write], in0 + start, in1 + start, heldMix, heldGain,
                          out0 + start, out1 + start, count);
            write = (write + count) & mask;
            continue;
        }
        for (int32_t begin = 0; begin < count; begin += run) {
            const int32_t end = std::min(count, begin + run);
            readTaps(c, line, mask, write, begin, end);
            toneStepChunk(c, fx, begin, end);
            stages->saturate(c, block.drive, block.invDrive, heldFeedback, line, mask, write, begin, end);
        }
        write = (write + count) & mask;

        // Sample-and-hold quantiser on the output only, above 60 % Age.
        const float* outWetL = c.left.wet;
        const float* outWetR = c.right.wet;
        if (block.quantise) {
            sampleAndHold(fx, c, block, 0, count);
            outWetL = c.left.held;
            outWetR = c.right.held;
        }

        stages->mix(c, in0 + start, in1 + start, outWetL, outWetR, block.duckAmount, heldMix, heldGain, out0 + start,
                    out1 + start, count);
    }

    fx.writeIndex = write;
}

}  // namespace brevolt::BREVOLT_RENDER_NAMESPACE

#if defined(BREVOLT_RENDER_ARMV7_NEON)
#pragma GCC pop_options
#endif
