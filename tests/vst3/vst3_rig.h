// What the VST3 tests share: a test signal the same on every target, stereo
// buffers compared bit for bit, and the VST 2.4 library driven beside the
// VST3 one as the reference.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/support/hosted_plugin.h"
#include "tests/support/stereo_signal.h"
#include "tests/support/vst3_host.h"

namespace vst3rig {

constexpr double kRate = 44100.0;

using testsignal::programme;
using testsignal::Stereo;

// A VST 2.4 instance switched on at kRate with a host that plays at 120 BPM.
class Vst2Reference {
public:
    explicit Vst2Reference(int32_t blockSize = 4096) {
        testhost::host() = testhost::HostState{};
        time_ = vorn::vst::VstTimeInfo{};
        time_.sampleRate = kRate;
        time_.tempo = 120.0;
        time_.flags = vorn::vst::kVstTempoValid | vorn::vst::kVstTransportPlaying;
        testhost::host().timeInfo = &time_;
        plugin.start(kRate, blockSize);
    }
    ~Vst2Reference() { testhost::host().timeInfo = nullptr; }
    // Frames [start, start + frames) of `in` into `out`.
    void process(const Stereo& in, Stereo& out, size_t start, int32_t frames) {
        float* inputs[2] = {const_cast<float*>(in.left.data()) + start, const_cast<float*>(in.right.data()) + start};
        float* outputs[2] = {out.left.data() + start, out.right.data() + start};
        plugin.process(inputs, outputs, frames);
    }
    testhost::Instance plugin;

private:
    vorn::vst::VstTimeInfo time_;
};

// The VST3 library's context for a host that plays at 120 BPM.
inline vorn::vst3::ProcessContext playingAt(double tempo) {
    vorn::vst3::ProcessContext context{};
    context.sampleRate = kRate;
    context.tempo = tempo;
    context.state = vorn::vst3::kPlaying | vorn::vst3::kTempoValid;
    return context;
}

// Frames [start, start + frames) of `in` through a VST3 instance into `out`.
inline vorn::vst3::tresult process(testvst3::Instance& plugin, const Stereo& in, Stereo& out, size_t start,
                                   int32_t frames, vorn::vst3::ProcessContext* context) {
    return plugin.process(const_cast<float*>(in.left.data()) + start, const_cast<float*>(in.right.data()) + start,
                          out.left.data() + start, out.right.data() + start, frames, context);
}

inline Stereo silence(size_t frames) { return Stereo{std::vector<float>(frames), std::vector<float>(frames)}; }

}  // namespace vst3rig
