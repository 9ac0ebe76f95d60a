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
// The stages are headers in effect/render/, in the order of the signal flow;
// this file holds the chunk loop and includes them, so that the path is one
// translation unit and the compiler inlines across stages as it sees fit.
// It is built once per instruction set a target may run with, each into its
// own namespace: armhf builds it for the VFP baseline and, through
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
// The stages, in the order of the signal flow.
#include "effect/render/chunk.h"
#include "effect/render/glides.h"
#include "effect/render/taps.h"
#include "effect/render/tone.h"
#include "effect/render/saturation_and_mix.h"

namespace brevolt::BREVOLT_RENDER_NAMESPACE {
namespace {

// The stages the chunk loop calls through the table, one form per stage set.
using GlideFill = void (*)(Glides&, ChunkSignals&, int32_t);
using ToneStep = void (*)(ChunkSignals&, Tone&, Ducker&, int32_t, int32_t);
using SaturateAndWrite = void (*)(ChunkSignals&, const BlockConstants&, const Glides&, float*, int32_t, int32_t,
                                  int32_t, int32_t);
using MixOut = void (*)(const ChunkSignals&, const BlockAudio&, int32_t, const BlockConstants&, const Glides&, int32_t);
using SaturateWriteAndMix = void (*)(SampleAndHold&, ChunkSignals&, const BlockConstants&, const Glides&, float*,
                                     const BlockAudio&, int32_t, int32_t);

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
    using Form = StageForm<kSet>;
    constexpr bool kFeedback = Form::feedbackHeld, kMix = Form::mixHeld, kGain = Form::gainHeld;
    constexpr bool kDuck = Form::ducking, kQuantise = Form::quantising;
    Stages stages{nullptr,
                  &toneAndEnvelope<false, kDuck>,
                  &toneAndEnvelope<true, kDuck>,
                  &saturateAndWrite<kFeedback>,
                  &mixOut<kMix, kGain, kDuck>,
                  nullptr};
    if constexpr (!(kFeedback && kMix && kGain)) stages.glides = &fillMovingGlides<kFeedback, kMix, kGain>;
    if constexpr (kFuseChunkEnd && (kFuseQuantiser || !kQuantise)) stages.fused = &saturateWriteAndMix<kSet>;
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
inline void glideChunk(Glides& glides, ChunkSignals& c, const BlockConstants& block, const Stages& stages,
                       int32_t count) {
#if !defined(BREVOLT_FLOAT4_SCALAR)
    if (block.glidesMoving)
        return kGlideLanesApart ? glideInLanesApart(glides, c, count) : glideInLanes(glides, c, count);
#endif
    if (!block.delayLanded) glideInto(c.delay, count, glides.delay);
    if (stages.glides != nullptr) stages.glides(glides, c, count);
}

}  // namespace

void renderFrames(Brevolt& fx, const BlockAudio& audio, const BlockConstants& block) {
    const float* const in0 = audio.in0;
    const float* const in1 = audio.in1;
    const int32_t numFrames = audio.numFrames;
    // The engine's state stays in its parts; each stage is handed the part it
    // steps, takes it into locals for its own loop (members would be reloaded
    // after every store into the chunk's arrays or the delay line, which the
    // compiler must assume may hit them) and puts it back after. Only what
    // the chunk loop carries from stage to stage is held here for the block.
    float* const line = fx.delayLine.samples.data();
    const int32_t mask = fx.delayLine.mask;
    int32_t write = fx.delayLine.writeIndex;

    // The form of each stage for the block's glides, Duck and Age.
    const Stages* const stages = &kStages[block.stageSet];
    ChunkSignals c;
    for (int32_t start = 0; start < numFrames; start += kChunkFrames) {
        const int32_t count = std::min(kChunkFrames, numFrames - start);
        const bool nonFinite = !takeInput(c, in0 + start, in1 + start, count);
        const ToneStep toneStepChunk = nonFinite ? stages->toneNonFinite : stages->tone;

        // The glides, and two taps moved in opposite directions by the wow and
        // flutter oscillators.
        glideChunk(fx.glides, c, block, *stages, count);
        const int32_t shortest = positionTaps(fx.wobble, fx.glides, c, block, count);

        // Through the tape: taps, tone, saturation and the write back, in runs
        // no longer than the shortest echo, so that no tap reads a sample the
        // same run writes (a run of one frame when echoes are that short).
        // Duck: the wet level falls under a loud input (envelope with the
        // tone, gain in the mix).
        const int32_t run = std::max(1, std::min(count, shortest));
        // kFuseChunkEnd first: where the stages stay apart (armhf) the branch is not built at all.
        if (kFuseChunkEnd && stages->fused != nullptr && run == count && (count & 3) == 0 &&
            write + count <= mask + 1) {
            // The usual chunk: one run, whole groups, no wrap in the ring;
            // saturation, tape, mix (and on AArch64 the quantiser) in one loop.
            readTaps(c, line, mask, write, 0, count);
            toneStepChunk(c, fx.tone, fx.ducker, 0, count);
            stages->fused(fx.quantiser, c, block, fx.glides, &line[write], audio, start, count);
            write = (write + count) & mask;
            continue;
        }
        for (int32_t begin = 0; begin < count; begin += run) {
            const int32_t end = std::min(count, begin + run);
            readTaps(c, line, mask, write, begin, end);
            toneStepChunk(c, fx.tone, fx.ducker, begin, end);
            stages->saturate(c, block, fx.glides, line, mask, write, begin, end);
        }
        write = (write + count) & mask;

        // Sample-and-hold quantiser on the output only, above 60 % Age.
        if (block.quantise) sampleAndHold(fx.quantiser, c, block, 0, count);

        stages->mix(c, audio, start, block, fx.glides, count);
    }

    fx.delayLine.writeIndex = write;
}

}  // namespace brevolt::BREVOLT_RENDER_NAMESPACE

#if defined(BREVOLT_RENDER_ARMV7_NEON)
#pragma GCC pop_options
#endif
