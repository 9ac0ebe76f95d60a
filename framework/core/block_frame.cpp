// The block frame: what every audio block passes through around the effect's
// process(), whichever host binding delivered it.
#include <algorithm>

#include "framework/core/float_mode.h"
#include "framework/core/plugin.h"

namespace vorn {

void Plugin::runBlock(float** inputs, float** outputs, int32_t numFrames, TimeReader readTime,
                      const void* timeSource) {
    ScopedFlushToZero flushToZero;

    if (!prepared) {
        prepare(sampleRate, blockSize > 0 ? blockSize : numFrames);
        prepared = true;
    }
    // Any number of requests since the last block make one reset. A plain
    // load first: the exchange (a locked or exclusive access) only when asked.
    if (resetRequested.load(std::memory_order_relaxed) && resetRequested.exchange(false, std::memory_order_acq_rel))
        reset();
    if (numFrames > blockSize) blockSize = numFrames;

    ProcessContext context;
    context.inputs = inputs;
    context.outputs = outputs;
    context.numInputs = numInputs;
    context.numOutputs = numOutputs;
    context.numFrames = numFrames;
    if (midiInCount > 0) sortAndClampIncomingMidi(numFrames);  // most blocks bring none
    context.events = midiIn.data();
    context.numEvents = midiInCount;
    context.sampleRate = sampleRate;
    if (readTime != nullptr) readTime(timeSource, context);
    if (!writesEveryOutput) clearUnsharedOutputs(inputs, outputs, numFrames);

    midiOutCount = 0;
    process(context);
    midiInCount = 0;
}

// Stable insertion sort by frame offset (equal offsets keep arrival order),
// then offsets past the block's end move to its last frame.
void Plugin::sortAndClampIncomingMidi(int32_t numFrames) {
    for (int32_t i = 1; i < midiInCount; ++i) {
        const MidiMessage message = midiIn[static_cast<size_t>(i)];
        int32_t j = i;
        while (j > 0 && midiIn[static_cast<size_t>(j - 1)].deltaFrames > message.deltaFrames) {
            midiIn[static_cast<size_t>(j)] = midiIn[static_cast<size_t>(j - 1)];
            --j;
        }
        midiIn[static_cast<size_t>(j)] = message;
    }
    for (int32_t i = 0; i < midiInCount; ++i)
        if (midiIn[static_cast<size_t>(i)].deltaFrames >= numFrames) midiIn[static_cast<size_t>(i)].deltaFrames = numFrames - 1;
}

void Plugin::silenceOutputs(float** outputs, int32_t numFrames) const {
    if (outputs == nullptr) return;
    for (int32_t channel = 0; channel < numOutputs; ++channel)
        if (outputs[channel] != nullptr) std::fill(outputs[channel], outputs[channel] + numFrames, 0.0f);
}

// An output that is also an input keeps its samples (in-place processing).
void Plugin::clearUnsharedOutputs(float** inputs, float** outputs, int32_t numFrames) const {
    if (outputs == nullptr) return;
    for (int32_t channel = 0; channel < numOutputs; ++channel) {
        float* output = outputs[channel];
        if (output == nullptr) continue;
        bool shared = false;
        for (int32_t input = 0; inputs != nullptr && input < numInputs && !shared; ++input)
            shared = inputs[input] == output;
        if (!shared) std::fill(output, output + numFrames, 0.0f);
    }
}

}  // namespace vorn
