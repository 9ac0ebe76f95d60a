// Parameter names, units, value texts and text entry as a host sees them
// through the dispatcher of the built plug-in.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "effect/brevolt_tables.h"
#include "tests/support/hosted_plugin.h"

using namespace testhost;

namespace {

// The marker is non-zero, so a forgotten terminator shows as a mismatch instead of passing by
// luck, and none of the texts expected in these tests contains this character.
constexpr char kMarker = '\x5A';

// Asks for a text into a marker-filled buffer and checks that exactly the
// text and its terminating zero were written.
::testing::AssertionResult writesExactly(Instance& plugin, int32 opcode, int32 index, const std::string& expected) {
    char buffer[96];
    std::memset(buffer, kMarker, sizeof buffer);
    plugin.dispatch(opcode, index, 0, buffer);
    const size_t length = expected.size();
    // The expected length decides what is compared: "0.0" must fill bytes 0 to 2 and byte 3 must
    // be zero. The failure message uses strnlen because a text without a terminator would
    // otherwise be read past the buffer.
    if (std::string(buffer, length) != expected || buffer[length] != '\0')
        return ::testing::AssertionFailure() << "wrote \"" << std::string(buffer, strnlen(buffer, sizeof buffer))
                                             << "\", expected \"" << expected << "\"";
    // For an empty expected text the scan starts at byte 1, so a unit of "" may touch byte 0
    // alone.
    for (size_t i = length + 1; i < sizeof buffer; ++i)
        if (buffer[i] != kMarker) return ::testing::AssertionFailure() << "byte " << i << " written after the text";
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST(Vst2ParameterText, NamesUnitsAndDefaultDisplaysWriteTheirBytesOnly) {
    Instance plugin;
    struct Row {
        const char* name;
        const char* unit;
        const char* display;
    };
    // The row number is the parameter index sent to the dispatcher, so the rows must keep the
    // plug-in's parameter order.
    const Row rows[] = {
        {"Volume", "dB", "0.0"}, {"Time", "", "1/4"},   {"Feedback", "%", "50"}, {"Mix", "%", "45"},
        {"Age", "%", "30"},      {"Wobble", "%", "45"}, {"Duck", "%", "0"},
    };
    for (int32 i = 0; i < static_cast<int32>(std::size(rows)); ++i) {
        EXPECT_TRUE(writesExactly(plugin, effGetParamName, i, rows[i].name)) << i;
        EXPECT_TRUE(writesExactly(plugin, effGetParamLabel, i, rows[i].unit)) << i;
        EXPECT_TRUE(writesExactly(plugin, effGetParamDisplay, i, rows[i].display)) << i;
    }
    // Normalised defaults, compared exactly: Volume spans -24 to 6 dB, so 0 dB is 24 / 30 = 0.8;
    // Time is entry 6 of a list from 0 to 8, so 0.75.
    EXPECT_EQ(plugin.getParameter(brevolt::Volume), 0.8f);
    EXPECT_EQ(plugin.getParameter(brevolt::Time), 0.75f);
    EXPECT_EQ(plugin.getParameter(brevolt::Feedback), 50.0f / 110.0f);
}

TEST(Vst2ParameterText, DisplayFollowsTheHostsValue) {
    Instance plugin;
    struct Case {
        int32 index;
        float normalized;
        const char* display;
    };
    // clang-format off
    const Case cases[] = {
        {0, 0.0f, "-24.0"}, {0, 1.0f, "6.0"},    {0, 0.6f, "-6.0"},  {0, 0.7999f, "0.0"},  // about -0.003 dB: no minus sign on a zero
        {1, 0.0625f, "1/16"}, {1, 0.06f, "Slap"}, {1, 0.5f, "1/8D"}, {1, 1.0f, "1/2"},
        {2, 1.0f, "110"},   {2, 15.0f / 110.0f, "15"}, {6, 0.004f, "0"}, {6, 0.006f, "1"},
    };
    // clang-format on
    for (const Case& c : cases) {
        // Rounding at work: Time 0.0625 is half a list step and goes up to 1/16, while 0.06 gives
        // 0.48 and falls to Slap; Duck 0.004 is 0.4 % and shows 0, 0.006 is 0.6 % and shows 1.
        plugin.setParameter(c.index, c.normalized);
        EXPECT_TRUE(writesExactly(plugin, effGetParamDisplay, c.index, c.display)) << c.index << " at " << c.normalized;
    }
}

TEST(Vst2ParameterText, TextEntrySetsTheParameterOrIsRefused) {
    Instance plugin;
    struct Case {
        int32 index;
        const char* text;
        intptr answer;
        float normalized;  // afterwards
        const char* display;
    };
    // The rows run in order on one instance, so a refused text must leave the value of the row
    // before it: "-12 dB" gives (-12 + 24) / 30 = 0.4, and the three refusals after it still find
    // 0.4.
    const Case cases[] = {
        {1, "1/8D", 1, 0.5f, "1/8D"},    {1, "1/8d", 0, 0.5f, "1/8D"}, {1, " 1/8D", 0, 0.5f, "1/8D"},
        {1, "4", 0, 0.5f, "1/8D"},       {1, "Slap", 1, 0.0f, "Slap"}, {0, "-6", 1, 0.6f, "-6.0"},
        {0, "-12 dB", 1, 0.4f, "-12.0"}, {0, "dB", 0, 0.4f, "-12.0"},  {0, "", 0, 0.4f, "-12.0"},
        {0, "nan", 0, 0.4f, "-12.0"},    {0, "100", 1, 1.0f, "6.0"},   {0, "-inf", 1, 0.0f, "-24.0"},
        {0, "nan", 0, 0.0f, "-24.0"},    {0, "1e999", 1, 1.0f, "6.0"}, {2, "120", 1, 1.0f, "110"},
        {2, "-Infinity", 1, 0.0f, "0"},  {2, "inf", 1, 1.0f, "110"},   {2, "15", 1, 15.0f / 110.0f, "15"},
    };
    for (const Case& c : cases) {
        char text[32];
        std::strcpy(text, c.text);
        EXPECT_EQ(plugin.dispatch(effString2Parameter, c.index, 0, text), c.answer)
            << c.index << " \"" << c.text << "\"";
        EXPECT_EQ(plugin.getParameter(c.index), c.normalized) << c.index << " \"" << c.text << "\"";
        EXPECT_TRUE(writesExactly(plugin, effGetParamDisplay, c.index, c.display))
            << c.index << " \"" << c.text << "\"";
    }
}
