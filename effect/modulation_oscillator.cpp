/*
 * Sets the phase step and starting point that next() runs on; configure() leaves the phase where
 * it is.
 */
#include "effect/modulation_oscillator.h"

void ModulationOscillator::configure(int32_t newShape, float newRate, float newSampleRate) {
    shape = newShape;
    rate = newRate;
    sampleRate = newSampleRate;
    float perSample = newRate / newSampleRate;
    // With at most half a cycle per step, advance() wraps with one subtraction.
    if (perSample > 0.5f) perSample = 0.5f;
    if (!(perSample >= 0.0f)) perSample = 0.0f;  // negative rate, or 0/0
    increment = perSample;
}

void ModulationOscillator::restart(float startPhase) {
    // A start of -0.25 becomes 0.75.
    phase = startPhase - std::floor(startPhase);
    heldValue = randomStep();
}
