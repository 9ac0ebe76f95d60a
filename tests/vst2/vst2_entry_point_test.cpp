// The record a host receives from VSTPluginMain, the handshake before it, the
// host calls an instance makes, and the real-time entries as a host meets them.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "brevolt_version.h"
#include "effect/brevolt_tables.h"
#include "tests/support/hosted_plugin.h"

using namespace testhost;

TEST(Vst2EntryPoint, RecordCarriesIdentityCountsAndEntries) {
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
    EXPECT_EQ(e.ioRatio, 1.0f);
    EXPECT_EQ(e.uniqueID, fourCharCode('Y', 'i', 'r', 'o'));
    EXPECT_EQ(e.version, brevolt::kVstVersion);
    EXPECT_EQ(e.resvd1, 0);
    EXPECT_EQ(e.resvd2, 0);
    EXPECT_EQ(e.user, nullptr);
    EXPECT_NE(e.object, nullptr);
    EXPECT_EQ(e.process, nullptr);
    EXPECT_EQ(e.processDoubleReplacing, nullptr);
    EXPECT_NE(e.dispatcher, nullptr);
    EXPECT_NE(e.setParameter, nullptr);
    EXPECT_NE(e.getParameter, nullptr);
    EXPECT_NE(e.processReplacing, nullptr);
    for (char byte : e.future) EXPECT_EQ(byte, 0);
    EXPECT_EQ(host().versionRequests, 1);
}

TEST(Vst2EntryPoint, HostVersionAnswerDecidesCreation) {
    struct Case {
        intptr answer;
        bool created;
    };
    for (const Case& c : {Case{0, false}, Case{1, true}, Case{2400, true}}) {
        host() = HostState{};
        host().versionAnswer = c.answer;
        AEffect* effect = pluginMain()(hostCallback);
        EXPECT_EQ(effect != nullptr, c.created) << "answer " << c.answer;
        if (effect) effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    }
}

TEST(Vst2EntryPoint, NullCallbackGivesWorkingInstanceWithoutHost) {
    Instance plugin(nullptr);
    float left[64] = {}, right[64] = {};
    float* io[2] = {left, right};
    plugin.process(io, io, 64);  // no time request can reach a missing host
    EXPECT_EQ(plugin.dispatch(effGetVendorVersion), brevolt::kVstVersion);
}

TEST(Vst2EntryPoint, InstancesAreIndependent) {
    Instance first;
    AEffect* second = pluginMain()(hostCallback);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first.effect()->object, second->object);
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

TEST(Vst2EntryPoint, BlockOfFewerThanOneFrameIsIgnored) {
    host() = HostState{};
    Instance plugin;
    plugin.start();
    for (int32 frames : {0, -1, INT32_MIN}) {
        float outL[8], outR[8];
        float in[8] = {1, 1, 1, 1, 1, 1, 1, 1};
        for (int i = 0; i < 8; ++i) outL[i] = outR[i] = 7.0f;
        float* inputs[2] = {in, in};
        float* outputs[2] = {outL, outR};
        plugin.process(inputs, outputs, frames);
        for (int i = 0; i < 8; ++i) ASSERT_EQ(outL[i] + outR[i], 14.0f) << frames;
    }
    EXPECT_EQ(host().timeRequests, 0);
}

TEST(Vst2EntryPoint, ParameterEntriesClampStoreAndIgnoreWhatIsNoValue) {
    struct Case {
        int32 index;
        float value;
        int32 changed;   // index of the parameter that changes, -1 for none
        float stored;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {brevolt::Volume, 1.7f, brevolt::Volume, 1.0f},     {brevolt::Volume, -2.0f, brevolt::Volume, 0.0f},
        {brevolt::Feedback, 0.25f, brevolt::Feedback, 0.25f}, {brevolt::Duck, 1.0f, brevolt::Duck, 1.0f},
        {brevolt::Volume, nan, -1, 0.0f},                    {brevolt::kParameterCount, 0.5f, -1, 0.0f},
        {-1, 0.5f, -1, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "index " << c.index << " value " << c.value);
        Instance plugin;
        float before[brevolt::kParameterCount];
        for (int32 i = 0; i < brevolt::kParameterCount; ++i) before[i] = plugin.getParameter(i);
        EXPECT_EQ(before[brevolt::Volume], 0.8f) << "Volume starts at 0 dB";
        plugin.setParameter(c.index, c.value);
        for (int32 i = 0; i < brevolt::kParameterCount; ++i)
            EXPECT_EQ(plugin.getParameter(i), i == c.changed ? c.stored : before[i]) << "parameter " << i;
        for (int32 index : {-1, brevolt::kParameterCount, 1 << 30}) EXPECT_EQ(plugin.getParameter(index), 0.0f);
    }
}

TEST(Vst2EntryPoint, RecordWithoutInstanceIsIgnoredByTheRealTimeEntries) {
    Instance plugin;
    AEffect orphan = *plugin.effect();
    orphan.object = nullptr;
    orphan.setParameter(&orphan, 0, 0.1f);
    EXPECT_EQ(orphan.getParameter(&orphan, 0), 0.0f);
    float out[16];
    for (float& x : out) x = 7.0f;
    float* outputs[2] = {out, out};
    orphan.processReplacing(&orphan, outputs, outputs, 16);
    for (float x : out) ASSERT_EQ(x, 7.0f);
    EXPECT_EQ(plugin.getParameter(brevolt::Volume), 0.8f) << "the instance behind the real record is untouched";
}
