// The VST3 library's exported entry points: a VST3 host finds them by name.
// Module set-up and tear-down hold nothing, so a host may load the module
// any number of times (a scanner process first, then the host itself).
#include <new>

#include "effect/brevolt.h"
#include "plugin/brevolt_vst3.h"

#define BREVOLT_EXPORT extern "C" __attribute__((visibility("default")))

BREVOLT_EXPORT bool ModuleEntry(void*) { return true; }

BREVOLT_EXPORT bool ModuleExit() { return true; }

BREVOLT_EXPORT vorn::vst3::IPluginFactory* GetPluginFactory() {
    return vorn::vst3Factory(brevolt::kVst3Class, []() -> vorn::Plugin* { return new (std::nothrow) Brevolt; });
}
