// Normalised <-> plain mapping for every kind and curve of parameter.
#include <gtest/gtest.h>

#include <cmath>

#include "framework/parameters.h"

using vorn::ParameterInfo;
using vorn::ParameterKind;

namespace {


// Nine labels span plain values 0 to 8; the last argument picks index 6, "1/4".
ParameterInfo nineLabels() {
    std::vector<std::string> labels{"Slap", "1/16", "1/8T", "1/8", "1/8D", "1/4T", "1/4", "1/4D", "1/2"};
    return vorn::makeChoiceParameter("time", "Time", labels, 6);
}

}  // namespace

TEST(ParameterMapping, ChoiceRoundsToNearestLabelAndClamps) {
    const ParameterInfo time = nineLabels();
    struct Case {
        float normalized, plain;
    };
    // 0.0625 * 8 is 0.5 and rounds up to 1, while 0.06 * 8 is 0.48 and falls to 0.
    for (const Case& c : {Case{0.0625f, 1}, Case{0.5f, 4}, Case{1.0f, 8}, Case{1.5f, 8}, Case{-0.2f, 0}, Case{0.06f, 0}})
        EXPECT_EQ(time.toPlain(c.normalized), c.plain) << c.normalized;
    EXPECT_EQ(time.toNormalized(6), 0.75f);
    EXPECT_EQ(time.toNormalized(9), 1.0f);
    // The way back doesn't snap to a label first: 2.4 / 8 is 0.3.
    EXPECT_EQ(time.toNormalized(2.4f), 0.3f);
    EXPECT_EQ(time.maxValue, 8.0f);
}
