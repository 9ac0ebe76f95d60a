#include "framework/vst2/audio_callback.h"

#include <algorithm>

#include "framework/core/host_guard.h"
#include "framework/core/plugin.h"

namespace vorn {

namespace {

Plugin* instanceOf(vst::AEffect* effect) {
    return effect != nullptr ? static_cast<Plugin*>(effect->object) : nullptr;
}

// The time fields a host is asked to vouch for.
constexpr vst::intptr kTimeRequest = vst::kVstPpqPosValid | vst::kVstTempoValid | vst::kVstBarsValid |
                                     vst::kVstCyclePosValid | vst::kVstTimeSigValid;

}  // namespace

// No exception crosses into the host from these entry points (the core's
// guard): each gives its failure answer instead (no change, 0, silence).

void setParameterEntry(vst::AEffect* effect, vst::int32 index, float value) {
    Plugin* plugin = instanceOf(effect);
    if (plugin == nullptr) return;
    guarded([&] { plugin->setParameterNormalized(index, value); });
}

float getParameterEntry(vst::AEffect* effect, vst::int32 index) {
    Plugin* plugin = instanceOf(effect);
    if (plugin == nullptr || index < 0 || index >= plugin->numParameters()) return 0.0f;
    return guarded(0.0f, [&] { return plugin->getParameterNormalized(index); });
}

// The VST 2.4 block and its time request run only from processReplacing:
// written into it, the block makes no calls but to the host and process().
inline __attribute__((always_inline)) void Plugin::readHostTime(ProcessContext& context) const {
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

inline __attribute__((always_inline)) void Plugin::processBlock(float** inputs, float** outputs, int32_t numFrames) {
    runBlock(inputs, outputs, numFrames,
             [](const void* self, ProcessContext& context) { static_cast<const Plugin*>(self)->readHostTime(context); },
             this);
    if (midiOutCount > 0) sendOutgoingMidi();  // most blocks send none: no call
}

void processReplacingEntry(vst::AEffect* effect, float** inputs, float** outputs, vst::int32 sampleFrames) {
    Plugin* plugin = instanceOf(effect);
    if (plugin == nullptr || sampleFrames < 1) return;
    guardedBlock(*plugin, outputs, sampleFrames, [&] { plugin->processBlock(inputs, outputs, sampleFrames); });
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
