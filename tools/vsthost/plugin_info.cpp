/*
 * Builds the report by querying a loaded plug-in and printing one labelled line per property, then
 * a table of parameters and a list of programs. Fixed properties are read from the AEffect record,
 * while names, versions and the current values come from calls into the plug-in. The small helpers
 * turn raw codes, flags and sizes into words and keep the number visible where no word fits.
 * Parameter rows are all collected before the first is printed, because the column widths depend
 * on every row.
 */
#include "tools/vsthost/plugin_info.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/vsthost/plugin_settings.h"

namespace vsthost {

namespace {

// The attribute lets the compiler check the arguments against the pattern, which a variadic
// function cannot do itself. The result holds at most 511 characters; longer text is cut there.
std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* pattern, ...) {
    char text[512];
    va_list arguments;
    va_start(arguments, pattern);
    std::vsnprintf(text, sizeof text, pattern, arguments);
    va_end(arguments);
    return text;
}

// Reads the code from its highest byte down, so 0x56737450 gives 'VstP'. One unprintable byte
// makes the result empty, and the report then shows the numeric forms alone. The trailing blank
// separates the text from the number the caller appends.
std::string fourCharCode(int32_t code) {
    std::string text;
    bool printable = true;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto c = static_cast<char>((static_cast<uint32_t>(code) >> shift) & 0xff);
        printable = printable && c >= 32 && c < 127;
        text += c;
    }
    return printable ? "'" + text + "' " : std::string();
}

// Words joined by a separator.
std::string join(const std::vector<std::string>& words, const char* separator) {
    std::string text;
    for (const std::string& word : words) {
        if (!text.empty()) text += separator;
        text += word;
    }
    return text;
}

// Bits without a name are gathered in `known`'s complement and shown as one hexadecimal word, so a
// flag this table lacks still appears in the report.
std::string flagNames(int32_t flags) {
    static const std::pair<int32_t, const char*> names[] = {
        {vst::effFlagsHasEditor, "editor"},
        {vst::effFlagsCanReplacing, "replacing"},
        {vst::effFlagsProgramChunks, "program-chunks"},
        {vst::effFlagsIsSynth, "synth"},
        {vst::effFlagsNoSoundInStop, "no-sound-in-stop"},
        {vst::effFlagsCanDoubleReplacing, "double-replacing"},
    };
    std::vector<std::string> words;
    int32_t known = 0;
    for (const auto& [bit, name] : names) {
        known |= bit;
        if (flags & bit) words.emplace_back(name);
    }
    if (flags & ~known) words.push_back(format("other 0x%x", static_cast<unsigned>(flags & ~known)));
    return words.empty() ? "none" : join(words, " ");
}

// The position in the table is the category number, so the order must stay as it is: 2 gives
// "synth" and 11 "generator". A number outside the table, such as 12 or a negative one, is printed
// as it is.
std::string categoryName(vst::intptr category) {
    static const char* const names[] = {"unknown",     "effect",          "synth",       "analysis",
                                        "mastering",   "spatializer",     "room effect", "surround",
                                        "restoration", "offline process", "shell",       "generator"};
    if (category >= 0 && category < static_cast<vst::intptr>(std::size(names))) return names[category];
    return format("%ld", static_cast<long>(category));
}

// 0 and 1 are special answers, not lengths: 0 means the plug-in gave no tail size and 1 that it
// has no tail. Other values, such as 44100, are taken as samples.
std::string tailText(vst::intptr tail) {
    if (tail == 0) return "not reported";
    if (tail == 1) return "none";
    return format("%ld samples", static_cast<long>(tail));
}

// The properties the plug-in reports for one parameter, or "-".
std::string propertiesText(PluginInstance& plugin, int32_t index) {
    // Zeroed first, so fields the plug-in leaves alone read as unset flags and empty labels.
    vst::VstParameterProperties p{};
    if (plugin.dispatch(vst::effGetParameterProperties, index, 0, &p) == 0) return "-";
    // A plug-in may fill a label to its last byte, so both are terminated before being printed as
    // C strings.
    p.label[sizeof p.label - 1] = '\0';
    p.categoryLabel[sizeof p.categoryLabel - 1] = '\0';
    std::vector<std::string> parts;
    if (p.flags & vst::kVstParameterIsSwitch) parts.emplace_back("switch");
    if (p.flags & vst::kVstParameterUsesIntegerMinMax)
        parts.push_back(format("integer %d..%d", p.minInteger, p.maxInteger));
    if (p.flags & vst::kVstParameterUsesIntStep)
        parts.push_back(format("step %d/%d", p.stepInteger, p.largeStepInteger));
    if (p.flags & vst::kVstParameterUsesFloatStep)
        parts.push_back(format("step %g/%g/%g", static_cast<double>(p.smallStepFloat), static_cast<double>(p.stepFloat),
                               static_cast<double>(p.largeStepFloat)));
    if (p.flags & vst::kVstParameterCanRamp) parts.emplace_back("ramps");
    if (p.flags & vst::kVstParameterSupportsDisplayCategory && p.categoryLabel[0] != '\0')
        parts.push_back(format("category \"%s\"", p.categoryLabel));
    // The plug-in answered but set none of the flags tested above, which differs from "-", where
    // it gave no answer at all.
    if (parts.empty()) parts.emplace_back("continuous");
    return join(parts, ", ");
}

}  // namespace

void printPluginInfo(PluginInstance& plugin, std::ostream& out) {
    const vst::AEffect& e = plugin.effect();
    // The colon is added before padding, so the values line up in one column: "name:" is filled up
    // to 13 characters.
    const auto line = [&out](const char* label, const std::string& value) {
        out << format("%-13s", (std::string(label) + ":").c_str()) << value << '\n';
    };

    line("plug-in", plugin.path());
    line("name", plugin.text(vst::effGetEffectName));
    line("vendor", plugin.text(vst::effGetVendorString));
    line("product", plugin.text(vst::effGetProductString));
    line("version",
         format("%d (vendor version %ld)", e.version, static_cast<long>(plugin.dispatch(vst::effGetVendorVersion))));
    line("VST version", format("%ld", static_cast<long>(plugin.dispatch(vst::effGetVstVersion))));
    line("unique id", fourCharCode(e.uniqueID) + format("(%d, 0x%08x)", e.uniqueID, static_cast<unsigned>(e.uniqueID)));
    line("category", categoryName(plugin.dispatch(vst::effGetPlugCategory)));
    line("channels", format("%d in, %d out", e.numInputs, e.numOutputs));
    line("flags", flagNames(e.flags) + format(" (0x%x)", static_cast<unsigned>(e.flags)));
    line("latency", format("%d samples", e.initialDelay));
    line("tail", tailText(plugin.dispatch(vst::effGetTailSize)));

    line("parameters", std::to_string(e.numParams));
    if (e.numParams > 0) {
        struct Row {
            std::string index, name, display, unit, normalized, properties;
        };
        // The headings are a row like the others, so a column is never narrower than its heading.
        std::vector<Row> rows{{"#", "name", "display", "unit", "normalised", "properties"}};
        for (int32_t i = 0; i < e.numParams; ++i) {
            std::string unit = plugin.text(vst::effGetParamLabel, i);
            rows.push_back({std::to_string(i), plugin.text(vst::effGetParamName, i),
                            plugin.text(vst::effGetParamDisplay, i), unit.empty() ? "-" : unit,
                            format("%.6f", static_cast<double>(plugin.getParameter(i))), propertiesText(plugin, i)});
        }
        // Five widths for six columns: the properties come last and need no padding. Widths are
        // counted in bytes.
        size_t w[5] = {};
        for (const Row& r : rows) {
            const std::string* cells[5] = {&r.index, &r.name, &r.display, &r.unit, &r.normalized};
            for (int c = 0; c < 5; ++c) w[c] = std::max(w[c], cells[c]->size());
        }
        for (const Row& r : rows)
            out << format("  %*s  %-*s  %-*s  %-*s  %-*s  %s\n", static_cast<int>(w[0]), r.index.c_str(),
                          static_cast<int>(w[1]), r.name.c_str(), static_cast<int>(w[2]), r.display.c_str(),
                          static_cast<int>(w[3]), r.unit.c_str(), static_cast<int>(w[4]), r.normalized.c_str(),
                          r.properties.c_str());
    }

    // Collecting the names may step through the programs, but programNames() puts the current one
    // back, so the effGetProgram call below still reports the program that was selected.
    const std::vector<std::string> programs = programNames(plugin);
    line("programs",
         format("%d (current: %ld)", e.numPrograms, static_cast<long>(plugin.dispatch(vst::effGetProgram))));
    // Width of the program count in digits, enough for the largest index: 128 programs give 3, so
    // 0 is printed as "  0" and lines up with 127.
    const int width = static_cast<int>(std::to_string(programs.size()).size());
    for (size_t i = 0; i < programs.size(); ++i) out << format("  %*zu  %s\n", width, i, programs[i].c_str());
}

}  // namespace vsthost
