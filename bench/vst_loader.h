// A minimal VST 2.4 host for the benchmark: loads a plug-in library with
// dlopen, performs the VSTPluginMain handshake and from then on talks to the
// effect through its AEffect record only, as a host does.
#pragma once

#include <cstdio>
#include <string>

#include "framework/vst2/vst_abi.h"

namespace bench {

using namespace vorn::vst;

// What the benchmark's host answers: VST 2.4, the block's sample rate and
// size, and a running transport at 120 BPM, or at HOST_TEMPO when set (so a
// plug-in that follows the tempo does its usual per-block reading of the
// time information).
struct HostAnswers {
    double sampleRate = 48000.0;
    int32 blockSize = 128;
    VstTimeInfo time{};
};
HostAnswers& hostAnswers();
intptr benchHostCallback(AEffect* effect, int32 opcode, int32 index, intptr value, void* ptr, float opt);

// One open effect instance; effClose on destruction.
class LoadedEffect {
public:
    // Loads `path` (kept loaded for the process) and opens an instance; on
    // failure `ok()` is false and `error()` says why.
    explicit LoadedEffect(const std::string& path);
    // An instance the caller already created (the framework's own entry point).
    explicit LoadedEffect(AEffect* effect);
    ~LoadedEffect();
    LoadedEffect(const LoadedEffect&) = delete;
    LoadedEffect& operator=(const LoadedEffect&) = delete;

    bool ok() const { return effect_ != nullptr; }
    const std::string& error() const { return error_; }
    AEffect* effect() const { return effect_; }

    intptr dispatch(int32 opcode, int32 index = 0, intptr value = 0, void* ptr = nullptr, float opt = 0.0f) {
        return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
    }
    void setParameter(int32 index, float value) { effect_->setParameter(effect_, index, value); }
    // Sample rate, block size, effMainsChanged on: the host's start sequence.
    void start(double sampleRate, int32 blockSize);
    void process(float** inputs, float** outputs, int32 frames) {
        effect_->processReplacing(effect_, inputs, outputs, frames);
    }

private:
    AEffect* effect_ = nullptr;
    std::string error_;
};

}  // namespace bench
