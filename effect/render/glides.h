// The glides' values through a chunk.
// A stage of the audio path: effect/brevolt_render.cpp includes it into its
// namespace for the instruction set at hand, once per build of the path.
#pragma once

#include <cstdint>

#include "effect/brevolt.h"
#include "effect/render/chunk.h"

namespace brevolt::BREVOLT_RENDER_NAMESPACE {
namespace {

// A moving glide's next `count` values.
void glideInto(float* values, int32_t count, Smoother& glide) {
    Smoother moving = glide;  // in registers through the loop
    for (int32_t j = 0; j < count; ++j) values[j] = moving.step();
    glide = moving;
}

// The values of those of the feedback, mix and output gain glides that still
// move (a held one has landed: nothing to fill) for a chunk of `count`
// frames. Each glide steps alone, so their order is free.
template <bool kFeedbackHeld, bool kMixHeld, bool kGainHeld>
void fillMovingGlides(Glides& glides, ChunkSignals& c, int32_t count) {
    if (!kFeedbackHeld) glideInto(c.feedback, count, glides.feedback);
    if (!kMixHeld) glideInto(c.mix, count, glides.mix);
    if (!kGainHeld) glideInto(c.gain, count, glides.gain);
}

#if !defined(BREVOLT_FLOAT4_SCALAR)
// All four glides' next `count` values, stepped side by side in one vector
// (lanes: delay, feedback, mix, gain), each lane exactly Smoother::step; a
// landed glide's lane gives its value again, so any of them may have landed.
// Four frames' vectors are turned into each glide's four frames for its
// array; the last frames, fewer than four, step glide by glide.
void glideInLanes(Glides& glides, ChunkSignals& c, int32_t count) {
    Smoother& delay = glides.delay;
    Smoother& feedback = glides.feedback;
    Smoother& mix = glides.mix;
    Smoother& gain = glides.gain;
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

// Whether the four-lane step runs out of line, apart from the chunk loop:
// inlined there, its registers are allocated around the loop's and its frames
// cost more (armhf's NEON most); AArch64's 32 vector registers leave it room.
#if defined(__aarch64__)
constexpr bool kGlideLanesApart = false;
#else
constexpr bool kGlideLanesApart = true;
#endif
__attribute__((noinline)) void glideInLanesApart(Glides& glides, ChunkSignals& c, int32_t count) {
    glideInLanes(glides, c, count);
}
#endif

}  // namespace
}  // namespace brevolt::BREVOLT_RENDER_NAMESPACE
