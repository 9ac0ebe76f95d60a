// The audio path's cost, measured as a host pays it: the built plug-in loaded
// with dlopen and driven block by block through processReplacing at 48 kHz.
// Beside it, in the same run:
//   - a plain reference echo (one linearly interpolated tap, one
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
//   brevolt_bench [benchmark flags]
// The plug-ins' paths come from BREVOLT_PLUGIN and ZAMDELAY_PLUGIN when set.
// The cases and the host's side of a run are shared with brevolt_count
// (bench_cases.h), which counts instructions per frame on every target.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_cases.h"

#ifndef BREVOLT_BENCH_PLUGIN
#error "BREVOLT_BENCH_PLUGIN names the built plug-in library"
#endif

namespace {

using namespace bench;

constexpr int kBlockSizes[] = {32, 128, 1024};

void runCase(benchmark::State& state, Case id) {
    const auto blockSize = static_cast<int32>(state.range(0));
    std::string why;
    std::unique_ptr<Subject> subject = makeSubject(id, blockSize, BREVOLT_BENCH_PLUGIN, why);
    if (subject == nullptr) {
        state.SkipWithError(why.c_str());
        for (auto _ : state) {}
        return;
    }
    Driver driver(*subject, blockSize);
    // Past the first echoes and the glides: the steady state a host sees.
    for (int32 done = 0; done < 2 * kSignalFrames; done += blockSize) driver.block();
    for (auto _ : state) driver.block();
    const double frames = static_cast<double>(state.iterations()) * blockSize;
    state.counters["ns_per_frame"] =
        benchmark::Counter(frames * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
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
    std::printf("%-48s %6s %10s %12s %10s %10s\n", "case", "block", "ns/frame", "x realtime", "/ZamDelay",
                "/reference");
    for (const CaseInfo& info : kCases) {
        for (int blockSize : kBlockSizes) {
            if (info.id == Case::Frame && blockSize != 32) continue;
            const double ns = get(info.name, blockSize);
            if (std::isnan(ns)) continue;
            std::printf("%-48s %6d %10.2f %12.0f %10.3f %10.3f\n", info.caption, blockSize, ns,
                        1e9 / (ns * kSampleRate), ns / get("zamdelay", blockSize), ns / get("reference", blockSize));
        }
    }
    const double frameNs = get("frame", 32);
    if (!std::isnan(frameNs))
        std::printf("\nblock frame alone: %.1f ns per 32-frame block (%.2f ns per frame)\n", frameNs * 32.0, frameNs);
}

}  // namespace

int main(int argc, char** argv) {
    for (const CaseInfo& info : kCases) {
        auto* registered =
            benchmark::RegisterBenchmark(info.name, [id = info.id](benchmark::State& state) { runCase(state, id); });
        if (info.id == Case::Frame)
            registered->Arg(32);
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
