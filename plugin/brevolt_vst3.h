// Brevolt as a VST3 plug-in: its class and the bundle's names, shared by the
// library's entry points and the generator of the bundle's moduleinfo.json.
#pragma once

#include "framework/vst3/vst3_binding.h"

namespace brevolt {

// Hosts store the class ID in sessions and presets: it never changes.
constexpr vorn::Vst3ClassIdentity kVst3Class{
    vorn::vst3::makeUid(0x68BB0D8C, 0x33874D30, 0xA3C88781, 0x7C91ED3B), "Fx|Delay",
    "",  // no web address yet
};

}  // namespace brevolt
