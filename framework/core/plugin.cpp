/*
 * Supplies do-nothing defaults for the optional virtual operations, the step that runs when the
 * host switches the effect on, and a logger to standard error.
 */
#include "framework/core/plugin.h"

#include <cstdarg>
#include <cstdio>

namespace vorn {

Plugin::Plugin() = default;

// The value cells, programs, descriptors and chunk buffer release themselves.
Plugin::~Plugin() = default;

void Plugin::prepare(double, int32_t) {}
void Plugin::reset() {}
void Plugin::parameterChanged(int32_t, float) {}
void Plugin::saveExtraState(std::vector<uint8_t>&) {}
void Plugin::loadExtraState(const uint8_t*, uint32_t) {}
bool Plugin::formatParameter(int32_t, std::string&, float) { return false; }

void Plugin::resume() {
    if (!prepared) {
        prepare(sampleRate, blockSize);
        // Set only once prepare() has returned, so a prepare that throws is tried again at the
        // next resume or block.
        prepared = true;
    }
    reset();
    midiInCount = 0;
}

void logMessage(const char* format, ...) {
    std::fputs("[plugin] ", stderr);
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
    std::fputc('\n', stderr);
}

}  // namespace vorn
