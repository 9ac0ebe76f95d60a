// Normalised <-> plain mapping for every kind and curve of parameter, and the
// plug-in's parameter store built on it (addParameter, the normalised and plain writes).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "framework/core/parameters.h"
#include "tests/support/spy_plugin.h"
#include "tests/framework/core/fixture_parameters.h"
#include "tests/support/plugin_probe.h"

using vorn::ParameterInfo;
using vorn::ParameterKind;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The labels go through a named local because makeChoiceParameter empties the vector it is given.
// Nine labels make eight steps, so each index sits at a multiple of 0.125 and the default index 6
// at 0.75.
ParameterInfo nineLabels() {
    std::vector<std::string> labels = fixture::noteLengthLabels();
    return vorn::makeChoiceParameter("time", "Time", labels, 6);
}

// Sets the range and curve and leaves the other fields, kind among them, at the struct's own
// initial values. Tests that need an id, a default or another kind write them afterwards.
ParameterInfo continuous(float minValue, float maxValue, float skew = 1.0f, bool logarithmic = false) {
    ParameterInfo info;
    info.minValue = minValue;
    info.maxValue = maxValue;
    info.skew = skew;
    info.logarithmic = logarithmic;
    return info;
}

// min + n * (max - min) with a single rounding: the double product is exact.
float fusedPlain(float normalized, float minValue, float maxValue) {
    // With 0.6f over -24..6 the product is about 18.0000007 and the sum about -5.9999993, halfway
    // between two floats. The final cast settles on roughly -5.999999, whereas rounding the
    // product to float first would give exactly -6. Tests must therefore expect this value and not
    // a literal -6.
    return static_cast<float>(static_cast<double>(normalized) * (static_cast<double>(maxValue) - minValue) + minValue);
}

// Starts from continuous() with its plain linear curve, so kind is the one thing that differs
// between parameters over the same range.
ParameterInfo ofKind(ParameterKind kind, float minValue, float maxValue) {
    ParameterInfo info = continuous(minValue, maxValue);
    info.kind = kind;
    return info;
}

}  // namespace

TEST(ParameterMapping, ChoiceRoundsToNearestLabelAndClamps) {
    const ParameterInfo time = nineLabels();
    struct Case {
        float normalized, plain;
    };
    for (const Case& c :
         {Case{0.0625f, 1}, Case{0.5f, 4}, Case{1.0f, 8}, Case{1.5f, 8}, Case{-0.2f, 0}, Case{0.06f, 0}})
        EXPECT_EQ(time.toPlain(c.normalized), c.plain) << c.normalized;
    EXPECT_EQ(time.toNormalized(6), 0.75f);
    EXPECT_EQ(time.toNormalized(9), 1.0f);
    EXPECT_EQ(time.toNormalized(2.4f), 0.3f);
    EXPECT_EQ(time.maxValue, 8.0f);
}

TEST(ParameterMapping, ChoiceIgnoresRangeFieldsAndNeedsTwoLabels) {
    // The label count alone decides; a range that disagrees with it is not read.
    ParameterInfo time = nineLabels();
    // Read as a linear range, 3..100 would put 0.5 at 51.5; the nine labels still put it at index
    // 4.
    time.minValue = 3.0f;
    time.maxValue = 100.0f;
    EXPECT_EQ(time.toPlain(0.5f), 4.0f);
    EXPECT_EQ(time.toNormalized(4.0f), 0.5f);
    EXPECT_EQ(time.toNormalized(-3.0f), 0.0f);

    // With no label or a single one there is no step between labels to scale by, so both
    // directions must answer 0 whatever comes in.
    for (const std::vector<std::string>& labels : {std::vector<std::string>{}, std::vector<std::string>{"Only"}}) {
        ParameterInfo info;
        info.kind = ParameterKind::Choice;
        info.choices = labels;
        // A non-zero upper bound makes a fallback to the range visible: 0.4 would then map to 2
        // instead of 0.
        info.maxValue = 5.0f;
        for (float x : {0.0f, 0.4f, 1.0f, 7.0f}) {
            EXPECT_EQ(info.toPlain(x), 0.0f) << labels.size() << " labels, " << x;
            EXPECT_EQ(info.toNormalized(x), 0.0f) << labels.size() << " labels, " << x;
        }
    }
}

TEST(ParameterMapping, MakeChoiceParameterTakesOverLabels) {
    std::vector<std::string> labels = fixture::noteLengthLabels();
    const ParameterInfo time = vorn::makeChoiceParameter("time", "Time", labels, 6);
    // The labels are moved out of the caller's vector, so it cannot serve a second parameter; the
    // next comparison needs a freshly built list.
    EXPECT_TRUE(labels.empty());
    EXPECT_EQ(time.choices, fixture::noteLengthLabels());
    EXPECT_EQ(time.kind, ParameterKind::Choice);
    EXPECT_EQ(time.id, "time");
    EXPECT_EQ(time.name, "Time");
    EXPECT_EQ(time.unit, "");
    EXPECT_EQ(time.minValue, 0.0f);
    EXPECT_EQ(time.maxValue, 8.0f);
    EXPECT_EQ(time.defaultValue, 6.0f);
    EXPECT_EQ(time.skew, 1.0f);
    EXPECT_FALSE(time.logarithmic);
    EXPECT_EQ(time.precision, 2);
    EXPECT_TRUE(time.automatable);

    // An empty list gives an upper bound of 0, not -1. The default index is stored as passed, even
    // when negative, so limiting it is not this function's job.
    std::vector<std::string> none;
    const ParameterInfo empty = vorn::makeChoiceParameter("e", "Empty", none, -3);
    EXPECT_EQ(empty.maxValue, 0.0f);
    EXPECT_EQ(empty.defaultValue, -3.0f);
    EXPECT_TRUE(empty.choices.empty());
}

TEST(ParameterMapping, LinearRangeUsesOneRoundingForTheSum) {
    const ParameterInfo volume = continuous(-24.0f, 6.0f);
    // (0 + 24) / 30 is 0.8, the position that the next check maps back.
    EXPECT_EQ(volume.toNormalized(0.0f), 0.8f);
    // 0.8f is slightly above 0.8, so the fused sum leaves 6 * 2^-24 where a
    // separately rounded product would give exactly 0.
    EXPECT_EQ(volume.toPlain(0.8f), 6.0f / 16777216.0f);
    EXPECT_EQ(volume.toPlain(0.0f), -24.0f);
    EXPECT_EQ(volume.toPlain(1.0f), 6.0f);
    // Both directions clamp: a normalised value outside 0..1 and a plain value outside -24..6 end
    // at the nearer bound.
    EXPECT_EQ(volume.toPlain(1.5f), 6.0f);
    EXPECT_EQ(volume.toPlain(-0.5f), -24.0f);
    EXPECT_EQ(volume.toNormalized(100.0f), 1.0f);
    EXPECT_EQ(volume.toNormalized(-30.0f), 0.0f);
    EXPECT_EQ(volume.toNormalized(-6.0f), 0.6f);
}

TEST(ParameterMapping, SkewedCurveUsesReciprocalExponentTowardsPlain) {
    const ParameterInfo curve = continuous(0.0f, 1.0f, 2.0f);
    // Skew 2 takes the square root towards plain and the square towards normalised: 0.25 becomes
    // 0.5 and goes back to 0.25. Swapping the exponents would give 0.0625 here.
    EXPECT_EQ(curve.toPlain(0.25f), 0.5f);
    EXPECT_EQ(curve.toNormalized(0.5f), 0.25f);
    EXPECT_EQ(curve.toPlain(0.0f), 0.0f);
    EXPECT_EQ(curve.toPlain(1.0f), 1.0f);
    // Out of range plain values are clamped before the curve: an even power
    // would otherwise fold a value below the range back into it.
    EXPECT_EQ(curve.toNormalized(-0.5f), 0.0f);
    EXPECT_EQ(curve.toNormalized(1.5f), 1.0f);
    // The clamp has to hold for a descending range too. Unclamped, 12 in 10..0 is at -0.2, which
    // squares to 0.04 instead of 0.
    EXPECT_EQ(continuous(10.0f, 0.0f, 2.0f).toNormalized(12.0f), 0.0f);

    // The skewed sum is one fused operation as well: range * powf(t, 1/skew) + min.
    const ParameterInfo skewedVolume = continuous(-24.0f, 6.0f, 2.0f);
    // 0.64 has a root near 0.8, so the product is close to 24 and adding -24 cancels nearly all of
    // it. What remains is mostly rounding error, which is what tells one rounding from two.
    const float shaped = powf(0.64f, 0.5f);
    const auto fused = static_cast<float>(30.0 * static_cast<double>(shaped) - 24.0);
    // volatile forces the product into a float before the subtraction, so the compiler cannot
    // merge the two operations into a fused one.
    volatile float product = 30.0f * shaped;  // rounded on its own
    const float separate = product - 24.0f;
    // If both evaluations agreed, the check below would pass for either implementation, so the
    // test stops here instead.
    ASSERT_NE(fused, separate) << "the case must tell the two evaluations apart";
    EXPECT_EQ(skewedVolume.toPlain(0.64f), fused);
}

TEST(ParameterMapping, LogarithmicCurveNeedsPositiveBounds) {
    const ParameterInfo frequency = continuous(20.0f, 20000.0f, 1.0f, true);
    // Halfway is the geometric mean of the bounds: 20 * sqrt(1000) is about 632.456. The logarithm
    // and power both round, hence the tolerances; values clamped at the low or high end are
    // compared exactly.
    EXPECT_NEAR(frequency.toPlain(0.5f), 632.456f, 0.01f);
    EXPECT_NEAR(frequency.toNormalized(632.456f), 0.5f, 1e-5f);
    EXPECT_NEAR(frequency.toPlain(0.0f), 20.0f, 1e-4f);
    EXPECT_NEAR(frequency.toPlain(1.0f), 20000.0f, 0.01f);
    EXPECT_EQ(frequency.toNormalized(5.0f), 0.0f);
    EXPECT_EQ(frequency.toNormalized(50000.0f), 1.0f);

    // A bound at zero or below: the linear (or skewed) curve in both directions.
    struct Case {
        ParameterInfo info;
        float normalized, plain;
    };
    // A logarithm has no finite value at a bound of zero, so the flag is ignored for these ranges:
    // 0.5 * 20000 is 10000, 0.25 * 40 - 20 is -10, and with skew 2 sqrt(0.25) * 100 is 50.
    for (const Case& c : {Case{continuous(0.0f, 20000.0f, 1.0f, true), 0.5f, 10000.0f},
                          Case{continuous(-20.0f, 20.0f, 1.0f, true), 0.25f, -10.0f},
                          Case{continuous(0.0f, 100.0f, 2.0f, true), 0.25f, 50.0f}}) {
        EXPECT_EQ(c.info.toPlain(c.normalized), c.plain) << c.info.minValue << ".." << c.info.maxValue;
        EXPECT_EQ(c.info.toNormalized(c.plain), c.normalized) << c.info.minValue << ".." << c.info.maxValue;
    }
}

TEST(ParameterMapping, DescendingRangeClampsToItsOwnBounds) {
    const ParameterInfo falling = continuous(10.0f, 0.0f);
    // (2 - 10) / (0 - 10) is 0.8: position 0 is minValue even when that is the larger bound.
    EXPECT_NEAR(falling.toNormalized(2.0f), 0.8f, 1e-7f);
    EXPECT_NEAR(falling.toPlain(0.8f), 2.0f, 1e-6f);
    // 12 lies beyond the start and -1 beyond the end. A clamp that took minValue as the lower
    // limit would get both wrong.
    EXPECT_EQ(falling.toNormalized(12.0f), 0.0f);
    EXPECT_EQ(falling.toNormalized(-1.0f), 1.0f);
    EXPECT_EQ(falling.toPlain(0.0f), 10.0f);
    EXPECT_EQ(falling.toPlain(1.0f), 0.0f);
}

TEST(ParameterMapping, DegenerateRangeMapsEverythingToItsBound) {
    for (ParameterKind kind : {ParameterKind::Continuous, ParameterKind::Integer}) {
        // Equal bounds have zero width, and dividing by it would give NaN or infinity. Each plain
        // value must map to 0 and each position to 5.
        ParameterInfo fixed = ofKind(kind, 5.0f, 5.0f);
        for (float plain : {-100.0f, 5.0f, 100.0f}) EXPECT_EQ(fixed.toNormalized(plain), 0.0f) << plain;
        for (float normalized : {0.0f, 0.5f, 1.0f}) EXPECT_EQ(fixed.toPlain(normalized), 5.0f) << normalized;
    }
    // The logarithmic curve meets the same zero divisor, since log(5 / 5) is 0.
    ParameterInfo logFixed = continuous(5.0f, 5.0f, 1.0f, true);
    EXPECT_EQ(logFixed.toNormalized(7.0f), 0.0f);
    EXPECT_EQ(logFixed.toPlain(0.7f), 5.0f);
}

TEST(ParameterMapping, IntegerRoundsTowardsPlainOnly) {
    const ParameterInfo steps = ofKind(ParameterKind::Integer, 0.0f, 10.0f);
    EXPECT_EQ(steps.toPlain(0.25f), 3.0f);  // 2.5 rounds away from zero
    EXPECT_EQ(steps.toPlain(0.24f), 2.0f);
    // The cell keeps the fraction: 2.5 is stored as 0.25, and rounding happens when the value is
    // read as plain.
    EXPECT_EQ(steps.toNormalized(2.5f), 0.25f);
    EXPECT_EQ(steps.toNormalized(11.0f), 1.0f);

    const ParameterInfo signedSteps = ofKind(ParameterKind::Integer, -10.0f, 0.0f);
    EXPECT_EQ(signedSteps.toPlain(0.75f), -3.0f);  // -2.5 rounds away from zero

    // 0.7f * 15 - 10 is 0.49999982 when summed with one rounding; rounding the
    // product first gives 0.5, which would round up to 1.
    EXPECT_EQ(ofKind(ParameterKind::Integer, -10.0f, 5.0f).toPlain(0.7f), 0.0f);

    // Skew and the logarithmic flag belong to Continuous parameters.
    ParameterInfo shaped = ofKind(ParameterKind::Integer, 1.0f, 101.0f);
    // Both fields are set to values that would show. The linear midpoint is 1 + 0.5 * 100 = 51,
    // while a logarithmic one would be near 10.
    shaped.skew = 2.0f;
    shaped.logarithmic = true;
    EXPECT_EQ(shaped.toPlain(0.5f), 51.0f);
    EXPECT_EQ(shaped.toNormalized(51.0f), 0.5f);
}

TEST(ParameterMapping, ToggleSwitchesAtOneHalf) {
    ParameterInfo toggle = ofKind(ParameterKind::Toggle, 0.0f, 1.0f);
    // Unlike an integer, a toggle snaps in both directions, so its normalised form is exactly 0 or
    // 1, and 0.5 itself counts as on.
    EXPECT_EQ(toggle.toNormalized(0.49f), 0.0f);
    EXPECT_EQ(toggle.toNormalized(0.5f), 1.0f);
    EXPECT_EQ(toggle.toNormalized(7.0f), 1.0f);
    EXPECT_EQ(toggle.toNormalized(-1.0f), 0.0f);
    EXPECT_EQ(toggle.toPlain(0.5f), 1.0f);
    EXPECT_EQ(toggle.toPlain(0.49f), 0.0f);
    EXPECT_EQ(toggle.toPlain(2.0f), 1.0f);
}

TEST(ParameterMapping, ContinuousCurvesInvertEachOther) {
    const std::pair<const char*, ParameterInfo> curves[] = {
        {"linear", continuous(-24.0f, 6.0f)},
        {"descending", continuous(10.0f, -5.0f)},
        {"skew 3", continuous(0.0f, 250.0f, 3.0f)},
        {"skew 0.4", continuous(-1.0f, 1.0f, 0.4f)},
        {"logarithmic", continuous(20.0f, 20000.0f, 1.0f, true)},
    };
    for (const auto& [label, info] : curves) {
        // Sixty-four is a power of two, so the 65 positions, both ends included, are exact floats
        // and the error measured comes from the two mappings alone.
        for (int step = 0; step <= 64; ++step) {
            const float normalized = static_cast<float>(step) / 64.0f;
            const float plain = info.toPlain(normalized);
            EXPECT_NEAR(info.toNormalized(plain), normalized, 2e-6f) << label << " at " << normalized;
        }
    }
}

TEST(ParameterMapping, NaNNeverLeavesTheUnitRange) {
    // The mapping of NaN is not a value anyone asked for, but no kind may turn
    // it into something a value cell could not hold.
    for (const ParameterInfo& info :
         {continuous(-24.0f, 6.0f), continuous(0.0f, 1.0f, 2.0f), continuous(20.0f, 20000.0f, 1.0f, true),
          ofKind(ParameterKind::Integer, 0.0f, 10.0f), ofKind(ParameterKind::Toggle, 0.0f, 1.0f), nineLabels()}) {
        const float normalized = info.toNormalized(kNaN);
        // Comparisons with NaN are false, so this form also fails when NaN comes back. A clamp
        // built from comparisons can let NaN through, which is why each kind and curve is tried.
        EXPECT_TRUE(normalized >= 0.0f && normalized <= 1.0f) << static_cast<int>(info.kind);
        EXPECT_TRUE(std::isfinite(info.toPlain(kNaN))) << static_cast<int>(info.kind);
    }
}

// ---- The plug-in's parameter store ----------------------------------------

namespace {

// Gives each test a plug-in with volume at index 0, the note lengths at 1 and an integer at 2.
// Their cells start at 0.8, 0.75 and 1.0, and the tests below rely on that order and those values.
class ParameterMappingStore : public ::testing::Test {
protected:
    ParameterMappingStore() {
        ParameterInfo volume = continuous(-24.0f, 6.0f);
        volume.id = "vol";
        volume.defaultValue = 0.0f;
        plugin.addParameter(volume);
        plugin.addParameter(nineLabels());
        ParameterInfo steps = ofKind(ParameterKind::Integer, 0.0f, 10.0f);
        steps.id = "steps";
        steps.defaultValue = 40.0f;  // out of range: starts clamped
        plugin.addParameter(steps);
    }

    float cell(int32_t index) const { return plugin.getParameterNormalized(index); }

    testsupport::SpyPlugin plugin;
};

}  // namespace

TEST_F(ParameterMappingStore, AddParameterAppendsCopyAndDefaultCell) {
    ParameterInfo extra = continuous(0.0f, 110.0f);
    extra.id = "fb";
    extra.defaultValue = 50.0f;
    EXPECT_EQ(plugin.addParameter(extra), 3);
    extra.id = "changed later";
    EXPECT_EQ(plugin.parameterList()[3].id, "fb");

    ASSERT_EQ(plugin.numParameters(), 4);
    ASSERT_EQ(vorn::PluginProbe::cellCount(plugin), plugin.parameterList().size());
    EXPECT_EQ(cell(0), 0.8f);
    EXPECT_EQ(cell(1), 0.75f);
    EXPECT_EQ(cell(2), 1.0f);
    EXPECT_EQ(cell(3), 50.0f / 110.0f);
    EXPECT_EQ(plugin.getParameterPlain(1), 6.0f);
    EXPECT_EQ(plugin.getParameterPlain(2), 10.0f);
    EXPECT_TRUE(plugin.changes.empty()) << "declaring a parameter is not a change";
}

TEST_F(ParameterMappingStore, SetParameterPlainStoresClampedValueAndReportsItsPlainForm) {
    struct Case {
        int32_t index;
        float plain;
        float normalized;  // stored
        float reported;    // plain value handed to parameterChanged
    };
    const Case cases[] = {
        {0, -6.0f, 0.6f, fusedPlain(0.6f, -24.0f, 6.0f)},
        {0, 100.0f, 1.0f, 6.0f},    // above the range
        {0, -30.0f, 0.0f, -24.0f},  // below the range
        {0, kInf, 1.0f, 6.0f},
        {0, -kInf, 0.0f, -24.0f},
        {1, 2.4f, 0.3f, 2.0f},  // a list index arrives rounded
        {1, 8.6f, 1.0f, 8.0f},
        {2, 2.4f, 2.4f / 10.0f, 2.0f},  // so does an integer; its cell is not rounded
    };
    for (const Case& c : cases) {
        plugin.changes.clear();
        EXPECT_TRUE(plugin.setParameterPlain(c.index, c.plain));
        EXPECT_EQ(cell(c.index), c.normalized) << c.index << " <- " << c.plain;
        ASSERT_EQ(plugin.changes.size(), 1u) << c.index << " <- " << c.plain;
        EXPECT_EQ(plugin.changes[0].first, c.index);
        EXPECT_EQ(plugin.changes[0].second, c.reported) << c.index << " <- " << c.plain;
    }
}

TEST_F(ParameterMappingStore, SetParameterPlainIgnoresInvalidIndexAndNaN) {
    const float before[] = {cell(0), cell(1), cell(2)};
    // Index 3 is the first one past the fixture's three parameters. The extremes catch index
    // arithmetic that would wrap.
    for (int32_t index : {-1, 3, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()})
        EXPECT_FALSE(plugin.setParameterPlain(index, 1.0f)) << index;
    for (int32_t index : {0, 1, 2}) EXPECT_FALSE(plugin.setParameterPlain(index, kNaN)) << index;
    for (int32_t index : {0, 1, 2}) EXPECT_EQ(cell(index), before[index]) << index;
    // Covers both loops above: a refused write must not notify the effect either.
    EXPECT_TRUE(plugin.changes.empty());
}

// The write every binding's host values take: NaN and unknown indices refused,
// anything else clamped to [0, 1], stored and reported in its plain form.
TEST_F(ParameterMappingStore, SetParameterNormalizedRefusesNaNAndClampsTheRest) {
    struct Case {
        int32_t index;
        float value;
        bool taken;
        float normalized;  // stored (the cell before the call when refused)
        float reported;
    };
    const Case cases[] = {
        {0, 0.6f, true, 0.6f, fusedPlain(0.6f, -24.0f, 6.0f)},
        {0, 1.5f, true, 1.0f, 6.0f},
        {0, -0.5f, true, 0.0f, -24.0f},
        {0, kInf, true, 1.0f, 6.0f},
        {0, -kInf, true, 0.0f, -24.0f},
        {0, -0.0f, true, 0.0f, -24.0f},
        {1, 0.3f, true, 0.3f, 2.0f},  // a list index: the cell keeps the value, the report is the label's
        {2, 0.24f, true, 0.24f, 2.0f},
        {0, kNaN, false, 0.8f, 0.0f},
        {1, -kNaN, false, 0.75f, 0.0f},
        {-1, 0.5f, false, 0.0f, 0.0f},
        {3, 0.5f, false, 0.0f, 0.0f},
        {std::numeric_limits<int32_t>::min(), 0.5f, false, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        const bool known = c.index >= 0 && c.index < plugin.numParameters();
        if (known) vorn::PluginProbe::storeCell(plugin, static_cast<size_t>(c.index), c.taken ? 0.5f : c.normalized);
        plugin.changes.clear();
        EXPECT_EQ(plugin.setParameterNormalized(c.index, c.value), c.taken) << c.index << " <- " << c.value;
        if (known) { EXPECT_EQ(cell(c.index), c.normalized) << c.index << " <- " << c.value; }
        if (!c.taken) {
            EXPECT_TRUE(plugin.changes.empty()) << c.index << " <- " << c.value;
            continue;
        }
        ASSERT_EQ(plugin.changes.size(), 1u) << c.index << " <- " << c.value;
        EXPECT_EQ(plugin.changes[0], std::make_pair(c.index, c.reported)) << c.index << " <- " << c.value;
    }
}
