/*
 * Builds the effect record a VST 2.4 host drives: it asks the host for its version, makes the
 * plug-in through the factory, allocates the instance, fills the record from the descriptor and
 * links the three together. Until the last statement smart pointers own everything, so each early
 * return frees what was built so far. The final release() gives up that ownership, and from then
 * on the instance is reached through the record's object field.
 */
#include "framework/vst2/vst_entry.h"

#include <memory>
#include <new>

#include "framework/core/host_guard.h"
#include "framework/core/plugin.h"
#include "framework/vst2/audio_callback.h"
#include "framework/vst2/dispatcher.h"
#include "framework/vst2/vst_instance.h"

namespace vorn {

vst::AEffect* createEffect(vst::HostCallback hostCallback, PluginFactory factory) {
    // A host that passes no callback skips the version question; one that answers 0 is refused
    // before anything is built.
    if (hostCallback != nullptr && hostCallback(nullptr, vst::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0)
        return nullptr;

    // The factory runs the effect's constructor, which may run out of memory;
    // no exception may reach the host, which gets no effect instead.
    std::unique_ptr<Plugin> plugin(guarded(static_cast<Plugin*>(nullptr), factory));
    if (plugin == nullptr) return nullptr;
    const PluginDescriptor& descriptor = plugin->getDescriptor();
    std::unique_ptr<VstInstance> instance(new (std::nothrow) VstInstance);
    if (instance == nullptr) return nullptr;
    if (descriptor.sendsMidi) {
        instance->midiOut.reset(new (std::nothrow) HostMidiOut);
        if (instance->midiOut == nullptr) return nullptr;
    }

    vst::AEffect* const effect = &instance->effect;
    effect->magic = vst::kEffectMagic;
    effect->dispatcher = dispatch;
    effect->process = nullptr;
    effect->setParameter = setParameterEntry;
    effect->getParameter = getParameterEntry;
    // A plug-in without programs still reports one: 0 becomes 1, while 5 stays 5.
    effect->numPrograms = plugin->numPrograms() == 0 ? 1 : plugin->numPrograms();
    effect->numParams = plugin->numParameters();
    effect->numInputs = descriptor.numInputs;
    effect->numOutputs = descriptor.numOutputs;
    effect->flags =
        vst::effFlagsCanReplacing | vst::effFlagsProgramChunks | (descriptor.isSynth ? vst::effFlagsIsSynth : 0);
    effect->initialDelay = descriptor.initialDelay;
    effect->ioRatio = 1.0f;
    effect->object = instance.get();
    effect->uniqueID = descriptor.uniqueId;
    effect->version = descriptor.version;
    effect->processReplacing = processReplacingEntry;
    effect->processDoubleReplacing = nullptr;

    instance->hostCallback = hostCallback;
    plugin->setMidiSender(sendMidiToHost, instance.get());
    instance->plugin = std::move(plugin);
    return &instance.release()->effect;
}

}  // namespace vorn
