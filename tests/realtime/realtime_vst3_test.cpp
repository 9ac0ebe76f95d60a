// The VST3 library's process() never allocates or frees: with parameter
// points at offsets through the block (in range, out of range, NaN, unknown
// IDs, the program selector, the bypass switching, a last point at numSamples), blocks of 0 to
// 4096 frames, with and without the host's context, on a warm instance and on
// the first blocks after re-activation. The same counter sees the library's
// allocations in createInstance and setActive, so a silent counter cannot
// pass. And running out of memory anywhere gives a failure code or silence,
// never an exception, and the instance works once memory is back.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "effect/brevolt_tables.h"
#include "tests/realtime/allocation_interposer.h"
#include "tests/support/vst3_host.h"

using namespace testvst3;

namespace {

constexpr ParamID kProgramSelector = 0x50726F67;
constexpr int kPrograms = static_cast<int>(brevolt::kFactoryPrograms.size());
constexpr ParamID kBypass = 0x42797073;

std::string describe(const rtcheck::AllocationCount& c) {
    return std::to_string(c.allocations) + " allocations, " + std::to_string(c.releases) +
           " releases; first: " + (c.firstCall ? c.firstCall : "none") + " of " + std::to_string(c.firstSize) +
           " bytes";
}

// What a host's audio thread does in one cycle: the block's parameter points
// queued, the block processed (and now and then a block of 0 frames).
void audioCycle(Instance& plugin, std::vector<float>& in, std::vector<float>& out, int cycle) {
    const double values[] = {0.0, 1e9, -1e9, std::numeric_limits<double>::quiet_NaN(), 0.3, 0.555, 1.0};
    const auto frames = static_cast<int32>(in.size());
    for (int32 i = 0; i < brevolt::kParameterCount; ++i) {
        const auto value = values[static_cast<size_t>(cycle + i) % std::size(values)];
        plugin.changes.add(static_cast<ParamID>(i), (i * frames) / brevolt::kParameterCount, value);
        plugin.changes.add(static_cast<ParamID>(i), frames, 1.0 - values[static_cast<size_t>(cycle) % 3]);
    }
    plugin.changes.add(12345, frames / 2, 0.5);
    if (cycle % 4 == 1) plugin.changes.add(kProgramSelector, frames / 3, (cycle % kPrograms) / (kPrograms - 1.0));
    plugin.changes.add(kBypass, frames / 4, cycle % 4 < 2 ? 1.0 : 0.0);
    ProcessContext context{};
    context.tempo = cycle % 2 == 0 ? 97.0 : 140.0;
    context.state = (cycle % 3 == 2 ? 0u : static_cast<uint32>(kPlaying)) | kTempoValid;
    if (cycle % 3 == 0) plugin.process(nullptr, nullptr, nullptr, nullptr, 0);
    plugin.process(in.data(), in.data(), out.data(), out.data(), frames, cycle % 5 == 0 ? nullptr : &context);
}

}  // namespace

TEST(RealtimeVst3, CounterSeesTheLibrarysAllocations) {
    Factory factory;
    rtcheck::arm();
    void* made = nullptr;
    factory->createInstance(factory.classId(), kComponentIid.data(), &made);  // builds the plug-in
    auto* component = static_cast<IComponent*>(made);
    component->setActive(1);  // allocates the delay line
    const rtcheck::AllocationCount counted = rtcheck::disarm();
    component->setActive(0);
    component->release();
    EXPECT_GE(counted.allocations, 2) << describe(counted);
}

TEST(RealtimeVst3, ProcessNeverAllocates) {
    for (const int32 frames : {1, 64, 4096}) {
        for (const bool restarted : {false, true}) {
            SCOPED_TRACE(testing::Message() << frames << " frames" << (restarted ? ", after re-activation" : ""));
            Instance plugin;
            plugin.start(44100.0, frames);
            std::vector<float> in(static_cast<size_t>(frames)), out(static_cast<size_t>(frames));
            for (size_t i = 0; i < in.size(); ++i) in[i] = (i % 97 == 0) ? 0.9f : 0.001f * static_cast<float>(i % 13);
            for (int cycle = 0; cycle < 3; ++cycle) audioCycle(plugin, in, out, cycle);
            if (restarted) {
                plugin.stop();
                plugin.start(48000.0, frames);
            }

            rtcheck::arm();
            for (int cycle = 0; cycle < 8; ++cycle) audioCycle(plugin, in, out, cycle);
            const rtcheck::AllocationCount counted = rtcheck::disarm();

            EXPECT_EQ(counted.allocations, 0) << describe(counted);
            EXPECT_EQ(counted.releases, 0) << describe(counted);
        }
    }
}

namespace {

struct Block {
    Block() : inL(64, 0.0f), inR(64, 0.0f), outL(64, 0.25f), outR(64, 0.25f) { inL[0] = inR[0] = 0.5f; }
    tresult process(Instance& plugin) { return plugin.process(inL.data(), inR.data(), outL.data(), outR.data(), 64); }
    bool silent() const {
        const auto zero = [](float x) { return x == 0.0f; };
        return std::all_of(outL.begin(), outL.end(), zero) && std::all_of(outR.begin(), outR.end(), zero);
    }
    std::vector<float> inL, inR, outL, outR;
};

// The library's own copy of the C++ runtime keeps its exception state in a
// thread-local block the C library hands out on first use and aborts without:
// one exception inside the library, with only the delay line refused, gives
// this thread that block before any trial refuses small allocations.
class RealtimeVst3AllocationFailure : public ::testing::Test {
protected:
    void SetUp() override {
        Instance plugin;
        plugin.setup(48000.0, 64);
        rtcheck::FailingAllocations largeBlocks(64 * 1024);
        plugin.component->setActive(1);
    }
};

}  // namespace

TEST_F(RealtimeVst3AllocationFailure, NoInstanceWhileMemoryIsOutThenAWorkingOne) {
    Factory factory;
    void* made = reinterpret_cast<void*>(0x1);
    tresult result = kResultOk;
    long refused = 0;
    {
        rtcheck::FailingAllocations failing;
        result = factory->createInstance(factory.classId(), kComponentIid.data(), &made);
        refused = failing.refused();
    }
    EXPECT_EQ(result, kOutOfMemory);
    EXPECT_EQ(made, nullptr);
    EXPECT_GT(refused, 0);
    Instance plugin;
    plugin.start(48000.0, 64);
    Block block;
    EXPECT_EQ(block.process(plugin), kResultOk);
    EXPECT_FALSE(block.silent());
}

TEST_F(RealtimeVst3AllocationFailure, SetUpAndStateAnswerFailureCodesAndTheInstanceRecovers) {
    Instance plugin;
    ASSERT_EQ(plugin.controller->setParamNormalized(brevolt::Age, 0.9), kResultOk);
    const std::vector<uint8_t> saved = plugin.componentState();
    ASSERT_EQ(plugin.setup(48000.0, 64), kResultOk);
    Instance fresh;  // has never built a state: saving one needs memory
    tresult activated = kResultOk, got = kResultOk, set = kResultOk;
    long refused = 0;
    // The host's streams have their memory before it runs out.
    MemoryStream out;
    out.bytes.reserve(4096);
    MemoryStream in(saved);
    {
        rtcheck::FailingAllocations failing;
        activated = plugin.component->setActive(1);  // the delay line
        got = fresh.component->getState(&out);
        set = plugin.component->setState(&in);
        refused = failing.refused();
    }
    EXPECT_EQ(activated, kOutOfMemory);
    EXPECT_EQ(got, kOutOfMemory);
    EXPECT_NE(set, kResultOk);
    EXPECT_GT(refused, 0);
    EXPECT_EQ(plugin.controller->getParamNormalized(brevolt::Age), static_cast<double>(0.9f)) << "nothing changed";

    // Memory is back: the first block prepares and plays, and state works.
    Block block;
    EXPECT_EQ(block.process(plugin), kResultOk);
    EXPECT_FALSE(block.silent());
    EXPECT_EQ(plugin.componentState(), saved);
}

TEST_F(RealtimeVst3AllocationFailure, ABlockThatCannotPrepareIsSilenceAndTheNextOnePlays) {
    Instance plugin;
    plugin.setup(48000.0, 64);
    {
        rtcheck::FailingAllocations largeBlocks(64 * 1024);
        plugin.component->setActive(1);
    }
    Block starved;
    tresult result = kResultOk;
    long refused = 0;
    {
        rtcheck::FailingAllocations failing;
        result = starved.process(plugin);
        refused = failing.refused();
    }
    EXPECT_EQ(result, kOutOfMemory);
    EXPECT_GT(refused, 0);
    EXPECT_TRUE(starved.silent());
    Block fed;
    EXPECT_EQ(fed.process(plugin), kResultOk);
    EXPECT_FALSE(fed.silent());
}
