// Creating an instance for a host: the version handshake, the record copied
// from whatever effect the factory builds, and the diagnostic line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/core/plugin.h"
#include "framework/vst2/audio_callback.h"
#include "framework/vst2/dispatcher.h"
#include "framework/vst2/vst_entry.h"
#include "framework/vst2/vst_instance.h"
#include "tests/support/spy_plugin.h"

namespace vst = vorn::vst;
using testsupport::SpyPlugin;

namespace {

// One host call with its arguments exactly as received.
struct HandshakeCall {
    vst::AEffect* effect;
    vst::int32 opcode, index;
    vst::intptr value;
    void* ptr;
    float opt;
};

struct HandshakeHost {
    vst::intptr versionAnswer = 2400;
    std::vector<HandshakeCall> calls;
};

// The callback is a plain function and the handshake passes it no effect, so it can find its state
// only through a shared object. Tests that use it assign a fresh HandshakeHost first, or calls
// from an earlier test would be counted too.
HandshakeHost& handshakeHost() {
    static HandshakeHost host;
    return host;
}

vst::intptr handshakeCallback(vst::AEffect* effect, vst::int32 opcode, vst::int32 index, vst::intptr value, void* ptr,
                              float opt) {
    handshakeHost().calls.push_back({effect, opcode, index, value, ptr, opt});
    return opcode == vst::audioMasterVersion ? handshakeHost().versionAnswer : 0;
}

// Factories are plain function pointers and cannot carry state, hence these globals. They keep
// their values between tests, so a test sets back the one it reads before acting.
int factoryCalls = 0;
bool destroyed = false;

class Identified : public SpyPlugin {
public:
    // Set only if destruction reaches this derived class, which through a base pointer takes a
    // virtual destructor.
    ~Identified() override { destroyed = true; }
};

// An effect unlike the shipped one in every field the record copies.
vorn::Plugin* makeUnusual() {
    ++factoryCalls;
    auto* plugin = new Identified;
    // Input, output, parameter and program counts are 1, 6, 3 and 4, all different, so two swapped
    // fields in the record cannot go unnoticed.
    plugin->descriptor.uniqueId = vst::fourCharCode('T', 'e', 's', 't');
    plugin->descriptor.version = 7;
    plugin->descriptor.isSynth = true;
    plugin->descriptor.numInputs = 1;
    plugin->descriptor.numOutputs = 6;
    plugin->descriptor.initialDelay = 64;
    plugin->descriptor.tailSize = 99;
    for (int i = 0; i < 3; ++i) plugin->addParameter(vorn::ParameterInfo{});
    for (const char* name : {"One", "Two", "Three", "Four"}) plugin->addProgram(name, {});
    return plugin;
}

vorn::Plugin* makeBare() {
    ++factoryCalls;
    return new Identified;
}

}  // namespace

TEST(EntryPoint, RecordIsCopiedFromTheInstance) {
    handshakeHost() = HandshakeHost{};
    vst::AEffect* effect = vorn::createEffect(handshakeCallback, makeUnusual);
    ASSERT_NE(effect, nullptr);
    auto* plugin = static_cast<Identified*>(vorn::pluginOf(effect));
    EXPECT_EQ(effect->magic, vst::kEffectMagic);
    EXPECT_EQ(effect->numPrograms, 4);
    EXPECT_EQ(effect->numParams, 3);
    EXPECT_EQ(effect->numInputs, 1);
    EXPECT_EQ(effect->numOutputs, 6);
    // The synth flag comes on top of two flags that makeBare's effect also reports.
    EXPECT_EQ(effect->flags, vst::effFlagsCanReplacing | vst::effFlagsProgramChunks | vst::effFlagsIsSynth);
    EXPECT_EQ(effect->initialDelay, 64);
    EXPECT_EQ(effect->uniqueID, vst::fourCharCode('T', 'e', 's', 't'));
    EXPECT_EQ(effect->version, 7);
    EXPECT_EQ(effect->ioRatio, 1.0f);
    EXPECT_EQ(effect->dispatcher, &vorn::dispatch);
    EXPECT_EQ(effect->setParameter, &vorn::setParameterEntry);
    EXPECT_EQ(effect->getParameter, &vorn::getParameterEntry);
    EXPECT_EQ(effect->processReplacing, &vorn::processReplacingEntry);
    EXPECT_EQ(effect->process, nullptr);
    EXPECT_EQ(effect->processDoubleReplacing, nullptr);
    EXPECT_EQ(effect->user, nullptr);
    EXPECT_EQ(effect->realQualities, 0);
    EXPECT_EQ(effect->offQualities, 0);
    EXPECT_EQ(effect->resvd1, 0);
    EXPECT_EQ(effect->resvd2, 0);
    for (char byte : effect->future) EXPECT_EQ(byte, 0);
    // The record lies inside the instance, so a host's AEffect pointer is enough to find the
    // instance, and it dies with it.
    EXPECT_EQ(&vorn::instanceOf(effect)->effect, effect);
    EXPECT_EQ(vorn::instanceOf(effect)->hostCallback, &handshakeCallback);
    EXPECT_EQ(vorn::instanceOf(effect)->midiOut, nullptr) << "no MIDI out buffers for an effect that sends none";
    EXPECT_FALSE(plugin->isPrepared()) << "creation does not prepare";
    EXPECT_TRUE(plugin->calls.empty());

    // An ASSERT, because the first entry is read next.
    ASSERT_EQ(handshakeHost().calls.size(), 1u) << "the handshake is the only host call";
    const HandshakeCall& call = handshakeHost().calls[0];
    // The version is asked before anything is built, so there is no effect to pass along.
    EXPECT_EQ(call.effect, nullptr);
    EXPECT_EQ(call.opcode, vst::audioMasterVersion);
    EXPECT_EQ(call.index, 0);
    EXPECT_EQ(call.value, 0);
    EXPECT_EQ(call.ptr, nullptr);
    EXPECT_EQ(call.opt, 0.0f);

    // An effClose in an earlier test may have left this true.
    destroyed = false;
    vorn::dispatch(effect, vst::effClose, 0, 0, nullptr, 0.0f);
    EXPECT_TRUE(destroyed) << "effClose destroys through the virtual destructor";
}

TEST(EntryPoint, EffectWithoutProgramsOrSynthFlagReportsOneProgram) {
    vst::AEffect* effect = vorn::createEffect(nullptr, makeBare);
    ASSERT_NE(effect, nullptr);
    // One program is reported although none was added; the parameter count gets no such minimum
    // and stays 0.
    EXPECT_EQ(effect->numPrograms, 1);
    EXPECT_EQ(effect->numParams, 0);
    EXPECT_EQ(effect->flags, vst::effFlagsCanReplacing | vst::effFlagsProgramChunks);
    vorn::dispatch(effect, vst::effClose, 0, 0, nullptr, 0.0f);
}

TEST(EntryPoint, HandshakeAnswerDecidesWhetherAnythingIsBuilt) {
    struct Case {
        vst::intptr answer;
        bool created;
    };
    // Only 0 refuses. Even -1 counts as a version, so the check is for non-zero and not for a
    // minimum.
    for (const Case& c : {Case{.answer = 0, .created = false}, Case{.answer = 1, .created = true},
                          Case{.answer = 2400, .created = true}, Case{.answer = -1, .created = true}}) {
        handshakeHost() = HandshakeHost{};
        handshakeHost().versionAnswer = c.answer;
        factoryCalls = 0;
        vst::AEffect* effect = vorn::createEffect(handshakeCallback, makeBare);
        EXPECT_EQ(effect != nullptr, c.created) << "answer " << c.answer;
        // On a refusal the factory must not run at all; an instance built first and then dropped
        // would give 1 here.
        EXPECT_EQ(factoryCalls, c.created ? 1 : 0) << "answer " << c.answer;
        EXPECT_EQ(handshakeHost().calls.size(), 1u);
        // A refused handshake leaves no instance to close.
        if (effect != nullptr) vorn::dispatch(effect, vst::effClose, 0, 0, nullptr, 0.0f);
    }
}

TEST(EntryPoint, NullCallbackBuildsAnInstanceWithoutHost) {
    factoryCalls = 0;
    vst::AEffect* effect = vorn::createEffect(nullptr, makeBare);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(factoryCalls, 1);
    auto* plugin = static_cast<Identified*>(vorn::pluginOf(effect));
    EXPECT_EQ(vorn::instanceOf(effect)->hostCallback, nullptr);
    EXPECT_EQ(&vorn::instanceOf(effect)->effect, effect);
    float left[8] = {}, right[8] = {};
    float* io[2] = {left, right};
    // The same arrays serve as input and output, so the block is processed in place.
    effect->processReplacing(effect, io, io, 8);  // no time request can reach a missing host
    EXPECT_EQ(plugin->processCount, 1);
    EXPECT_FALSE(plugin->lastContext.hasTimeInfo);
    vorn::dispatch(effect, vst::effClose, 0, 0, nullptr, 0.0f);
}

TEST(EntryPoint, LogMessageWritesOnePrefixedLineToStandardError) {
    testing::internal::CaptureStderr();
    vorn::logMessage("Brevolt: parameter count mismatch");
    vorn::logMessage("%s has %d parameters", "Spy", 3);
    // Each call adds the prefix and the line end itself, so messages are passed without a newline.
    // The text is a printf-style format: %s and %d become "Spy" and 3.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[plugin] Brevolt: parameter count mismatch\n[plugin] Spy has 3 parameters\n");
}
