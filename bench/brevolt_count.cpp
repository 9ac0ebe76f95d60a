// The audio path's cost in instructions per frame on any target: a host
// process for one qemu run of the insn_count plug-in (scripts/count.sh).
//
//   brevolt_count CASE FRAMES BLOCK process|skip
//
// Sets up CASE (bench_cases.h: default, heavy, dusty, changed, automated,
// moving, zamdelay, lv2, reference, frame) at 48 kHz and hands it FRAMES frames of the test signal in BLOCK-frame
// blocks through processReplacing; with `skip` it does all of that but the
// processReplacing calls. A run prints nothing unless it fails. The count per
// frame is
//   ((process at N2) - (process at N1) - (skip at N2) + (skip at N1)) / (N2 - N1),
// in which start-up, set-up, exit and the input copies drop out. Give N1 and N2
// with the same number of digits (096000, 192000) so that the command lines,
// and with them the start-up, are alike.
//
// The plug-ins' paths come from BREVOLT_PLUGIN and ZAMDELAY_PLUGIN when set;
// the lv2 case's plug-in from LV2_BINARY, LV2_URI and LV2_PORTS; the host's
// tempo from HOST_TEMPO (120 BPM without it).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "bench/bench_cases.h"

#ifndef BREVOLT_BENCH_PLUGIN
#error "BREVOLT_BENCH_PLUGIN names the built plug-in library"
#endif

namespace {

bool parseCount(const char* text, long& value) {
    char* end = nullptr;
    value = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && value > 0;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace bench;
    long frames = 0;
    long blockSize = 0;
    const bool process = argc == 5 && std::strcmp(argv[4], "process") == 0;
    if (argc != 5 || !parseCount(argv[2], frames) || !parseCount(argv[3], blockSize) || frames % blockSize != 0 ||
        blockSize > 8192 || (!process && std::strcmp(argv[4], "skip") != 0)) {
        std::fprintf(stderr, "usage: brevolt_count CASE FRAMES BLOCK process|skip (FRAMES a multiple of BLOCK)\n");
        return 2;
    }
    for (const CaseInfo& info : kCases) {
        if (std::strcmp(argv[1], info.name) != 0) continue;
        std::string why;
        std::unique_ptr<Subject> subject =
            makeSubject(info.id, static_cast<int32>(blockSize), BREVOLT_BENCH_PLUGIN, why);
        if (subject == nullptr) {
            std::fprintf(stderr, "brevolt_count: %s\n", why.c_str());
            return 1;
        }
        Driver driver(*subject, static_cast<int32>(blockSize));
        for (long done = 0; done < frames; done += blockSize) driver.block(process);
        return 0;
    }
    std::fprintf(stderr, "brevolt_count: unknown case %s\n", argv[1]);
    return 2;
}
