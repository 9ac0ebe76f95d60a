// A chunk's signals, one array each, and its input.
// A part of the audio path: effect/brevolt_render.cpp includes it into its
// namespace for the instruction set at hand, once per build of the path.
#pragma once

#if !defined(BREVOLT_RENDER_NAMESPACE)
#error "effect/render/ holds the audio path's stages: effect/brevolt_render.cpp includes them"
#endif

#include <cmath>
#include <cstdint>

#include "effect/float4.h"

namespace brevolt::BREVOLT_RENDER_NAMESPACE {
namespace {

// Frames per chunk: enough for vector loops and each chunk's set-up to pay,
// few enough that every signal of a chunk stays in the first-level cache
// (about 6 KiB of stack).
constexpr int32_t kChunkFrames = 64;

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
    alignas(16) float mono[kChunkFrames];        // (L + R) / 2, fed to the tape and the ducker
    alignas(16) float delay[kChunkFrames];       // glided delay time, samples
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

// What a stage set (BlockConstants::stageSet) holds, for the stages built
// for it.
template <unsigned kSet>
struct StageForm {
    static constexpr bool feedbackHeld = (kSet & kFeedbackHeld) != 0;
    static constexpr bool mixHeld = (kSet & kMixHeld) != 0;
    static constexpr bool gainHeld = (kSet & kGainHeld) != 0;
    static constexpr bool ducking = (kSet & kDucking) != 0;
    static constexpr bool quantising = (kSet & kQuantising) != 0;
};

// Vector stages run over whole groups of four frames: from the group holding
// `begin` to the one holding `end - 1`. Frames outside [begin, end) in those
// groups are worked out from whatever their inputs hold and then either
// already have that value (before `begin`: same inputs, same result) or get
// their own when their run comes (from `end` on); nothing outside the chunk's
// arrays is touched.
constexpr int32_t groupStart(int32_t begin) { return begin & ~3; }
constexpr int32_t groupEnd(int32_t end) { return (end + 3) & ~3; }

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

}  // namespace
}  // namespace brevolt::BREVOLT_RENDER_NAMESPACE
