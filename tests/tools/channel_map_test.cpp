// How file channels meet plug-in inputs, for every kind of mismatch.
#include <gtest/gtest.h>

#include <vector>

#include "tools/vsthost/channel_map.h"

using namespace vsthost;

namespace {

// Each row gives a channel count, an input count, two interleaved frames and the buffers that must
// result. Mixing down averages the channels: frames (1, 2) and (3, -4) become 1.5 and -0.5.
TEST(ChannelMap, FileChannelsReachTheInputsTheyShould) {
    struct Case {
        int32_t fileChannels, inputs;
        std::vector<float> frames;                 // two interleaved frames
        std::vector<std::vector<float>> expected;  // per input
        const char* description;
    };
    const std::vector<Case> cases{
        {2, 2, {1, 2, 3, 4}, {{1, 3}, {2, 4}}, "2 channels to 2 inputs, one to one"},
        {1, 2, {1, 3}, {{1, 3}, {1, 3}}, "mono file to every one of 2 inputs"},
        {2, 1, {1, 2, 3, -4}, {{1.5f, -0.5f}}, "2 channels mixed down (average) to the plug-in's mono input"},
        {2,
         4,
         {1, 2, 3, 4},
         {{1, 3}, {2, 4}, {0, 0}, {0, 0}},
         "2 channels to the first inputs of 4 inputs, the others silent"},
        {3, 2, {1, 2, 9, 3, 4, 9}, {{1, 3}, {2, 4}}, "the first 2 channels of 3 to 2 inputs, the others unused"},
        {2, 0, {1, 2, 3, 4}, {}, "the plug-in has no inputs: the input file sets the length only"},
    };
    for (const Case& c : cases) {
        const InputMapping mapping(c.fileChannels, c.inputs);
        // Filling with 99 exposes an input the mapping leaves unwritten: inputs 3 and 4 of the
        // 2-to-4 case must be overwritten with zeros, not skipped. With no inputs the buffer list
        // is empty, and so is the expected one.
        std::vector<std::vector<float>> buffers(static_cast<size_t>(c.inputs), std::vector<float>(2, 99.0f));
        std::vector<float*> pointers;
        for (auto& buffer : buffers) pointers.push_back(buffer.data());
        mapping.deinterleave(c.frames.data(), 2, pointers.data());
        EXPECT_EQ(buffers, c.expected) << c.description;
        // The description is compared whole, so rewording it in the mapping means changing this
        // table.
        EXPECT_EQ(mapping.description(), c.description);
    }
}

TEST(ChannelMap, InterleaveIsTheInverse) {
    const float left[] = {1, 2, 3}, right[] = {4, 5, 6};
    const float* buffers[] = {left, right};
    float frames[6] = {};
    // Two channels and three frames, so swapped counts would change the result.
    interleave(buffers, 2, 3, frames);
    EXPECT_EQ(std::vector<float>(frames, frames + 6), (std::vector<float>{1, 4, 2, 5, 3, 6}));
}

}  // namespace
