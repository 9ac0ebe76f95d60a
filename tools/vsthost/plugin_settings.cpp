/*
 * Turns the user's program and parameter settings into calls on the plug-in and returns a line
 * describing each one applied. Programs and parameters share one lookup, lookUp(), fed with names
 * asked from the plug-in at that moment. Any setting that cannot be resolved or is not accepted
 * ends in refuse(), which throws, so settings applied before it stay in effect.
 */
#include "tools/vsthost/plugin_settings.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "tools/vsthost/errors.h"

namespace vsthost {

namespace {

[[noreturn]] void refuse(const std::string& message) { throw HostError(ExitStatus::pluginSetting, message); }

std::string lowercase(std::string text) {
    // The cast keeps bytes above 127 from reaching tolower as negative values, for which its
    // behaviour is undefined.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    // Text of blanks alone would otherwise reach substr with npos as its start, which throws.
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A whole non-negative decimal number, or -1.
long parseIndex(const std::string& text) {
    // Nine digits at most keep the number below 2^31, so it fits even a 32-bit long and strtol
    // cannot overflow.
    if (text.empty() || text.size() > 9) return -1;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) return -1;
    return std::strtol(text.c_str(), nullptr, 10);
}

// Looks `nameOrIndex` up in `names`: exact, then case-insensitive (one match only),
// then as an index. `what` names the kind for messages.
int32_t lookUp(const std::vector<std::string>& names, const std::string& nameOrIndex, const char* what) {
    // Names win over indices: if program 0 is called "2", then "2" selects program 0. Among names
    // that are exactly equal, the first is taken.
    const std::string wanted = trim(nameOrIndex);
    for (size_t i = 0; i < names.size(); ++i)
        if (trim(names[i]) == wanted) return static_cast<int32_t>(i);

    // With "Gain" and "gain" in the list, "gain" was already found exactly, while "GAIN" matches
    // both here and is refused as ambiguous.
    std::vector<size_t> matches;
    for (size_t i = 0; i < names.size(); ++i)
        if (lowercase(trim(names[i])) == lowercase(wanted)) matches.push_back(i);
    if (matches.size() == 1) return static_cast<int32_t>(matches.front());

    std::string choices;
    for (size_t i = 0; i < names.size(); ++i)
        choices += (i ? ", " : "") + std::to_string(i) + " \"" + trim(names[i]) + "\"";
    if (matches.size() > 1)
        refuse(std::string("the ") + what + " name '" + nameOrIndex + "' is ambiguous; choose one of: " + choices);

    const long index = parseIndex(wanted);
    if (index >= 0 && index < static_cast<long>(names.size())) return static_cast<int32_t>(index);
    if (names.empty()) refuse(std::string("unknown ") + what + " '" + nameOrIndex + "': the plug-in has none");
    refuse(std::string("unknown ") + what + " '" + nameOrIndex + "'; the plug-in has: " + choices);
}

std::vector<std::string> parameterNames(PluginInstance& plugin) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < plugin.numParams(); ++i) names.push_back(plugin.text(vst::effGetParamName, i));
    return names;
}

// A normalised value: a finite number in [0, 1], nothing else.
float parseNormalized(const std::string& parameter, const std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // strtod stops at the first character it cannot use, so "0.5x" is caught by the check on
    // `end`. NaN would pass both range comparisons, hence the test for a finite number.
    if (text.empty() || end == text.c_str() || *end != '\0' || !std::isfinite(value) || value < 0.0 || value > 1.0)
        refuse("the normalised value '" + text + "' for parameter '" + parameter + "' is not a number from 0 to 1");
    return static_cast<float>(value);
}

}  // namespace

// Asks for each name by index, which leaves the selected program alone. The first answer of 0
// means the request is not supported, and the whole list is then built again the older way. With
// no programs the list is empty and the fallback is not entered.
std::vector<std::string> programNames(PluginInstance& plugin) {
    std::vector<std::string> names;
    const int32_t count = plugin.numPrograms();
    bool indexed = true;
    for (int32_t i = 0; i < count && indexed; ++i) {
        vst::intptr supported = 0;
        names.push_back(plugin.text(vst::effGetProgramNameIndexed, i, &supported));
        indexed = supported != 0;
    }
    if (indexed) return names;

    // The way of hosts before VST 2: select each program and ask its name.
    names.clear();
    // Remembered before the loop changes the selection, and selected again after it.
    const auto current = static_cast<int32_t>(plugin.dispatch(vst::effGetProgram));
    for (int32_t i = 0; i < count; ++i) {
        plugin.dispatch(vst::effSetProgram, 0, i);
        names.push_back(plugin.text(vst::effGetProgramName));
    }
    if (count > 0) plugin.dispatch(vst::effSetProgram, 0, current);
    return names;
}

int32_t findProgram(PluginInstance& plugin, const std::string& nameOrIndex) {
    return lookUp(programNames(plugin), nameOrIndex, "program");
}

int32_t findParameter(PluginInstance& plugin, const std::string& nameOrIndex) {
    return lookUp(parameterNames(plugin), nameOrIndex, "parameter");
}

// Joins the value and its unit as the plug-in words them: "-6.0" and "dB" give "-6.0 dB", and
// without a unit the value stands alone.
std::string parameterDisplay(PluginInstance& plugin, int32_t index) {
    const std::string display = plugin.text(vst::effGetParamDisplay, index);
    const std::string unit = trim(plugin.text(vst::effGetParamLabel, index));
    const std::string value = trim(display);
    return unit.empty() ? value : value + " " + unit;
}

std::vector<std::string> applySettings(PluginInstance& plugin, const PluginSettings& settings) {
    std::vector<std::string> applied;
    // The program goes first, because selecting one generally loads its own parameter values and
    // would overwrite settings made earlier.
    if (!settings.program.empty()) {
        const int32_t program = findProgram(plugin, settings.program);
        plugin.dispatch(vst::effBeginSetProgram);
        plugin.dispatch(vst::effSetProgram, 0, program);
        plugin.dispatch(vst::effEndSetProgram);
        applied.push_back("program " + std::to_string(program) + " \"" + plugin.text(vst::effGetProgramName) + "\"");
    }
    // Settings are applied in the order given, so a later one for the same parameter wins. Names
    // are read again for each setting.
    for (const ParameterSetting& setting : settings.parameters) {
        const int32_t index = findParameter(plugin, setting.parameter);
        const std::string name = trim(plugin.text(vst::effGetParamName, index));
        if (setting.normalized) {
            plugin.setParameter(index, parseNormalized(name, setting.value));
        } else {
            // The plug-in's own text entry; the buffer is a copy it may write.
            std::string text = setting.value;
            // Adds a zero byte that belongs to the string's contents, so the plug-in gets a
            // terminated buffer whose last byte it may also write.
            text.resize(text.size() + 1, '\0');
            if (plugin.dispatch(vst::effString2Parameter, index, 0, text.data()) == 0)
                refuse("the plug-in refused '" + setting.value + "' for parameter '" + name +
                       "' (its text entry, effString2Parameter, did not accept it; it now shows '" +
                       parameterDisplay(plugin, index) +
                       "'). Set it by its normalised value instead with --set-normalized '" + name + "=0..1'");
        }
        // Both values are read back from the plug-in, so the line shows what it made of the
        // setting rather than what was asked for, as in "Gain = -6.0 dB (normalised 0.500000)".
        applied.push_back(name + " = " + parameterDisplay(plugin, index) + " (normalised " +
                          std::to_string(plugin.getParameter(index)) + ")");
    }
    return applied;
}

}  // namespace vsthost
