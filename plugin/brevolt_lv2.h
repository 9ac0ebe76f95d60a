// Brevolt as an LV2 plug-in: its URI and the names in its bundle, shared by
// the library's entry point and the generator of the bundle's Turtle files.
#pragma once

#include "framework/lv2/lv2_turtle.h"

namespace brevolt {

constexpr const char* kLv2Uri = "urn:brevolt:tape-echo";

constexpr vorn::Lv2BundleIdentity kLv2Bundle{
    kLv2Uri,
    "DelayPlugin",
    "brevolt.so",
    "brevolt.ttl",
    "presets.ttl",
};

}  // namespace brevolt
