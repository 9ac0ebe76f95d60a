// The echo's low-frequency oscillator: a phase accumulator producing one value
// in [-1, 1] per sample in one of five shapes, with its own xorshift32 source
// for the random shape. A plain value type: no heap, no virtual calls.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

enum class OscillatorShape : int32_t { Sine = 0, Triangle = 1, Saw = 2, Square = 3, Random = 4 };

class ModulationOscillator {
public:
    // Stores the settings; the phase advance per sample is rate / sampleRate in [0, 0.5].
    void configure(int32_t newShape, float newRate, float newSampleRate);
    // Moves to `startPhase` (its fractional part), draws a new random value.
    void restart(float startPhase);
    // The value at the current phase, then one sample's advance.
    inline float next();
    // next() for the sine shape in two halves, for rendering a run of
    // samples, while the phase lies in [0, 1) and the increment in [0, 0.5]
    // as restart() and next() keep them. takePhase() returns the phase and
    // advances exactly as next() does; sineOf() shapes it as next() would:
    // floor(phase) is 0 there, so the phase is its own fractional part and no
    // rounding call is needed. The shaping, free of state, can run over many
    // samples at once.
    inline float takePhase();
    // Parabolic sine of a phase in [0, 1): 0, +1, 0, -1 at the quarter points.
    static float sineOf(float unitPhase) {
        const float b = 1.0f - 2.0f * unitPhase;
        return 4.0f * b * (1.0f - std::fabs(b));
    }
    // True when takePhase() and sineOf() may stand in for next() from now
    // on: the state above, which every further step keeps.
    // As bits: +0 <= phase < 1 and +0 <= increment <= 0.5 are those ranges
    // of non-negative floats' bit patterns (a -0 takes the general path).
    bool sineInUnitPhase() const {
        uint32_t phaseBits, incrementBits;
        std::memcpy(&phaseBits, &phase, sizeof phaseBits);
        std::memcpy(&incrementBits, &increment, sizeof incrementBits);
        return (shape == static_cast<int32_t>(OscillatorShape::Sine)) & (phaseBits < 0x3f800000u) &
               (incrementBits <= 0x3f000000u);
    }

    // Top 24 bits of one xorshift32 step as a value in [-1, 1 - 2^-23], exact in float.
    inline float randomStep();

    int32_t shape = static_cast<int32_t>(OscillatorShape::Sine);  // any value above 3 is random
    float sampleRate = 44100.0f;
    float rate = 1.0f;
    float increment = 1.0f / 44100.0f;
    float phase = 0.0f;
    float heldValue = 0.0f;
    uint32_t randomState = 0xC0FFEE;

private:
    // One sample's advance from phase p, wrapping at 1.
    inline void advance(float p);
};

inline float ModulationOscillator::randomStep() {
    uint32_t x = randomState;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    randomState = x;
    return static_cast<float>(x >> 8) * 1.1920929e-7f - 1.0f;
}

inline float ModulationOscillator::next() {
    const float p = phase;
    float y;
    switch (shape) {
        case static_cast<int32_t>(OscillatorShape::Sine): y = sineOf(p - std::floor(p)); break;
        case static_cast<int32_t>(OscillatorShape::Triangle): y = p < 0.5f ? 4.0f * p - 1.0f : 3.0f - 4.0f * p; break;
        case static_cast<int32_t>(OscillatorShape::Saw): y = 1.0f - 2.0f * p; break;
        case static_cast<int32_t>(OscillatorShape::Square): y = p < 0.5f ? 1.0f : -1.0f; break;
        default: y = heldValue; break;
    }
    advance(p);
    return y;
}

inline float ModulationOscillator::takePhase() {
    const float p = phase;
    advance(p);
    return p;
}

inline void ModulationOscillator::advance(float p) {
    const float advanced = p + increment;
    phase = advanced;
    // The random source moves on at every wrap, whatever the shape.
    if (advanced >= 1.0f) {
        const float drawn = randomStep();
        phase = advanced - 1.0f;
        heldValue = drawn;
    }
}
