// Loads the built VST3 library as a VST3 host does and renders a fixed test
// signal through every factory program, printing one line per program with
// the render's hash. Built as the shipped binaries are (against the release
// root), so it also runs under the old C library: tests/release/
// old_libc_vst3_test.sh runs it under both and compares the lines.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "tests/support/vst3_host.h"

using namespace testvst3;

int main() {
    constexpr int32 kFrames = 3 * 44100;
    constexpr int32 kBlock = 512;
    constexpr ParamID kProgramSelector = 0x50726F67;
    std::vector<float> inL(kFrames), inR(kFrames);
    uint32_t state = 1;
    for (int32 i = 0; i < kFrames; ++i) {
        state = state * 1664525u + 1013904223u;
        const float noise = static_cast<float>(state >> 8) * (1.0f / 8388608.0f) - 1.0f;
        const float burst = (i % 11025) < 2000 ? 0.6f : 0.0f;
        inL[static_cast<size_t>(i)] = burst * noise;
        inR[static_cast<size_t>(i)] = burst * static_cast<float>((i % 200) - 100) * 0.005f;
    }
    int32 programs = 0;
    {
        Instance probe;
        vorn::vst3::ProgramListInfo list{};
        if (probe.units == nullptr || probe.units->getProgramListInfo(0, list) != kResultOk) {
            std::fprintf(stderr, "no program list\n");
            return 1;
        }
        programs = list.programCount;
    }
    for (int32 p = 0; p < programs; ++p) {
        Instance plugin;
        plugin.start(44100.0, kBlock);
        plugin.changes.add(kProgramSelector, 0, programs > 1 ? static_cast<double>(p) / (programs - 1) : 0.0);
        std::vector<float> outL, outR;
        plugin.render(inL, inR, outL, outR, kBlock);
        uint64_t hash = 14695981039346656037ull;
        float peak = 0.0f;
        for (int32 i = 0; i < kFrames; ++i)
            for (const float x : {outL[static_cast<size_t>(i)], outR[static_cast<size_t>(i)]}) {
                const auto* bytes = reinterpret_cast<const uint8_t*>(&x);
                for (int b = 0; b < 4; ++b) hash = (hash ^ bytes[b]) * 1099511628211ull;
                peak = x > peak ? x : -x > peak ? -x : peak;
            }
        std::printf("program %d: fnv1a64 %016llx peak %.6f\n", p, static_cast<unsigned long long>(hash),
                    static_cast<double>(peak));
    }
    return 0;
}
