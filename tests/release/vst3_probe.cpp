// Loads a VST3 library as a VST3 host does and reports on it:
//   vst3_probe info BUNDLE.vst3|LIBRARY.so    what a host sees: the factory,
//       the class, buses, parameters with their ranges and texts, programs
//   vst3_probe render BUNDLE.vst3|LIBRARY.so  a fixed test signal through
//       every factory program, one line per program with the render's hash
// Built as the shipped binaries are (against the release root where there is
// one), so it also runs under the old C library: tests/release/
// old_libc_vst3_test.sh runs `render` under both and compares the lines.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/stereo_signal.h"
#include "tests/support/vst3_host.h"

#ifndef BREVOLT_VST3_ARCH_FOLDER
#error "BREVOLT_VST3_ARCH_FOLDER names this architecture's folder in a bundle"
#endif

using namespace testvst3;

namespace {

// Sixteen ID bytes become 32 digits. Each snprintf writes two digits and a terminator that the
// next pass overwrites, and the 33rd character holds the last one. Without the unsigned cast, a
// byte such as 0xAB could sign-extend to FFFFFFAB and be cut to "FF".
std::string hex(const char* id) {
    char text[33];
    for (int i = 0; i < 16; ++i) std::snprintf(text + 2 * i, 3, "%02X", static_cast<unsigned char>(id[i]));
    return text;
}

// A bundle names its library after itself, in this architecture's folder.
std::string libraryOf(const std::string& path) {
    struct stat info {};
    // Anything that is not a directory, a path that does not exist included, is taken as the
    // library itself and returned unchanged.
    if (stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return path;
    // Trailing slashes go first, or the name after the last slash would be empty: "out/Foo.vst3/"
    // gives the name "Foo" and the file "Foo.so" under out/Foo.vst3/Contents.
    std::string bundle = path;
    while (bundle.size() > 1 && bundle.back() == '/') bundle.pop_back();
    const size_t slash = bundle.rfind('/');
    std::string name = bundle.substr(slash == std::string::npos ? 0 : slash + 1);
    // A folder without the suffix keeps its whole name, and so does one called just ".vst3".
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".vst3") == 0) name.resize(name.size() - 5);
    return bundle + "/Contents/" BREVOLT_VST3_ARCH_FOLDER "/" + name + ".so";
}

const char* directionName(BusDirection dir) { return dir == kInput ? "input" : "output"; }

// Returns 1 as soon as the factory or class details cannot be read; lines printed up to then stay
// on stdout.
int info() {
    std::printf("library: %s\n", libraryPath());
    const Module& m = module();
    std::printf("entry points: ModuleEntry, ModuleExit, GetPluginFactory (ModuleEntry answered %s)\n",
                m.entry != nullptr ? "true" : "-");
    Factory factory;
    PFactoryInfo f{};
    // The comma operator drops fprintf's result, so the function returns 1.
    if (factory->getFactoryInfo(&f) != kResultOk) return std::fprintf(stderr, "getFactoryInfo failed\n"), 1;
    std::printf("factory: vendor \"%s\", url \"%s\", flags %d, %d class(es)\n", f.vendor, f.url, f.flags,
                factory->countClasses());
    PClassInfo2 c{};
    // Only class 0 is described, however many the factory counts.
    if (factory.second() == nullptr || factory.second()->getClassInfo2(0, &c) != kResultOk)
        return std::fprintf(stderr, "getClassInfo2 failed\n"), 1;
    std::printf("class: \"%s\" (%s, %s), ID %s, version %s, vendor \"%s\", %s\n", c.name, c.category, c.subCategories,
                hex(c.cid).c_str(), c.version, c.vendor, c.sdkVersion);

    Instance plugin;
    for (const BusDirection dir : {kInput, kOutput}) {
        for (int32 i = 0; i < plugin.component->getBusCount(kAudio, dir); ++i) {
            BusInfo bus{};
            plugin.component->getBusInfo(kAudio, dir, i, bus);
            std::printf("audio %s bus %d: \"%s\", %d channels%s\n", directionName(dir), i, ascii(bus.name).c_str(),
                        bus.channelCount, bus.busType == kMain ? ", main" : "");
        }
        std::printf("event %s buses: %d\n", directionName(dir), plugin.component->getBusCount(kEvent, dir));
    }
    const uint32 tail = plugin.processor->getTailSamples();
    // The temporary string from to_string lives until printf returns, so its c_str() stays valid
    // here.
    std::printf("32-bit: %s, 64-bit: %s, latency %u, tail %s\n",
                plugin.processor->canProcessSampleSize(kSample32) == kResultTrue ? "yes" : "no",
                plugin.processor->canProcessSampleSize(kSample64) == kResultTrue ? "yes" : "no",
                plugin.processor->getLatencySamples(),
                tail == kInfiniteTail ? "infinite" : std::to_string(tail).c_str());

    const int32 count = plugin.controller->getParameterCount();
    std::printf("parameters: %d\n", count);
    for (int32 i = 0; i < count; ++i) {
        vorn::vst3::ParameterInfo p{};
        plugin.controller->getParameterInfo(i, p);
        std::string flags;
        if (p.flags & kParameterCanAutomate) flags += " automatable";
        if (p.flags & kParameterIsList) flags += " list";
        if (p.flags & kParameterIsProgramChange) flags += " program-change";
        // Normalized 0.0 and 1.0 are the two ends of a parameter's range, so their texts show the
        // range as the plug-in words it.
        std::printf("  %10u  %-8s %-4s steps %d, %s .. %s, default %s;%s\n", p.id, ascii(p.title).c_str(),
                    ascii(p.units).c_str(), p.stepCount, plugin.text(p.id, 0.0).c_str(), plugin.text(p.id, 1.0).c_str(),
                    plugin.text(p.id, p.defaultNormalizedValue).c_str(), flags.c_str());
    }
    // Units are optional: a plug-in without them, or without a program list, just gets no programs
    // section.
    if (plugin.units != nullptr && plugin.units->getProgramListCount() > 0) {
        ProgramListInfo list{};
        plugin.units->getProgramListInfo(0, list);
        std::printf("programs: %d in \"%s\"\n", list.programCount, ascii(list.name).c_str());
        for (int32 i = 0; i < list.programCount; ++i) {
            String128 name{};
            plugin.units->getProgramName(list.id, i, name);
            std::printf("  %2d  %s\n", i, ascii(name).c_str());
        }
    }
    std::printf("state: component %zu bytes, controller %zu bytes\n", plugin.componentState().size(),
                plugin.controllerState().size());
    return 0;
}

// A first instance supplies the program count and the selector's ID. Each program then gets a
// fresh instance, so no echo or setting from one render can reach the next one's hash.
int render() {
    constexpr int32 kFrames = 3 * 44100;
    constexpr int32 kBlock = 512;
    std::vector<float> inL(kFrames), inR(kFrames);
    // The fixed seed repeats the same noise on every run; without that the hashes could not be
    // compared.
    testsignal::Lcg random(1);
    for (int32 i = 0; i < kFrames; ++i) {
        // Drawn in silent frames too, so the noise at frame i does not depend on the burst
        // lengths.
        const float noise = random.bipolar();
        // Twelve bursts of 2000 frames, one every 11025. The gaps leave room for whatever the
        // plug-in still sounds after its input stops.
        const float burst = (i % 11025) < 2000 ? 0.6f : 0.0f;
        inL[static_cast<size_t>(i)] = burst * noise;
        // A 200-frame ramp from -0.3 to 0.297 within bursts. It differs from the left channel, so
        // swapped channels would change the input.
        inR[static_cast<size_t>(i)] = burst * static_cast<float>((i % 200) - 100) * 0.005f;
    }
    int32 programs = 0;
    ParamID selector = kNoParamId;
    {
        Instance probe;
        ProgramListInfo list{};
        if (probe.units == nullptr || probe.units->getProgramListInfo(0, list) != kResultOk)
            return std::fprintf(stderr, "no program list\n"), 1;
        programs = list.programCount;
        for (int32 i = 0; i < probe.controller->getParameterCount(); ++i) {
            vorn::vst3::ParameterInfo p{};
            probe.controller->getParameterInfo(i, p);
            // The loop does not stop at a match: if several parameters carry the flag, the last
            // one is used.
            if (p.flags & kParameterIsProgramChange) selector = p.id;
        }
        if (selector == kNoParamId) return std::fprintf(stderr, "no program selector\n"), 1;
    }
    for (int32 p = 0; p < programs; ++p) {
        Instance plugin;
        plugin.start(44100.0, kBlock);
        // Spreads the programs evenly over 0 to 1: with 8 of them, program 3 is sent as 3/7, about
        // 0.4286, and the last as exactly 1. A single program is sent as 0, which avoids dividing
        // by zero.
        plugin.changes.add(selector, 0, programs > 1 ? static_cast<double>(p) / (programs - 1) : 0.0);
        std::vector<float> outL, outR;
        plugin.render(inL, inR, outL, outR, kBlock);
        // FNV-1a over the raw float bytes, left then right for each frame, wrapping at 64 bits. It
        // is bit-exact: even 0.0 and -0.0 hash differently, and the byte order of the machine
        // matters.
        uint64_t hash = 14695981039346656037ull;
        float peak = 0.0f;
        for (int32 i = 0; i < kFrames; ++i)
            for (const float x : {outL[static_cast<size_t>(i)], outR[static_cast<size_t>(i)]}) {
                const auto* bytes = reinterpret_cast<const uint8_t*>(&x);
                for (int b = 0; b < 4; ++b) hash = (hash ^ bytes[b]) * 1099511628211ull;
                // Largest magnitude over both channels. A NaN fails both comparisons and leaves
                // the peak as it was, though its bytes still enter the hash.
                peak = x > peak ? x : -x > peak ? -x : peak;
            }
        std::printf("program %d: fnv1a64 %016llx peak %.6f\n", p, static_cast<unsigned long long>(hash),
                    static_cast<double>(peak));
    }
    return 0;
}

}  // namespace

// Exit status is 2 for wrong arguments, 1 when a needed query fails and 0 otherwise.
int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "info") != 0 && std::strcmp(argv[1], "render") != 0)) {
        std::fprintf(stderr, "usage: %s info|render BUNDLE.vst3|LIBRARY.so\n", argv[0]);
        return 2;
    }
    // Comes before info() and render(), since neither is handed the path.
    useLibrary(libraryOf(argv[2]));
    return std::strcmp(argv[1], "info") == 0 ? info() : render();
}
