// The LV2 library's run() never allocates or frees: with every control port
// changing (to values in range, out of range and NaN), positions arriving on
// the time port (with and without a tempo), the tempo port changing, the
// enabled port switching the bypass (and its fade running), runs of 0 frames and blocks from 1 to 4096 frames, on a
// warm instance and on the first block after activation. The same counter sees the library's allocations in
// instantiate() and activate(), so a silent counter cannot pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "tests/realtime/allocation_interposer.h"
#include "tests/support/lv2_host.h"

namespace {

std::string describe(const rtcheck::AllocationCount& c) {
    return std::to_string(c.allocations) + " allocations, " + std::to_string(c.releases) +
           " releases; first: " + (c.firstCall ? c.firstCall : "none") + " of " + std::to_string(c.firstSize) +
           " bytes";
}

// What a host's audio thread does in one cycle: ports written, a position
// queued, the block run (and now and then a run of 0 frames).
void audioCycle(testlv2::Instance& plugin, std::vector<float>& in, std::vector<float>& out, int cycle) {
    const float values[] = {0.0f, 1e9f, -1e9f, std::numeric_limits<float>::quiet_NaN(), 3.0f, 55.5f};
    for (uint32_t port = 0; port < testlv2::kParameters; ++port)
        plugin.controls[port] = values[static_cast<size_t>(cycle + static_cast<int>(port)) % std::size(values)];
    if (cycle % 4 == 3) {
        plugin.sendPosition({{}, 0.0f, {}, {}});
    } else {
        plugin.sendPosition({cycle % 2 == 0 ? 97.0 : 140.0, 1.0f, cycle, 0.5f});
    }
    plugin.tempo = cycle % 3 == 0 ? 90.0f : 133.0f;
    plugin.enabled = cycle % 4 < 2 ? 0.0f : 1.0f;
    if (cycle % 3 == 0) plugin.runWith(nullptr, nullptr, nullptr, nullptr, 0);
    plugin.run(in.data(), in.data(), out.data(), out.data(), static_cast<uint32_t>(in.size()));
}

}  // namespace

TEST(RealtimeLv2, CounterSeesTheLibrarysAllocations) {
    const LV2_Descriptor* d = testlv2::descriptor();
    rtcheck::arm();
    LV2_Handle handle = d->instantiate(d, 48000.0, "/nowhere/", nullptr);  // builds the plug-in
    d->activate(handle);                                                   // allocates the delay line
    const rtcheck::AllocationCount counted = rtcheck::disarm();
    d->cleanup(handle);
    EXPECT_GE(counted.allocations, 2) << describe(counted);
}

TEST(RealtimeLv2, RunNeverAllocates) {
    for (const uint32_t frames : {1u, 64u, 4096u}) {
        for (const bool restarted : {false, true}) {
            SCOPED_TRACE(testing::Message() << frames << " frames" << (restarted ? ", after re-activation" : ""));
            testlv2::Instance plugin(44100.0);
            plugin.connectTempoPort();
            plugin.connectEnabledPort();
            std::vector<float> in(frames), out(frames);
            for (size_t i = 0; i < in.size(); ++i) in[i] = (i % 97 == 0) ? 0.9f : 0.001f * static_cast<float>(i % 13);
            for (int cycle = 0; cycle < 3; ++cycle) audioCycle(plugin, in, out, cycle);
            if (restarted) {
                plugin.deactivate();
                plugin.activate();
            }

            rtcheck::arm();
            for (int cycle = 0; cycle < 6; ++cycle) audioCycle(plugin, in, out, cycle);
            const rtcheck::AllocationCount counted = rtcheck::disarm();

            EXPECT_EQ(counted.allocations, 0) << describe(counted);
            EXPECT_EQ(counted.releases, 0) << describe(counted);
        }
    }
}

// Running out of memory in activate() or run(): no exception reaches the host,
// the blocks are silence, and once memory is back the instance renders.
TEST(RealtimeLv2AllocationFailure, SilenceWhileMemoryIsOutThenAWorkingInstance) {
    const LV2_Descriptor* d = testlv2::descriptor();
    testlv2::Controls controls = testlv2::defaultControls();
    std::vector<float> inL(64, 0.0f), inR(64, 0.0f), outL(64, 0.25f), outR(64, 0.25f);
    inL[0] = inR[0] = 0.5f;
    LV2_Handle handle = d->instantiate(d, 48000.0, "/nowhere/", nullptr);
    ASSERT_NE(handle, nullptr);
    for (uint32_t i = 0; i < testlv2::kParameters; ++i) d->connect_port(handle, i, &controls[i]);
    d->connect_port(handle, testlv2::kInputPort0, inL.data());
    d->connect_port(handle, testlv2::kInputPort0 + 1, inR.data());
    d->connect_port(handle, testlv2::kOutputPort0, outL.data());
    d->connect_port(handle, testlv2::kOutputPort0 + 1, outR.data());
    const auto silent = [](const std::vector<float>& v) {
        return std::all_of(v.begin(), v.end(), [](float x) { return x == 0.0f; });
    };
    long refused = 0;
    {
        // The delay line (hundreds of KiB at 48 kHz) cannot be had.
        rtcheck::FailingAllocations largeBlocks(64 * 1024);
        d->activate(handle);
        d->run(handle, 64);
        refused = largeBlocks.refused();
    }
    EXPECT_GE(refused, 2) << "activate() and run() both tried to prepare";
    EXPECT_TRUE(silent(outL) && silent(outR)) << "the block that could not be rendered is silence";
    d->run(handle, 64);
    EXPECT_FALSE(silent(outL)) << "with memory back the instance renders";
    d->deactivate(handle);
    d->cleanup(handle);
}
