// The wow and flutter oscillators, the two taps' positions and their reads
// from the tape.
// A stage of the audio path: effect/brevolt_render.cpp includes it into its
// namespace for the instruction set at hand, once per build of the path.
#pragma once

#include <cstdint>
#include <limits>

#include "effect/brevolt.h"
#include "effect/render/chunk.h"

namespace brevolt::BREVOLT_RENDER_NAMESPACE {
namespace {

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

// Where the sine shaping and the search for the shortest echo run: with a
// vector unit, in the tap-position loop; with plain floats (armhf's VFP),
// each in a loop of its own, which is the cheaper form there.
#if defined(BREVOLT_FLOAT4_SCALAR)
constexpr bool kTapLoopShapesAndSearches = false;
#else
constexpr bool kTapLoopShapesAndSearches = true;
#endif

// Both oscillators for a chunk, side by side in `c.wobble`: their values or,
// on the sine fast path where the tap loop shapes them, their phases (the
// only recurrence, stepped in registers). True: phases.
bool oscillate(bool sineWobble, ModulationOscillator& wowOsc, ModulationOscillator& flutterOsc, ChunkSignals& c,
               int32_t count) {
    if (sineWobble) {
        takePhasePairs(wowOsc, flutterOsc, c.wobble, count);
        if constexpr (kTapLoopShapesAndSearches) return true;
        for (int32_t j = 0; j < 2 * count; j += 4) sineOf(Float4::load(&c.wobble[j])).store(&c.wobble[j]);
        return false;
    }
    oscillateInGeneral(wowOsc, flutterOsc, c.wobble, count);
    return false;
}

// The shortest echo in the chunk, in whole samples, in a loop of its own.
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

// The two taps' read positions, moved in opposite directions by the wow and
// flutter, limited and split into whole samples and fraction; returns the
// shortest echo in the chunk, in whole samples (a run of frames no longer
// than this reads only samples written before the run began), where this
// loop searches for it (else 0: shortestEcho does, after). kDelayHeld:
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
    if constexpr (!kTapLoopShapesAndSearches) {
        for (int32_t j = 0; j < count; j += 4) group(j);
        return 0;
    }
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
// values already in `c.delay` while it moves; a landed delay glide gives the
// value it holds, Glides); returns the shortest echo in the chunk, in whole
// samples.
int32_t positionTaps(WobbleOscillators& wobble, const Glides& glides, ChunkSignals& c, const BlockConstants& block,
                     int32_t count) {
    const bool delayLanded = block.delayLanded;
    const Float4 heldDelay = Float4::splat(glides.delay.current);
    const bool sinePhases = oscillate(block.sineWobble, wobble.wow, wobble.flutter, c, count);
    if constexpr (!kTapLoopShapesAndSearches) {
        if (delayLanded) {
            tapPositions<true, false>(c, block, heldDelay, count);
        } else {
            tapPositions<false, false>(c, block, heldDelay, count);
        }
        return shortestEcho(c, count);
    }
    return delayLanded ? (sinePhases ? tapPositions<true, true>(c, block, heldDelay, count)
                                     : tapPositions<true, false>(c, block, heldDelay, count))
                       : (sinePhases ? tapPositions<false, true>(c, block, heldDelay, count)
                                     : tapPositions<false, false>(c, block, heldDelay, count));
}

// Linear interpolation between the sample written `whole` frames before frame
// j and the one before it; `write` is the write index at frame 0.
// A tap moves far less than a sample per frame, so most groups of four frames
// read four neighbouring samples: those load as one vector each and
// interpolate at once; other groups gather their samples one by one first.
inline __attribute__((always_inline)) Float4 readTapGroup(ChannelSignals& ch, const float* line, int32_t mask,
                                                          int32_t write, int32_t j) {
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

}  // namespace
}  // namespace brevolt::BREVOLT_RENDER_NAMESPACE
