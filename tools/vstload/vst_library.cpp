/*
 * Gets from a file path to a checked effect record in two steps. `open` loads the library and
 * looks up its entry point, which the caller then passes to `createEffect` with its own callback.
 * Both report failure through an empty or null result and a text in `error`, which is left alone
 * on success.
 */
#include "tools/vstload/vst_library.h"

#include <dlfcn.h>
#include <link.h>

namespace vstload {

namespace vst = vorn::vst;

namespace {

// A `main` found in another object than the library itself (the host
// program's own) is no entry point.
vst::PluginMainProc findEntry(void* library) {
    if (void* symbol = dlsym(library, "VSTPluginMain")) return reinterpret_cast<vst::PluginMainProc>(symbol);
    // `dlsym` on a handle also searches the library's dependencies, so the symbol's owner is
    // compared with the library below. A failed lookup of either counts as no match.
    void* symbol = dlsym(library, "main");
    if (symbol == nullptr) return nullptr;
    link_map* libraryMap = nullptr;
    link_map* symbolMap = nullptr;
    Dl_info where{};
    if (dlinfo(library, RTLD_DI_LINKMAP, &libraryMap) != 0 ||
        dladdr1(symbol, &where, reinterpret_cast<void**>(&symbolMap), RTLD_DL_LINKMAP) == 0 || libraryMap == nullptr ||
        symbolMap != libraryMap)
        return nullptr;
    return reinterpret_cast<vst::PluginMainProc>(symbol);
}

}  // namespace

Library open(const std::string& path, std::string& error) {
    const std::string openPath = path.find('/') == std::string::npos ? "./" + path : path;
    // RTLD_NOW makes unresolved functions fail here instead of at their first call during
    // processing.
    void* handle = dlopen(openPath.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle == nullptr) {
        // Read once and kept, because `dlerror` clears the message it returns.
        const char* reason = dlerror();
        error = std::string("the dynamic loader refused it: ") + (reason ? reason : "no reason given");
        return {};
    }
    const vst::PluginMainProc entry = findEntry(handle);
    if (entry == nullptr) {
        dlclose(handle);
        error = "it exports neither VSTPluginMain nor main: not a VST 2.4 plug-in";
        return {};
    }
    return {handle, entry};
}

vst::AEffect* createEffect(vst::PluginMainProc entry, vst::HostCallback callback, std::string& error) {
    vst::AEffect* effect = entry(callback);
    if (effect == nullptr) {
        error = "VSTPluginMain returned no plug-in (the plug-in refused to start)";
        return nullptr;
    }
    if (effect->magic != vst::kEffectMagic) {
        error = "its record does not start with the VST magic 'VstP'";
        return nullptr;
    }
    return effect;
}

}  // namespace vstload
