// The LV2 bundle's description, written from the plug-in's own parameter and
// program tables (run at build time by a small generator; never by hand).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "framework/core/plugin.h"

namespace vorn {

// What the tables do not say: the plug-in's URI, its LV2 class and file names.
struct Lv2BundleIdentity {
    const char* uri;          // stable, owned by the project
    const char* modBrand;     // mod:brand and mod:label, the short names MOD's
    const char* modLabel;     //   interface and pedals' screens show
    const char* lv2Class;     // a class of the LV2 core vocabulary, e.g. "DelayPlugin"
    const char* binary;       // the library's file name inside the bundle
    const char* description;  // the plug-in's Turtle file
    const char* presets;      // the presets' Turtle file
    uint32_t minorVersion;    // lv2:minorVersion and lv2:microVersion (even in a release)
    uint32_t microVersion;
    const char* license;  // doap:license, a licence URI
};

// The URI of factory program `index`.
std::string lv2PresetUri(const Plugin& plugin, const Lv2BundleIdentity& identity, int32_t index);

// One plug-in of a bundle: an instance of it (for its tables) and its identity.
struct Lv2BundlePlugin {
    const Plugin& plugin;
    const Lv2BundleIdentity& identity;
};

// Writes manifest.ttl, naming every plug-in, and each plug-in's description
// and preset files into `directory` (which exists). Returns an empty string,
// or what went wrong.
std::string writeLv2Bundle(std::initializer_list<Lv2BundlePlugin> plugins, const std::string& directory);

}  // namespace vorn
