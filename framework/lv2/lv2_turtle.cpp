/*
 * Builds the Turtle text of an LV2 bundle from live plug-in instances and writes it to disk. The
 * public entry point first checks the names of each plug-in and gathers the manifest in memory,
 * and only then writes files: the manifest, then a description and a preset file per plug-in. Port
 * numbers come from Lv2PortLayout, which the binding also uses to connect ports, so text and
 * binary agree on the indices. Preset URIs come from one function, so the manifest and the preset
 * files name the same subjects. The helpers append fragments to a stream and depend on their
 * callers for the punctuation between them.
 */
#include "framework/lv2/lv2_turtle.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/port-groups/port-groups.h>
#include <lv2/port-props/port-props.h>
#include <lv2/presets/presets.h>
#include <lv2/time/time.h>
#include <lv2/units/units.h>
#include <lv2/urid/urid.h>

#include "framework/lv2/lv2_binding.h"

namespace vorn {

namespace {

// The tempo port's range and default, a hint for hosts that show the port:
// whatever value a host writes reaches the effect, which decides what it
// follows.
constexpr float kTempoHintDefault = 120.0f;
constexpr float kTempoHintMinimum = 20.0f;
constexpr float kTempoHintMaximum = 300.0f;

// Opens every generated file, since prefixes declared in one Turtle file do not carry over to
// another. A vocabulary used by any of the writers below has to be declared here. The macros are
// string literals, so the whole text is joined at compile time.
const char* const kPrefixes = "@prefix atom: <" LV2_ATOM_PREFIX "> .\n"
                              "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
                              "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
                              "@prefix lv2: <" LV2_CORE_PREFIX "> .\n"
                              "@prefix mod: <http://moddevices.com/ns/mod#> .\n"
                              "@prefix pg: <" LV2_PORT_GROUPS_PREFIX "> .\n"
                              "@prefix pprops: <" LV2_PORT_PROPS_PREFIX "> .\n"
                              "@prefix pset: <" LV2_PRESETS_PREFIX "> .\n"
                              "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                              "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                              "@prefix time: <" LV2_TIME_PREFIX "> .\n"
                              "@prefix units: <" LV2_UNITS_PREFIX "> .\n"
                              "@prefix urid: <" LV2_URID_PREFIX "> .\n\n";

// A Turtle string literal.
std::string quoted(const std::string& text) {
    // The quotes are part of the result, so callers add none. A quote or backslash gets a
    // backslash before it, and a line break becomes the two characters \n because this short form
    // of literal cannot span lines. For example, 5" tape becomes "5\" tape" in the file.
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out + '"';
}

// The shortest decimal that reads back as the same float, as a Turtle decimal
// or double literal.
std::string number(float value) {
    // Precision grows until the text parses back to exactly the same float; nine significant
    // digits are enough for any finite one. With %g, 20 already succeeds at one digit as 2e+01,
    // while 120 fails there (1e+02 is 100) and succeeds at two as 1.2e+02.
    char text[32];
    for (int digits = 1; digits <= 9; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(value));
        if (std::strtof(text, nullptr) == value) break;
    }
    std::string out = text;
    // A bare 1 would be an integer literal in Turtle, so it becomes 1.0. Text that already has a
    // point or an exponent stays as it is.
    if (out.find_first_of(".e") == std::string::npos) out += ".0";
    return out;
}

// True for a non-empty name of letters, digits and underscores that does not start with a digit:
// dry_wet passes, 2nd and dry-wet do not. The casts to unsigned char are needed because the ctype
// functions are undefined for negative values other than EOF.
bool isSymbol(const std::string& text) {
    if (text.empty() || !(std::isalpha(static_cast<unsigned char>(text[0])) || text[0] == '_')) return false;
    for (char c : text)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
    return true;
}

// Lower-cases letters, keeps digits and turns each run of other characters into one hyphen, with
// none at either end: "Big  Hall (2)!" gives big-hall-2. Different names can therefore give the
// same slug, and a name without letters or digits gives an empty one; checkNames() catches the
// clashes.
std::string slug(const std::string& name) {
    std::string out;
    for (char c : name) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else if (!out.empty() && out.back() != '-') {
            out += '-';
        }
    }
    while (!out.empty() && out.back() == '-') out.pop_back();
    return out;
}

// The unit as an LV2 unit: the units vocabulary's own where there is one.
std::string unitOf(const std::string& unit) {
    if (unit == "dB") return "units:db";
    if (unit == "%") return "units:pc";
    if (unit == "Hz") return "units:hz";
    if (unit == "ms") return "units:ms";
    if (unit == "s") return "units:s";
    // Any other unit is described in place as a blank node. For "st" the label and symbol are "st"
    // and the render format is "%f st". An empty unit does not get here, as describeControlPort()
    // tests for it first.
    return "[ a units:Unit ; rdfs:label " + quoted(unit) + " ; units:symbol " + quoted(unit) + " ; units:render " +
           quoted("%f " + unit) + " ]";
}

// Writes the inside of one port's brackets; the caller writes the brackets themselves. The
// parameter's id becomes the port symbol, which is also how the preset files refer to the port.
void describeControlPort(std::ostream& out, const ParameterInfo& info, uint32_t index) {
    out << "        a lv2:InputPort , lv2:ControlPort ;\n"
        << "        lv2:index " << index << " ;\n"
        << "        lv2:symbol " << quoted(info.id) << " ;\n"
        << "        lv2:name " << quoted(info.name) << " ;\n"
        << "        lv2:default " << number(info.defaultValue) << " ;\n"
        << "        lv2:minimum " << number(info.minValue) << " ;\n"
        << "        lv2:maximum " << number(info.maxValue);
    // From here on each optional part starts with its own " ;", so the text is valid whichever
    // parts are left out. Repeating lv2:portProperty, as a logarithmic and non-automatable
    // parameter does, is legal Turtle and adds a second value.
    switch (info.kind) {
        case ParameterKind::Integer: out << " ;\n        lv2:portProperty lv2:integer"; break;
        case ParameterKind::Toggle: out << " ;\n        lv2:portProperty lv2:toggled"; break;
        // The port value of a choice is its position in the list, so three choices get the scale
        // points 0.0, 1.0 and 2.0. Reordering the choices changes what a stored value selects.
        case ParameterKind::Choice:
            out << " ;\n        lv2:portProperty lv2:integer , lv2:enumeration ;\n        lv2:scalePoint";
            for (size_t k = 0; k < info.choices.size(); ++k)
                out << (k == 0 ? " " : " ,\n            ") << "[ rdfs:label " << quoted(info.choices[k])
                    << " ; rdf:value " << number(static_cast<float>(k)) << " ]";
            break;
        case ParameterKind::Continuous:
            if (info.logarithmic) out << " ;\n        lv2:portProperty pprops:logarithmic";
            break;
    }
    if (!info.automatable) out << " ;\n        lv2:portProperty pprops:notAutomatic";
    if (!info.unit.empty()) out << " ;\n        units:unit " << unitOf(info.unit);
    out << "\n";
}

// The audio ports of one direction as a port group, where their count has
// one: mono or stereo, each port designated as its channel. Hosts that join
// ports into multichannel streams (GStreamer's lv2 element) need it.
struct AudioGroup {
    const char* direction;  // "Input" or "Output"
    const char* symbol;     // the group's symbol, the start of its ports' symbols
    const char* name;
    // The port index of channel 0; channel n is port firstPort + n.
    uint32_t firstPort;
    uint32_t count;

    // Null for any count but 1 or 2, zero included. Callers take null to mean that there is no
    // group, and must then write no reference to its URI, because describeGroup() writes no such
    // subject.
    const char* kind() const { return count == 1 ? "MonoGroup" : count == 2 ? "StereoGroup" : nullptr; }
    std::string uri(const Lv2BundleIdentity& identity) const { return std::string(identity.uri) + "#" + symbol; }
    // Meaningful only where kind() is not null: every channel after the first would be called
    // right.
    const char* designation(uint32_t channel) const {
        if (count == 1) return "pg:center";
        return channel == 0 ? "pg:left" : "pg:right";
    }
};

void describeAudioPort(std::ostream& out, const AudioGroup& group, const Lv2BundleIdentity& identity,
                       uint32_t channel) {
    // Symbols count from 1 while channels count from 0, so the first input is in1. checkNames()
    // reserves the same spellings and has to change with them.
    out << "        a lv2:" << group.direction << "Port , lv2:AudioPort ;\n"
        << "        lv2:index " << group.firstPort + channel << " ;\n"
        << "        lv2:symbol \"" << group.symbol << channel + 1 << "\" ;\n"
        << "        lv2:name \"" << (group.direction[0] == 'I' ? "In " : "Out ") << channel + 1 << "\"";
    // With three channels, say, the ports are still listed but belong to no group and have no
    // designation.
    if (group.kind() != nullptr)
        out << " ;\n        pg:group <" << group.uri(identity) << "> ;\n"
            << "        lv2:designation " << group.designation(channel);
    out << "\n";
}

// Writes the group as a subject of its own, after the plug-in's statement has ended. `source` may
// be null; a source without a group is left out too, so the link never points to an undescribed
// group.
void describeGroup(std::ostream& out, const AudioGroup& group, const Lv2BundleIdentity& identity,
                   const AudioGroup* source) {
    if (group.kind() == nullptr) return;
    out << "\n<" << group.uri(identity) << ">\n"
        << "    a pg:" << group.direction << "Group , pg:" << group.kind() << " ;\n"
        << "    lv2:symbol " << quoted(group.symbol) << " ;\n"
        << "    rdfs:label " << quoted(group.name);
    if (source != nullptr && source->kind() != nullptr) out << " ;\n    pg:source <" << source->uri(identity) << ">";
    out << " .\n";
}

// Ports are written in the order of Lv2PortLayout, and connectPort() in the binding sorts the
// indices by the same layout. A port added or moved here has to move there as well.
std::string describePlugin(const Plugin& plugin, const Lv2BundleIdentity& identity) {
    const Lv2PortLayout layout(plugin);
    const AudioGroup inputs{"Input", "in", "Input", layout.firstInput(), layout.numInputs};
    const AudioGroup outputs{"Output", "out", "Output", layout.firstOutput(), layout.numOutputs};
    std::ostringstream out;
    out << kPrefixes;
    out << "<" << identity.uri << ">\n"
        << "    a lv2:Plugin , lv2:" << identity.lv2Class << " , doap:Project ;\n"
        << "    doap:name " << quoted(plugin.getDescriptor().effectName) << " ;\n"
        << "    doap:maintainer [ foaf:name " << quoted(plugin.getDescriptor().vendorName) << " ] ;\n"
        << "    doap:license <" << identity.license << "> ;\n"
        << "    mod:brand " << quoted(identity.modBrand) << " ;\n"
        << "    mod:label " << quoted(identity.modLabel) << " ;\n"
        << "    lv2:optionalFeature lv2:hardRTCapable , urid:map ;\n";
    if (inputs.kind() != nullptr) out << "    pg:mainInput <" << inputs.uri(identity) << "> ;\n";
    if (outputs.kind() != nullptr) out << "    pg:mainOutput <" << outputs.uri(identity) << "> ;\n";
    out << "    lv2:port [\n";
    // The loop counter is both parameter number and port index, since parameters come first in the
    // layout. Each block closes its bracket and opens the next, which is sound even with no
    // parameters or audio ports because the time port always follows.
    for (uint32_t i = 0; i < layout.numParameters; ++i) {
        describeControlPort(out, plugin.getParameterInfo(static_cast<int32_t>(i)), i);
        out << "    ] , [\n";
    }
    for (const AudioGroup* group : {&inputs, &outputs})
        for (uint32_t channel = 0; channel < group->count; ++channel) {
            describeAudioPort(out, *group, identity, channel);
            out << "    ] , [\n";
        }
    // The time and tempo ports are present in every plug-in, so this block needs no condition.
    // Both are marked connectionOptional, so a host may leave them unconnected; the time port
    // reader takes a null sequence as nothing to read.
    out << "        a lv2:InputPort , atom:AtomPort ;\n"
        << "        atom:bufferType atom:Sequence ;\n"
        << "        atom:supports time:Position ;\n"
        << "        lv2:designation lv2:control ;\n"
        << "        lv2:index " << layout.timePort() << " ;\n"
        << "        lv2:symbol \"control\" ;\n"
        << "        lv2:name \"Time and transport\" ;\n"
        << "        lv2:portProperty lv2:connectionOptional\n"
        << "    ] , [\n"
        << "        a lv2:InputPort , lv2:ControlPort ;\n"
        << "        lv2:index " << layout.tempoPort() << " ;\n"
        << "        lv2:symbol \"bpm\" ;\n"
        << "        lv2:name \"Tempo\" ;\n"
        << "        lv2:designation time:beatsPerMinute ;\n"
        << "        lv2:default " << number(kTempoHintDefault) << " ;\n"
        << "        lv2:minimum " << number(kTempoHintMinimum) << " ;\n"
        << "        lv2:maximum " << number(kTempoHintMaximum) << " ;\n"
        << "        units:unit units:bpm ;\n"
        << "        lv2:portProperty lv2:connectionOptional , pprops:notOnGUI\n";
    // Comes last in the layout, so leaving it out shifts no other index. The text before it ends
    // without closing its bracket, so that either this block or the final line can close it.
    if (layout.hasEnabledPort)
        out << "    ] , [\n"
            << "        a lv2:InputPort , lv2:ControlPort ;\n"
            << "        lv2:index " << layout.enabledPort() << " ;\n"
            << "        lv2:symbol \"enabled\" ;\n"
            << "        lv2:name \"Enabled\" ;\n"
            << "        lv2:designation lv2:enabled ;\n"
            << "        lv2:default 1.0 ;\n"
            << "        lv2:minimum 0.0 ;\n"
            << "        lv2:maximum 1.0 ;\n"
            << "        lv2:portProperty lv2:toggled , lv2:connectionOptional\n";
    out << "    ] .\n";
    describeGroup(out, inputs, identity, nullptr);
    describeGroup(out, outputs, identity, &inputs);
    return out.str();
}

// Writes one subject per factory program, under the URI the manifest lists for it.
std::string describePresets(const Plugin& plugin, const Lv2BundleIdentity& identity) {
    std::ostringstream out;
    out << kPrefixes;
    for (int32_t p = 0; p < plugin.numPrograms(); ++p) {
        const Program& program = plugin.getProgram(p);
        out << "<" << lv2PresetUri(plugin, identity, p) << ">\n"
            << "    a pset:Preset ;\n"
            << "    lv2:appliesTo <" << identity.uri << "> ;\n"
            << "    rdfs:label " << quoted(program.name) << " ;\n"
            << "    lv2:port";
        // Values pair with parameters by position and are written as stored, without conversion.
        // The loop stops at the shorter of the two tables, so a program with fewer values than
        // there are parameters names only the ports it has values for.
        for (int32_t i = 0; i < static_cast<int32_t>(program.values.size()) && i < plugin.numParameters(); ++i)
            out << (i == 0 ? " " : " , ") << "[\n        lv2:symbol " << quoted(plugin.getParameterInfo(i).id)
                << " ;\n        pset:value " << number(program.values[static_cast<size_t>(i)]) << "\n    ]";
        out << " .\n\n";
    }
    return out.str();
}

// The manifest holds only what a host needs to find things: the binary, the version and, through
// rdfs:seeAlso, the files with the full description and the preset values.
void describeManifestEntry(std::ostream& out, const Plugin& plugin, const Lv2BundleIdentity& identity) {
    out << "<" << identity.uri << ">\n"
        << "    a lv2:Plugin ;\n"
        << "    lv2:minorVersion " << identity.minorVersion << " ;\n"
        << "    lv2:microVersion " << identity.microVersion << " ;\n"
        << "    lv2:binary <" << identity.binary << "> ;\n"
        << "    rdfs:seeAlso <" << identity.description << "> .\n";
    for (int32_t p = 0; p < plugin.numPrograms(); ++p)
        out << "\n<" << lv2PresetUri(plugin, identity, p) << ">\n"
            << "    a pset:Preset ;\n"
            << "    lv2:appliesTo <" << identity.uri << "> ;\n"
            << "    rdfs:seeAlso <" << identity.presets << "> .\n";
}

// Symbols must be C identifiers and unique; preset URIs unique.
std::string checkNames(const Plugin& plugin, const Lv2BundleIdentity& identity) {
    // These symbols belong to the fixed ports. "enabled" is reserved even for an effect without
    // that port, so a parameter cannot take the name in any plug-in.
    std::set<std::string> symbols{"control", "bpm", "enabled"};
    const Lv2PortLayout layout(plugin);
    for (uint32_t i = 0; i < layout.numInputs; ++i) symbols.insert("in" + std::to_string(i + 1));
    for (uint32_t i = 0; i < layout.numOutputs; ++i) symbols.insert("out" + std::to_string(i + 1));
    for (int32_t i = 0; i < plugin.numParameters(); ++i) {
        const ParameterInfo& info = plugin.getParameterInfo(i);
        if (!isSymbol(info.id)) return "parameter id '" + info.id + "' is not a valid LV2 port symbol";
        // insert() reports false when the symbol is already there, so this catches a clash with a
        // fixed or audio port as well as between two parameters. A parameter called in1 is refused
        // if the plug-in has an input.
        if (!symbols.insert(info.id).second) return "port symbol '" + info.id + "' is used twice";
    }
    std::set<std::string> presets;
    // Compares the finished URIs, not the names: "Big Hall" and "big-hall" are different names but
    // collide here.
    for (int32_t p = 0; p < plugin.numPrograms(); ++p)
        if (!presets.insert(lv2PresetUri(plugin, identity, p)).second)
            return "two programs make the preset URI " + lv2PresetUri(plugin, identity, p);
    return {};
}

std::string writeFile(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    // Closing flushes the buffer, so a write that fails only at that point still shows in the
    // stream state tested next. A file that could not be opened fails the same test.
    file.close();
    return file ? std::string{} : "cannot write " + path;
}

}  // namespace

// The URI depends on the program's name and not on its index: reordering programs keeps it, while
// renaming one usually changes it and so breaks references to the old URI. `index` has to be a
// valid program number.
std::string lv2PresetUri(const Plugin& plugin, const Lv2BundleIdentity& identity, int32_t index) {
    return std::string(identity.uri) + ":preset:" + slug(plugin.getProgram(index).name);
}

std::string writeLv2Bundle(std::initializer_list<Lv2BundlePlugin> plugins, const std::string& directory) {
    std::ostringstream manifest;
    manifest << kPrefixes;
    // Starts with the manifest's own name so that no plug-in's file can overwrite it. Names are
    // compared exactly as spelled, across all plug-ins of the bundle.
    std::set<std::string> files{"manifest.ttl"};
    bool first = true;
    for (const Lv2BundlePlugin& entry : plugins) {
        // Every check in this loop runs before the first file is written, so a naming error
        // returns with the directory untouched.
        const std::string error = checkNames(entry.plugin, entry.identity);
        if (!error.empty()) return error;
        for (const char* file : {entry.identity.description, entry.identity.presets})
            if (!files.insert(file).second) return std::string("two plug-ins write ") + file;
        if (!first) manifest << "\n";
        first = false;
        describeManifestEntry(manifest, entry.plugin, entry.identity);
    }
    // From here on the first failure is kept and the later writes are skipped, so the message
    // names the file that failed. Files written before it stay on disk.
    std::string error = writeFile(directory + "/manifest.ttl", manifest.str());
    for (const Lv2BundlePlugin& entry : plugins) {
        const std::string folder = directory + "/";
        if (error.empty())
            error = writeFile(folder + entry.identity.description, describePlugin(entry.plugin, entry.identity));
        if (error.empty())
            error = writeFile(folder + entry.identity.presets, describePresets(entry.plugin, entry.identity));
    }
    return error;
}

}  // namespace vorn
