// The audio path the effect renders with is the one for the processor it runs
// on. Each test entry states what the processor it starts on offers (the
// armhf suite runs once under qemu's default ARMv7 cpu, with NEON, and once
// as a Cortex-R5F, VFPv3-D16 without NEON), so a choice that ignores the
// processor, always VFP say, fails on one of them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "effect/brevolt.h"

TEST(RenderPath, IsTheOneForTheProcessorThisTestRunsOn) {
    const char* expected = std::getenv("BREVOLT_EXPECTED_RENDER_PATH");
    if (expected == nullptr || *expected == '\0')
        GTEST_SKIP()
            << "this entry does not say which processor it runs on (BREVOLT_EXPECTED_RENDER_PATH); renders with "
            << brevolt::renderPathName(brevolt::renderPath());
    EXPECT_EQ(std::string(brevolt::renderPathName(brevolt::renderPath())), expected);
}
