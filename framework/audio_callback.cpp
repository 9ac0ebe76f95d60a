#include "framework/audio_callback.h"

#include <algorithm>
#include <cmath>

#include "framework/float_mode.h"
#include "framework/plugin.h"

namespace vorn {

namespace {

Plugin* instanceOf(vst::AEffect* effect) {
    return effect != nullptr ? static_cast<Plugin*>(effect->object) : nullptr;
}

// The time fields a host is asked to vouch for.
constexpr vst::intptr kTimeRequest = vst::kVstPpqPosValid | vst::kVstTempoValid | vst::kVstBarsValid |
                                     vst::kVstCyclePosValid | vst::kVstTimeSigValid;

}  // namespace

// No exception crosses into the host from these entry points: each catches
// all and gives its failure answer (no change, 0, silence).

void setParameterEntry(vst::AEffect* effect, vst::int32 index, float value) {
    try {
        Plugin* plugin = instanceOf(effect);
        if (plugin == nullptr || index < 0 || index >= plugin->numParameters()) return;
        // NaN carries no value: the parameter keeps the one it has.
        if (std::isnan(value)) return;
        plugin->storeNormalized(index, clampUnit(value));
    } catch (...) {
    }
}

float getParameterEntry(vst::AEffect* effect, vst::int32 index) {
    try {
        Plugin* plugin = instanceOf(effect);
        if (plugin == nullptr || index < 0 || index >= plugin->numParameters()) return 0.0f;
        return plugin->getParameterNormalized(index);
    } catch (...) {
        return 0.0f;
    }
}

void processReplacingEntry(vst::AEffect* effect, float** inputs, float** outputs, vst::int32 sampleFrames) {
    Plugin* plugin = instanceOf(effect);
    if (plugin == nullptr || sampleFrames < 1) return;
    try {
        plugin->processBlock(inputs, outputs, sampleFrames);
    } catch (...) {
        // The block could not be rendered (the first block of an instance the
        // host never switched on prepares it here, and that can run out of
        // memory): it is silence, and the next block tries again.
        plugin->silenceOutputs(outputs, sampleFrames);
    }
}

void Plugin::processBlock(float** inputs, float** outputs, int32_t numFrames) {
    ScopedFlushToZero flushToZero;

    if (!prepared) {
        prepare(sampleRate, blockSize > 0 ? blockSize : numFrames);
        prepared = true;
    }
    // Any number of requests since the last block make one reset.
    if (resetRequested.exchange(false, std::memory_order_acq_rel)) reset();
    if (numFrames > blockSize) blockSize = numFrames;

    ProcessContext context;
    context.inputs = inputs;
    context.outputs = outputs;
    context.numInputs = numInputs;
    context.numOutputs = numOutputs;
    context.numFrames = numFrames;
    sortAndClampIncomingMidi(numFrames);
    context.events = midiIn.data();
    context.numEvents = midiInCount;
    context.sampleRate = sampleRate;
    readHostTime(context);
    clearUnsharedOutputs(inputs, outputs, numFrames);

    midiOutCount = 0;
    process(context);
    midiInCount = 0;
    sendOutgoingMidi();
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

void Plugin::readHostTime(ProcessContext& context) {
    if (hostCallback == nullptr || effect == nullptr) return;
    const auto* time = reinterpret_cast<const vst::VstTimeInfo*>(
        hostCallback(effect, vst::audioMasterGetTime, 0, kTimeRequest, nullptr, 0.0f));
    if (time == nullptr) return;
    const vst::int32 flags = time->flags;
    context.hasTimeInfo = true;
    context.isPlaying = (flags & vst::kVstTransportPlaying) != 0;
    context.isRecording = (flags & vst::kVstTransportRecording) != 0;
    context.isCycleActive = (flags & vst::kVstTransportCycleActive) != 0;
    context.tempoValid = (flags & vst::kVstTempoValid) != 0;
    context.ppqPosValid = (flags & vst::kVstPpqPosValid) != 0;
    if (context.tempoValid) context.tempo = time->tempo;
    if (context.ppqPosValid) context.ppqPos = time->ppqPos;
    if (flags & vst::kVstBarsValid) context.barStartPos = time->barStartPos;
    if (flags & vst::kVstCyclePosValid) {
        context.cycleStartPos = time->cycleStartPos;
        context.cycleEndPos = time->cycleEndPos;
    }
    context.samplePos = time->samplePos;
    if (flags & vst::kVstTimeSigValid) {
        context.timeSigNumerator = time->timeSigNumerator;
        context.timeSigDenominator = time->timeSigDenominator;
    }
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

void Plugin::sendOutgoingMidi() {
    if (midiOutCount == 0 || hostCallback == nullptr || effect == nullptr || !sendsMidi) return;
    const int32_t count = std::min(midiOutCount, kMidiQueueSize);
    for (int32_t i = 0; i < count; ++i) {
        const MidiMessage& message = midiOut[static_cast<size_t>(i)];
        vst::VstMidiEvent& event = hostMidiEvents[static_cast<size_t>(i)];
        event = vst::VstMidiEvent{};
        event.type = vst::kVstMidiType;
        event.byteSize = sizeof(vst::VstMidiEvent);
        event.deltaFrames = message.deltaFrames;
        for (int b = 0; b < 3; ++b) event.midiData[b] = static_cast<char>(message.data[b]);
        hostEventPointers[static_cast<size_t>(i)] = reinterpret_cast<vst::VstEvent*>(&event);
    }
    hostEventList.numEvents = count;
    hostEventList.reserved = 0;
    std::copy_n(hostEventPointers.begin(), count, hostEventList.events);
    hostCallback(effect, vst::audioMasterProcessEvents, 0, 0, &hostEventList, 0.0f);
    midiOutCount = 0;
}

}  // namespace vorn
