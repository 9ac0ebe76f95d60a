#include "framework/vst_entry.h"

#include <cstdlib>

#include "framework/audio_callback.h"
#include "framework/dispatcher.h"
#include "framework/plugin.h"

#if defined(__GLIBCXX__)
// libstdc++'s release of its exception-handling emergency pool.
namespace __gnu_cxx {
void __freeres();
}
#endif

namespace vorn {

namespace {

#if defined(__GLIBCXX__)
// The plug-in library carries its own copy of the C++ runtime, whose
// exception-handling emergency pool (71 KiB) is allocated when the library is
// loaded and never returned by the runtime itself: every time a host unloaded
// the library, the pool stayed behind. Hand it back on unload.
__attribute__((destructor)) void releaseRuntimePool() { __gnu_cxx::__freeres(); }
#endif

}  // namespace

vst::AEffect* createEffect(vst::HostCallback hostCallback, PluginFactory factory) {
    if (hostCallback != nullptr && hostCallback(nullptr, vst::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0)
        return nullptr;

    // The factory runs the effect's constructor, which may run out of memory;
    // no exception may reach the host, which gets no effect instead.
    Plugin* plugin = nullptr;
    try {
        plugin = factory();
    } catch (...) {
        return nullptr;
    }
    if (plugin == nullptr) return nullptr;
    auto* effect = static_cast<vst::AEffect*>(std::calloc(1, sizeof(vst::AEffect)));
    if (effect == nullptr) {
        delete plugin;
        return nullptr;
    }

    effect->magic = vst::kEffectMagic;
    effect->dispatcher = dispatch;
    effect->process = nullptr;
    effect->setParameter = setParameterEntry;
    effect->getParameter = getParameterEntry;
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
    plugin->hostCallback = hostCallback;
    return effect;
}

}  // namespace vorn
