// Loading a VST 2.4 plug-in library as a Linux host does: dlopen, the entry
// point, and the handshake that returns the effect's record. Shared by the
// command-line host, the tests that drive the built library and the
// benchmark; each brings its own host callback and its own checks.
#pragma once

#include <string>

#include "framework/vst2/vst_abi.h"

namespace vstload {

// A library opened with dlopen and the entry point found in it.
struct Library {
    void* handle = nullptr;
    vorn::vst::PluginMainProc entry = nullptr;
};

// Opens the library at `path` (a name without a slash is a file in the current
// folder, not a search of the library path) and finds its entry point:
// VSTPluginMain, or `main` as older Linux plug-ins export it, if that `main`
// is the library's own. The code stays mapped after dlclose (RTLD_NODELETE),
// as in most hosts: many plug-ins do not survive being unloaded. On failure
// the result is empty (the library closed again) and `error` says why.
Library open(const std::string& path, std::string& error);

// The handshake: calls the entry point with `callback` as the host and
// checks the record it returns. Null, with `error` saying why, when the
// plug-in returns none or a record without the VST magic.
vorn::vst::AEffect* createEffect(vorn::vst::PluginMainProc entry, vorn::vst::HostCallback callback, std::string& error);

}  // namespace vstload
