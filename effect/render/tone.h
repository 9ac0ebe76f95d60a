// The echoes' tone and the ducker's envelope.
// A stage of the audio path: effect/brevolt_render.cpp includes it into its
// namespace for the instruction set at hand, once per build of the path.
#pragma once

#include <cmath>
#include <cstdint>

#include "effect/brevolt.h"
#include "effect/render/chunk.h"

namespace brevolt::BREVOLT_RENDER_NAMESPACE {
namespace {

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
void toneAndEnvelope(ChunkSignals& c, Tone& tone, Ducker& ducker, int32_t begin, int32_t end) {
    const Float4 toneCoeff =
        loadLanes(tone.lowpassL.coeff, tone.lowpassR.coeff, tone.highpassL.coeff, tone.highpassR.coeff);
#if !defined(BREVOLT_RENDER_ARMV7_NEON)
    const float attack = ducker.attack, release = ducker.release;
    float value = ducker.envelope;  // in a register through the loop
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
    const Float4 attack = Float4::splat(ducker.attack), release = Float4::splat(ducker.release);
    const Float4 threshold = Float4::splat(kZeroThreshold), zero = Float4::splat(0.0f);
    Float4 envelopeValue = Float4::splat(ducker.envelope);
    const auto envelope = [&](int32_t k) {
        Float4 level = abs(Float4::loadSplat(&c.mono[k]));
        if (kInputMayBeNonFinite) level = select(finite(level), level, envelopeValue);
        const Float4 coeff = select(level > envelopeValue, attack, release);
        const Float4 moved = envelopeValue + coeff * (level - envelopeValue);
        envelopeValue = select(abs(moved) < threshold, zero, moved);
        if (kDucking) envelopeValue.storeFirst(&c.envelope[k]);
    };
#endif
    Float4 state = loadLanes(tone.lowpassL.state, tone.lowpassR.state, tone.highpassL.state, tone.highpassR.state);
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
    storeLanes(state, tone.lowpassL.state, tone.lowpassR.state, tone.highpassL.state, tone.highpassR.state);
#if !defined(BREVOLT_RENDER_ARMV7_NEON)
    ducker.envelope = value;
#else
    ducker.envelope = envelopeValue.first();
#endif
}

}  // namespace
}  // namespace brevolt::BREVOLT_RENDER_NAMESPACE
