// The library's one exported symbol: a VST 2.4 host finds it by name.
#include <new>

#include "effect/brevolt.h"
#include "framework/vst2/vst_entry.h"

extern "C" __attribute__((visibility("default"))) vorn::vst::AEffect* VSTPluginMain(vorn::vst::HostCallback host) {
    return vorn::createEffect(host, []() -> vorn::Plugin* { return new (std::nothrow) Brevolt; });
}
