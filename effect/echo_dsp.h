// The echo engine's small building blocks. Each is written exactly as the
// arithmetic it performs, in single precision and in the order given, because
// the plug-in renders bit-identically on every target.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

// Finite: its exponent bits are not all ones (an integer test, where a float
// one would load a constant and compare).
inline bool finiteBits(float x) {
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return (bits & 0x7f800000u) != 0x7f800000u;
}

// One-pole filter: the state follows its input by `coeff` of the distance each
// step. Its state is a low-pass; input minus state is the matching high-pass.
struct OnePole {
    float coeff = 1.0f;
    float state = 0.0f;

    float step(float x) {
        state = state + coeff * (x - state);
        return state;
    }
};

// The same float to the bit (a zero's sign and a NaN's payload count).
inline bool sameBits(float a, float b) {
    uint32_t x, y;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return x == y;
}

// Parameter glide: a one-pole towards `target` that lands on it once within
// 1e-6, so a settled value is exact rather than forever approaching.
struct Smoother {
    float current = 0.0f;
    float target = 0.0f;
    float coeff = 1.0f;

    float step() {
        const float c = current + coeff * (target - current);
        current = std::fabs(target - c) < 1e-6f ? target : c;
        return current;
    }

    void jumpTo(float value) { current = target = value; }

    // Landed: its next step gives its value again, to the bit, and so does
    // every step after (a step reads nothing but these three members), so
    // the values need no stepping. On its target (current + coeff * 0 is
    // current, and the landing test picks the target), or stopped short of
    // it where a step rounds to nothing: coeff * (target - current) below
    // half a unit in the last place of current, more than 1e-6 away (a
    // delay of 24000 samples stops about 7 short at 48 kHz). A finite value
    // only, so that a landed value is a number.
    bool landed() const {
        Smoother next = *this;
        next.step();
        return sameBits(next.current, current) & finiteBits(current);
    }
};

// Values this small are stored as exact zeros, in the tape and the envelope.
constexpr float kZeroThreshold = 1e-15f;

// One-pole coefficient for time constant T seconds: 63 % of the way in T.
inline float timeConstantCoeff(float fs, float seconds) { return 1.0f - expf(-1.0f / (fs * seconds)); }

// x limited to [lo, hi]. Both comparisons are made whatever x is, so the
// limit is two selects and a loop of it runs in vector registers.
inline float clamp(float x, float lo, float hi) {
    const float atMostHi = x > hi ? hi : x;
    return x < lo ? lo : atMostHi;
}

// std::floor without a call into the maths library, which armhf would make:
// below 2^23 in magnitude a float truncates to an int32 and back exactly, and
// one step down mends the truncation of a negative fraction. Whole values
// (a zero of either sign among them), NaN, infinities and everything from
// 2^23 up come back as they are, as std::floor gives them.
inline float floorInline(float x) {
    if (!(std::fabs(x) < 8388608.0f)) return x;
    const float truncated = static_cast<float>(static_cast<int32_t>(x));
    if (truncated == x) return x;
    return truncated > x ? truncated - 1.0f : truncated;
}
