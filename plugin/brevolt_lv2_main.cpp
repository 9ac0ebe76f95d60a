// The LV2 library's one exported symbol: an LV2 host finds it by name.
#include "effect/brevolt.h"
#include "framework/lv2/lv2_binding.h"
#include "plugin/brevolt_lv2.h"

extern "C" __attribute__((visibility("default"))) const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    if (index != 0) return nullptr;
    return vorn::lv2PluginClass(brevolt::kLv2Uri, [] () -> vorn::Plugin* { return new Brevolt; });
}
