// Writes the LV2 bundle's Turtle files from Brevolt's own tables:
//   brevolt_lv2_turtle BUNDLE_DIRECTORY
// Run at build time (under the cross build's emulator for the ARM targets).
#include <cstdio>
#include <memory>

#include "effect/brevolt.h"
#include "plugin/brevolt_lv2.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s BUNDLE_DIRECTORY\n", argv[0]);
        return 2;
    }
    const Brevolt stereo;
    const std::unique_ptr<vorn::Plugin> monoIn(brevolt::makeMonoInBrevolt());
    const std::string error =
        vorn::writeLv2Bundle({{stereo, brevolt::kLv2Bundle}, {*monoIn, brevolt::kLv2MonoInBundle}}, argv[1]);
    if (!error.empty()) {
        std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
        return 1;
    }
    return 0;
}
