// What the VST3 tests share: a test signal the same on every target, stereo
// buffers compared bit for bit, and the VST 2.4 library driven beside the
// VST3 one as the reference.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/support/hosted_plugin.h"
#include "tests/support/vst3_host.h"

namespace vst3rig {

constexpr double kRate = 44100.0;

struct Stereo {
    std::vector<float> left, right;
    bool operator==(const Stereo& other) const {
        return left.size() == other.left.size() && right.size() == other.right.size() &&
               std::memcmp(left.data(), other.left.data(), left.size() * sizeof(float)) == 0 &&
               std::memcmp(right.data(), other.right.data(), right.size() * sizeof(float)) == 0;
    }
    bool silent() const {
        for (size_t i = 0; i < left.size(); ++i)
            if (left[i] != 0.0f || right[i] != 0.0f) return false;
        return true;
    }
};

// Plucked tones and noise from a fixed seed: integer and basic float
// arithmetic only, so the same on every target.
inline Stereo programme(size_t frames, uint32_t seed = 7u) {
    Stereo s{std::vector<float>(frames), std::vector<float>(frames)};
    uint32_t state = seed;
    float tone = 0.0f, level = 0.0f;
    for (size_t i = 0; i < frames; ++i) {
        if (i % 5000 == 0) {
            state = state * 1664525u + 1013904223u;
            level = 0.2f + static_cast<float>(state >> 24) / 400.0f;
        }
        state = state * 1664525u + 1013904223u;
        tone += 0.031f + static_cast<float>(i % 3000) * 1e-6f;
        if (tone > 1.0f) tone -= 2.0f;
        level *= 0.9997f;
        s.left[i] = level * tone;
        s.right[i] = level * (static_cast<float>(state >> 8) * (1.0f / 8388608.0f) - 1.0f) * 0.5f;
    }
    return s;
}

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
