// Renders the identity scenario (tests/identity/identity_scenario.h) through
// the built VST 2.4 library, loaded with dlopen and driven through the effect
// record as a host does, and writes the raw output (interleaved left/right
// 32-bit floats, little endian) to the file named on the command line. Every
// target must produce the same bytes; scripts/check-identity.sh compares them.
#include <cmath>
#include <cstdio>
#include <vector>

#include "tests/identity/identity_scenario.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.raw\n", argv[0]);
        return 2;
    }
    identity::VstDriver driver;
    const std::vector<float> out = identity::renderScenario(driver);

    size_t nonFinite = 0;
    for (float x : out) nonFinite += !std::isfinite(x);
    if (!identity::writeRaw(argv[1], out)) return 1;
    if (nonFinite != 0) {
        std::fprintf(stderr, "identity: %zu non-finite output samples\n", nonFinite);
        return 1;
    }
    // The closing silence must have let every state decay to exact zeros.
    if (identity::silentTail(out) < 22050) {
        std::fprintf(stderr, "identity: the output does not end in half a second of exact silence (%zu frames)\n",
                     identity::silentTail(out));
        return 1;
    }
    return 0;
}
