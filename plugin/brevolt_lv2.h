// Brevolt as an LV2 plug-in: its URI and the names in its bundle, shared by
// the library's entry point and the generator of the bundle's Turtle files.
#pragma once

#include "brevolt_version.h"
#include "framework/lv2/lv2_turtle.h"

namespace brevolt {

constexpr const char* kLv2Uri = "urn:brevolt:tape-echo";

constexpr vorn::Lv2BundleIdentity kLv2Bundle{
    kLv2Uri,
    "DelayPlugin",
    "brevolt.so",
    "brevolt.ttl",
    "presets.ttl",
    kLv2Version.minor,
    kLv2Version.micro,
    "http://spdx.org/licenses/ISC",
};

}  // namespace brevolt
