// Shared pieces of the stress suite: a deterministic random source that gives
// the same sequence on every target, stereo signals, a block-wise renderer that
// lets a test act between blocks, and the checks every rendered signal must pass.
#pragma once

#include <gtest/gtest.h>
#include <malloc.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "effect/brevolt_tables.h"
#include "tests/support/hosted_plugin.h"
#include "tests/support/stereo_signal.h"

namespace stress {

using namespace testhost;

// xorshift64*: identical on every target and standard library.
class Random {
public:
    explicit Random(uint64_t seed) : state_(seed != 0 ? seed : 0x9E3779B97F4A7C15ull) {}
    uint64_t next() {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return state_ * 0x2545F4914F6CDD1Dull;
    }
    // A whole number in [lo, hi].
    int32_t between(int32_t lo, int32_t hi) {
        const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(hi) - lo) + 1;
        return static_cast<int32_t>(lo + static_cast<int64_t>(next() % span));
    }
    float unit() { return static_cast<float>(next() >> 40) * 0x1p-24f; }  // [0, 1)
    float signal() { return unit() * 2.0f - 1.0f; }                       // [-1, 1)
    bool chance(int32_t oneIn) { return between(1, oneIn) == 1; }

private:
    uint64_t state_;
};

using testsignal::Stereo;

// Full-scale noise with quiet gaps, so echoes, ducking and silence all occur.
inline Stereo programme(size_t frames, uint64_t seed) {
    Random random(seed);
    Stereo signal(frames);
    for (size_t i = 0; i < frames; ++i) {
        const bool gap = (i / 2048) % 4 == 3;
        signal.left[i] = gap ? 0.0f : random.signal();
        signal.right[i] = gap ? 0.0f : random.signal();
    }
    return signal;
}

// Where a block ends and what the host does before the next one.
using BlockSizes = std::function<int32_t()>;
using BetweenBlocks = std::function<void(size_t frameOffset)>;

// Renders `in` block by block; `between` runs before every block.
inline Stereo render(Instance& plugin, const Stereo& in, const BlockSizes& nextBlock,
                     const BetweenBlocks& between = {}) {
    Stereo out(in.frames());
    size_t start = 0;
    while (start < in.frames()) {
        if (between) between(start);
        const size_t wanted = static_cast<size_t>(nextBlock());
        const auto count = static_cast<int32_t>(std::min(wanted, in.frames() - start));
        float* inputs[2] = {const_cast<float*>(in.left.data() + start), const_cast<float*>(in.right.data() + start)};
        float* outputs[2] = {out.left.data() + start, out.right.data() + start};
        plugin.process(inputs, outputs, count);
        start += static_cast<size_t>(count);
    }
    return out;
}

inline BlockSizes fixedBlocks(int32_t size) {
    return [size] { return size; };
}

// Block sizes that change from block to block: mostly small, now and then up to 8192.
inline BlockSizes varyingBlocks(Random& random) {
    return [&random] { return random.chance(8) ? random.between(1, 8192) : random.between(1, 300); };
}

// The loudest any output can be for inputs within ±1: dry at most 1, the
// saturated (and quantised) echo at most 1 + 2^-10, both times +6 dB.
constexpr float kOutputLimit = 4.0f;

// Every sample finite and within ±limit; names the first one that is not.
inline testing::AssertionResult finiteWithin(const Stereo& out, float limit, size_t from = 0, size_t to = SIZE_MAX) {
    to = std::min(to, out.frames());
    for (size_t i = from; i < to; ++i)
        for (const float sample : {out.left[i], out.right[i]})
            if (!std::isfinite(sample) || std::fabs(sample) > limit)
                return testing::AssertionFailure() << "frame " << i << " holds " << sample;
    return testing::AssertionSuccess();
}

inline testing::AssertionResult noSubnormals(const Stereo& out) {
    for (size_t i = 0; i < out.frames(); ++i)
        for (const float sample : {out.left[i], out.right[i]})
            if (std::fpclassify(sample) == FP_SUBNORMAL)
                return testing::AssertionFailure() << "frame " << i << " holds the subnormal " << sample;
    return testing::AssertionSuccess();
}

// The seven normalised parameter values as the host reads them.
inline std::vector<float> parameterValues(Instance& plugin) {
    std::vector<float> values;
    for (int32 i = 0; i < plugin.effect()->numParams; ++i) values.push_back(plugin.getParameter(i));
    return values;
}

// Every parameter at once to a random value; now and then to an end of its range.
inline void automateAll(Instance& plugin, Random& random) {
    for (int32 i = 0; i < plugin.effect()->numParams; ++i) {
        float value = random.unit();
        if (random.chance(8)) value = random.chance(2) ? 0.0f : 1.0f;
        plugin.setParameter(i, value);
    }
}

// Bytes the process's allocator has handed out and not taken back (the
// plug-in library allocates through the same malloc). Sanitizer builds bring
// an allocator of their own that this figure does not see.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kHeapIsMeasured = false;
#else
constexpr bool kHeapIsMeasured = true;
#endif
inline long long heapInUse() {
#if __GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33)
    const struct mallinfo2 info = mallinfo2();
    return static_cast<long long>(info.uordblks + info.hblkhd);
#else
    // mallinfo2 came with glibc 2.33 (Debian 11 has 2.31); the older call's
    // int fields hold the same figures, read as unsigned up to 4 GiB.
    const struct mallinfo info = mallinfo();
    return static_cast<long long>(static_cast<unsigned int>(info.uordblks)) + static_cast<unsigned int>(info.hblkhd);
#endif
}

}  // namespace stress
