// Shared pieces of the fuzzers: a reader that takes values from the front of
// the fuzz input (so hand-made seeds read naturally), a host whose transport
// the input controls, and the checks that make a broken promise a crash.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/vst2/vst_abi.h"
#include "tests/support/stereo_signal.h"

extern "C" vorn::vst::AEffect* VSTPluginMain(vorn::vst::HostCallback host);

namespace fuzz {

using namespace vorn::vst;

// Values taken in order from the input; once it is used up, every value is 0.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    size_t remaining() const { return size_ - position_; }
    bool empty() const { return position_ >= size_; }
    uint8_t u8() { return position_ < size_ ? data_[position_++] : 0; }
    uint16_t u16() { return static_cast<uint16_t>(u8() | u8() << 8); }
    uint32_t u32() { return static_cast<uint32_t>(u16()) | static_cast<uint32_t>(u16()) << 16; }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    float f32() {  // any bit pattern: NaN, infinities and subnormals included
        const uint32_t bits = u32();
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    double f64() {
        const uint64_t bits = static_cast<uint64_t>(u32()) | static_cast<uint64_t>(u32()) << 32;
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    // Copies up to `count` bytes; the rest of `out` is left alone.
    size_t bytes(void* out, size_t count) {
        const size_t n = count < remaining() ? count : remaining();
        if (n != 0) std::memcpy(out, data_ + position_, n);
        position_ += n;
        return n;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

// The host's transport as the fuzz input last set it; null: the host has none.
inline VstTimeInfo hostTime{};
inline bool hostHasTime = false;

inline intptr host(AEffect*, int32 opcode, int32, intptr, void*, float) {
    if (opcode == audioMasterVersion) return 2400;
    if (opcode == audioMasterGetTime) return hostHasTime ? reinterpret_cast<intptr>(&hostTime) : 0;
    return 0;
}

inline intptr dispatch(AEffect* effect, int32 opcode, int32 index = 0, intptr value = 0, void* ptr = nullptr,
                       float opt = 0.0f) {
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
}

[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "broken promise: %s\n", what);
    std::abort();
}

inline void require(bool holds, const char* what) {
    if (!holds) fail(what);
}

// Every parameter reads as a number in [0, 1], whatever was sent.
inline void requireSoundParameters(AEffect* effect) {
    for (int32 i = 0; i < effect->numParams; ++i) {
        const float value = effect->getParameter(effect, i);
        require(value >= 0.0f && value <= 1.0f, "a parameter reads outside [0, 1]");
    }
}

// One block of quiet noise through the instance: for inputs within ±1 every
// output sample is finite and within the plug-in's ±4 bound.
inline void requireSoundBlock(AEffect* effect, int32 frames, uint32_t seed) {
    float inL[256], inR[256], outL[256], outR[256];
    if (frames > 256) frames = 256;
    for (int32 i = 0; i < frames; ++i) {
        inL[i] = testsignal::bipolarSample(testsignal::xorshift32(seed));
        inR[i] = -inL[i] * 0.5f;
    }
    float* inputs[2] = {inL, inR};
    float* outputs[2] = {outL, outR};
    effect->processReplacing(effect, inputs, outputs, frames);
    for (int32 i = 0; i < frames; ++i)
        require(std::isfinite(outL[i]) && std::isfinite(outR[i]) && std::fabs(outL[i]) <= 4.0f &&
                    std::fabs(outR[i]) <= 4.0f,
                "output not finite or beyond +-4 for input within +-1");
}

}  // namespace fuzz
