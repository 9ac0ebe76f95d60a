// Programs and parameters by the names a user sees: finding them, and setting
// them through the plug-in's own entries (effSetProgram, effString2Parameter,
// setParameter).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/vsthost/plugin_instance.h"

namespace vsthost {

// One parameter to set: by the plug-in's text entry ("Time" = "1/8D") or by
// its normalised value in [0, 1].
struct ParameterSetting {
    std::string parameter;  // a name, or an index
    std::string value;
    bool normalized = false;
};

struct PluginSettings {
    std::string program;  // empty: the plug-in's own start-up program
    std::vector<ParameterSetting> parameters;
};

// The program names, in index order (the plug-in's indexed request, or
// switching through the programs for a plug-in without it).
std::vector<std::string> programNames(PluginInstance& plugin);

// A program by exact name, then by case-insensitive name, then by index
// number. Throws HostError(pluginSetting) naming the choices.
int32_t findProgram(PluginInstance& plugin, const std::string& nameOrIndex);

// A parameter by exact name, by case-insensitive name, then by index number.
int32_t findParameter(PluginInstance& plugin, const std::string& nameOrIndex);

// "1/8D" or "75 %": a parameter's display text with its unit.
std::string parameterDisplay(PluginInstance& plugin, int32_t index);

// Applies the program, then the parameters in the order given. Returns one
// line per change saying what the plug-in now shows ("Time = 1/8D").
std::vector<std::string> applySettings(PluginInstance& plugin, const PluginSettings& settings);

}  // namespace vsthost
