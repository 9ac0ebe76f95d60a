// The LV2 bundle's description, written from the plug-in's own parameter and
// program tables (run at build time by a small generator; never by hand).
#pragma once

#include <cstdint>
#include <string>

#include "framework/core/plugin.h"

namespace vorn {

// What the tables do not say: the plug-in's URI, its LV2 class and file names.
struct Lv2BundleIdentity {
    const char* uri;          // stable, owned by the project
    const char* lv2Class;     // a class of the LV2 core vocabulary, e.g. "DelayPlugin"
    const char* binary;       // the library's file name inside the bundle
    const char* description;  // the plug-in's Turtle file
    const char* presets;      // the presets' Turtle file
    uint32_t minorVersion;    // lv2:minorVersion and lv2:microVersion (even in a release)
    uint32_t microVersion;
    const char* license;      // doap:license, a licence URI
};

// The URI of factory program `index`.
std::string lv2PresetUri(const Plugin& plugin, const Lv2BundleIdentity& identity, int32_t index);

// Writes manifest.ttl and the description and preset files into `directory`
// (which exists). Returns an empty string, or what went wrong.
std::string writeLv2Bundle(const Plugin& plugin, const Lv2BundleIdentity& identity, const std::string& directory);

}  // namespace vorn
