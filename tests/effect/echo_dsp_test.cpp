// The engine's building blocks: the saturator that bounds the feedback loop,
// the parameter smoother's landing on its target, the one-pole time constant
// and the quantiser's floor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "effect/echo_dsp.h"
#include "effect/saturator.h"

namespace {

// The saturator of the audio path, one value at a time through lane `lane`
// of a vector whose other lanes hold other values.
float saturateInLane(float x, int lane) {
    alignas(16) float values[4] = {0.25f, -3.0f, 7.0f, -0.5f};
    values[lane] = x;
    brevolt::saturate4(brevolt::Float4::load(values)).store(values);
    return values[lane];
}

}  // namespace

TEST(EchoDsp, SaturatorNeverExceedsOneAndFollowsTanh) {
    float worst = 0.0f;
    for (int i = -200000; i <= 200000; ++i) {
        const float x = static_cast<float>(i) * 1e-4f;  // -20 .. 20
        const int lane = i & 3;
        const float y = saturateInLane(x, lane);
        ASSERT_LE(std::fabs(y), 1.0f) << x;
        ASSERT_EQ(saturateInLane(-x, 3 - lane), -y) << x;
        if (std::fabs(x) <= 4.97f)
            worst = std::max(worst, static_cast<float>(std::fabs(y - std::tanh(static_cast<double>(x)))));
    }
    EXPECT_LT(worst, 1e-4f);
    // Every float around the clip point stays within [-1, 1] and close to it.
    int lane = 0;
    for (float x = 4.9f; x < 5.1f; x = std::nextafter(x, 10.0f), lane = (lane + 1) & 3) {
        ASSERT_LE(saturateInLane(x, lane), 1.0f) << x;
        ASSERT_GT(saturateInLane(x, lane), 0.9999f) << x;
    }
    for (int l = 0; l < 4; ++l) {
        SCOPED_TRACE(l);
        EXPECT_NEAR(saturateInLane(4.97f, l), 0.9999994f, 1e-7f);
        EXPECT_EQ(saturateInLane(4.9700003f, l), 1.0f);
        EXPECT_EQ(saturateInLane(-4.9700003f, l), -1.0f);
        EXPECT_EQ(saturateInLane(0.0f, l), 0.0f);
        EXPECT_EQ(saturateInLane(std::numeric_limits<float>::infinity(), l), 1.0f);
        EXPECT_EQ(saturateInLane(-std::numeric_limits<float>::max(), l), -1.0f);
        EXPECT_TRUE(std::isnan(saturateInLane(std::numeric_limits<float>::quiet_NaN(), l)));
        EXPECT_NEAR(saturateInLane(1.0f, l), 0.76159416f, 1e-6f);
    }
}

TEST(EchoDsp, SmootherLandsOnItsTargetWithinAMillionth) {
    struct Case {
        float current, target, coeff, expected;
    };
    const Case cases[] = {
        {0.0f, 1.0f, 0.5f, 0.5f},                        // a step of half the distance
        {1.0f - 0x1p-20f, 1.0f, 0.5f, 1.0f},             // 4.8e-7 short after the step: lands
        {1.0f - 0x1p-18f, 1.0f, 0.5f, 1.0f - 0x1p-19f},  // 1.9e-6 short: keeps going
        {22050.0f, 22050.0f, 0.1f, 22050.0f},            // at rest
        {-3.0f, 7.0f, 1.0f, 7.0f},                       // coefficient 1 jumps
        {0.25f, 0.75f, 0.0f, 0.25f},                     // coefficient 0 never moves
    };
    for (const Case& c : cases) {
        Smoother s{c.current, c.target, c.coeff};
        EXPECT_EQ(s.step(), c.expected) << c.current << " -> " << c.target;
        EXPECT_EQ(s.current, c.expected);
        EXPECT_EQ(s.target, c.target);
    }
}

TEST(EchoDsp, OnePoleCoversSixtyThreePercentInItsTimeConstant) {
    struct Case {
        float fs, seconds;
    };
    for (const Case& c :
         {Case{44100, 0.15f}, Case{48000, 0.020000001f}, Case{96000, 0.003f}, Case{22050, 0.22000001f}}) {
        OnePole filter{timeConstantCoeff(c.fs, c.seconds), 0.0f};
        const auto steps = static_cast<int>(std::lround(c.fs * c.seconds));
        for (int i = 0; i < steps; ++i) filter.step(1.0f);
        EXPECT_NEAR(filter.state, 1.0 - std::exp(-1.0), 2e-3) << c.fs << " Hz, " << c.seconds << " s";
        // A high-pass is the input minus that state: it decays by the same amount.
        EXPECT_NEAR(1.0f - filter.state, std::exp(-1.0), 2e-3);
    }
}

// The quantiser's floor must give std::floor's bits for every float: whole
// values, fractions on both sides of zero, zeros of both signs, the edge of
// the exact int32 range, the largest floats, infinities and NaN.
TEST(EchoDsp, InlineFloorGivesTheBitsOfStdFloor) {
    const auto sameBits = [](float a, float b) {
        if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
        return std::memcmp(&a, &b, sizeof a) == 0;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const float special[] = {0.0f,
                             -0.0f,
                             0.5f,
                             -0.5f,
                             1.0f,
                             -1.0f,
                             0.99999994f,
                             -0.99999994f,
                             1e-40f,
                             -1e-40f,
                             8388607.5f,
                             -8388607.5f,
                             8388608.0f,
                             -8388608.0f,
                             8388609.0f,
                             -8388609.0f,
                             2147483648.0f,
                             -2147483904.0f,
                             std::numeric_limits<float>::max(),
                             -std::numeric_limits<float>::max(),
                             inf,
                             -inf,
                             std::numeric_limits<float>::quiet_NaN()};
    for (float x : special) ASSERT_TRUE(sameBits(floorInline(x), std::floor(x))) << x;

    // Every float in a few binades around the quantiser's range, both signs.
    for (float start : {0.25f, 32767.0f, 4194304.0f}) {
        float x = start;
        for (int i = 0; i < 200000; ++i, x = std::nextafter(x, inf)) {
            ASSERT_TRUE(sameBits(floorInline(x), std::floor(x))) << x;
            ASSERT_TRUE(sameBits(floorInline(-x), std::floor(-x))) << -x;
        }
    }
}
