// The shipped library's record as a host receives it from VSTPluginMain, the
// host calls its instances make and their independence. How the binding
// builds any effect's record and guards its entries is tested with a spy
// effect in tests/framework/vst2/.
#include <gtest/gtest.h>

#include <cstdint>

#include "brevolt_version.h"
#include "effect/brevolt_tables.h"
#include "tests/support/hosted_plugin.h"

using namespace testhost;

// The shipped effect's record; how any effect's record is filled is
// tests/framework/vst2/entry_point_test.cpp's.
TEST(Vst2EntryPoint, RecordCarriesTheShippedIdentityAndCounts) {
    host() = HostState{};
    Instance plugin;
    const AEffect& e = *plugin.effect();
    EXPECT_EQ(e.magic, 0x56737450);
    EXPECT_EQ(e.numPrograms, static_cast<int32>(brevolt::kFactoryPrograms.size()));
    EXPECT_EQ(e.numParams, brevolt::kParameterCount);
    EXPECT_EQ(e.numInputs, 2);
    EXPECT_EQ(e.numOutputs, 2);
    EXPECT_EQ(e.flags, effFlagsCanReplacing | effFlagsProgramChunks);
    EXPECT_EQ(e.initialDelay, 0);
    EXPECT_EQ(e.uniqueID, fourCharCode('Y', 'i', 'r', 'o'));
    EXPECT_EQ(e.version, brevolt::kVstVersion);
    EXPECT_EQ(host().versionRequests, 1);
}

TEST(Vst2EntryPoint, InstancesAreIndependent) {
    Instance first;
    AEffect* second = pluginMain()(hostCallback);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first.effect()->object, second->object);
    // Index 2 is Feedback. The second instance is changed and closed before the first is used
    // again, so shared values or shared memory released by effClose would show in the checks
    // below.
    second->setParameter(second, 2, 1.0f);
    second->dispatcher(second, effClose, 0, 0, nullptr, 0.0f);
    EXPECT_NE(first.getParameter(brevolt::Feedback), 1.0f);
    first.setParameter(brevolt::Feedback, 0.25f);
    EXPECT_EQ(first.getParameter(brevolt::Feedback), 0.25f);
}

TEST(Vst2EntryPoint, HostHearsTheHandshakeAtCreationAndOneTimeRequestPerBlock) {
    host() = HostState{};
    Instance plugin;
    EXPECT_EQ(host().versionRequests, 1);
    plugin.start(48000.0, 64);
    plugin.dispatch(effSetProgram, 0, 3);
    plugin.setParameter(brevolt::Feedback, 0.9f);
    plugin.chunk();
    EXPECT_EQ(host().timeRequests, 0) << "control requests never call the host";
    EXPECT_EQ(host().otherRequests, 0);

    float left[64] = {}, right[64] = {};
    float* io[2] = {left, right};
    for (int block = 0; block < 4; ++block) plugin.process(io, io, 64);
    EXPECT_EQ(host().timeRequests, 4);
    EXPECT_EQ(host().lastTimeRequestFlags, 0x3e00);
    EXPECT_EQ(host().processEventsCalls, 0) << "this effect sends no MIDI";
    EXPECT_EQ(host().otherRequests, 0);
    EXPECT_EQ(host().versionRequests, 1);
}
