// Writes the VST3 bundle's moduleinfo.json from the factory built with
// Brevolt's own tables:
//   brevolt_vst3_moduleinfo OUTPUT_FILE
// Run at build time (under the cross build's emulator for the ARM targets).
#include <cstdio>
#include <new>
#include <string>

#include "effect/brevolt.h"
#include "framework/vst3/vst3_moduleinfo.h"
#include "plugin/brevolt_vst3.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FILE\n", argv[0]);
        return 2;
    }
    vorn::vst3::IPluginFactory2* factory =
        vorn::vst3Factory(brevolt::kVst3Class, []() -> vorn::Plugin* { return new (std::nothrow) Brevolt; });
    const std::string json = vorn::vst3ModuleInfo(*factory, "brevolt");
    factory->release();
    FILE* file = std::fopen(argv[1], "w");
    if (json.empty() || file == nullptr || std::fputs(json.c_str(), file) < 0 || std::fclose(file) != 0) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
