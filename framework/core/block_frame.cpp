// The block frame: what every audio block passes through around the effect's
// process(), whichever host binding delivered it.
#include <algorithm>
#include <array>

#include "framework/core/plugin.h"

namespace vorn {

// The block frame itself is inline, in plugin.h.

void Plugin::prepareForFirstBlock(int32_t numFrames) {
    prepare(sampleRate_, blockSize > 0 ? blockSize : numFrames);
    prepared = true;
}

void Plugin::takeRequestedReset() {
    if (resetRequested.exchange(false, std::memory_order_acq_rel)) reset();
}

bool Plugin::queueMidi(const MidiMessage& message) {
    if (midiInCount >= kMidiQueueSize) return false;
    midiQueues->in[static_cast<size_t>(midiInCount++)] = message;
    return true;
}

// Stable insertion sort by frame offset (equal offsets keep arrival order),
// then offsets past the block's end move to its last frame.
void Plugin::sortAndClampIncomingMidi(int32_t numFrames) {
    std::array<MidiMessage, kMidiQueueSize>& midiIn = midiQueues->in;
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
        if (midiIn[static_cast<size_t>(i)].deltaFrames >= numFrames)
            midiIn[static_cast<size_t>(i)].deltaFrames = numFrames - 1;
}

void Plugin::silenceOutputs(float** outputs, int32_t numFrames) const {
    if (outputs == nullptr) return;
    for (int32_t channel = 0; channel < descriptor.numOutputs; ++channel)
        if (outputs[channel] != nullptr) std::fill(outputs[channel], outputs[channel] + numFrames, 0.0f);
}

// An output that is also an input keeps its samples (in-place processing).
void Plugin::clearUnsharedOutputs(float** inputs, float** outputs, int32_t numFrames) const {
    if (outputs == nullptr) return;
    for (int32_t channel = 0; channel < descriptor.numOutputs; ++channel) {
        float* output = outputs[channel];
        if (output == nullptr) continue;
        bool shared = false;
        for (int32_t input = 0; inputs != nullptr && input < descriptor.numInputs && !shared; ++input)
            shared = inputs[input] == output;
        if (!shared) std::fill(output, output + numFrames, 0.0f);
    }
}

void Plugin::sendOutgoingMidi() {
    if (midiSender == nullptr || !descriptor.sendsMidi) return;
    midiSender(midiSenderBinding, midiQueues->out.data(), midiOutCount);
    midiOutCount = 0;
}

}  // namespace vorn
