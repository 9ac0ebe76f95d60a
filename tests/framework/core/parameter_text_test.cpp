// Display text of parameter values, the effect's hook to supply its own text,
// and text entry from the host.
#include <gtest/gtest.h>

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

ParameterInfo volumeParameter() {
    ParameterInfo info;
    info.id = "vol";
    info.name = "Volume";
    info.unit = "dB";
    info.minValue = -24.0f;
    info.maxValue = 6.0f;
    info.defaultValue = 0.0f;
    info.precision = 1;
    return info;
}

ParameterInfo withPrecision(int32_t precision) {
    ParameterInfo info;
    info.minValue = -1000.0f;
    info.maxValue = 1000.0f;
    info.precision = precision;
    return info;
}

// What -6 dB reads back as: 0.6f * 30 - 24 with one rounding (a tie, to even).
const float kMinusSixDb = static_cast<float>(static_cast<double>(0.6f) * 30.0 - 24.0);

ParameterInfo ofKind(ParameterKind kind, float minValue, float maxValue) {
    ParameterInfo info;
    info.kind = kind;
    info.minValue = minValue;
    info.maxValue = maxValue;
    return info;
}

}  // namespace

TEST(ParameterText, FormatsEachKind) {
    struct Case {
        ParameterInfo info;
        float plain;
        const char* text;
    };
    const Case cases[] = {
        // Fixed-point decimals; a value that rounds to zero is shown unsigned.
        {withPrecision(1), -0.04f, "0.0"},
        {withPrecision(1), -0.06f, "-0.1"},
        {withPrecision(1), 6.0f, "6.0"},
        {withPrecision(1), -0.0f, "0.0"},
        {withPrecision(0), 45.0f, "45"},
        {withPrecision(0), -0.4f, "0"},
        {withPrecision(0), -0.6f, "-1"},
        {withPrecision(2), -0.004f, "0.00"},
        {withPrecision(3), -1234.5678f, "-1234.568"},
        {withPrecision(1), 3.576e-7f, "0.0"},  // the Volume default's plain value
        // Lists show the label at the rounded, limited index.
        {fixture::noteLengthParameter(), 6.0f, "1/4"},
        {fixture::noteLengthParameter(), 8.6f, "1/2"},
        {fixture::noteLengthParameter(), 1e9f, "1/2"},
        {fixture::noteLengthParameter(), -1.0f, "Slap"},
        {fixture::noteLengthParameter(), 3.5f, "1/8D"},
        {ofKind(ParameterKind::Choice, 0.0f, 8.0f), 3.0f, ""},
        {ofKind(ParameterKind::Toggle, 0.0f, 1.0f), 0.5f, "On"},
        {ofKind(ParameterKind::Toggle, 0.0f, 1.0f), 0.49f, "Off"},
        {ofKind(ParameterKind::Integer, -10.0f, 10.0f), 2.5f, "3"},
        {ofKind(ParameterKind::Integer, -10.0f, 10.0f), -2.5f, "-3"},
        {ofKind(ParameterKind::Integer, -10.0f, 10.0f), -0.4f, "0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.info.formatValue(c.plain), c.text)
            << "kind " << static_cast<int>(c.info.kind) << ", precision " << c.info.precision << ", plain " << c.plain;
}

TEST(ParameterText, FixedPointTextStopsAt63Characters) {
    const std::string wide = withPrecision(80).formatValue(1.0f);
    EXPECT_EQ(wide.size(), 63u);
    EXPECT_EQ(wide.substr(0, 4), "1.00");
    // A cut-off negative zero is still a zero and loses its sign.
    const std::string zero = withPrecision(80).formatValue(-0.0f);
    EXPECT_EQ(zero.size(), 62u);
    EXPECT_EQ(zero.substr(0, 3), "0.0");
}

namespace {

// An effect that supplies its own display text for some parameters.
class TextPlugin : public testsupport::SpyPlugin {
public:
    TextPlugin() {
        addParameter(volumeParameter());
        addParameter(fixture::noteLengthParameter());
    }

    bool formatParameter(int32_t index, std::string& text, float plainValue) override {
        seen.push_back({index, plainValue, text});
        if (!overrideText) return false;
        text = overrideText;
        return answer;
    }

    struct Seen {
        int32_t index;
        float plain;
        std::string textOnEntry;
    };
    std::vector<Seen> seen;
    const char* overrideText = nullptr;
    bool answer = false;
};

}  // namespace

TEST(ParameterText, OverrideTextIsUsedOnlyWhenItAnswersTrue) {
    TextPlugin plugin;
    EXPECT_EQ(plugin.getParameterText(0), "0.0");
    EXPECT_EQ(plugin.getParameterText(1), "1/4");
    ASSERT_EQ(plugin.seen.size(), 2u);
    EXPECT_EQ(plugin.seen[0].index, 0);
    EXPECT_EQ(plugin.seen[0].plain, plugin.getParameterPlain(0));
    EXPECT_EQ(plugin.seen[1].plain, 6.0f);

    plugin.overrideText = "quarter";
    plugin.answer = false;  // writes, but declines
    EXPECT_EQ(plugin.getParameterText(1), "1/4");

    plugin.answer = true;
    EXPECT_EQ(plugin.getParameterText(1), "quarter");
    plugin.overrideText = "";
    EXPECT_EQ(plugin.getParameterText(1), "") << "an empty override text is still the override's";

    for (const TextPlugin::Seen& seen : plugin.seen) EXPECT_EQ(seen.textOnEntry, "") << "the text starts empty";
}

TEST(ParameterText, TextOfAnyValueLeavesTheStoredOneAlone) {
    TextPlugin plugin;
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        int32_t index;
        float normalized;
        const char* text;
    };
    // clang-format off
    const Case cases[] = {
        {0, 1.0f, "6.0"}, {0, 0.6f, "-6.0"}, {0, 2.0f, "6.0"}, {0, -1.0f, "-24.0"},
        {1, 0.125f, "1/16"}, {1, 1.0f, "1/2"},
        {1, kNaN, "Slap"},  // a NaN from a host shows as the range's start, never as "nan"
        {-1, 0.5f, ""}, {2, 0.5f, ""},  // no such parameter
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(plugin.parameterText(c.index, c.normalized), c.text) << c.index << " " << c.normalized;
    EXPECT_EQ(plugin.getParameterText(0), "0.0");
    EXPECT_EQ(plugin.getParameterText(1), "1/4");

    // The effect's own text is asked for with the value shown, not the stored one.
    plugin.overrideText = "straight";
    plugin.answer = true;
    EXPECT_EQ(plugin.parameterText(1, 0.375f), "straight");
    EXPECT_EQ(plugin.seen.back().plain, 3.0f);
}

TEST(ParameterText, LabelsAndOverrideTextsAreNotCut) {
    // Only the fixed-point text has a bound of its own; the host's copy limit
    // is the dispatcher's business.
    std::vector<std::string> labels{"short", std::string(300, 'L')};
    TextPlugin plugin;
    plugin.addParameter(vorn::makeChoiceParameter("long", "Long", labels, 1));
    EXPECT_EQ(plugin.getParameterText(2), std::string(300, 'L'));

    const std::string longOverride(500, 'O');
    plugin.overrideText = longOverride.c_str();
    plugin.answer = true;
    EXPECT_EQ(plugin.getParameterText(0), longOverride);
}

// ---- Text entry ------------------------------------------------------------

namespace {

class ParameterTextEntry : public ::testing::Test {
protected:
    ParameterTextEntry() {
        plugin.addParameter(volumeParameter());               // 0
        plugin.addParameter(fixture::noteLengthParameter());  // 1
        ParameterInfo toggle = ofKind(ParameterKind::Toggle, 0.0f, 1.0f);
        plugin.addParameter(toggle);                                       // 2
        plugin.addParameter(ofKind(ParameterKind::Integer, 0.0f, 10.0f));  // 3
        std::vector<std::string> withEmpty{"Off", "", "Off"};
        plugin.addParameter(vorn::makeChoiceParameter("e", "E", withEmpty, 0));  // 4
        std::vector<std::string> none;
        plugin.addParameter(vorn::makeChoiceParameter("n", "N", none, 0));  // 5
        vorn::PluginProbe::setCurrentProgram(plugin, 3);
    }

    float cell(int32_t index) const { return plugin.getParameterNormalized(index); }

    testsupport::SpyPlugin plugin;
};

}  // namespace

TEST_F(ParameterTextEntry, AcceptedTextSetsValueAndReportsIt) {
    struct Case {
        int32_t index;
        const char* text;
        float normalized;
        float reported;
    };
    const Case cases[] = {
        {1, "1/8D", 0.5f, 4.0f},
        {1, "1/8", 0.375f, 3.0f},  // whole labels only: "1/8T" comes first but does not match
        {1, "Slap", 0.0f, 0.0f},
        {0, "-6", 0.6f, kMinusSixDb},
        {0, "-6 dB", 0.6f, kMinusSixDb},  // characters after the number are ignored
        {0, "  -6", 0.6f, kMinusSixDb},
        {0, "+6", 1.0f, 6.0f},
        {0, "100", 1.0f, 6.0f},  // out of range: clamped
        {0, "-30", 0.0f, -24.0f},
        {0, "-1.2e1", 0.4f, -12.0f},
        {0, ".6e1", 1.0f, 6.0f},
        {0, "-0x1.8p3", 0.4f, -12.0f},  // hexadecimal floating form
        {0, "1e300", 1.0f, 6.0f},       // beyond float: clamped as well
        {0, "1e999", 1.0f, 6.0f},       // beyond double: infinite, clamped to the range's end
        {0, "inf", 1.0f, 6.0f},
        {0, "-Infinity", 0.0f, -24.0f},
        {0, "-1e999", 0.0f, -24.0f},
        {2, "inf", 1.0f, 1.0f},
        {2, "-inf", 0.0f, 0.0f},
        {3, "INF", 1.0f, 10.0f},
        {3, "-inf", 0.0f, 0.0f},
        {2, "1", 1.0f, 1.0f},
        {2, "0", 0.0f, 0.0f},
        {2, "0.7", 1.0f, 1.0f},
        {3, "2.4", 2.4f / 10.0f, 2.0f},
        {4, "", 0.5f, 1.0f},     // an empty label matches the empty text
        {4, "Off", 0.0f, 0.0f},  // the first of two equal labels
    };
    for (const Case& c : cases) {
        const float other = c.normalized < 0.5f ? 1.0f : 0.0f;
        vorn::PluginProbe::storeCell(plugin, static_cast<size_t>(c.index), other);
        plugin.changes.clear();
        // Both ways without storing first (what a host asks to show a value it
        // has not set), then the same text stored.
        float parsed = -1.0f;
        EXPECT_TRUE(plugin.parameterValueFromText(c.index, c.text, parsed)) << c.index << " \"" << c.text << "\"";
        EXPECT_EQ(parsed, c.normalized) << c.index << " \"" << c.text << "\"";
        const std::string shown = plugin.parameterText(c.index, parsed);
        EXPECT_EQ(cell(c.index), other) << "nothing stored: " << c.index << " \"" << c.text << "\"";
        EXPECT_TRUE(plugin.changes.empty()) << c.index << " \"" << c.text << "\"";

        EXPECT_TRUE(plugin.setParameterFromText(c.index, c.text)) << c.index << " \"" << c.text << "\"";
        EXPECT_EQ(cell(c.index), c.normalized) << c.index << " \"" << c.text << "\"";
        ASSERT_EQ(plugin.changes.size(), 1u) << c.index << " \"" << c.text << "\"";
        EXPECT_EQ(plugin.changes[0], std::make_pair(c.index, c.reported)) << c.index << " \"" << c.text << "\"";
        EXPECT_EQ(plugin.getParameterText(c.index), shown) << c.index << " \"" << c.text << "\"";
    }
    EXPECT_EQ(plugin.getCurrentProgram(), 3) << "text entry is not a program change";
}

TEST_F(ParameterTextEntry, RefusedTextChangesNothing) {
    struct Case {
        int32_t index;
        const char* text;
    };
    const Case cases[] = {
        {1, "4"},      {1, "1/8d"}, {1, "1/8D "},    {1, " 1/8D"}, {1, "1/"},  {1, ""},
        {1, "1/8D\t"}, {0, ""},     {0, "dB"},       {0, "   "},   {0, "-"},   {0, "."},
        {0, "nan"},    {0, "-NAN"}, {0, "NAN(123)"}, {2, "nan"},   {3, "nan"},  // NaN names no value: refused
        {2, "On"},     {2, "Off"},  {3, "three"},    {5, ""},      {5, "x"},
    };
    plugin.setParameterPlain(0, -3.0f);
    plugin.setParameterPlain(3, 7.0f);
    plugin.changes.clear();
    std::vector<float> before;
    for (int32_t i = 0; i < plugin.numParameters(); ++i) before.push_back(cell(i));

    for (const Case& c : cases) {
        float parsed = -1.0f;
        EXPECT_FALSE(plugin.parameterValueFromText(c.index, c.text, parsed)) << c.index << " \"" << c.text << "\"";
        EXPECT_EQ(parsed, -1.0f) << "left as it was: " << c.index << " \"" << c.text << "\"";
        EXPECT_FALSE(plugin.setParameterFromText(c.index, c.text)) << c.index << " \"" << c.text << "\"";
        EXPECT_EQ(cell(c.index), before[static_cast<size_t>(c.index)]) << c.index << " \"" << c.text << "\"";
    }
    // Indices past either end, and no text at all.
    for (const int32_t index : {-1, plugin.numParameters(), 1}) {
        const char* text = index == 1 ? nullptr : "1";
        float parsed = -1.0f;
        EXPECT_FALSE(plugin.parameterValueFromText(index, text, parsed)) << index;
        EXPECT_EQ(parsed, -1.0f) << index;
        EXPECT_FALSE(plugin.setParameterFromText(index, text)) << index;
    }
    EXPECT_TRUE(plugin.changes.empty());
    EXPECT_EQ(plugin.getCurrentProgram(), 3);
    EXPECT_FALSE(plugin.isResetRequested());
}
