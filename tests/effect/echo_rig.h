// A small bench for the echo engine: one Brevolt instance, parameters set by
// plain value, and blocks rendered through `process` with a context built here
// (tempo of our choosing), under flush-to-zero as the block frame runs it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "effect/brevolt.h"
#include "effect/brevolt_tables.h"
#include "framework/core/float_mode.h"
#include "tests/support/stereo_signal.h"

namespace echotest {

enum : int32_t {
    kSlap = 0,
    kSixteenth = 1,
    kEighthTriplet = 2,
    kEighth = 3,
    kDottedEighth = 4,
    kQuarterTriplet = 5,
    kQuarter = 6,
    kDottedQuarter = 7,
    kHalf = 8
};

// Settings that let an echo through untouched by anything but the tape:
// Mix 100 %, Feedback 0, Age 0, Wobble 0, Duck 0, Volume 0 dB.
struct Settings {
    float volume = 0, time = kSlap, feedback = 0, mix = 100, age = 0, wobble = 0, duck = 0;
};

using testsignal::Stereo;

// Fixed-seed noise, values in [-amplitude, amplitude).
inline Stereo noise(size_t frames, float amplitude, uint32_t seed = 12345u) {
    testsignal::Lcg source(seed);
    Stereo s(frames);
    for (size_t i = 0; i < frames; ++i) {
        s.left[i] = source.bipolar() * amplitude;
        s.right[i] = source.bipolar() * amplitude;
    }
    return s;
}

class Rig {
public:
    Brevolt fx;

    void apply(const Settings& s) {
        const float values[] = {s.volume, s.time, s.feedback, s.mix, s.age, s.wobble, s.duck};
        for (int32_t i = 0; i < brevolt::kParameterCount; ++i) fx.setParameterPlain(i, values[i]);
    }
    // Host rate change and switch-on: prepare (which resets).
    void start(double rate = 44100.0) {
        fx.setSampleRate(rate);
        fx.prepare(rate, 512);  // the rig's blocks go to process() itself, past the block frame
    }
    // One block through the effect's renderer, with the buffers given.
    void block(float** inputs, float** outputs, int32_t frames, double tempo = 120.0, int32_t numInputs = 2,
               int32_t numOutputs = 2) {
        vorn::ProcessContext context;
        context.inputs = inputs;
        context.outputs = outputs;
        context.numInputs = numInputs;
        context.numOutputs = numOutputs;
        context.numFrames = frames;
        context.sampleRate = fx.getSampleRate();
        context.tempo = tempo;
        vorn::ScopedFlushToZero flushToZero;
        fx.process(context);
    }
    // Renders a whole signal in blocks of `blockSize`.
    Stereo render(const Stereo& in, int32_t blockSize = 256, double tempo = 120.0) {
        Stereo out(in.frames());
        for (size_t start = 0; start < in.frames(); start += static_cast<size_t>(blockSize)) {
            const auto n = static_cast<int32_t>(std::min(in.frames() - start, static_cast<size_t>(blockSize)));
            float* inputs[2] = {const_cast<float*>(&in.left[start]), const_cast<float*>(&in.right[start])};
            float* outputs[2] = {&out.left[start], &out.right[start]};
            block(inputs, outputs, n, tempo);
        }
        return out;
    }
};

}  // namespace echotest
