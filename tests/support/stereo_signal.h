// A stereo test signal and its comparison, shared by the format tests: the
// same samples on every target, compared bit for bit.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace testsignal {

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

}  // namespace testsignal
