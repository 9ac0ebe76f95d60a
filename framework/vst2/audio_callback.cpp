/*
 * Carries parameter access, audio blocks and outgoing MIDI between the host's plain function calls
 * and the Plugin. The entry points recover their object from the effect record and give up early
 * when there is none. For a block, the plugin is handed a small callback together with the
 * instance, and through it readHostTime fills the block's context from the host. MIDI goes the
 * other way: sendMidiToHost fills the instance's HostMidiOut and passes it to the host callback.
 */
#include "framework/vst2/audio_callback.h"

#include "framework/core/host_guard.h"
#include "framework/core/plugin.h"
#include "framework/vst2/vst_instance.h"

namespace vorn {

namespace {

// The time fields a host is asked to vouch for.
constexpr vst::intptr kTimeRequest =
    vst::kVstPpqPosValid | vst::kVstTempoValid | vst::kVstBarsValid | vst::kVstCyclePosValid | vst::kVstTimeSigValid;

// The VST 2.4 block and its time request run only from processReplacing:
// written into it, the block makes no calls but to the host and process().
// At every block the host is asked for the whole context.
inline __attribute__((always_inline)) void readHostTime(const VstInstance& instance, ProcessContext& context) {
    if (instance.hostCallback == nullptr) return;
    // The answer is a record address carried in an integer, hence the cast. The const_cast is
    // there only because the callback's signature takes a mutable record. The request mask goes in
    // the value argument and adds up to 15872 (512 + 1024 + 2048 + 4096 + 8192).
    const auto* time = reinterpret_cast<const vst::VstTimeInfo*>(instance.hostCallback(
        const_cast<vst::AEffect*>(&instance.effect), vst::audioMasterGetTime, 0, kTimeRequest, nullptr, 0.0f));
    if (time == nullptr) return;
    const vst::int32 flags = time->flags;
    context.hasTimeInfo = true;
    context.isPlaying = (flags & vst::kVstTransportPlaying) != 0;
    context.isRecording = (flags & vst::kVstTransportRecording) != 0;
    context.isCycleActive = (flags & vst::kVstTransportCycleActive) != 0;
    context.tempoValid = (flags & vst::kVstTempoValid) != 0;
    context.ppqPosValid = (flags & vst::kVstPpqPosValid) != 0;
    // A field is copied only when the host sets its bit; otherwise the context keeps the value it
    // had before the call.
    if (context.tempoValid) context.tempo = time->tempo;
    if (context.ppqPosValid) context.ppqPos = time->ppqPos;
    if (flags & vst::kVstBarsValid) context.barStartPos = time->barStartPos;
    if (flags & vst::kVstCyclePosValid) {
        context.cycleStartPos = time->cycleStartPos;
        context.cycleEndPos = time->cycleEndPos;
    }
    // No bit in TimeInfoFlags vouches for the sample position, so it is taken whenever the host
    // answers at all.
    context.samplePos = time->samplePos;
    if (flags & vst::kVstTimeSigValid) {
        context.timeSigNumerator = time->timeSigNumerator;
        context.timeSigDenominator = time->timeSigDenominator;
    }
}

}  // namespace

// No exception crosses into the host from these entry points (the core's
// guard): each gives its failure answer instead (no change, 0, silence).

void setParameterEntry(vst::AEffect* effect, vst::int32 index, float value) {
    Plugin* plugin = pluginOf(effect);
    if (plugin == nullptr) return;
    guarded([&] { plugin->setParameterNormalized(index, value); });
}

float getParameterEntry(vst::AEffect* effect, vst::int32 index) {
    Plugin* plugin = pluginOf(effect);
    // Valid indices run from 0 to numParameters() - 1: with 8 parameters, index 8 answers 0.0 and
    // never reaches the plugin.
    if (plugin == nullptr || index < 0 || index >= plugin->numParameters()) return 0.0f;
    return guarded(0.0f, [&] { return plugin->getParameterNormalized(index); });
}

void processReplacingEntry(vst::AEffect* effect, float** inputs, float** outputs, vst::int32 sampleFrames) {
    VstInstance* instance = instanceOf(effect);
    // A block of zero or fewer frames ends here, before the outputs are touched.
    if (instance == nullptr || sampleFrames < 1) return;
    Plugin& plugin = *instance->plugin;
    // The guard gets the outputs and the length as well, because its failure answer is a silent
    // block.
    guardedBlock(plugin, outputs, sampleFrames, [&] {
        plugin.runBlock(
            inputs, outputs, sampleFrames,
            [](const void* self, ProcessContext& context) {
                // The lambda captures nothing; its self is the instance passed as the last
                // argument of runBlock.
                readHostTime(*static_cast<const VstInstance*>(self), context);
            },
            instance);
    });
}

void sendMidiToHost(void* binding, const MidiMessage* messages, int32_t count) {
    auto& instance = *static_cast<VstInstance*>(binding);
    if (instance.hostCallback == nullptr || instance.midiOut == nullptr) return;
    HostMidiOut& out = *instance.midiOut;
    for (int32_t i = 0; i < count; ++i) {
        const MidiMessage& message = messages[i];
        // Slot i is used without a check here, so the caller must keep count within the room of
        // both the event store and the pointer list.
        vst::VstMidiEvent& event = out.events[static_cast<size_t>(i)];
        // Slots are reused from call to call; the reset clears what an earlier message left,
        // including the fourth MIDI byte, which the loop below does not write.
        event = vst::VstMidiEvent{};
        event.type = vst::kVstMidiType;
        event.byteSize = sizeof(vst::VstMidiEvent);
        event.deltaFrames = message.deltaFrames;
        for (int b = 0; b < 3; ++b) event.midiData[b] = static_cast<char>(message.data[b]);
        out.list.events[i] = reinterpret_cast<vst::VstEvent*>(&event);
    }
    // A count of 0 still reaches the host, as an empty list.
    out.list.numEvents = count;
    out.list.reserved = 0;
    instance.hostCallback(&instance.effect, vst::audioMasterProcessEvents, 0, 0, &out.list, 0.0f);
}

}  // namespace vorn
