// The effect's identity, its seven parameters with the Time labels, and the
// seven factory programs as a new instance presents them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brevolt_version.h"
#include "effect/brevolt.h"
#include "tests/support/plugin_probe.h"

using vorn::ParameterKind;

TEST(BrevoltTables, IdentityAndCounts) {
    // Capture has to begin before the constructor runs, because the count check below is expected
    // to report to stderr while the instance is being built.
    testing::internal::CaptureStderr();
    Brevolt fx;
    // The parameter-count check stays silent when the table is complete.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    EXPECT_STREQ(fx.getDescriptor().effectName, "Brevolt");
    EXPECT_STREQ(fx.getDescriptor().vendorName, "Nolvane");
    EXPECT_EQ(fx.getDescriptor().uniqueId, 0x5969726F);  // 'Y' 'i' 'r' 'o', first character most significant
    EXPECT_EQ(fx.getDescriptor().version, brevolt::kVstVersion);
    EXPECT_EQ(fx.getDescriptor().numInputs, 2);
    EXPECT_EQ(fx.getDescriptor().numOutputs, 2);
    EXPECT_FALSE(fx.getDescriptor().isSynth);
    EXPECT_FALSE(fx.getDescriptor().receivesMidi);
    EXPECT_FALSE(fx.getDescriptor().sendsMidi);
    EXPECT_EQ(fx.getDescriptor().initialDelay, 0);
    EXPECT_EQ(fx.getDescriptor().tailSize, 0);
    // These are the values an instance holds before a host has set a rate or block size, so code
    // that runs early works with 44100 Hz and 128 frames.
    EXPECT_EQ(fx.getSampleRate(), 44100.0);
    EXPECT_EQ(fx.getMaxBlockSize(), 128);
    EXPECT_EQ(fx.numParameters(), 7);
    EXPECT_EQ(fx.programList().size(), 7u);
    EXPECT_EQ(fx.getCurrentProgram(), 0);
    // Program 0 is current from construction without a reset being pending; calling setProgram, by
    // contrast, raises the request.
    EXPECT_FALSE(fx.isResetRequested());
}

TEST(BrevoltTables, ParameterDescriptors) {
    struct Row {
        const char* id;
        const char* name;
        const char* unit;
        ParameterKind kind;
        float minValue, maxValue, defaultValue;
        int32_t precision;
    };
    // Row order is the parameter index used by the host and by the program value lists. For the
    // Choice row the range is label positions, so 0 to 8 covers nine labels and the default 6 is
    // "1/4".
    const Row rows[] = {
        {"vol", "Volume", "dB", ParameterKind::Continuous, -24, 6, 0, 1},
        {"time", "Time", "", ParameterKind::Choice, 0, 8, 6, 2},
        {"fb", "Feedback", "%", ParameterKind::Continuous, 0, 110, 50, 0},
        {"mix", "Mix", "%", ParameterKind::Continuous, 0, 100, 45, 0},
        {"age", "Age", "%", ParameterKind::Continuous, 0, 100, 30, 0},
        {"wobble", "Wobble", "%", ParameterKind::Continuous, 0, 100, 45, 0},
        {"duck", "Duck", "%", ParameterKind::Continuous, 0, 100, 0, 0},
    };
    Brevolt fx;
    // This must be an assertion that stops the test: the loop indexes the parameter list by row
    // number and would read past its end if the list were shorter.
    ASSERT_EQ(fx.parameterList().size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        const vorn::ParameterInfo& p = fx.parameterList()[i];
        const Row& r = rows[i];
        SCOPED_TRACE(r.name);
        EXPECT_EQ(p.id, r.id);
        EXPECT_EQ(p.name, r.name);
        EXPECT_EQ(p.unit, r.unit);
        EXPECT_EQ(p.kind, r.kind);
        EXPECT_EQ(p.minValue, r.minValue);
        EXPECT_EQ(p.maxValue, r.maxValue);
        EXPECT_EQ(p.defaultValue, r.defaultValue);
        EXPECT_EQ(p.precision, r.precision);
        // Skew 1 without a logarithmic scale means plain and normalized values are related
        // linearly, which the expected fractions in the later tests rely on.
        EXPECT_EQ(p.skew, 1.0f);
        EXPECT_FALSE(p.logarithmic);
        EXPECT_TRUE(p.automatable);
        if (r.kind != ParameterKind::Choice) { EXPECT_TRUE(p.choices.empty()); }
    }
    // A label's position is the plain value of Time, so reordering this list changes what stored
    // programs mean: value 4 selects "1/8D".
    const std::vector<std::string> labels = {"Slap", "1/16", "1/8T", "1/8", "1/8D", "1/4T", "1/4", "1/4D", "1/2"};
    EXPECT_EQ(fx.parameterList()[brevolt::Time].choices, labels);
}

TEST(BrevoltTables, DefaultsAsTheHostSeesThem) {
    struct Case {
        int32_t index;
        float normalized;
        const char* text;
    };
    // Each normalized default is (default - min) / (max - min): Volume gives (0 + 24) / 30, Time 6
    // / 8 and Feedback 50 / 110. The text follows the parameter's precision, hence "0.0" for
    // Volume but "50" for Feedback.
    const Case cases[] = {
        {0, 24.0f / 30.0f, "0.0"}, {1, 0.75f, "1/4"}, {2, 50.0f / 110.0f, "50"}, {3, 0.45f, "45"}, {4, 0.3f, "30"},
        {5, 0.45f, "45"},          {6, 0.0f, "0"},
    };
    Brevolt fx;
    for (const Case& c : cases) {
        // The comparison is exact, so the table spells out divisions instead of rounded decimals.
        EXPECT_EQ(fx.getParameterNormalized(c.index), c.normalized) << "parameter " << c.index;
        EXPECT_EQ(fx.getParameterText(c.index), c.text) << "parameter " << c.index;
    }
    EXPECT_NEAR(fx.getParameterNormalized(brevolt::Volume), 0.8f, 1e-7f);
    EXPECT_NEAR(fx.getParameterNormalized(brevolt::Feedback), 0.4545f, 1e-4f);
}

TEST(BrevoltTables, TimeFollowsTheNearestLabel) {
    struct Case {
        float normalized;
        float index;
        const char* label;
    };
    // The index is the normalized value times 8, rounded to nearest: 0.06 gives 0.48 and stays at
    // 0, 0.8 gives 6.4 and becomes 6, 0.94 gives 7.52 and becomes 8.
    const Case cases[] = {
        {0.0625f, 1, "1/16"},  // half way between Slap and 1/16 rounds up
        {0.06f, 0, "Slap"},   {0.0f, 0, "Slap"}, {0.125f, 1, "1/16"}, {0.5f, 4, "1/8D"},
        {0.8f, 6, "1/4"},     {0.94f, 8, "1/2"}, {1.0f, 8, "1/2"},
    };
    Brevolt fx;
    for (const Case& c : cases) {
        fx.storeNormalized(brevolt::Time, c.normalized);
        EXPECT_EQ(fx.getParameterPlain(brevolt::Time), c.index) << c.normalized;
        EXPECT_EQ(fx.getParameterText(brevolt::Time), c.label) << c.normalized;
    }
}

TEST(BrevoltTables, TimeLabelsAreTypedExactly) {
    Brevolt fx;
    EXPECT_TRUE(fx.setParameterFromText(brevolt::Time, "1/8D"));
    EXPECT_EQ(fx.getParameterPlain(brevolt::Time), 4.0f);
    EXPECT_EQ(fx.getParameterNormalized(brevolt::Time), 0.5f);
    // Matching is by case and by every character, with no trimming, and a label's index is not
    // accepted in place of its text.
    for (const char* refused : {"1/8d", " 1/8D", "1/8D ", "slap", "4"}) {
        EXPECT_FALSE(fx.setParameterFromText(brevolt::Time, refused)) << '"' << refused << '"';
        // A refused text leaves the earlier choice, index 4, in place.
        EXPECT_EQ(fx.getParameterPlain(brevolt::Time), 4.0f);
    }
    // The first label maps to index 0, so a successful match must not be mistaken for a failure.
    EXPECT_TRUE(fx.setParameterFromText(brevolt::Time, "Slap"));
    EXPECT_EQ(fx.getParameterPlain(brevolt::Time), 0.0f);
}

TEST(BrevoltTables, FactoryProgramsInOrder) {
    struct Row {
        const char* name;
        std::vector<float> values;
    };
    // Values are plain units in parameter order, with Time as a label index: "Horn Echo" has 4,
    // which is "1/8D", and feedback 55 %.
    const Row rows[] = {
        {"Brevolt", {0, 6, 50, 45, 30, 45, 0}},    {"Ombrel Throw", {0, 6, 40, 45, 55, 25, 50}},
        {"Horn Echo", {0, 4, 55, 45, 40, 60, 15}}, {"Drunk 16ths", {0, 1, 50, 40, 30, 70, 0}},
        {"Slapback", {0, 0, 15, 40, 35, 30, 0}},   {"Spin-out", {0, 3, 95, 50, 35, 60, 0}},
        {"Dusty Dub", {0, 7, 75, 50, 75, 75, 25}},
    };
    Brevolt fx;
    ASSERT_EQ(fx.programList().size(), std::size(rows));
    for (size_t k = 0; k < std::size(rows); ++k) {
        EXPECT_EQ(fx.programList()[k].name, rows[k].name);
        EXPECT_EQ(fx.programList()[k].values, rows[k].values) << rows[k].name;
    }
    // Program 0 is the defaults.
    for (size_t i = 0; i < fx.parameterList().size(); ++i)
        EXPECT_EQ(fx.programList()[0].values[i], fx.parameterList()[i].defaultValue) << fx.parameterList()[i].name;
}

TEST(BrevoltTables, SelectingAProgramAppliesItsValuesAndAsksForAReset) {
    Brevolt fx;
    // The first pass selects program 0, which is already current, so reselecting the current
    // program must also restore its values and request a reset.
    for (int32_t k = 0; k < 7; ++k) {
        // The request is cleared on each pass so that the flag checked below comes from this
        // setProgram call and not from an earlier one.
        vorn::PluginProbe::dropResetRequest(fx);
        fx.storeNormalized(brevolt::Mix, 0.99f);  // something the program must overwrite
        fx.setProgram(k);
        const std::vector<float>& values = fx.programList()[static_cast<size_t>(k)].values;
        EXPECT_EQ(fx.getCurrentProgram(), k);
        EXPECT_TRUE(fx.isResetRequested()) << "program " << k;
        for (int32_t i = 0; i < 7; ++i) {
            const vorn::ParameterInfo& p = fx.parameterList()[static_cast<size_t>(i)];
            // Time spans 0 to 8, so its index is divided by 8; the others use their own range, for
            // example feedback 40 becomes 40 / 110.
            const float expected = i == 1 ? values[1] / 8.0f : (values[i] - p.minValue) / (p.maxValue - p.minValue);
            EXPECT_EQ(fx.getParameterNormalized(i), expected) << "program " << k << " parameter " << i;
            // Going to normalized and back can round in single precision, so the plain value gets
            // a small tolerance while the normalized one is compared exactly.
            EXPECT_NEAR(fx.getParameterPlain(i), values[static_cast<size_t>(i)], 1e-4f);
        }
    }

    fx.setProgram(4);  // "Slapback"
    EXPECT_EQ(fx.getParameterNormalized(brevolt::Time), 0.0f);
    EXPECT_EQ(fx.getParameterText(brevolt::Time), "Slap");
    EXPECT_EQ(fx.getParameterNormalized(brevolt::Feedback), 15.0f / 110.0f);
    EXPECT_EQ(fx.getParameterText(brevolt::Feedback), "15");
    fx.setProgram(5);  // "Spin-out"
    EXPECT_NEAR(fx.getParameterPlain(brevolt::Feedback), 95.0f, 1e-4f);
    EXPECT_EQ(fx.getParameterText(brevolt::Feedback), "95");
    EXPECT_EQ(fx.getParameterText(brevolt::Time), "1/8");
}
