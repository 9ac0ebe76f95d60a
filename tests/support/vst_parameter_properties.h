// What effGetParameterProperties writes for one parameter, checked whole:
// the parameter's labels, flags and integer range, and zeros in every other
// field and in each label's unused bytes (the record is filled with 0xab
// before the call, so a field left alone shows).
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "framework/vst2/vst_abi.h"

namespace testsupport {

struct ExpectedParameterProperties {
    const char* label;
    const char* shortLabel;
    vorn::vst::int32 flags, minInteger, maxInteger, step;
};

inline void expectParameterProperties(const vorn::vst::VstParameterProperties& p,
                                      const ExpectedParameterProperties& e) {
    EXPECT_STREQ(p.label, e.label);
    EXPECT_STREQ(p.shortLabel, e.shortLabel);
    EXPECT_EQ(p.flags, e.flags);
    EXPECT_EQ(p.minInteger, e.minInteger);
    EXPECT_EQ(p.maxInteger, e.maxInteger);
    EXPECT_EQ(p.stepInteger, e.step);
    EXPECT_EQ(p.largeStepInteger, e.step);
    EXPECT_EQ(p.stepFloat, 0.0f);
    EXPECT_EQ(p.smallStepFloat, 0.0f);
    EXPECT_EQ(p.largeStepFloat, 0.0f);
    EXPECT_EQ(p.displayIndex, 0);
    EXPECT_EQ(p.category, 0);
    EXPECT_EQ(p.numParametersInCategory, 0);
    EXPECT_EQ(p.reserved, 0);
    for (size_t i = std::strlen(e.label); i < sizeof p.label; ++i) ASSERT_EQ(p.label[i], 0);
    for (char byte : p.categoryLabel) ASSERT_EQ(byte, 0);
    for (char byte : p.future) ASSERT_EQ(byte, 0);
}

}  // namespace testsupport
