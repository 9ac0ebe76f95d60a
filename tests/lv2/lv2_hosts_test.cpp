// The x86-64 bundle in Debian's own LV2 hosts (build machine only: they are
// separate programs, which qemu-user could not start from a guest):
//   lv2info   reports the ports, ranges, scale points and presets the
//             parameter and program tables define (checked against the
//             plug-in's own tables, not a list typed here);
//   lv2apply  renders a file as vsthost renders it through the VST library,
//             sample for sample (lv2apply runs one frame per run() and gives
//             no time port: the comparison is at 120 BPM, the tempo both
//             take without time information, and the plug-in's output does
//             not depend on the block size);
//   jalv      on a jackd with the dummy driver (started and always stopped
//             here) loads Brevolt, applies a preset and runs a few seconds;
//   lv2_validate  (lv2-dev, over sord_validate) finds no error and no warning
//             in the bundle's Turtle;
//   GStreamer's lv2 element (gstreamer1.0-plugins-bad) registers Brevolt as
//             one stereo filter with its presets, and gst-launch-1.0 renders
//             a file through it as lv2apply does, sample for sample.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "effect/brevolt.h"
#include "effect/brevolt_tables.h"
#include "framework/lv2/lv2_binding.h"
#include "framework/lv2/lv2_turtle.h"
#include "plugin/brevolt_lv2.h"
#include "tests/support/jack_server.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/shell_command.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

using testshell::Output;
using testshell::quote;
using testshell::run;

std::string number(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
    return text;
}

// A directory of LV2 bundles holding only this build's, searched before
// Debian's own (whose vocabulary names the plug-in's class).
class Lv2Path {
public:
    Lv2Path() {
        fs::create_directory_symlink(BREVOLT_LV2_BUNDLE, directory() / "brevolt.lv2");
        setenv("LV2_PATH", (directory().string() + ":/usr/lib/lv2").c_str(), 1);
    }
    const fs::path& directory() const { return scratch_.path(); }

private:
    testsupport::ScratchDirectory scratch_{"brevolt-lv2"};
};

// lv2info's report, port by port: each field's lines ("Symbol", "Minimum",
// "Scale Points", ...), and the preset names.
struct Lv2InfoReport {
    std::map<int, std::map<std::string, std::vector<std::string>>> ports;
    std::vector<std::string> presets;
};

std::string trim(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t");
    const size_t b = s.find_last_not_of(" \t");
    return a == std::string::npos ? std::string{} : s.substr(a, b - a + 1);
}

Lv2InfoReport parseLv2Info(const std::string& text) {
    Lv2InfoReport report;
    std::istringstream lines(text);
    std::string line, field;
    int port = -1;
    bool inPresets = false;
    while (std::getline(lines, line)) {
        const std::string t = trim(line);
        if (t.empty()) {
            inPresets = false;
            continue;
        }
        if (t.rfind("Presets:", 0) == 0) {
            inPresets = true;
            if (!trim(t.substr(8)).empty()) report.presets.push_back(trim(t.substr(8)));
            continue;
        }
        if (inPresets) {
            report.presets.push_back(t);
            continue;
        }
        if (t.rfind("Port ", 0) == 0 && t.back() == ':') {
            port = std::stoi(t.substr(5));
            continue;
        }
        if (port < 0) continue;
        // A field starts two tabs in ("\t\tSymbol:      vol"); its further
        // lines are indented past that, scale points a tab further.
        const size_t tabs = line.find_first_not_of('\t');
        const size_t colon = line.find(':');
        if (tabs == 2 && line[2] != ' ' && colon != std::string::npos) {
            field = line.substr(2, colon - 2);
            const std::string rest = trim(line.substr(colon + 1));
            if (!rest.empty()) report.ports[port][field].push_back(rest);
        } else {
            report.ports[port][field].push_back(t);
        }
    }
    return report;
}

bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The samples of an audio file (any format libsndfile reads), interleaved.
std::vector<float> samples(const std::string& path, int& channels) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return {};
    std::vector<float> data(static_cast<size_t>(info.frames * info.channels));
    sf_readf_float(file, data.data(), info.frames);
    sf_close(file);
    channels = info.channels;
    return data;
}

}  // namespace

namespace {
void checkLv2Info(const char* uri, const vorn::Plugin& plugin);
}  // namespace

// Both plug-ins of the bundle, the stereo one and the mono-input one.
TEST(Lv2Hosts, Lv2InfoReportsWhatTheTablesDefine) {
    const Lv2Path path;
    const Brevolt stereo;
    const std::unique_ptr<vorn::Plugin> monoIn(brevolt::makeMonoInBrevolt());
    for (const auto& [uri, plugin] :
         {std::pair<const char*, const vorn::Plugin*>{brevolt::kLv2Uri, &stereo},
          std::pair<const char*, const vorn::Plugin*>{brevolt::kLv2MonoInUri, monoIn.get()}}) {
        SCOPED_TRACE(uri);
        checkLv2Info(uri, *plugin);
    }
}

namespace {

void checkLv2Info(const char* uri, const vorn::Plugin& plugin) {
    const Output out = run(std::string("lv2info ") + uri);
    ASSERT_EQ(out.status, 0) << out.text;
    const Lv2InfoReport report = parseLv2Info(out.text);
    EXPECT_NE(out.text.find("Class:             Delay Plugin"), std::string::npos) << out.text;
    EXPECT_NE(out.text.find("Name:              " + std::string(plugin.getDescriptor().effectName)), std::string::npos)
        << out.text;

    const vorn::Lv2PortLayout layout(plugin);
    ASSERT_EQ(report.ports.size(), layout.numPorts()) << out.text;
    for (int32_t i = 0; i < plugin.numParameters(); ++i) {
        const vorn::ParameterInfo& info = plugin.parameterList()[static_cast<size_t>(i)];
        SCOPED_TRACE("parameter " + info.name);
        auto port = report.ports.at(i);
        EXPECT_TRUE(contains(port["Type"], LV2_CORE__ControlPort));
        EXPECT_TRUE(contains(port["Type"], LV2_CORE__InputPort));
        EXPECT_EQ(port["Symbol"], std::vector<std::string>{info.id});
        EXPECT_EQ(port["Name"], std::vector<std::string>{info.name});
        EXPECT_EQ(port["Minimum"], std::vector<std::string>{number(info.minValue)});
        EXPECT_EQ(port["Maximum"], std::vector<std::string>{number(info.maxValue)});
        EXPECT_EQ(port["Default"], std::vector<std::string>{number(info.defaultValue)});
        if (info.kind == vorn::ParameterKind::Choice) {
            EXPECT_TRUE(contains(port["Properties"], LV2_CORE__integer));
            EXPECT_TRUE(contains(port["Properties"], LV2_CORE__enumeration));
            EXPECT_EQ(port["Scale Points"].size(), info.choices.size());
            for (size_t k = 0; k < info.choices.size(); ++k)
                EXPECT_TRUE(contains(port["Scale Points"], std::to_string(k) + ".0 = \"" + info.choices[k] + "\""))
                    << info.choices[k];
        } else {
            EXPECT_TRUE(port["Scale Points"].empty());
        }
    }
    for (uint32_t i = 0; i < layout.numInputs + layout.numOutputs; ++i) {
        auto port = report.ports.at(static_cast<int>(layout.firstInput() + i));
        EXPECT_TRUE(contains(port["Type"], LV2_CORE__AudioPort));
        EXPECT_TRUE(contains(port["Type"], i < layout.numInputs ? LV2_CORE__InputPort : LV2_CORE__OutputPort));
    }
    auto timePort = report.ports.at(static_cast<int>(layout.timePort()));
    EXPECT_TRUE(contains(timePort["Type"], "http://lv2plug.in/ns/ext/atom#AtomPort"));
    EXPECT_TRUE(contains(timePort["Type"], LV2_CORE__InputPort));
    auto tempoPort = report.ports.at(static_cast<int>(layout.tempoPort()));
    EXPECT_TRUE(contains(tempoPort["Type"], LV2_CORE__ControlPort));
    EXPECT_EQ(tempoPort["Symbol"], std::vector<std::string>{"bpm"});
    EXPECT_EQ(tempoPort["Designation"], std::vector<std::string>{"http://lv2plug.in/ns/ext/time#beatsPerMinute"});
    ASSERT_TRUE(layout.hasEnabledPort);
    auto enabledPort = report.ports.at(static_cast<int>(layout.enabledPort()));
    EXPECT_TRUE(contains(enabledPort["Type"], LV2_CORE__ControlPort));
    EXPECT_EQ(enabledPort["Symbol"], std::vector<std::string>{"enabled"});
    EXPECT_EQ(enabledPort["Designation"], std::vector<std::string>{LV2_CORE_PREFIX "enabled"});
    EXPECT_TRUE(contains(enabledPort["Properties"], LV2_CORE__toggled));
    EXPECT_EQ(enabledPort["Default"], std::vector<std::string>{"1.000000"});

    std::vector<std::string> expected;
    for (const vorn::Program& program : plugin.programList()) expected.push_back(program.name);
    std::vector<std::string> presets = report.presets;
    std::sort(expected.begin(), expected.end());
    std::sort(presets.begin(), presets.end());
    EXPECT_EQ(presets, expected) << out.text;
}

}  // namespace

// Each factory program, and a setting of two parameters by hand, through
// lv2apply and through vsthost with the VST library: the same samples.
TEST(Lv2Hosts, Lv2ApplyRendersAsVsthostRendersTheVstLibrary) {
    const Lv2Path path;
    const Brevolt plugin;
    const std::string dir = path.directory().string();
    const std::string phrase = dir + "/phrase.wav";
    ASSERT_EQ(run(quote(VSTHOST) + " generate phrase " + quote(phrase)).status, 0);

    struct Case {
        std::string name;
        std::string vsthostSettings;
        std::vector<float> controls;
    };
    std::vector<Case> cases;
    for (size_t p = 0; p < plugin.programList().size(); ++p)
        cases.push_back(
            {plugin.programList()[p].name, "--program " + std::to_string(p), plugin.programList()[p].values});
    std::vector<float> byHand;
    for (const vorn::ParameterInfo& info : plugin.parameterList()) byHand.push_back(info.defaultValue);
    byHand[brevolt::Time] = 4.0f;       // 1/8D
    byHand[brevolt::Feedback] = 75.0f;  // %
    cases.push_back({"Time=1/8D, Feedback=75", "--set Time=1/8D --set Feedback=75", byHand});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string controls;
        for (size_t i = 0; i < c.controls.size(); ++i)
            controls += " -c " + plugin.parameterList()[i].id + " " + number(c.controls[i]);
        const std::string lv2Out = dir + "/lv2.wav", vstOut = dir + "/vst.wav";
        const Output lv2 =
            run("lv2apply -i " + quote(phrase) + " -o " + quote(lv2Out) + controls + " " + brevolt::kLv2Uri);
        ASSERT_EQ(lv2.status, 0) << lv2.text;
        const Output vst = run(quote(VSTHOST) + " render " + quote(VST_LIBRARY) + " " + quote(phrase) + " " +
                               quote(vstOut) + " " + c.vsthostSettings + " --no-tail --tempo 120");
        ASSERT_EQ(vst.status, 0) << vst.text;
        int lv2Channels = 0, vstChannels = 0;
        const std::vector<float> a = samples(lv2Out, lv2Channels), b = samples(vstOut, vstChannels);
        ASSERT_EQ(lv2Channels, 2);
        ASSERT_EQ(vstChannels, 2);
        ASSERT_EQ(a.size(), b.size());
        ASSERT_GT(a.size(), 0u);
        EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0);
    }
}

using testshell::JackServer;

TEST(Lv2Hosts, JalvLoadsAppliesAPresetRunsAndQuits) {
    const Lv2Path path;
    const JackServer jack;
    ASSERT_TRUE(jack.ready()) << "jackd with the dummy driver did not come up";

    const Brevolt plugin;
    constexpr int32_t kProgram = 2;
    const std::string preset = vorn::lv2PresetUri(plugin, brevolt::kLv2Bundle, kProgram);
    // jalv's console reads commands from standard input and quits at its end;
    // "presets" lists (and loads) the presets, "preset URI" applies one.
    // While it runs, jack_lsp lists the client's ports (it is active on the server).
    const std::string ports = (path.directory() / "ports.txt").string();
    const Output out =
        run("(sleep 1; echo presets; sleep 1; echo " + quote("preset " + preset) + "; sleep 1; jack_lsp >" +
            quote(ports) + "; sleep 2; echo controls; sleep 1) | timeout 60 jalv " + brevolt::kLv2Uri);
    ASSERT_EQ(out.status, 0) << out.text;
    EXPECT_NE(out.text.find("Sample rate:  48000 Hz"), std::string::npos) << out.text;
    for (const vorn::Program& program : plugin.programList())
        EXPECT_NE(out.text.find("(" + program.name + ")"), std::string::npos) << "preset listed: " << program.name;
    const Output listed = run("cat " + quote(ports));
    for (const char* port : {"Brevolt:in1", "Brevolt:in2", "Brevolt:out1", "Brevolt:out2"})
        EXPECT_NE(listed.text.find(port), std::string::npos) << port << " while jalv ran:\n" << listed.text;
    // The controls as jalv shows them last: the preset's values.
    std::map<std::string, std::string> last;
    std::istringstream lines(out.text);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t eq = line.find(" = ");
        if (eq == std::string::npos) continue;
        std::string symbol = line.substr(0, eq);
        if (const size_t prompt = symbol.rfind("> "); prompt != std::string::npos) symbol = symbol.substr(prompt + 2);
        last[symbol] = line.substr(eq + 3);
    }
    for (size_t i = 0; i < plugin.parameterList().size(); ++i)
        EXPECT_EQ(last[plugin.parameterList()[i].id], number(plugin.programList()[kProgram].values[i]))
            << plugin.parameterList()[i].id << "\n"
            << out.text;
}

TEST(Lv2Hosts, Lv2ValidateFindsNoErrorAndNoWarning) {
    const std::string bundle = BREVOLT_LV2_BUNDLE;
    // With this project's description of the two MOD terms the bundle uses
    // (Debian ships none of MOD's vocabulary).
    std::string command = "lv2_validate '" MOD_TERMS "'";
    for (const std::string file :
         {"manifest.ttl", "brevolt.ttl", "presets.ttl", "brevolt-mono-in.ttl", "presets-mono-in.ttl"})
        command += " '" + bundle + "/" + file + "'";
    const Output out = run(command);
    EXPECT_EQ(out.status, 0) << out.text;
    EXPECT_NE(out.text.find("Found 0 errors"), std::string::npos) << out.text;
    std::istringstream lines(out.text);
    std::string line;
    while (std::getline(lines, line)) {
        EXPECT_NE(line.rfind("error", 0), 0u) << line;
        EXPECT_NE(line.rfind("warning", 0), 0u) << line;
    }
}

// GStreamer's registry kept in the test's own directory: nothing of the
// machine's is read or written.
class GstRegistry {
public:
    explicit GstRegistry(const fs::path& directory) {
        setenv("GST_REGISTRY", (directory / "gst-registry.bin").c_str(), 1);
        setenv("GST_REGISTRY_UPDATE", "yes", 1);
    }
    ~GstRegistry() {
        unsetenv("GST_REGISTRY");
        unsetenv("GST_REGISTRY_UPDATE");
    }
};

TEST(Lv2Hosts, GStreamerRegistersAStereoFilterAndRendersAsLv2Apply) {
    const Lv2Path path;
    const GstRegistry registry(path.directory());
    const Brevolt plugin;
    // The element's name is the URI with its punctuation turned into dashes.
    const std::string element = "urn-brevolt-tape-echo";

    const Output inspect = run("timeout 120 gst-inspect-1.0 " + element);
    ASSERT_EQ(inspect.status, 0) << inspect.text;
    const size_t sink = inspect.text.find("SINK template"), src = inspect.text.find("SRC template");
    ASSERT_NE(sink, std::string::npos) << inspect.text;
    ASSERT_NE(src, std::string::npos) << inspect.text;
    EXPECT_NE(inspect.text.find("channels: 2", sink), std::string::npos) << "a stereo pad:\n" << inspect.text;
    for (const vorn::Program& program : plugin.programList())
        EXPECT_NE(inspect.text.find("\"" + program.name + "\""), std::string::npos) << "preset " << program.name;
    for (const vorn::ParameterInfo& info : plugin.parameterList())
        EXPECT_NE(inspect.text.find("  " + info.id + " "), std::string::npos) << "property " << info.id;

    const std::string dir = path.directory().string();
    const std::string phrase = dir + "/phrase.wav";
    ASSERT_EQ(run(quote(VSTHOST) + " generate phrase " + quote(phrase)).status, 0);
    std::vector<std::vector<float>> settings;
    for (const vorn::Program& program : plugin.programList()) settings.push_back(program.values);
    std::vector<float> byHand;
    for (const vorn::ParameterInfo& info : plugin.parameterList()) byHand.push_back(info.defaultValue);
    byHand[brevolt::Time] = 4.0f;
    byHand[brevolt::Feedback] = 75.0f;
    settings.push_back(byHand);
    for (size_t s = 0; s < settings.size(); ++s) {
        SCOPED_TRACE(s < plugin.programList().size() ? plugin.programList()[s].name
                                                     : std::string("Time=1/8D, Feedback=75"));
        std::string properties, controls;
        for (size_t i = 0; i < settings[s].size(); ++i) {
            const vorn::ParameterInfo& info = plugin.parameterList()[i];
            // An enumeration's property takes the label's number.
            const std::string value = info.kind == vorn::ParameterKind::Choice
                                          ? std::to_string(static_cast<int>(settings[s][i]))
                                          : number(settings[s][i]);
            properties += " " + info.id + "=" + value;
            controls += " -c " + info.id + " " + number(settings[s][i]);
        }
        // GStreamer makes the enabled port a Boolean property whose default is
        // false, not the port's 1: switched on by hand.
        properties += " enabled=true";
        const std::string gstOut = dir + "/gst.wav", lv2Out = dir + "/lv2.wav";
        const Output gst =
            run("timeout 120 gst-launch-1.0 -q filesrc location=" + quote(phrase) + " ! wavparse ! audioconvert ! " +
                element + properties + " ! audioconvert ! wavenc ! filesink location=" + quote(gstOut));
        ASSERT_EQ(gst.status, 0) << gst.text;
        const Output lv2 =
            run("lv2apply -i " + quote(phrase) + " -o " + quote(lv2Out) + controls + " " + brevolt::kLv2Uri);
        ASSERT_EQ(lv2.status, 0) << lv2.text;
        int gstChannels = 0, lv2Channels = 0;
        const std::vector<float> a = samples(gstOut, gstChannels), b = samples(lv2Out, lv2Channels);
        ASSERT_EQ(gstChannels, 2);
        ASSERT_EQ(lv2Channels, 2);
        ASSERT_EQ(a.size(), b.size());
        ASSERT_GT(a.size(), 0u);
        EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0);
    }
}
