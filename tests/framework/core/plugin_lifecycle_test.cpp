// The Plugin base class: a new instance's first block, what the default
// virtual operations do, and resume (the host switching the effect on).
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "framework/core/plugin.h"
#include "tests/support/spy_plugin.h"

using testsupport::SpyPlugin;

namespace {

// An effect that supplies only what it must: every other operation is the base class's.
class ProcessOnly : public vorn::Plugin {
public:
    using vorn::Plugin::addParameter;
    void process(vorn::ProcessContext&) override {}
};

}  // namespace

TEST(PluginLifecycle, AnInstanceNeverSwitchedOnPreparesOnItsFirstBlockAndPlaysSilence) {
    // A host that processes without effMainsChanged, rate or block size: the
    // first block prepares at 44.1 kHz with the block it is given, renders
    // silence over outputs that held anything, and never prepares again.
    SpyPlugin plugin;
    float in[2][16] = {};
    float out[2][16];
    for (auto& channel : out) std::fill(std::begin(channel), std::end(channel), 9.0f);
    float* inputs[2] = {in[0], in[1]};
    float* outputs[2] = {out[0], out[1]};
    plugin.runBlock(inputs, outputs, 16, nullptr, nullptr);
    plugin.runBlock(inputs, outputs, 16, nullptr, nullptr);

    ASSERT_EQ(plugin.prepareCalls.size(), 1u);
    EXPECT_EQ(plugin.prepareCalls[0].sampleRate, 44100.0);
    EXPECT_EQ(plugin.prepareCalls[0].maxBlockSize, 128);
    EXPECT_EQ(plugin.processCount, 2);
    for (const auto& channel : out)
        for (float x : channel) EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(plugin.outputsSeenByProcess, std::vector<float>(16, 0.0f)) << "outputs are cleared before process";
}

TEST(PluginLifecycle, DefaultVirtualOperationsLeaveEverythingAsItWas) {
    ProcessOnly plugin;
    vorn::ParameterInfo info;
    info.minValue = -10.0f;
    info.maxValue = 10.0f;
    info.defaultValue = 2.5f;
    plugin.addParameter(info);
    vorn::Plugin& base = plugin;

    base.prepare(96000.0, 4096);
    base.reset();
    base.parameterChanged(0, 7.0f);
    EXPECT_EQ(plugin.getSampleRate(), 44100.0);
    EXPECT_EQ(plugin.getMaxBlockSize(), 128);
    EXPECT_FALSE(plugin.isPrepared());
    EXPECT_FLOAT_EQ(plugin.getParameterPlain(0), 2.5f);

    std::vector<uint8_t> extra;
    base.saveExtraState(extra);
    EXPECT_TRUE(extra.empty());

    const uint8_t bytes[] = {1, 2, 3};
    base.loadExtraState(bytes, sizeof bytes);
    EXPECT_FLOAT_EQ(plugin.getParameterPlain(0), 2.5f);

    std::string text = "untouched";
    EXPECT_FALSE(base.formatParameter(0, text, 1.0f));
    EXPECT_EQ(text, "untouched");
    // With no override the descriptor's own text is shown.
    EXPECT_EQ(plugin.getParameterText(0), "2.50");
}

static void queueNotes(vorn::Plugin& plugin, int count) {
    for (int i = 0; i < count; ++i) ASSERT_TRUE(plugin.queueMidi(testsupport::message(i, 0x90, 60, 100)));
}

TEST(PluginLifecycle, ResumePreparesOnceThenOnlyResetsAndDropsQueuedMidi) {
    SpyPlugin plugin;
    queueNotes(plugin, 3);
    plugin.resume();
    ASSERT_EQ(plugin.prepareCalls.size(), 1u);
    EXPECT_EQ(plugin.prepareCalls[0].sampleRate, 44100.0);
    EXPECT_EQ(plugin.prepareCalls[0].maxBlockSize, 128);
    EXPECT_TRUE(plugin.isPrepared());
    EXPECT_EQ(plugin.queuedMidiCount(), 0);

    queueNotes(plugin, 2);
    plugin.resume();
    EXPECT_EQ(plugin.prepareCalls.size(), 1u);
    EXPECT_EQ(plugin.queuedMidiCount(), 0);

    // A new rate (as effSetSampleRate leaves it) is prepared at the next switch-on.
    plugin.setSampleRate(48000.0);
    queueNotes(plugin, 1);
    plugin.resume();
    ASSERT_EQ(plugin.prepareCalls.size(), 2u);
    EXPECT_EQ(plugin.prepareCalls[1].sampleRate, 48000.0);
    EXPECT_EQ(plugin.prepareCalls[1].maxBlockSize, 128);
    EXPECT_EQ(plugin.queuedMidiCount(), 0);

    const std::vector<std::string> expected{"prepare", "reset", "reset", "prepare", "reset"};
    EXPECT_EQ(plugin.calls, expected);
    EXPECT_EQ(plugin.processCount, 0);
}

// Only the block frame substitutes a frame count; resume passes what is stored.
TEST(PluginLifecycle, ResumePassesTheStoredBlockSizeAsItIs) {
    for (int32_t stored : {0, -7, 1, 4096}) {
        SpyPlugin plugin;
        plugin.setMaxBlockSize(stored);
        plugin.resume();
        ASSERT_EQ(plugin.prepareCalls.size(), 1u) << stored;
        EXPECT_EQ(plugin.prepareCalls[0].maxBlockSize, stored);
        EXPECT_EQ(plugin.getMaxBlockSize(), stored);
    }
}

TEST(PluginLifecycle, ResumeLeavesAPendingResetRequestForTheNextBlock) {
    SpyPlugin plugin;
    plugin.requestReset();
    plugin.resume();
    EXPECT_EQ(plugin.resetCount, 1);
    // The block frame still owes the requested reset.
    float left[4] = {}, right[4] = {};
    float* io[2] = {left, right};
    plugin.runBlock(io, io, 4, nullptr, nullptr);
    const std::vector<std::string> expected{"prepare", "reset", "reset", "process"};
    EXPECT_EQ(plugin.calls, expected);
}
