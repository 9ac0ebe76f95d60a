// The plug-in at every sample rate a host may run, with block sizes that change
// from block to block, automation of every parameter between blocks, program
// changes and state round trips while audio runs, and long silence after loud
// input. Renders are shorter at the high rates to keep the ARM runs short.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/stress/stress_support.h"

using namespace stress;

namespace {

constexpr double kRates[] = {8000, 22050, 44100, 48000, 88200, 96000, 192000, 384000};

// Frames of a render at `rate` lasting `seconds`, at most `cap` frames.
size_t framesFor(double rate, double seconds, size_t cap) { return std::min(static_cast<size_t>(rate * seconds), cap); }

// Slap echo only: no feedback, no wobble, no filtering beyond the fixed
// minimum, fully wet at 0 dB.
void setSingleSlapEcho(Instance& plugin) {
    plugin.setParameter(brevolt::Volume, 0.8f);  // 0 dB
    plugin.setParameter(brevolt::Time, 0.0f);    // Slap, 0.09 s
    plugin.setParameter(brevolt::Feedback, 0.0f);
    plugin.setParameter(brevolt::Mix, 1.0f);
    plugin.setParameter(brevolt::Age, 0.0f);
    plugin.setParameter(brevolt::Wobble, 0.0f);
    plugin.setParameter(brevolt::Duck, 0.0f);
}

}  // namespace

TEST(RatesAndBlocks, HostActivityWhileProcessingKeepsOutputFiniteAndBounded) {
    for (const double rate : kRates) {
        SCOPED_TRACE("sample rate " + std::to_string(rate));
        Random random(static_cast<uint64_t>(rate));
        Instance plugin;
        plugin.start(rate, 512);
        const Stereo in = programme(framesFor(rate, 2.0, 60000), static_cast<uint64_t>(rate) + 1);

        int block = 0, programChanges = 0, roundTrips = 0, restarts = 0;
        const Stereo out = render(plugin, in, varyingBlocks(random), [&](size_t) {
            ++block;
            if (random.chance(2)) automateAll(plugin, random);
            if (block % 7 == 3) {
                const int32 program = random.between(0, 6);
                plugin.dispatch(effSetProgram, 0, program);
                EXPECT_EQ(plugin.dispatch(effGetProgram), program);
                ++programChanges;
            }
            if (block % 7 == 5) {
                // Save, move every parameter, restore: the saved values come back exactly.
                const std::vector<uint8_t> saved = plugin.chunk();
                const std::vector<float> before = parameterValues(plugin);
                automateAll(plugin, random);
                ASSERT_EQ(plugin.setChunk(saved), 1);
                EXPECT_EQ(parameterValues(plugin), before);
                EXPECT_EQ(plugin.chunk(), saved);
                ++roundTrips;
            }
            if (block % 11 == 8) {
                // Suspend, announce another maximum block size, resume.
                plugin.dispatch(effMainsChanged, 0, 0);
                plugin.dispatch(effSetBlockSize, 0, random.between(1, 8192));
                plugin.dispatch(effMainsChanged, 0, 1);
                ++restarts;
            }
            if (block % 5 == 1)
                for (int32 i = 0; i < plugin.effect()->numParams; ++i) {
                    const std::string shown = plugin.text(effGetParamDisplay, i);
                    EXPECT_FALSE(shown.empty());
                    EXPECT_LE(shown.size(), 31u);
                }
        });
        EXPECT_TRUE(finiteWithin(out, kOutputLimit));
        EXPECT_GT(programChanges, 0);
        EXPECT_GT(roundTrips, 0);
        EXPECT_GT(restarts, 0);
    }
}

// With steady settings the engine carries all its state across block
// boundaries: one-frame blocks, 8192-frame blocks and a changing mixture
// render the same samples.
TEST(RatesAndBlocks, BlockPartitioningDoesNotChangeTheOutput) {
    for (const double rate : kRates) {
        SCOPED_TRACE("sample rate " + std::to_string(rate));
        const Stereo in = programme(framesFor(rate, 0.4, 20000), 7);
        const auto renderWith = [&](const BlockSizes& blocks, int32 declaredBlockSize) {
            Instance plugin;
            plugin.start(rate, declaredBlockSize);
            plugin.dispatch(effSetProgram, 0, 6);  // Dusty Dub: quantiser, wobble and ducking all active
            return render(plugin, in, blocks);
        };
        Random random(3);
        const Stereo reference = renderWith(fixedBlocks(8192), 8192);
        EXPECT_TRUE(finiteWithin(reference, kOutputLimit));
        EXPECT_EQ(renderWith(fixedBlocks(1), 1), reference) << "one-frame blocks";
        EXPECT_EQ(renderWith(varyingBlocks(random), 64), reference) << "changing block sizes";
    }
}

// The delay line is sized and read correctly at every rate: a single slap
// echo of an impulse arrives 0.09 s later, whatever the rate.
TEST(RatesAndBlocks, SlapEchoArrivesAfterNinetyMillisecondsAtEveryRate) {
    for (const double rate : kRates) {
        SCOPED_TRACE("sample rate " + std::to_string(rate));
        Instance plugin;
        setSingleSlapEcho(plugin);
        plugin.start(rate, 4096);
        Stereo in(static_cast<size_t>(rate * 0.12));
        in.left[0] = in.right[0] = 1.0f;
        Random random(11);
        const Stereo out = render(plugin, in, varyingBlocks(random));

        size_t first = 0;
        while (first < out.frames() && out.left[first] == 0.0f && out.right[first] == 0.0f) ++first;
        const double expected = std::floor(0.09 * rate);
        EXPECT_NEAR(static_cast<double>(first), expected, 1.0);
        ASSERT_LT(first, out.frames());
        EXPECT_GT(std::fabs(out.left[first]), 0.1f);
        EXPECT_EQ(out.left, out.right) << "no wobble: both taps read the same delay";
    }
}

// After loud input the echo dies away in silence. With flush-to-zero no
// subnormal number ever reaches the output, and with little feedback the
// output comes to rest.
TEST(RatesAndBlocks, SilenceAfterLoudInputNeverProducesSubnormals) {
    struct Case {
        double rate;
        float age;  // 0.3: filters and saturation only; 0.9: the quantiser too
    };
    for (const Case c :
         {Case{8000, 0.3f}, Case{44100, 0.3f}, Case{44100, 0.9f}, Case{192000, 0.3f}, Case{384000, 0.9f}}) {
        SCOPED_TRACE("sample rate " + std::to_string(c.rate) + ", age " + std::to_string(c.age));
        Instance plugin;
        plugin.setParameter(brevolt::Time, 0.0f);  // Slap
        plugin.setParameter(brevolt::Feedback, 10.0f / 110.0f);
        plugin.setParameter(brevolt::Mix, 0.5f);
        plugin.setParameter(brevolt::Age, c.age);
        plugin.setParameter(brevolt::Wobble, 0.5f);
        plugin.setParameter(brevolt::Duck, 0.5f);
        plugin.start(c.rate, 1024);

        const auto loudFrames = static_cast<size_t>(c.rate * 0.25);
        const auto silentFrames = static_cast<size_t>(c.rate * (c.rate > 100000 ? 2.0 : 3.0));
        Stereo in(loudFrames + silentFrames);
        Random random(5);
        for (size_t i = 0; i < loudFrames; ++i) {
            in.left[i] = random.signal();
            in.right[i] = random.signal();
        }
        const Stereo out = render(plugin, in, varyingBlocks(random));
        EXPECT_TRUE(finiteWithin(out, kOutputLimit));
        EXPECT_TRUE(noSubnormals(out));
        float tail = 0.0f;
        for (size_t i = out.frames() - static_cast<size_t>(c.rate * 0.1); i < out.frames(); ++i)
            tail = std::max({tail, std::fabs(out.left[i]), std::fabs(out.right[i])});
        EXPECT_LT(tail, 1e-20f) << "the echo has not died away";
    }
}
