// The audio path: block set-up, then the frames in chunks.
//
// A chunk runs each stage of the signal flow over all its frames before the
// next stage, with one array per signal. Stages without memory (tap positions,
// saturation, the feedback sum, gains and the mix) then run several frames per
// vector instruction, and those with memory (oscillator phases, filters,
// envelope, glides) run as short loops of their own recurrence. Per frame and
// channel every operation and its order are those of the frame-by-frame
// signal flow, so the output is the same bit for bit on every target.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "effect/brevolt.h"
#include "effect/brevolt_tables.h"

using namespace brevolt;

namespace {

// One-pole coefficient for a cutoff in Hz.
float cutoffCoeff(float hz, float fs) {
    const float x = hz * 6.2831855f / fs;
    if (!(x >= 0.0f)) return 0.0f;
    const float c = 1.0f - expf(-x);
    return c > 1.0f ? 1.0f : c;
}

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

// One channel's signals through a chunk.
struct ChannelSignals {
    int32_t whole[kChunkFrames];   // tap position: samples back, whole part
    float fraction[kChunkFrames];  // and the part between that sample and the one before
    float newer[kChunkFrames];     // the sample `whole` frames back
    float older[kChunkFrames];     // and the one before it
    float tap[kChunkFrames];       // read from the line
    float toned[kChunkFrames];     // after high-pass and low-pass
    float wet[kChunkFrames];       // after the saturator
    float held[kChunkFrames];      // after the sample-and-hold quantiser
};

// Every signal of a chunk.
struct ChunkSignals {
    float inL[kChunkFrames], inR[kChunkFrames];  // the input, copied: outputs may share its buffers
    float mono[kChunkFrames];                    // (L + R) / 2, fed to the tape and the ducker
    float delay[kChunkFrames];                   // glided delay time, samples
    float wow[kChunkFrames], flutter[kChunkFrames];
    float feedback[kChunkFrames], mix[kChunkFrames], gain[kChunkFrames];
    float envelope[kChunkFrames];  // duck envelope after each frame
    ChannelSignals left, right;
};

// Both oscillators' values for a chunk. On the sine fast path the phases step
// first (the only recurrence) and the shaping runs over the whole chunk.
template <bool kSineWobble>
void oscillate(ModulationOscillator& wowOsc, ModulationOscillator& flutterOsc, ChunkSignals& c, int32_t count) {
    ModulationOscillator wow = wowOsc, flutter = flutterOsc;  // kept in registers through the loop
    if (kSineWobble) {
        for (int32_t j = 0; j < count; ++j) {
            c.wow[j] = wow.takePhase();
            c.flutter[j] = flutter.takePhase();
        }
        for (int32_t j = 0; j < count; ++j) {
            c.wow[j] = ModulationOscillator::sineOf(c.wow[j]);
            c.flutter[j] = ModulationOscillator::sineOf(c.flutter[j]);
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

// Splits one tap's clamped read position into whole samples and fraction.
inline void splitPosition(float position, float maxPos, int32_t& whole, float& fraction) {
    position = clamp(position, 1.0f, maxPos);
    whole = static_cast<int32_t>(position);
    fraction = position - static_cast<float>(whole);
}

// The shortest echo in the chunk, in whole samples: a run of frames no longer
// than this reads only samples written before the run began.
int32_t shortestEcho(const ChunkSignals& c, int32_t count) {
    int32_t shortest = c.left.whole[0];
    for (int32_t j = 0; j < count; ++j) {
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
    for (j = begin; j < end; ++j) ch.tap[j] = ch.newer[j] + ch.fraction[j] * (ch.older[j] - ch.newer[j]);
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

// Drive into the saturator and back down by the same factor.
void saturateTape(ChannelSignals& ch, float drive, float invDrive, int32_t begin, int32_t end) {
    for (int32_t j = begin; j < end; ++j) ch.wet[j] = invDrive * saturate(drive * ch.toned[j]);
}

// Bounded feedback write; nothing non-finite ever enters the line.
void writeTape(const ChunkSignals& c, float* line, int32_t mask, int32_t write, int32_t begin, int32_t end) {
    float written[kChunkFrames];
    for (int32_t j = begin; j < end; ++j) {
        float v = c.mono[j] + ((c.left.wet[j] + c.right.wet[j]) * 0.6f) * c.feedback[j];
        if (!std::isfinite(v)) v = 0.0f;
        if (std::fabs(v) < kZeroThreshold) v = 0.0f;
        written[j] = v;
    }
    // Into the ring in at most two pieces: up to its end, then from its start.
    const int32_t first = (write + begin) & mask;
    const int32_t toEnd = std::min(end - begin, mask + 1 - first);
    for (int32_t k = 0; k < toEnd; ++k) line[first + k] = written[begin + k];
    for (int32_t k = toEnd; k < end - begin; ++k) line[k - toEnd] = written[begin + k];
}

}  // namespace

void Brevolt::renderSilence(const vorn::ProcessContext& context) {
    if (context.outputs == nullptr) return;
    for (int32_t channel = 0; channel < context.numOutputs; ++channel)
        if (float* out = context.outputs[channel]) std::fill(out, out + context.numFrames, 0.0f);
}

Brevolt::AgeShaping Brevolt::shapeForAge(float a, float fs) {
    AgeShaping shaping;
    shaping.age = a;
    shaping.rate = fs;
    const float fLow = powf(0.18333334f, a) * 12000.0f;  // 12 kHz at Age 0 down to 2.2 kHz
    const float fHigh = exp2f(3.0f * a) * 40.0f;         // 40 Hz at Age 0 up to 320 Hz
    shaping.lowpassCoeff = cutoffCoeff(fLow, fs);
    shaping.highpassCoeff = cutoffCoeff(fHigh, fs);
    shaping.crush = clamp((a - 0.6f) / 0.4f, 0.0f, 1.0f);
    shaping.levels = exp2f(16.0f - 6.0f * shaping.crush);
    shaping.holdStep = clamp((26000.0f - 12000.0f * shaping.crush) / fs, 0.0f, 1.0f);
    return shaping;
}

void Brevolt::process(vorn::ProcessContext& context) {
    const float fs = engineSampleRate(context.sampleRate);
    const float bpm = context.tempo > 1.0 && context.tempo < 999.0 ? static_cast<float>(context.tempo) : 120.0f;
    const float a = getParameterPlain(Age) * 0.01f;
    const float w = getParameterPlain(Wobble) * 0.01f;
    const float duckAmount = (getParameterPlain(Duck) * 0.01f) * -0.9f;

    // Block set-up: smoother targets and filter coefficients.
    delaySmoother.target = delayTimeSamples(getParameterPlain(Time), bpm, fs);
    feedbackSmoother.target = getParameterPlain(Feedback) * 0.01f;
    mixSmoother.target = getParameterPlain(Mix) * 0.01f;
    const float volume = getParameterPlain(Volume);
    if (volume != gainVolume) {
        gainVolume = volume;
        gainForVolume = powf(10.0f, volume * 0.05f);
    }
    gainSmoother.target = gainForVolume;

    if (a != ageShaping.age || fs != ageShaping.rate) ageShaping = shapeForAge(a, fs);
    lowpassL.coeff = lowpassR.coeff = ageShaping.lowpassCoeff;
    highpassL.coeff = highpassR.coeff = ageShaping.highpassCoeff;
    const float crush = ageShaping.crush;
    const float levels = ageShaping.levels;
    const float holdStep = ageShaping.holdStep;

    const int32_t numFrames = context.numFrames;
    if (numFrames < 1) return;

    // A host that hands no buffers gets silence on whatever outputs exist;
    // the engine does not advance through a block it cannot read.
    float* const* inputs = context.inputs;
    float* const* outputs = context.outputs;
    if (inputs == nullptr || outputs == nullptr) return renderSilence(context);
    const float* in0 = inputs[0];
    const float* in1 = context.numInputs >= 2 ? inputs[1] : inputs[0];
    float* out0 = outputs[0];
    float* out1 = context.numOutputs >= 2 ? outputs[1] : outputs[0];
    if (in0 == nullptr || in1 == nullptr || out0 == nullptr || out1 == nullptr) return renderSilence(context);

    BlockConstants block;
    block.drive = 1.0f + 1.2f * a;
    block.invDrive = 1.0f / block.drive;
    block.step = 2.0f / levels;
    block.invStep = 1.0f / block.step;
    block.wowDepth = fs * 0.006f * w;       // 6 ms at full Wobble
    block.flutterDepth = fs * 0.0003f * w;  // 0.3 ms at full Wobble
    block.maxPos = static_cast<float>(maxDelaySamples) - 2.0f;
    block.quantise = crush > 0.0f;
    block.holdStep = holdStep;
    block.duckAmount = duckAmount;

    // The engine's own oscillators only ever hold a phase in [0, 1), where the
    // sine needs no rounding call; anything else takes the general path.
    if (wowOscillator.sineInUnitPhase() && flutterOscillator.sineInUnitPhase())
        renderFrames<true>(in0, in1, out0, out1, numFrames, block);
    else
        renderFrames<false>(in0, in1, out0, out1, numFrames, block);
}

template <bool kSineWobble>
void Brevolt::renderFrames(const float* in0, const float* in1, float* out0, float* out1, int32_t numFrames,
                           const BlockConstants& block) {
    // Working copies of the engine state for the block: locals stay in
    // registers, where members would be reloaded after every store into the
    // delay line (a float store the compiler must assume may hit them).
    float* const line = delayLine.data();
    const int32_t mask = delayMask;
    int32_t write = writeIndex;
    // The two channels' filters run side by side: lane 0 left, lane 1 right.
    StereoOnePole low{{lowpassL.coeff, lowpassR.coeff}, {lowpassL.state, lowpassR.state}};
    StereoOnePole high{{highpassL.coeff, highpassR.coeff}, {highpassL.state, highpassR.state}};
    ModulationOscillator wow = wowOscillator, flutter = flutterOscillator;
    Smoother delayGlide = delaySmoother, mixGlide = mixSmoother, feedbackGlide = feedbackSmoother,
             gainGlide = gainSmoother;
    EnvelopeFollower duck{duckAttack, duckRelease, duckEnvelope};
    float phase = holdPhase;
    float heldL = heldWetL, heldR = heldWetR;

    const bool delayLanded = landed(delayGlide), mixLanded = landed(mixGlide),
               feedbackLanded = landed(feedbackGlide), gainLanded = landed(gainGlide);
    // A landed glide's first step would set current to target (+0 and -0 compare equal).
    if (delayLanded) delayGlide.current = delayGlide.target;
    if (mixLanded) mixGlide.current = mixGlide.target;
    if (feedbackLanded) feedbackGlide.current = feedbackGlide.target;
    if (gainLanded) gainGlide.current = gainGlide.target;

    const float drive = block.drive, invDrive = block.invDrive;
    const float wowDepth = block.wowDepth, flutterDepth = block.flutterDepth;
    const float maxPos = block.maxPos;

    ChunkSignals c;
    holdLanded(c.delay, delayGlide, delayLanded);
    holdLanded(c.feedback, feedbackGlide, feedbackLanded);
    holdLanded(c.mix, mixGlide, mixLanded);
    holdLanded(c.gain, gainGlide, gainLanded);
    for (int32_t start = 0; start < numFrames; start += kChunkFrames) {
        const int32_t count = std::min(kChunkFrames, numFrames - start);

        for (int32_t j = 0; j < count; ++j) {
            c.inL[j] = in0[start + j];
            c.inR[j] = in1[start + j];
        }
        int32_t nonFinite = 0;
        for (int32_t j = 0; j < count; ++j) {
            c.mono[j] = (c.inL[j] + c.inR[j]) * 0.5f;
            nonFinite |= !std::isfinite(c.mono[j]);
        }

        // Two taps moved in opposite directions by the wow and flutter oscillators.
        glideInto(c.delay, count, delayGlide, delayLanded);
        oscillate<kSineWobble>(wow, flutter, c, count);
        for (int32_t j = 0; j < count; ++j) {
            const float base = flutterDepth + (wowDepth + c.delay[j]);
            const float m1 = wowDepth * c.wow[j];
            const float m2 = flutterDepth * c.flutter[j];
            splitPosition((base + m1) + m2, maxPos, c.left.whole[j], c.left.fraction[j]);
            splitPosition((base - m1) - m2, maxPos, c.right.whole[j], c.right.fraction[j]);
        }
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
            saturateTape(c.left, drive, invDrive, begin, end);
            saturateTape(c.right, drive, invDrive, begin, end);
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

        // Mix law: dry and wet both at full level at 50 %; then the output gain.
        glideInto(c.mix, count, mixGlide, mixLanded);
        glideInto(c.gain, count, gainGlide, gainLanded);
        for (int32_t j = 0; j < count; ++j) {
            const float duckGain = 1.0f + block.duckAmount * clamp(2.0f * c.envelope[j], 0.0f, 1.0f);
            const float mix = c.mix[j];
            const bool wetRising = mix < 0.5f;  // below 50 % the wet rises, above it the dry falls
            const float risingWet = 2.0f * mix, fallingDry = 2.0f - 2.0f * mix;
            const float dryGain = wetRising ? 1.0f : fallingDry;
            const float wetGain = wetRising ? risingWet : 1.0f;
            const float g = c.gain[j];
            out0[start + j] = (c.inL[j] * dryGain + (outWetL[j] * duckGain) * wetGain) * g;
            out1[start + j] = (c.inR[j] * dryGain + (outWetR[j] * duckGain) * wetGain) * g;
        }
    }

    writeIndex = write;
    lowpassL.state = low.state[0];
    lowpassR.state = low.state[1];
    highpassL.state = high.state[0];
    highpassR.state = high.state[1];
    wowOscillator = wow;
    flutterOscillator = flutter;
    delaySmoother = delayGlide;
    mixSmoother = mixGlide;
    feedbackSmoother = feedbackGlide;
    gainSmoother = gainGlide;
    duckEnvelope = duck.value;
    holdPhase = phase;
    heldWetL = heldL;
    heldWetR = heldR;
}
