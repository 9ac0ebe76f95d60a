// The guard between a host and the plug-in: what any exception becomes.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/core/host_guard.h"
#include "tests/support/spy_plugin.h"

namespace {

enum class Thrown { Nothing, BadAlloc, RuntimeError, NotAnException };

void maybeThrow(Thrown thrown) {
    switch (thrown) {
        case Thrown::Nothing: return;
        case Thrown::BadAlloc: throw std::bad_alloc();
        case Thrown::RuntimeError: throw std::runtime_error("failed");
        case Thrown::NotAnException: throw 42;
    }
}

const Thrown kEveryKind[] = {Thrown::BadAlloc, Thrown::RuntimeError, Thrown::NotAnException};

}  // namespace

TEST(HostGuard, ControlCallAnswersItsResultOrTheFailureValue) {
    EXPECT_EQ(vorn::guarded(-1, [] { return 7; }), 7);
    for (const Thrown thrown : kEveryKind) {
        EXPECT_EQ(vorn::guarded(-1,
                                [thrown] {
                                    maybeThrow(thrown);
                                    return 7;
                                }),
                  -1);
        EXPECT_EQ(vorn::guarded(std::string("failed"),
                                [thrown] {
                                    maybeThrow(thrown);
                                    return std::string("ok");
                                }),
                  "failed");
        bool ranToTheThrow = false;
        vorn::guarded([&] {
            ranToTheThrow = true;
            maybeThrow(thrown);
            ranToTheThrow = false;
        });
        EXPECT_TRUE(ranToTheThrow);
    }
}

// A failed block is silence for exactly its frames in every output there is;
// a block that succeeds is left as it rendered.
TEST(HostGuard, FailedBlockIsSilenceInItsFramesOnly) {
    testsupport::SpyPlugin plugin;
    plugin.descriptor.numOutputs = 3;  // the third output is not connected
    for (const Thrown thrown : {Thrown::Nothing, Thrown::BadAlloc, Thrown::RuntimeError, Thrown::NotAnException}) {
        std::vector<float> left(8, 0.5f), right(8, 0.5f);
        float* outputs[3] = {left.data(), right.data(), nullptr};
        vorn::guardedBlock(plugin, outputs, 6, [&] {
            left[0] = 0.25f;  // rendered before the failure
            maybeThrow(thrown);
        });
        const float rendered = thrown == Thrown::Nothing ? 0.25f : 0.0f;
        const float untouched = thrown == Thrown::Nothing ? 0.5f : 0.0f;
        EXPECT_EQ(left[0], rendered);
        for (size_t i = 1; i < 6; ++i) ASSERT_EQ(left[i], untouched) << i;
        for (size_t i = 0; i < 6; ++i) ASSERT_EQ(right[i], untouched) << i;
        for (size_t i = 6; i < 8; ++i) ASSERT_TRUE(left[i] == 0.5f && right[i] == 0.5f) << "past the block: " << i;
    }
    // No outputs at all: the failure is still kept from the host.
    vorn::guardedBlock(plugin, nullptr, 6, [] { throw std::bad_alloc(); });
}
