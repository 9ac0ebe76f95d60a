// The record a host receives from VSTPluginMain, and the handshake before it.
#include <gtest/gtest.h>

#include "tests/support/hosted_plugin.h"

using namespace testhost;

// The host state is shared by all tests, so it is reset before the instance is made; otherwise the
// version count checked at the end could include requests from earlier tests.
TEST(EntryPoint, RecordCarriesIdentityCountsAndEntries) {
    host() = HostState{};
    Instance plugin;
    const AEffect& e = *plugin.effect();
    EXPECT_EQ(e.magic, 0x56737450);
    EXPECT_EQ(e.numPrograms, 7);
    EXPECT_EQ(e.numParams, 7);
    EXPECT_EQ(e.numInputs, 2);
    EXPECT_EQ(e.numOutputs, 2);
    EXPECT_EQ(e.flags, 48);
    EXPECT_EQ(e.initialDelay, 0);
    EXPECT_EQ(e.ioRatio, 1.0f);
    EXPECT_EQ(e.uniqueID, fourCharCode('Y', 'i', 'r', 'o'));
    EXPECT_EQ(e.version, 1100);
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

// Creation is tried through the raw entry point because a null result is an expected outcome here:
// answer 0 must give no effect, while 1 is already enough. Only a created effect is closed.
TEST(EntryPoint, HostVersionAnswerDecidesCreation) {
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

TEST(EntryPoint, NullCallbackGivesWorkingInstanceWithoutHost) {
    Instance plugin(nullptr);
    float left[64] = {}, right[64] = {};
    float* io[2] = {left, right};
    // The same two buffers serve as input and output, so this also runs the plug-in in place.
    plugin.process(io, io, 64);  // no time request can reach a missing host
    EXPECT_EQ(plugin.dispatch(effGetVendorVersion), 1100);
}

// The second instance is changed and closed before the first is read, so neither its parameter nor
// its teardown may reach the first. The check needs parameter 2 to start at something other than
// 1.0.
TEST(EntryPoint, InstancesAreIndependent) {
    Instance first;
    AEffect* second = pluginMain()(hostCallback);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first.effect()->object, second->object);
    second->setParameter(second, 2, 1.0f);
    second->dispatcher(second, effClose, 0, 0, nullptr, 0.0f);
    EXPECT_NE(first.getParameter(2), 1.0f);
    first.setParameter(2, 0.25f);
    EXPECT_EQ(first.getParameter(2), 0.25f);
}
