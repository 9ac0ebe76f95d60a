// The wobble oscillator: shapes, phase wrap and the xorshift source.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "effect/modulation_oscillator.h"

namespace {

// Shape numbers as configure takes them. kRandom is just one of many: 5, 99 and -1 behave the same
// in the tests below, so only 0 to 3 select a computed waveform.
constexpr int32_t kSine = 0, kTriangle = 1, kSaw = 2, kSquare = 3, kRandom = 4;

// The xorshift32 sequence (13, 17, 5) from a seed, written out independently:
// the top 24 bits of each state as a value in [-1, 1).
std::vector<float> xorshiftValues(uint32_t seed, int count) {
    std::vector<float> values;
    // A zero seed would stay zero through all three shifts and give -1 on each draw, so the seed
    // must not be 0.
    uint32_t x = seed;
    for (int i = 0; i < count; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // The shift leaves 24 bits, so dividing by 2^23 gives [0, 2) and the subtraction [-1, 1).
        // The largest, 16777215, becomes 1 - 2^-23, which a float holds exactly; nothing rounds up
        // to 1, and the tests can compare with ==.
        values.push_back(static_cast<float>(static_cast<double>(x >> 8) / 8388608.0 - 1.0));
    }
    return values;
}

}  // namespace

TEST(ModulationOscillator, AnUnconfiguredOscillatorIsAOneHertzSineAt44100) {
    // Never configured, an oscillator still moves sanely: one sine cycle per
    // 44100 steps, from 0 up to 1 a quarter in and down to -1 three quarters in.
    ModulationOscillator osc;
    std::vector<float> cycle(44100);
    // next() returns the value at the current phase and steps afterwards, so cycle[0] belongs to
    // phase 0 and cycle[11025] to a quarter cycle (44100 / 4).
    for (float& value : cycle) value = osc.next();
    EXPECT_EQ(cycle[0], 0.0f);
    EXPECT_NEAR(cycle[11025], 1.0f, 1e-5f);
    EXPECT_NEAR(cycle[33075], -1.0f, 1e-5f);
    // A whole cycle brings the phase round (to within the steps' rounding).
    EXPECT_LT(std::min(osc.phase, 1.0f - osc.phase), 1e-3f) << osc.phase;
    for (float value : cycle) ASSERT_LE(std::fabs(value), 1.0f);
}

TEST(ModulationOscillator, XorshiftSequenceFromSeed) {
    ModulationOscillator osc;
    // The literals pin the first two draws of a fresh oscillator, independently of the helper
    // above. They also use those draws up, which is why the comparison below starts at index 2.
    EXPECT_EQ(osc.randomStep(), 0.94223762f);
    EXPECT_EQ(osc.randomStep(), -0.078268766f);
    // Further on the sequence still matches the generator written out here,
    // and every value stays in [-1, 1).
    const std::vector<float> expected = xorshiftValues(0xC0FFEE, 2000);
    for (size_t i = 2; i < expected.size(); ++i) {
        const float value = osc.randomStep();
        ASSERT_EQ(value, expected[i]) << "draw " << i;
        ASSERT_GE(value, -1.0f);
        ASSERT_LT(value, 1.0f);
    }
}

TEST(ModulationOscillator, ShapesAtKeyPhases) {
    struct Case {
        int32_t shape;
        float phase;
        float expected;
    };
    // All expected values are exact. The sine is an approximation: at phase 0.125 it gives 0.75,
    // where a true sine gives about 0.7071. The triangle starts at its lowest point, the saw falls
    // from 1, and the square is already low at exactly 0.5.
    const Case cases[] = {
        {kSine, 0.0f, 0.0f},      {kSine, 0.25f, 1.0f},     {kSine, 0.5f, 0.0f},     {kSine, 0.75f, -1.0f},
        {kSine, 0.125f, 0.75f},   {kSine, 1.25f, 1.0f},  // only the sine reduces the phase with floor
        {kTriangle, 0.0f, -1.0f}, {kTriangle, 0.25f, 0.0f}, {kTriangle, 0.5f, 1.0f}, {kTriangle, 0.75f, 0.0f},
        {kSaw, 0.0f, 1.0f},       {kSaw, 0.25f, 0.5f},      {kSaw, 0.5f, 0.0f},      {kSaw, 0.75f, -0.5f},
        {kSquare, 0.0f, 1.0f},    {kSquare, 0.49f, 1.0f},   {kSquare, 0.5f, -1.0f},  {kSquare, 0.75f, -1.0f},
    };
    for (const Case& c : cases) {
        ModulationOscillator osc;
        osc.configure(c.shape, 0.0f, 44100.0f);  // increment 0: no wrap to disturb the value
        // Set directly, because restart would keep just the fraction and turn 1.25 into 0.25,
        // hiding whether the sine reduces the phase itself.
        osc.phase = c.phase;
        EXPECT_EQ(osc.next(), c.expected) << "shape " << c.shape << " phase " << c.phase;
    }
}

TEST(ModulationOscillator, EveryOtherShapeValueIsRandom) {
    for (int32_t shape : {kRandom, 5, 99, -1}) {
        ModulationOscillator osc;
        osc.configure(shape, 0.0f, 44100.0f);
        // None of the four computed shapes gives 0.375 at the phases tried here, so this result
        // can come only from the held value.
        osc.heldValue = 0.375f;
        for (float phase : {0.0f, 0.25f, 0.6f}) {
            osc.phase = phase;
            EXPECT_EQ(osc.next(), 0.375f) << "shape " << shape << " phase " << phase;
        }
    }
}

TEST(ModulationOscillator, SineAtQuarterIncrementWalksTheQuarterPoints) {
    ModulationOscillator osc;
    // Rate 0.25 at sample rate 1 gives an increment of exactly 0.25. Sums of quarters carry no
    // rounding in binary, so the phase lands exactly on 0, 0.25, 0.5 and 0.75 and the values can
    // be compared with ==.
    osc.configure(kSine, 0.25f, 1.0f);
    ASSERT_EQ(osc.increment, 0.25f);
    osc.restart(0.0f);
    const float expected[] = {0, 1, 0, -1, 0, 1, 0, -1, 0};
    for (float value : expected) EXPECT_EQ(osc.next(), value);
}

TEST(ModulationOscillator, ConfigureSetsIncrementWithinHalfACycle) {
    struct Case {
        float rate, sampleRate, increment;
    };
    // The increment is rate / sampleRate held to [0, 0.5]: 30000 / 44100 would be about 0.68 and
    // becomes 0.5. With at most half a cycle per step, a phase below 1 needs at most one wrap.
    const Case cases[] = {
        {0.55f, 44100.0f, 0.55f / 44100.0f},
        {5.8f, 44100.0f, 5.8f / 44100.0f},
        {22050.0f, 44100.0f, 0.5f},
        {30000.0f, 44100.0f, 0.5f},  // above half the sample rate
        {0.0f, 44100.0f, 0.0f},
        {-3.0f, 44100.0f, 0.0f},  // a negative rate stands still
    };
    for (const Case& c : cases) {
        ModulationOscillator osc;
        osc.configure(kSine, c.rate, c.sampleRate);
        EXPECT_EQ(osc.increment, c.increment) << "rate " << c.rate;
        // The rate is stored as given; the limits apply to the increment alone, so 30000 and -3
        // read back unchanged.
        EXPECT_EQ(osc.rate, c.rate);
        EXPECT_EQ(osc.sampleRate, c.sampleRate);
    }
}

TEST(ModulationOscillator, ConfigureKeepsPhaseAndRandomState) {
    ModulationOscillator osc;
    // Restart and one step move the phase and the random state off their initial values, so a
    // configure that put the defaults back would be noticed.
    osc.restart(0.3f);
    osc.next();
    const ModulationOscillator before = osc;
    osc.configure(kSquare, 7.0f, 48000.0f);
    EXPECT_EQ(osc.phase, before.phase);
    EXPECT_EQ(osc.heldValue, before.heldValue);
    EXPECT_EQ(osc.randomState, before.randomState);
    EXPECT_EQ(osc.shape, kSquare);
}

TEST(ModulationOscillator, RateAboveHalfTheSampleRateWrapsEverySecondSample) {
    ModulationOscillator osc;
    osc.configure(kSquare, 40000.0f, 44100.0f);
    osc.restart(0.0f);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(osc.next(), i % 2 == 0 ? 1.0f : -1.0f) << "sample " << i;
        // The phase is read after the step and so is one ahead of the value returned: sample 0
        // gives the value at phase 0 and leaves 0.5, sample 1 gives the value at 0.5 and wraps to
        // 0.
        EXPECT_EQ(osc.phase, i % 2 == 0 ? 0.5f : 0.0f);
    }
}

TEST(ModulationOscillator, RestartTakesTheFractionalPhaseAndDrawsOnce) {
    struct Case {
        float start, phase;
    };
    const std::vector<float> draws = xorshiftValues(0xC0FFEE, 1);
    // The fraction is taken downwards, not towards zero: 2.75 - 2 is 0.75, and -0.25 - (-1) is
    // 0.75 as well. Whatever the start, one draw is made, the first of the sequence.
    for (const Case& c : {Case{0.0f, 0.0f}, Case{0.3f, 0.3f}, Case{2.75f, 0.75f}, Case{-0.25f, 0.75f}}) {
        ModulationOscillator osc;
        osc.restart(c.start);
        EXPECT_EQ(osc.phase, c.phase) << "start " << c.start;
        EXPECT_EQ(osc.heldValue, draws[0]);
    }
}

TEST(ModulationOscillator, PhaseReachingExactlyOneWrapsAndDraws) {
    const std::vector<float> draws = xorshiftValues(0xC0FFEE, 2);
    ModulationOscillator osc;
    osc.configure(kSaw, 0.25f, 1.0f);
    osc.restart(0.5f);
    ASSERT_EQ(osc.heldValue, draws[0]);
    osc.next();  // 0.5 -> 0.75
    EXPECT_EQ(osc.phase, 0.75f);
    EXPECT_EQ(osc.heldValue, draws[0]);
    osc.next();  // 0.75 + 0.25 is exactly 1: wrap to 0 and draw
    EXPECT_EQ(osc.phase, 0.0f);
    EXPECT_EQ(osc.heldValue, draws[1]);

    // Just short of 1 stays in the cycle.
    ModulationOscillator shy;
    shy.configure(kSaw, 0.25f, 1.0f);
    shy.restart(0.0f);
    // The float just below 0.75. Adding 0.25 gives 1 - 2^-24, the largest float below 1, so this
    // step comes as near to wrapping as it can. The phase is set after restart, so draws[0] is
    // already held.
    shy.phase = 0.74999994f;
    shy.next();
    EXPECT_LT(shy.phase, 1.0f);
    EXPECT_EQ(shy.heldValue, draws[0]);
}

TEST(ModulationOscillator, ZeroIncrementNeverMoves) {
    for (float rate : {0.0f, -1.0f}) {
        ModulationOscillator osc;
        osc.configure(kRandom, rate, 44100.0f);
        osc.restart(0.6f);
        const float held = osc.heldValue;
        const uint32_t state = osc.randomState;
        // The held value and the generator's state must both stand still: without movement there
        // is no wrap, and without a wrap no draw.
        for (int i = 0; i < 100000; ++i) ASSERT_EQ(osc.next(), held);
        EXPECT_EQ(osc.phase, 0.6f);
        EXPECT_EQ(osc.randomState, state);
    }
}

// A draw made at a wrap shows one call later, because next() takes its value before it steps the
// phase. With two samples per cycle, each held value therefore appears twice.
TEST(ModulationOscillator, RandomShapeReturnsRestartDrawThenEachNewDrawAfterAWrap) {
    const std::vector<float> draws = xorshiftValues(0xC0FFEE, 5);
    ModulationOscillator osc;
    osc.configure(kRandom, 0.5f, 1.0f);  // a wrap every second sample
    osc.restart(0.0f);
    EXPECT_EQ(osc.next(), draws[0]);  // the value restart drew
    EXPECT_EQ(osc.next(), draws[0]);  // this call wraps and draws draws[1]
    EXPECT_EQ(osc.next(), draws[1]);
    EXPECT_EQ(osc.next(), draws[1]);
    EXPECT_EQ(osc.next(), draws[2]);
}

TEST(ModulationOscillator, RandomSourceAdvancesAtEveryWrapWhateverTheShape) {
    const std::vector<float> draws = xorshiftValues(0xC0FFEE, 4);
    ModulationOscillator osc;
    osc.configure(kSine, 0.25f, 1.0f);
    osc.restart(0.0f);
    for (int i = 0; i < 8; ++i) osc.next();  // two full cycles of the sine: two wraps
    // restart drew draws[0]; the wraps after the fourth and eighth calls drew draws[1] and
    // draws[2].
    EXPECT_EQ(osc.heldValue, draws[2]);
    osc.configure(kRandom, 0.25f, 1.0f);  // switching shape continues the sequence
    EXPECT_EQ(osc.next(), draws[2]);
}

TEST(ModulationOscillator, InstancesSeededAlikeHoldTheSameValue) {
    ModulationOscillator wow, flutter;
    wow.configure(kSine, 0.55f, 44100.0f);
    flutter.configure(kSine, 5.8f, 44100.0f);
    wow.restart(0.0f);
    // The different start phase does not affect the draw, which depends only on the generator's
    // state.
    flutter.restart(0.3f);
    EXPECT_EQ(wow.heldValue, 0.94223762f);
    EXPECT_EQ(flutter.heldValue, wow.heldValue);
}

TEST(ModulationOscillator, SineStaysWithinUnitRangeOverManyCycles) {
    ModulationOscillator osc;
    osc.configure(kSine, 5.8f, 44100.0f);
    osc.restart(0.3f);
    float lowest = 0.0f, highest = 0.0f;
    // Three seconds at 5.8 Hz are about 17.4 cycles. A step is about 0.00013 of a cycle, so some
    // samples fall close enough to both peaks to pass 0.999.
    for (int i = 0; i < 44100 * 3; ++i) {
        const float y = osc.next();
        ASSERT_GE(y, -1.0f);
        ASSERT_LE(y, 1.0f);
        ASSERT_GE(osc.phase, 0.0f);
        ASSERT_LT(osc.phase, 1.0f);
        lowest = std::min(lowest, y);
        highest = std::max(highest, y);
    }
    EXPECT_LT(lowest, -0.999f);
    EXPECT_GT(highest, 0.999f);
}

TEST(ModulationOscillator, UnitPhaseSineStepMatchesTheGeneralStep) {
    struct Case {
        float rate, sampleRate, start;
    };
    const Case cases[] = {{0.55f, 44100.0f, 0.0f}, {5.8f, 44100.0f, 0.3f},     {5.8f, 8000.0f, 0.9f},
                          {1.0f, 4.0f, 0.0f},      {40000.0f, 44100.0f, 0.7f}, {0.0f, 44100.0f, 0.5f}};
    for (const Case& c : cases) {
        ModulationOscillator general, fast;
        general.configure(kSine, c.rate, c.sampleRate);
        general.restart(c.start);
        // Copied after restart, so both start with the same phase, held value and generator state,
        // and any later difference comes from the step itself.
        fast = general;
        ASSERT_TRUE(fast.sineInUnitPhase());
        for (int i = 0; i < 100000; ++i) {
            // takePhase returns the phase before the step and does the rest of next()'s work, wrap
            // and draw included, as the comparisons below require.
            ASSERT_EQ(ModulationOscillator::sineOf(fast.takePhase()), general.next())
                << "rate " << c.rate << " step " << i;
            ASSERT_EQ(fast.phase, general.phase);
            ASSERT_EQ(fast.heldValue, general.heldValue);
            // The condition must survive the step, so that one check can cover a whole run of
            // steps as long as nothing else changes the oscillator.
            ASSERT_TRUE(fast.sineInUnitPhase());
        }
        EXPECT_EQ(fast.randomState, general.randomState);
    }

    // Outside that state the general step must be used.
    ModulationOscillator osc;
    osc.configure(kTriangle, 1.0f, 44100.0f);
    EXPECT_FALSE(osc.sineInUnitPhase());
    osc.configure(kSine, 1.0f, 44100.0f);
    for (float phase : {1.0f, 1.25f, -0.25f}) {
        osc.phase = phase;
        EXPECT_FALSE(osc.sineInUnitPhase()) << phase;
    }
    osc.phase = 0.5f;
    // Written directly, since configure would limit it to 0.5.
    osc.increment = 0.75f;
    EXPECT_FALSE(osc.sineInUnitPhase());
}
