// The audio path's cost, measured as a host pays it: the built plug-in loaded
// with dlopen and driven block by block through processReplacing at 48 kHz.
// Beside it, in the same run:
//   - a plain reference echo written here (one linearly interpolated tap, one
//     one-pole low-pass, feedback and mix): the floor a tape echo cannot beat
//     by much;
//   - Debian's ZamDelay (zam-plugins), a delay users would pick instead;
//   - the block frame alone: an effect with an empty process behind the same
//     framework entry, at 32-frame blocks.
// Results are nanoseconds per stereo frame and multiples of real time; the
// table at the end prints the ratios, which stay meaningful on a shared
// machine where absolute times drift from run to run. Each case keeps its best
// repetition (the one least disturbed by other work on the machine).
//
//   brevolt_bench [benchmark flags]        timings and the ratio table
//   brevolt_bench --count=CASE             renders a fixed stretch of CASE once,
//                                          for `valgrind --tool=callgrind
//                                          --toggle-collect=bench_counted_run`
// CASE: default, heavy, dusty, zamdelay, reference (128-frame blocks), frame (32).
// The plug-ins' paths come from BREVOLT_PLUGIN and ZAMDELAY_PLUGIN when set.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/vst_loader.h"
#include "framework/plugin.h"
#include "framework/vst_entry.h"

#ifndef BREVOLT_BENCH_PLUGIN
#error "BREVOLT_BENCH_PLUGIN names the built plug-in library"
#endif

namespace {

using namespace bench;

constexpr double kSampleRate = 48000.0;
constexpr int32 kSignalFrames = 48000;  // one second of input, read round and round
constexpr int kBlockSizes[] = {32, 128, 1024};

// Brevolt's parameter indices, as a host sees them.
enum : int32 { kFeedback = 2, kAge = 4, kWobble = 5, kDuck = 6 };
constexpr int32 kDustyDubProgram = 6;

std::string envOr(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : fallback;
}

// A stereo test signal: noise-modulated tones at a moderate level, so the
// saturator, the duck and the feedback all see realistic values.
struct Signal {
    std::vector<float> left, right;
    Signal() : left(kSignalFrames), right(kSignalFrames) {
        uint32_t state = 12345u;
        for (int32 i = 0; i < kSignalFrames; ++i) {
            state = state * 1664525u + 1013904223u;
            const float noise = static_cast<float>(state >> 8) * (1.0f / 16777216.0f) - 0.5f;
            const double t = i / kSampleRate;
            left[static_cast<size_t>(i)] = static_cast<float>(0.3 * std::sin(2.0 * M_PI * 220.0 * t)) + 0.1f * noise;
            right[static_cast<size_t>(i)] = static_cast<float>(0.3 * std::sin(2.0 * M_PI * 330.0 * t)) - 0.1f * noise;
        }
    }
};
const Signal& signal() {
    static const Signal s;
    return s;
}

// Anything that renders a stereo block: the thing under measurement.
class Subject {
public:
    virtual ~Subject() = default;
    virtual void render(float** inputs, float** outputs, int32 frames) = 0;
};

// The host's side of a run: input copied from the signal block by block (as
// a host hands fresh buffers), separate output buffers.
class Driver {
public:
    Driver(Subject& subject, int32 blockSize)
        : subject_(subject), blockSize_(blockSize), inL_(blockSize), inR_(blockSize), outL_(blockSize), outR_(blockSize) {}

    void block() {
        const Signal& s = signal();
        if (position_ + blockSize_ > kSignalFrames) position_ = 0;
        std::memcpy(inL_.data(), s.left.data() + position_, sizeof(float) * static_cast<size_t>(blockSize_));
        std::memcpy(inR_.data(), s.right.data() + position_, sizeof(float) * static_cast<size_t>(blockSize_));
        position_ += blockSize_;
        float* inputs[2] = {inL_.data(), inR_.data()};
        float* outputs[2] = {outL_.data(), outR_.data()};
        subject_.render(inputs, outputs, blockSize_);
        benchmark::DoNotOptimize(outL_.data());
        benchmark::DoNotOptimize(outR_.data());
        benchmark::ClobberMemory();
    }
    int32 blockSize() const { return blockSize_; }

private:
    Subject& subject_;
    int32 blockSize_;
    int32 position_ = 0;
    std::vector<float> inL_, inR_, outL_, outR_;
};

// A plug-in driven through its AEffect record.
class HostedSubject : public Subject {
public:
    explicit HostedSubject(std::unique_ptr<LoadedEffect> effect) : effect_(std::move(effect)) {}
    void render(float** inputs, float** outputs, int32 frames) override { effect_->process(inputs, outputs, frames); }
    LoadedEffect& effect() { return *effect_; }

private:
    std::unique_ptr<LoadedEffect> effect_;
};

// The floor: one mono line of the same length as Brevolt's, one linearly
// interpolated tap at a fractional delay, one one-pole low-pass in the loop,
// feedback and a dry/wet mix to both outputs.
class ReferenceEcho : public Subject {
public:
    ReferenceEcho() : line_(262144, 0.0f) {}

    __attribute__((noinline)) void render(float** inputs, float** outputs, int32 frames) override {
        const float* inL = inputs[0];
        const float* inR = inputs[1];
        float* outL = outputs[0];
        float* outR = outputs[1];
        float* const line = line_.data();
        const int32 mask = static_cast<int32>(line_.size()) - 1;
        const float delay = 24000.37f;  // a quarter note at 120 BPM, plus a fraction
        const auto n = static_cast<int32>(delay);
        const float f = delay - static_cast<float>(n);
        for (int32 i = 0; i < frames; ++i) {
            const float mono = (inL[i] + inR[i]) * 0.5f;
            const int32 i0 = (write_ - n) & mask;
            const int32 i1 = (i0 - 1) & mask;
            const float tap = line[i0] + f * (line[i1] - line[i0]);
            lowpass_ = lowpass_ + 0.6f * (tap - lowpass_);
            line[write_] = mono + lowpass_ * 0.5f;
            write_ = (write_ + 1) & mask;
            outL[i] = inL[i] * 0.55f + lowpass_ * 0.45f;
            outR[i] = inR[i] * 0.55f + lowpass_ * 0.45f;
        }
    }

private:
    std::vector<float> line_;
    int32 write_ = 0;
    float lowpass_ = 0.0f;
};

// An effect that does nothing per frame: what remains is the block frame
// (time information, MIDI queue handling, output clearing) and the entry.
class EmptyEffect : public vorn::Plugin {
public:
    EmptyEffect() {
        effectName = "Empty";
        vendorName = "bench";
        receivesMidi = true;
    }
    void process(vorn::ProcessContext&) override {}
};

enum class Case { Default, Heavy, Dusty, ZamDelay, Reference, Frame };

struct CaseInfo {
    Case id;
    const char* name;     // benchmark and --count name
    const char* caption;  // table row
};
constexpr CaseInfo kCases[] = {
    {Case::Default, "default", "Brevolt, default program"},
    {Case::Heavy, "heavy", "Brevolt, Age/Wobble/Duck 100 %, Feedback 110 %"},
    {Case::Dusty, "dusty", "Brevolt, \"Dusty Dub\""},
    {Case::ZamDelay, "zamdelay", "ZamDelay (zam-plugins), defaults"},
    {Case::Reference, "reference", "plain reference echo"},
    {Case::Frame, "frame", "block frame only (empty effect)"},
};

// A started subject for a case, or null with the reason in `why`.
std::unique_ptr<Subject> makeSubject(Case id, int32 blockSize, std::string& why) {
    if (id == Case::Reference) return std::make_unique<ReferenceEcho>();
    std::unique_ptr<LoadedEffect> effect;
    if (id == Case::Frame) {
        effect = std::make_unique<LoadedEffect>(
            vorn::createEffect(benchHostCallback, []() -> vorn::Plugin* { return new EmptyEffect; }));
    } else if (id == Case::ZamDelay) {
        effect = std::make_unique<LoadedEffect>(envOr("ZAMDELAY_PLUGIN", "/usr/lib/vst/ZamDelay-vst.so"));
    } else {
        effect = std::make_unique<LoadedEffect>(envOr("BREVOLT_PLUGIN", BREVOLT_BENCH_PLUGIN));
    }
    if (!effect->ok()) {
        why = effect->error();
        return nullptr;
    }
    if (id == Case::Dusty) effect->dispatch(effSetProgram, 0, kDustyDubProgram);
    if (id == Case::Heavy) {
        effect->setParameter(kAge, 1.0f);
        effect->setParameter(kWobble, 1.0f);
        effect->setParameter(kFeedback, 1.0f);  // 110 %, the top of the range
        effect->setParameter(kDuck, 1.0f);
    }
    effect->start(kSampleRate, blockSize);
    return std::make_unique<HostedSubject>(std::move(effect));
}

void runCase(benchmark::State& state, Case id) {
    const auto blockSize = static_cast<int32>(state.range(0));
    std::string why;
    std::unique_ptr<Subject> subject = makeSubject(id, blockSize, why);
    if (subject == nullptr) {
        state.SkipWithError(why.c_str());
        for (auto _ : state) {
        }
        return;
    }
    Driver driver(*subject, blockSize);
    // Past the first echoes and the glides: the steady state a host sees.
    for (int32 done = 0; done < 2 * kSignalFrames; done += blockSize) driver.block();
    for (auto _ : state) driver.block();
    const double frames = static_cast<double>(state.iterations()) * blockSize;
    state.counters["ns_per_frame"] = benchmark::Counter(frames * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["x_realtime"] = benchmark::Counter(frames / kSampleRate, benchmark::Counter::kIsRate);
}

// Collects each case's best ns/frame while the console reporter prints as usual.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        // The console shows single runs, or the medians when repeated.
        std::vector<Run> shown;
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration ? run.repetitions <= 1 : run.aggregate_name == "median")
                shown.push_back(run);
        if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            const auto found = run.counters.find("ns_per_frame");
            if (found == run.counters.end()) continue;
            const std::string name = run.run_name.str();
            auto [entry, inserted] = best.emplace(name, found->second.value);
            if (!inserted && found->second.value < entry->second) entry->second = found->second.value;
        }
    }
    std::map<std::string, double> best;  // "case/block" -> ns per frame
};

std::string caseKey(const char* name, int blockSize) { return std::string(name) + "/" + std::to_string(blockSize); }

void printTable(const std::map<std::string, double>& best) {
    const auto get = [&](const char* name, int blockSize) {
        const auto found = best.find(caseKey(name, blockSize));
        return found != best.end() ? found->second : NAN;
    };
    std::printf("\nPer stereo frame at 48000 Hz (best repetition); ratios within this run\n");
    std::printf("%-48s %6s %10s %12s %10s %10s\n", "case", "block", "ns/frame", "x realtime", "/ZamDelay", "/reference");
    for (const CaseInfo& info : kCases) {
        for (int blockSize : kBlockSizes) {
            if (info.id == Case::Frame && blockSize != 32) continue;
            const double ns = get(info.name, blockSize);
            if (std::isnan(ns)) continue;
            std::printf("%-48s %6d %10.2f %12.0f %10.3f %10.3f\n", info.caption, blockSize, ns, 1e9 / (ns * kSampleRate),
                        ns / get("zamdelay", blockSize), ns / get("reference", blockSize));
        }
    }
    const double frameNs = get("frame", 32);
    if (!std::isnan(frameNs))
        std::printf("\nblock frame alone: %.1f ns per 32-frame block (%.2f ns per frame)\n", frameNs * 32.0, frameNs);
}

// Everything callgrind counts happens in here; the set-up and warm-up stay outside.
extern "C" __attribute__((noinline)) void bench_counted_run(Driver& driver, int32 frames) {
    for (int32 done = 0; done < frames; done += driver.blockSize()) driver.block();
}

int countOnly(const std::string& name) {
    for (const CaseInfo& info : kCases) {
        if (name != info.name) continue;
        const int32 blockSize = info.id == Case::Frame ? 32 : 128;
        std::string why;
        std::unique_ptr<Subject> subject = makeSubject(info.id, blockSize, why);
        if (subject == nullptr) {
            std::fprintf(stderr, "%s\n", why.c_str());
            return 1;
        }
        Driver driver(*subject, blockSize);
        for (int32 done = 0; done < 2 * kSignalFrames; done += blockSize) driver.block();
        const int32 frames = 96000;  // two seconds, a whole number of blocks
        bench_counted_run(driver, frames);
        std::printf("counted %d frames of %s in %d-frame blocks\n", frames, info.name, blockSize);
        return 0;
    }
    std::fprintf(stderr, "unknown case %s\n", name.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--count=", 8) == 0) return countOnly(argv[i] + 8);

    signal();
    for (const CaseInfo& info : kCases) {
        auto* registered = benchmark::RegisterBenchmark(info.name, [id = info.id](benchmark::State& state) { runCase(state, id); });
        if (info.id == Case::Frame) registered->Arg(32);
        else
            for (int blockSize : kBlockSizes) registered->Arg(blockSize);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printTable(reporter.best);
    benchmark::Shutdown();
    return 0;
}
