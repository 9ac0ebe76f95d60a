// Brevolt as LV2 plug-ins: their URIs and the names in their bundle, shared
// by the library's entry point and the generator of the bundle's Turtle files.
// The bundle holds two plug-ins of one library: the stereo effect and, for
// mono guitar chains, the same effect with one input feeding both sides.
#pragma once

#include "brevolt_version.h"
#include "effect/brevolt.h"
#include "framework/lv2/lv2_turtle.h"

namespace brevolt {

constexpr const char* kLv2Uri = "urn:brevolt:tape-echo";
constexpr const char* kLv2MonoInUri = "urn:brevolt:tape-echo-mono-in";

constexpr vorn::Lv2BundleIdentity kLv2Bundle{
    kLv2Uri,       "Nolvane",     "Brevolt",         "DelayPlugin",     "brevolt.so",
    "brevolt.ttl", "presets.ttl", kLv2Version.minor, kLv2Version.micro, "http://spdx.org/licenses/ISC",
};

constexpr vorn::Lv2BundleIdentity kLv2MonoInBundle{
    kLv2MonoInUri,         "Nolvane",
    "Brevolt Mono",        "DelayPlugin",
    "brevolt.so",          "brevolt-mono-in.ttl",
    "presets-mono-in.ttl", kLv2Version.minor,
    kLv2Version.micro,     "http://spdx.org/licenses/ISC",
};

// The mono-input plug-in's instance: the effect with one input, which
// reaches both sides of the tape and the mix as the same signal on both
// inputs does (the render reads the one input twice).
class MonoInBrevolt final : public Brevolt {
public:
    MonoInBrevolt() {
        descriptor.numInputs = 1;
        descriptor.effectName = "Brevolt Mono-In";
    }
};

inline vorn::Plugin* makeMonoInBrevolt() { return new MonoInBrevolt; }

}  // namespace brevolt
