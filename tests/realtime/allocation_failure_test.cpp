// Running out of memory at the host boundary: every entry point of the built
// library answers with its failure value (no effect, 0, silence) instead of
// letting std::bad_alloc into the host, and the instance works again once
// memory is back. The allocation interposer makes every allocation on this
// thread fail on demand; a test that saw no refused allocation proves
// nothing, so each one checks that allocations were refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/realtime/allocation_interposer.h"
#include "effect/brevolt_tables.h"
#include "tests/support/hosted_plugin.h"

using namespace testhost;

namespace {

constexpr int32 kFrames = 64;

// Stereo buffers with an impulse in, and outputs filled with a value no
// silent block leaves behind.
struct Block {
    Block() : inL(kFrames, 0.0f), inR(kFrames, 0.0f), outL(kFrames, 0.25f), outR(kFrames, 0.25f) {
        inL[0] = inR[0] = 0.5f;
        inputs[0] = inL.data();
        inputs[1] = inR.data();
        outputs[0] = outL.data();
        outputs[1] = outR.data();
    }
    bool silent() const {
        const auto zero = [](float x) { return x == 0.0f; };
        return std::all_of(outL.begin(), outL.end(), zero) && std::all_of(outR.begin(), outR.end(), zero);
    }
    std::vector<float> inL, inR, outL, outR;
    float* inputs[2];
    float* outputs[2];
};

// The C library gives a loaded library's thread-local block (the C++
// runtime's exception state) on the thread's first use of it, and aborts the
// process if it cannot: a thread that has run the library before has it.
// One exception inside the library, with only the delay line's large block
// refused, makes this thread such a thread.
void runLibraryOnThisThread() {
    Instance plugin;
    plugin.dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
    rtcheck::FailingAllocations largeBlocks(64 * 1024);
    plugin.dispatch(effMainsChanged, 0, 1);
}

class AllocationFailure : public ::testing::Test {
protected:
    void SetUp() override { runLibraryOnThisThread(); }
};

}  // namespace

TEST_F(AllocationFailure, NoEffectWhileMemoryIsOutThenAWorkingOne) {
    // Results are checked once memory is back: a failing check allocates.
    AEffect* effect = nullptr;
    long refused = 0;
    const PluginMainProc entry = pluginMain();  // loading the library needs memory of the host's
    {
        rtcheck::FailingAllocations failing;
        effect = entry(hostCallback);
        refused = failing.refused();
    }
    EXPECT_EQ(effect, nullptr);
    EXPECT_GT(refused, 0);
    Instance plugin(hostCallback);
    ASSERT_NE(plugin.effect(), nullptr);
    plugin.start(48000.0, kFrames);
    Block block;
    plugin.process(block.inputs, block.outputs, kFrames);
    EXPECT_FALSE(block.silent());
}

TEST_F(AllocationFailure, OpcodesAnswerZeroAndTheInstanceRecovers) {
    Instance plugin;
    plugin.dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
    plugin.dispatch(effSetBlockSize, 0, kFrames);
    intptr chunkSize = -1;
    long refused = 0;
    {
        rtcheck::FailingAllocations failing;
        // Preparing the delay line and saving the state both need memory.
        plugin.dispatch(effMainsChanged, 0, 1);
        void* data = nullptr;
        chunkSize = plugin.dispatch(effGetChunk, 0, 0, &data);
        char text[64] = {};
        plugin.dispatch(effGetParamDisplay, brevolt::Volume, 0, text);
        refused = failing.refused();
    }
    EXPECT_EQ(chunkSize, 0);
    EXPECT_GT(refused, 0);
    // Memory is back: the same instance prepares, plays and saves.
    EXPECT_EQ(plugin.dispatch(effMainsChanged, 0, 1), 0);
    Block block;
    plugin.process(block.inputs, block.outputs, kFrames);
    EXPECT_FALSE(block.silent());
    EXPECT_FALSE(plugin.chunk().empty());
}

TEST_F(AllocationFailure, ABlockThatCannotPrepareIsSilenceAndTheNextOnePlays) {
    // A host that starts processing without switching the effect on: the
    // first block prepares the engine on the audio thread.
    Instance plugin;
    plugin.dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
    plugin.dispatch(effSetBlockSize, 0, kFrames);
    Block starved;
    long refused = 0;
    {
        rtcheck::FailingAllocations failing;
        plugin.process(starved.inputs, starved.outputs, kFrames);
        refused = failing.refused();
    }
    EXPECT_GT(refused, 0);
    EXPECT_TRUE(starved.silent());

    Block fed;
    plugin.process(fed.inputs, fed.outputs, kFrames);
    EXPECT_FALSE(fed.silent());
}

TEST_F(AllocationFailure, ParameterEntriesNeedNoMemory) {
    Instance plugin;
    plugin.start(48000.0, kFrames);
    float value = 0.0f;
    long refused = 0;
    {
        rtcheck::FailingAllocations failing;
        plugin.setParameter(brevolt::Feedback, 0.25f);
        value = plugin.getParameter(brevolt::Feedback);
        refused = failing.refused();
    }
    EXPECT_EQ(value, 0.25f);
    EXPECT_EQ(refused, 0);
}
