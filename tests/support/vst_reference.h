// The VST 2.4 library rendering a factory program as a host with time
// information at `tempo` does: the reference the other formats' renders must
// equal bit for bit.
#pragma once

#include <cstdint>

#include "tests/support/hosted_plugin.h"
#include "tests/support/stereo_signal.h"

namespace testhost {

inline testsignal::Stereo renderProgram(int32_t program, const testsignal::Stereo& in, double rate, int32_t blockSize,
                                        double tempo) {
    host() = HostState{};
    VstTimeInfo time{};
    time.sampleRate = rate;
    time.tempo = tempo;
    time.flags = kVstTempoValid | kVstTransportPlaying;
    const HostTimeAnswer answer(&time);
    Instance plugin;
    plugin.start(rate, blockSize);
    plugin.dispatch(effSetProgram, 0, program);
    testsignal::Stereo out;
    plugin.render(in.left, in.right, out.left, out.right, blockSize);
    return out;
}

}  // namespace testhost
