// Factory programs: selecting one pushes its plain values through the
// parameter path and leaves one reset for the next audio block.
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

namespace {

// min + n * (max - min) with one rounding, as the mapping computes it.
float plainOf(float normalized, float minValue, float maxValue) {
    // With 0.6f over the range -24 to 6 this gives about -5.999999, not -6, because 0.6f lies a
    // little above 0.6. The exact comparisons below need this value rather than the literal.
    return static_cast<float>(static_cast<double>(normalized) * (static_cast<double>(maxValue) - minValue) + minValue);
}

// Construction selects no program, so each test starts from the parameter defaults and picks
// programs by index, 0 to 3.
class Programs : public ::testing::Test {
protected:
    Programs() {
        // A program's values go to parameters by position, so the order of these calls makes the
        // first value vol, the second the note length and the third fb.
        plugin.addParameter(fixture::linear("vol", -24.0f, 6.0f, 0.0f));
        plugin.addParameter(fixture::noteLengthParameter());
        plugin.addParameter(fixture::linear("fb", 0.0f, 110.0f, 50.0f));
        plugin.addProgram("Init", {0.0f, 6.0f, 50.0f});
        plugin.addProgram("Hot", {-6.0f, 2.4f, 120.0f});  // 2.4 is no label index, 120 is out of range
        plugin.addProgram("Short", {3.0f});
        // -30 lies below the range of vol and is cut to -24, and the two 99s have no parameter to
        // go to.
        plugin.addProgram("Long", {-30.0f, 8.0f, 0.0f, 99.0f, 99.0f});
    }

    // These are normalised values, so a plain -6 for vol shows here as (-6 + 24) / 30 = 0.6.
    std::vector<float> cells() const {
        std::vector<float> values;
        for (int32_t i = 0; i < plugin.numParameters(); ++i) values.push_back(plugin.getParameterNormalized(i));
        return values;
    }

    // One audio block through the block frame.
    void block() {
        float left[16] = {}, right[16] = {};
        float* io[2] = {left, right};
        plugin.runBlock(io, io, 16, nullptr, nullptr);
    }

    testsupport::SpyPlugin plugin;
};

}  // namespace

TEST_F(Programs, AddProgramKeepsNameAndValues) {
    ASSERT_EQ(plugin.programList().size(), 4u);
    EXPECT_EQ(plugin.programList()[1].name, "Hot");
    EXPECT_EQ(plugin.programList()[1].values, (std::vector<float>{-6.0f, 2.4f, 120.0f}));
    EXPECT_EQ(plugin.programList()[3].values.size(), 5u);
    EXPECT_EQ(plugin.getCurrentProgram(), 0) << "construction selects no program";
    EXPECT_FALSE(plugin.isResetRequested());
}

TEST_F(Programs, InvalidIndexChangesNothing) {
    plugin.setProgram(2);
    // Uses up the reset that selecting program 2 requested; without this block the checks in the
    // loop for no pending reset would fail.
    block();
    // No program sets fb to 80, so one applied by mistake with a value for fb would show in the
    // cells.
    plugin.setParameterPlain(2, 80.0f);
    plugin.changes.clear();
    const int resetsBefore = plugin.resetCount;
    const std::vector<float> before = cells();

    for (int32_t index : {-1, 4, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()}) {
        plugin.setProgram(index);
        EXPECT_EQ(plugin.getCurrentProgram(), 2) << index;
        EXPECT_EQ(cells(), before) << index;
        EXPECT_FALSE(plugin.isResetRequested()) << index;
    }
    EXPECT_TRUE(plugin.changes.empty());
    block();
    EXPECT_EQ(plugin.resetCount, resetsBefore);
}

TEST_F(Programs, SelectingAppliesClampedValuesInIndexOrder) {
    plugin.setProgram(1);
    EXPECT_EQ(plugin.getCurrentProgram(), 1);
    // -6 gives 18 / 30 = 0.6, 2.4 gives 2.4 / 8 = 0.3 without snapping to a label, and 120 is cut
    // to 110, which is 1.
    EXPECT_EQ(cells(), (std::vector<float>{0.6f, 0.3f, 1.0f}));
    const std::vector<std::pair<int32_t, float>> expected{
        {0, plainOf(0.6f, -24.0f, 6.0f)},
        {1, 2.0f},    // the stored 0.3 reads back as the rounded index
        {2, 110.0f},  // 120 arrives as the top of the range
    };
    EXPECT_EQ(plugin.changes, expected);
    EXPECT_TRUE(plugin.isResetRequested());
}

TEST_F(Programs, RequestsExactlyOneResetBeforeTheNextBlock) {
    // The first block prepares the plugin and must not count as a reset, so the later counts start
    // from zero.
    block();
    ASSERT_EQ(plugin.resetCount, 0);
    plugin.setProgram(1);
    EXPECT_EQ(plugin.resetCount, 0) << "no reset on the calling thread";
    block();
    EXPECT_EQ(plugin.resetCount, 1);
    block();
    EXPECT_EQ(plugin.resetCount, 1);

    // Several selections between two blocks make one reset, before process.
    plugin.setProgram(0);
    plugin.setProgram(3);
    plugin.calls.clear();
    block();
    EXPECT_EQ(plugin.resetCount, 2);
    EXPECT_EQ(plugin.calls, (std::vector<std::string>{"reset", "process"}));
}

TEST_F(Programs, ShorterProgramLeavesTheRestAndLongerOneStopsAtTheLastParameter) {
    // Moves parameters 1 and 2 off their defaults, which shows that the one-value program neither
    // changes them nor puts the defaults back.
    plugin.setProgram(1);
    plugin.changes.clear();
    // Clears the request left by program 1, so the one checked below can come only from program 2.
    vorn::PluginProbe::dropResetRequest(plugin);

    plugin.setProgram(2);  // one value
    EXPECT_EQ(plugin.getCurrentProgram(), 2);
    EXPECT_EQ(cells(), (std::vector<float>{0.9f, 0.3f, 1.0f}));
    ASSERT_EQ(plugin.changes.size(), 1u);
    EXPECT_EQ(plugin.changes[0].first, 0);
    EXPECT_TRUE(plugin.isResetRequested());

    plugin.changes.clear();
    plugin.setProgram(3);  // five values for three parameters
    EXPECT_EQ(cells(), (std::vector<float>{0.0f, 1.0f, 0.0f}));
    EXPECT_EQ(plugin.changes.size(), 3u);
}

TEST(ProgramsWithout, EmptyProgramListAcceptsNoSelectionAndProgramWithoutValuesStillResets) {
    testsupport::SpyPlugin plugin;
    plugin.addParameter(fixture::linear("a", 0.0f, 1.0f, 0.25f));
    plugin.setProgram(0);
    EXPECT_EQ(plugin.getCurrentProgram(), 0);
    EXPECT_FALSE(plugin.isResetRequested());
    EXPECT_TRUE(plugin.changes.empty());

    plugin.addProgram("Nothing", {});
    plugin.addProgram("Also nothing", {});
    // Index 0 is current from the start, so only index 1 makes the selection visible.
    plugin.setProgram(1);
    EXPECT_EQ(plugin.getCurrentProgram(), 1);
    EXPECT_TRUE(plugin.isResetRequested());
    EXPECT_TRUE(plugin.changes.empty());
    EXPECT_EQ(plugin.getParameterNormalized(0), 0.25f);
}
