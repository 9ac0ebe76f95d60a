// The LV2 library's one exported symbol: an LV2 host finds it by name. Index
// 0 is the stereo plug-in, 1 the mono-input one.
#include "effect/brevolt.h"
#include "framework/lv2/lv2_binding.h"
#include "plugin/brevolt_lv2.h"

extern "C" __attribute__((visibility("default"))) const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    static const vorn::Lv2PluginClass classes[] = {
        vorn::lv2PluginClass(brevolt::kLv2Uri, []() -> vorn::Plugin* { return new Brevolt; }),
        vorn::lv2PluginClass(brevolt::kLv2MonoInUri, &brevolt::makeMonoInBrevolt),
    };
    if (index >= sizeof classes / sizeof classes[0]) return nullptr;
    return &classes[index].descriptor;
}
