/*
 * Builds a plug-in instance together with the record a host drives it through. The host is asked
 * for its interface version first, then the factory makes the instance, and the record is filled
 * with entry points and the instance's own figures. Last, the two are linked: the record finds the
 * instance through `object`, the instance finds the record through `effect`.
 */
#include "framework/vst2/vst_entry.h"

#include <cstdlib>

#include "framework/core/host_guard.h"
#include "framework/core/plugin.h"
#include "framework/vst2/audio_callback.h"
#include "framework/vst2/dispatcher.h"

namespace vorn {

vst::AEffect* createEffect(vst::HostCallback hostCallback, PluginFactory factory) {
    if (hostCallback != nullptr && hostCallback(nullptr, vst::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0)
        return nullptr;

    // The factory runs the effect's constructor, which may run out of memory;
    // no exception may reach the host, which gets no effect instead.
    Plugin* const plugin = guarded(static_cast<Plugin*>(nullptr), factory);
    if (plugin == nullptr) return nullptr;
    // Fields not assigned below stay zero. Memory from calloc must go back through free, not
    // delete.
    auto* effect = static_cast<vst::AEffect*>(std::calloc(1, sizeof(vst::AEffect)));
    if (effect == nullptr) {
        // Nothing else holds the instance yet, so it would leak here.
        delete plugin;
        return nullptr;
    }

    effect->magic = vst::kEffectMagic;
    effect->dispatcher = dispatch;
    effect->process = nullptr;
    effect->setParameter = setParameterEntry;
    effect->getParameter = getParameterEntry;
    // An empty program list is reported as 1, not 0.
    effect->numPrograms = plugin->programs.empty() ? 1 : static_cast<vst::int32>(plugin->programs.size());
    effect->numParams = plugin->numParameters();
    effect->numInputs = plugin->numInputs;
    effect->numOutputs = plugin->numOutputs;
    effect->flags = vst::effFlagsCanReplacing | vst::effFlagsProgramChunks | (plugin->isSynth ? vst::effFlagsIsSynth : 0);
    effect->initialDelay = plugin->initialDelay;
    effect->ioRatio = 1.0f;
    effect->object = plugin;
    effect->uniqueID = plugin->uniqueId;
    effect->version = plugin->version;
    effect->processReplacing = processReplacingEntry;
    effect->processDoubleReplacing = nullptr;

    plugin->effect = effect;
    // Set only after construction, so a constructor cannot reach the host through this field. It
    // may be null, since a null callback merely skips the version check.
    plugin->hostCallback = hostCallback;
    return effect;
}

}  // namespace vorn
