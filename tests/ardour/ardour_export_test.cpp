// Brevolt in Ardour 7 headless (tests/ardour/ardour-session.sh): a session with
// a preset or values is saved, loaded again and exported. The export must hold
// the restored values and start at them: it equals, sample for sample, this
// project's own host rendering the same signal (signal.lua's formula, below)
// through the same library with those values from its first block on, after
// the silence Ardour ran the plug-in through before the export's first sample
// (the lead-in, found by trying each length a whole number of Ardour's blocks
// long, the same for every case; a glide from the defaults matches none).
// The LV2 bundle and the VST 2.4 library both.
//
// The VST3 bundle as a user meets it in Ardour: its own scanner lists it, a
// factory program is applied and a parameter set, the session exported, saved,
// reloaded and exported again: the same values and the same bits after the
// reload, and the same bits as the VST 2.4 library taken through the same
// steps (Ardour runs idle cycles of its own before each export, so the
// comparison stays inside Ardour).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "effect/brevolt.h"
#include "effect/brevolt_tables.h"
#include "plugin/brevolt_lv2.h"
#include "tests/support/hosted_plugin.h"
#include "tests/support/lv2_host.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/stereo_signal.h"
#include "tests/support/shell_command.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kRate = 48000;
constexpr uint32_t kBlock = 512;
constexpr uint32_t kSeconds = 4;
constexpr uint32_t kLongestLeadIn = 12 * kRate;

using testshell::Output;
using testshell::quote;

// Runs ardour-session.sh. The attempts that Ardour's own export fault cost
// (the harness's "Ardour's own export fault ..." lines) are printed on a pass
// too, so a run's log says how often Ardour needed them.
Output run(const std::string& command) {
    Output out = testshell::run(command);
    for (size_t at = out.text.find("Ardour's own export fault"); at != std::string::npos;
         at = out.text.find("Ardour's own export fault", at + 1)) {
        const size_t start = out.text.rfind('\n', at) + 1;  // npos + 1 == 0: the first line
        std::printf("%s\n", out.text.substr(start, out.text.find('\n', at) - start).c_str());
    }
    return out;
}

// The VST 2.4 library Ardour loads: the build's, or in its place a
// deliberately faulty build that the suite must fail on (expect-failure.sh).
std::string vstLibrary() {
    const char* other = std::getenv("BREVOLT_ARDOUR_VST_LIBRARY");
    return other != nullptr && *other != '\0' ? other : VST_LIBRARY;
}

// signal.lua's sample at position `pos` of channel `c`.
float signalSample(uint64_t pos, uint64_t c) {
    if (pos % 24000 >= 480) return 0.0f;
    const uint64_t h = (pos * 2654435761u + c * 40503u + 12345u) & 0xffffffffu;
    return static_cast<float>((static_cast<double>((h >> 8) & 0xffff) / 65536.0 - 0.5) * 0.5);
}

using testsignal::Stereo;

Stereo signal(uint32_t frames) {
    Stereo s(frames);
    for (uint32_t i = 0; i < frames; ++i) {
        s.left[i] = signalSample(i, 0);
        s.right[i] = signalSample(i, 1);
    }
    return s;
}

// An exported WAV file's two channels.
std::optional<Stereo> readWav(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr || info.channels != 2 || info.samplerate != static_cast<int>(kRate)) {
        if (file != nullptr) sf_close(file);
        return std::nullopt;
    }
    std::vector<float> interleaved(static_cast<size_t>(info.frames) * 2);
    sf_readf_float(file, interleaved.data(), info.frames);
    sf_close(file);
    Stereo s;
    for (size_t i = 0; i < interleaved.size(); i += 2) {
        s.left.push_back(interleaved[i]);
        s.right.push_back(interleaved[i + 1]);
    }
    return s;
}

// The plug-in's values as Ardour printed them in one step of the harness
// ("create" before saving, "export" after reloading the session).
std::map<int, float> stepValues(const std::string& text, const std::string& step) {
    std::map<int, float> values;
    const size_t start = text.find("== ardour: " + step);
    const size_t end = start == std::string::npos ? start : text.find("== ardour: ", start + 1);
    std::istringstream lines(start == std::string::npos ? std::string() : text.substr(start, end - start));
    std::string word;
    std::string line;
    while (std::getline(lines, line)) {
        int index;
        float value;
        if (std::sscanf(line.c_str(), "value %d %f", &index, &value) == 2) values[index] = value;
    }
    return values;
}

// Renders `in` after `leadIn` frames of silence, in Ardour's block size, and
// tells whether every sample equals `expected` (stops at the first that does not).
class Renderer {
public:
    virtual ~Renderer() = default;
    virtual void start() = 0;
    virtual void block(const float* inL, const float* inR, float* outL, float* outR, uint32_t frames) = 0;

    bool matches(uint32_t leadIn, const Stereo& in, const Stereo& expected) {
        start();
        std::vector<float> silence(kBlock, 0.0f), l(kBlock), r(kBlock);
        for (uint32_t done = 0; done < leadIn;) {
            const uint32_t n = std::min(kBlock, leadIn - done);
            block(silence.data(), silence.data(), l.data(), r.data(), n);
            done += n;
        }
        for (size_t done = 0; done < expected.left.size();) {
            const auto n = static_cast<uint32_t>(std::min<size_t>(kBlock, expected.left.size() - done));
            block(in.left.data() + done, in.right.data() + done, l.data(), r.data(), n);
            if (std::memcmp(l.data(), expected.left.data() + done, n * sizeof(float)) != 0 ||
                std::memcmp(r.data(), expected.right.data() + done, n * sizeof(float)) != 0)
                return false;
            done += n;
        }
        return true;
    }
};

// The LV2 library as this project's LV2 test host runs it: the values on the
// ports from activation on, a playing transport at 120 BPM (Ardour's default
// tempo) on the time port every block.
class Lv2Renderer : public Renderer {
public:
    explicit Lv2Renderer(const testlv2::Controls& controls) : controls_(controls) {}
    void start() override { instance_ = std::make_unique<testlv2::Instance>(kRate, controls_); }
    void block(const float* inL, const float* inR, float* outL, float* outR, uint32_t frames) override {
        instance_->sendPosition({120.0, 1.0f, {}, {}});
        instance_->run(inL, inR, outL, outR, frames);
    }

private:
    testlv2::Controls controls_;
    std::unique_ptr<testlv2::Instance> instance_;
};

// The VST library as this project's test host runs it: a program or
// normalised values set before it is switched on, 120 BPM playing.
class VstRenderer : public Renderer {
public:
    VstRenderer(int program, std::map<int, float> normalized) : program_(program), normalized_(std::move(normalized)) {
        time_.sampleRate = kRate;
        time_.tempo = 120.0;
        time_.flags = testhost::kVstTempoValid | testhost::kVstTransportPlaying;
    }
    void start() override {
        testhost::host() = testhost::HostState{};
        testhost::host().timeInfo = &time_;
        instance_ = std::make_unique<testhost::Instance>();
        instance_->dispatch(testhost::effSetSampleRate, 0, 0, nullptr, static_cast<float>(kRate));
        instance_->dispatch(testhost::effSetBlockSize, 0, kBlock);
        if (program_ >= 0) instance_->dispatch(testhost::effSetProgram, 0, program_);
        for (const auto& [index, value] : normalized_) instance_->setParameter(index, value);
        instance_->dispatch(testhost::effMainsChanged, 0, 1);
    }
    void block(const float* inL, const float* inR, float* outL, float* outR, uint32_t frames) override {
        float* in[] = {const_cast<float*>(inL), const_cast<float*>(inR)};
        float* out[] = {outL, outR};
        instance_->process(in, out, static_cast<int32_t>(frames));
    }
    ~VstRenderer() override {
        instance_.reset();
        testhost::host().timeInfo = nullptr;
    }

private:
    int program_;
    std::map<int, float> normalized_;
    testhost::VstTimeInfo time_{};
    std::unique_ptr<testhost::Instance> instance_;
};

struct Case {
    std::string name;
    std::string format;               // lv2 or vst2
    std::string preset;               // "" for none
    std::string values;               // ardour-session.sh --values
    testlv2::Controls expected;       // plain values Ardour must hold and render with
    int program;                      // VST program, or -1
    std::map<int, float> normalized;  // VST values, or none
};

}  // namespace

TEST(ArdourExport, ExportOfAReloadedSessionStartsAtItsValues) {
    const testsupport::ScratchDirectory scratch("brevolt-ardour");
    const fs::path& work = scratch.path();
    const fs::path lv2Path = work / "lv2";
    fs::create_directories(lv2Path);
    fs::create_directory_symlink(BREVOLT_LV2_BUNDLE, lv2Path / "brevolt.lv2");

    const int kHornEcho = 2;
    testlv2::Controls byHand = testlv2::defaultControls();
    byHand[brevolt::Time] = 4.0f;       // 1/8D
    byHand[brevolt::Feedback] = 75.0f;  // %
    byHand[brevolt::Wobble] = 80.0f;    // %
    byHand[brevolt::Age] = 70.0f;       // %: the coarse, held resolution
    // The same values as a VST host sets them: normalised, by the plug-in's own mapping.
    const Brevolt mapping;
    const auto normalized = [&mapping](int index, float plain) {
        return mapping.parameterList()[static_cast<size_t>(index)].toNormalized(plain);
    };
    std::map<int, float> byHandNormalized;
    std::string byHandValues, byHandVst;
    for (const int index : {brevolt::Time, brevolt::Feedback, brevolt::Age, brevolt::Wobble}) {
        byHandNormalized[index] = normalized(index, byHand[static_cast<size_t>(index)]);
        char text[64];
        std::snprintf(text, sizeof text, "%d=%.9g;", index, static_cast<double>(byHand[static_cast<size_t>(index)]));
        byHandValues += text;
        std::snprintf(text, sizeof text, "%d=%.9g;", index, static_cast<double>(byHandNormalized[index]));
        byHandVst += text;
    }

    const std::vector<Case> cases = {
        {"LV2, preset Horn Echo", "lv2", "Horn Echo", "", testlv2::programControls(kHornEcho), -1, {}},
        {"LV2, values set by hand", "lv2", "", byHandValues, byHand, -1, {}},
        {"VST 2.4, program Horn Echo", "vst2", "Horn Echo", "", testlv2::programControls(kHornEcho), kHornEcho, {}},
        {"VST 2.4, values set by hand", "vst2", "", byHandVst, byHand, -1, byHandNormalized},
    };
    const Stereo in = signal(kSeconds * kRate + kLongestLeadIn);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = (work / (c.format + ".wav")).string();
        std::string command = quote(ARDOUR_SESSION) + " " + quote((work / "session").string()) + " " + c.format + " ";
        if (c.format == "lv2") {
            command += std::string(brevolt::kLv2Uri) + " " + quote(out) + " --path " + quote(lv2Path.string());
        } else {
            command += quote(vstLibrary()) + " " + quote(out) + " --name Brevolt";
        }
        if (!c.preset.empty()) command += " --preset " + quote(c.preset);
        if (!c.values.empty()) command += " --values " + quote(c.values);
        command += " --seconds " + std::to_string(kSeconds) + " --rate " + std::to_string(kRate) + " --block " +
                   std::to_string(kBlock);
        const Output ardour = run(command);
        ASSERT_EQ(ardour.status, 0) << ardour.text;

        // The values survived the save and the reload.
        // LV2: beside the parameters, the tempo port (Ardour writes its tempo)
        // and the enabled port, on after the reload.
        const std::map<int, float> reloaded = stepValues(ardour.text, "export");
        ASSERT_EQ(reloaded.size(), testlv2::kParameters + (c.format == "lv2" ? 2 : 0)) << ardour.text;
        if (c.format == "lv2") { EXPECT_EQ(reloaded.at(testlv2::kParameters + 1), 1.0f) << ardour.text; }
        for (uint32_t i = 0; i < testlv2::kParameters; ++i) {
            const int index = static_cast<int>(i);
            EXPECT_EQ(reloaded.at(index), c.format == "lv2" ? c.expected[i] : normalized(index, c.expected[i]))
                << "parameter " << i << "\n"
                << ardour.text;
        }

        const std::optional<Stereo> exported = readWav(out);
        ASSERT_TRUE(exported.has_value()) << "no stereo " << kRate << " Hz file from Ardour\n" << ardour.text;
        ASSERT_EQ(exported->left.size(), kSeconds * kRate);
        Lv2Renderer lv2(c.expected);
        VstRenderer vst(c.program, c.normalized);
        Renderer& reference = c.format == "lv2" ? static_cast<Renderer&>(lv2) : static_cast<Renderer&>(vst);
        std::optional<uint32_t> found;
        for (uint32_t frames = 0; frames <= kLongestLeadIn && !found; frames += kBlock)
            if (reference.matches(frames, in, *exported)) found = frames;
        ASSERT_TRUE(found.has_value()) << "the export equals no render that starts at the session's values\n"
                                       << ardour.text;
        std::printf("%s: the export equals this project's render after %u frames of lead-in\n", c.name.c_str(), *found);
    }
}

namespace {

// What Ardour exported before saving and after reloading, with the values it
// printed at each step.
struct ArdourRun {
    Output ardour;
    std::optional<Stereo> before, after;
    std::map<int, float> created, reloaded;
};

ArdourRun runArdour(const fs::path& work, const std::string& format, const std::string& plugin,
                    const std::string& values) {
    ArdourRun r;
    const std::string before = (work / (format + "-before.wav")).string();
    const std::string after = (work / (format + "-after.wav")).string();
    r.ardour = run(quote(ARDOUR_SESSION) + " " + quote((work / ("session-" + format)).string()) + " " + format + " " +
                   quote(plugin) + " " + quote(after) + " --name Brevolt --preset 'Horn Echo' --values " +
                   quote(values) + " --first " + quote(before) + " --seconds " + std::to_string(kSeconds) + " --rate " +
                   std::to_string(kRate) + " --block " + std::to_string(kBlock));
    r.before = readWav(before);
    r.after = readWav(after);
    r.created = stepValues(r.ardour.text, "create");
    r.reloaded = stepValues(r.ardour.text, "export");
    return r;
}

bool sameBits(const Stereo& a, const Stereo& b) {
    return a.left.size() == b.left.size() && a.right.size() == b.right.size() &&
           std::memcmp(a.left.data(), b.left.data(), a.left.size() * sizeof(float)) == 0 &&
           std::memcmp(a.right.data(), b.right.data(), a.right.size() * sizeof(float)) == 0;
}

}  // namespace

TEST(ArdourExport, Vst3SessionReloadsToItsValuesAndBitsAsTheVst2LibraryDoes) {
    const testsupport::ScratchDirectory scratch("brevolt-ardour-vst3");
    const fs::path& work = scratch.path();
    // Horn Echo with the tape's wobble off: the wobble's phase at the export's
    // first sample depends on how many idle cycles Ardour ran before it.
    const int kHornEcho = 2;
    testlv2::Controls expected = testlv2::programControls(kHornEcho);
    expected[brevolt::Wobble] = 0.0f;
    const Brevolt mapping;

    // VST3 values in Ardour are plain values, VST 2.4 values normalised ones.
    const ArdourRun vst3 = runArdour(work, "vst3", BREVOLT_VST3_BUNDLE, "5=0");
    ASSERT_EQ(vst3.ardour.status, 0) << vst3.ardour.text;
    const ArdourRun vst2 = runArdour(work, "vst2", vstLibrary(), "5=0");
    ASSERT_EQ(vst2.ardour.status, 0) << vst2.ardour.text;

    // Beside the seven, the bypass parameter, off.
    ASSERT_EQ(vst3.reloaded.size(), testlv2::kParameters + 1) << vst3.ardour.text;
    EXPECT_EQ(vst3.reloaded.at(testlv2::kParameters), 0.0f) << vst3.ardour.text;
    ASSERT_EQ(vst2.reloaded.size(), testlv2::kParameters) << vst2.ardour.text;
    for (uint32_t i = 0; i < testlv2::kParameters; ++i) {
        const vorn::ParameterInfo& info = mapping.parameterList()[i];
        const float normalized = info.toNormalized(expected[i]);
        const int index = static_cast<int>(i);
        EXPECT_EQ(vst3.created.at(index), info.toPlain(normalized)) << "parameter " << i << "\n" << vst3.ardour.text;
        EXPECT_EQ(vst3.reloaded.at(index), vst3.created.at(index)) << "parameter " << i << "\n" << vst3.ardour.text;
        EXPECT_EQ(vst2.reloaded.at(index), normalized) << "parameter " << i << "\n" << vst2.ardour.text;
    }

    for (const ArdourRun* r : {&vst3, &vst2}) {
        ASSERT_TRUE(r->before.has_value() && r->after.has_value()) << r->ardour.text;
        ASSERT_EQ(r->after->left.size(), kSeconds * kRate);
        EXPECT_TRUE(sameBits(*r->before, *r->after)) << "the reloaded session renders differently\n" << r->ardour.text;
    }
    EXPECT_TRUE(sameBits(*vst3.after, *vst2.after)) << "the VST3 and VST 2.4 libraries render differently in Ardour";
    const auto loud = [](const std::vector<float>& v) {
        return std::any_of(v.begin(), v.end(), [](float x) { return std::fabs(x) > 0.01f; });
    };
    EXPECT_TRUE(loud(vst3.after->left) && loud(vst3.after->right)) << "Ardour exported silence";
}
