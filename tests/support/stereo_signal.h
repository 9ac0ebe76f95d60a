// Stereo test signals and their comparison, shared by the tests and the
// benchmark: a fixed-seed generator that gives the same samples on every
// target, and a comparison bit for bit.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace testsignal {

struct Stereo {
    std::vector<float> left, right;
    Stereo() = default;
    explicit Stereo(size_t frames, float value = 0.0f) : left(frames, value), right(frames, value) {}
    Stereo(std::vector<float> l, std::vector<float> r) : left(std::move(l)), right(std::move(r)) {}
    size_t frames() const { return left.size(); }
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

// A sample in [-1, 1) from the top 24 bits of a generator's value.
inline float bipolarSample(uint32_t bits) { return static_cast<float>(bits >> 8) * 0x1p-23f - 1.0f; }

// The 32-bit linear congruential generator (Numerical Recipes' constants):
// integer arithmetic, and floats made from its top 24 bits exactly, so a seed
// gives the same sequence on every target.
class Lcg {
public:
    explicit Lcg(uint32_t seed) : state_(seed) {}
    uint32_t next() {
        state_ = state_ * 1664525u + 1013904223u;
        return state_;
    }
    uint32_t below(uint32_t n) { return (next() >> 8) % n; }
    float unit() { return static_cast<float>(next() >> 8) * 0x1p-24f; }  // [0, 1)
    float bipolar() { return bipolarSample(next()); }                    // [-1, 1)

private:
    uint32_t state_;
};

// xorshift32 (13, 17, 5): steps a running seed and returns it, for tests
// that draw block sizes and noise from one seed as they go.
inline uint32_t xorshift32(uint32_t& state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}
// Plucked tones and noise from a fixed seed: integer and basic float
// arithmetic only, so the same on every target.
inline Stereo programme(size_t frames, uint32_t seed = 7u) {
    Stereo s(frames);
    Lcg random(seed);
    float tone = 0.0f, level = 0.0f;
    for (size_t i = 0; i < frames; ++i) {
        if (i % 5000 == 0) level = 0.2f + static_cast<float>(random.next() >> 24) / 400.0f;
        const float noise = random.bipolar();
        tone += 0.031f + static_cast<float>(i % 3000) * 1e-6f;
        if (tone > 1.0f) tone -= 2.0f;
        level *= 0.9997f;
        s.left[i] = level * tone;
        s.right[i] = level * noise * 0.5f;
    }
    return s;
}

}  // namespace testsignal
