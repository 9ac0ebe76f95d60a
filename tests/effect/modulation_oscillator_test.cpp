// The wobble oscillator: shapes, phase wrap and the xorshift source.
#include <gtest/gtest.h>

#include <cstring>

#include "effect/modulation_oscillator.h"

TEST(ModulationOscillator, ConstructionValues) {
    ModulationOscillator osc;
    uint32_t bits;
    std::memcpy(&bits, &osc.increment, sizeof bits);
    EXPECT_EQ(bits, 0x37BE37C6u);
    EXPECT_EQ(osc.randomState, 0xC0FFEEu);
    EXPECT_EQ(osc.shape, 0);
    EXPECT_EQ(osc.phase, 0.0f);
    EXPECT_EQ(osc.sampleRate, 44100.0f);
}

TEST(ModulationOscillator, XorshiftSequenceFromSeed) {
    ModulationOscillator osc;
    EXPECT_EQ(osc.randomStep(), 0.94223762f);
    EXPECT_EQ(osc.randomStep(), -0.078268766f);
}
