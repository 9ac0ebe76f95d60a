/*
 * Gives the plug-in base its do-nothing hooks for effects to override, and handles bypass, stream
 * settings and resuming.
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
bool Plugin::formatParameter(int32_t, std::string&, float) { return false; }
void Plugin::bypassChanged(bool) {}

void Plugin::setBypassed(bool bypassed) {
    // Repeating the current state returns early, so bypassChanged runs on changes only.
    if (bypassed_.load(std::memory_order_relaxed) == bypassed) return;
    bypassed_.store(bypassed, std::memory_order_relaxed);
    bypassChanged(bypassed);
}

void Plugin::setSampleRate(double rate) {
    sampleRate_ = rate;
    // Preparation is deferred: the next resume or first block calls prepare with the new settings.
    prepared = false;
}

void Plugin::setMaxBlockSize(int32_t frames) {
    blockSize = frames;
    prepared = false;
}

void Plugin::resume() {
    // prepare runs only after a setting changed, but reset follows on every resume, and MIDI still
    // queued is dropped.
    if (!prepared) {
        prepare(sampleRate_, blockSize);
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
