// The version numbers each format reads, worked out from the project version:
// VST 2.4's single number and LV2's minor/micro pair, which hosts compare to
// pick the newest installed copy and which LV2 reads as a development release
// when odd or when the minor version is 0.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "brevolt_version.h"

namespace {

struct VersionCase {
    int major, minor, patch;
    int32_t vst;
    uint32_t lv2Minor, lv2Micro;
};

constexpr VersionCase kCases[] = {
    {0, 9, 0, 900, 18, 0},   {1, 0, 0, 1000, 200, 0},    {1, 1, 0, 1100, 202, 0}, {1, 1, 1, 1101, 202, 2},
    {1, 2, 3, 1203, 204, 6}, {1, 9, 99, 1999, 218, 198}, {2, 0, 0, 2000, 400, 0}, {12, 3, 4, 12304, 2406, 8},
};

TEST(BrevoltVersion, EachFormatsNumbersFollowTheProjectVersion) {
    for (const VersionCase& c : kCases) {
        const std::string name =
            std::to_string(c.major) + "." + std::to_string(c.minor) + "." + std::to_string(c.patch);
        EXPECT_EQ(brevolt::vstVersionNumber(c.major, c.minor, c.patch), c.vst) << name;
        const brevolt::Lv2Version lv2 = brevolt::lv2VersionOf(c.major, c.minor, c.patch);
        EXPECT_EQ(lv2.minor, c.lv2Minor) << name;
        EXPECT_EQ(lv2.micro, c.lv2Micro) << name;
    }
}

TEST(BrevoltVersion, LaterReleasesHaveLaterNumbersInEveryFormatAndLv2SeesNoDevelopmentRelease) {
    // kCases is in release order.
    for (size_t i = 0; i < std::size(kCases); ++i) {
        const VersionCase& c = kCases[i];
        const brevolt::Lv2Version lv2 = brevolt::lv2VersionOf(c.major, c.minor, c.patch);
        EXPECT_EQ(lv2.minor % 2, 0u) << i;
        EXPECT_EQ(lv2.micro % 2, 0u) << i;
        EXPECT_NE(lv2.minor, 0u) << i;
        if (i == 0) continue;
        const VersionCase& p = kCases[i - 1];
        const brevolt::Lv2Version before = brevolt::lv2VersionOf(p.major, p.minor, p.patch);
        EXPECT_GT(brevolt::vstVersionNumber(c.major, c.minor, c.patch),
                  brevolt::vstVersionNumber(p.major, p.minor, p.patch));
        EXPECT_GT(std::tie(lv2.minor, lv2.micro), std::tie(before.minor, before.micro)) << i;
    }
}

TEST(BrevoltVersion, TheVersionStringIsTheNumbers) {
    const std::string text = std::to_string(brevolt::kVersionMajor) + "." + std::to_string(brevolt::kVersionMinor) +
                             "." + std::to_string(brevolt::kVersionPatch);
    EXPECT_EQ(brevolt::kVersionString, text);
}

}  // namespace
