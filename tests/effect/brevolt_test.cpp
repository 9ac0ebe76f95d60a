// Echo engine set-up: a new instance's first block, what prepare sizes and
// computes for a sample rate, what reset clears and restarts, and the rule
// that turns the Time choice and a tempo into a delay in samples.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "tests/effect/echo_rig.h"
#include "tests/effect/engine_state.h"

using namespace echotest;

namespace {

// 1 - e^(-1 / (fs T)) in single precision.
float onePoleCoeff(float fs, float seconds) { return 1.0f - expf(-1.0f / (fs * seconds)); }

bool allZero(const std::vector<float>& v) {
    return std::all_of(v.begin(), v.end(), [](float x) { return x == 0.0f; });
}

// Leaves every piece of running state away from its reset value.
void dirty(Rig& rig) {
    const Stereo in = noise(30000, 0.9f);
    rig.render(in, 333);
    ASSERT_NE(rig.fx.delayLine.writeIndex, 0);
    ASSERT_NE(rig.fx.ducker.envelope, 0.0f);
    ASSERT_NE(rig.fx.tone.lowpassL.state, 0.0f);
}

}  // namespace

TEST(Brevolt, AnInstanceNeverSwitchedOnPlaysFromItsFirstBlock) {
    // As a host that never switches it on drives it: silence in is
    // silence out, and an impulse comes through the dry path at once.
    for (const float level : {0.0f, 0.5f}) {
        Brevolt fx;
        Stereo in(256), out(256);
        in.left[0] = in.right[0] = level;
        float* inputs[2] = {in.left.data(), in.right.data()};
        float* outputs[2] = {out.left.data(), out.right.data()};
        fx.runBlock(inputs, outputs, 256, nullptr, nullptr);
        for (size_t i = 0; i < 256; ++i) {
            ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i])) << i;
            if (i > 0 || level == 0.0f) { ASSERT_EQ(out.left[i], 0.0f) << "level " << level << " frame " << i; }
        }
        if (level > 0.0f) { EXPECT_GT(out.left[0], 0.0f) << "the dry impulse"; }
    }
}

TEST(Brevolt, DelayLineSizeFollowsTheSampleRate) {
    struct Case {
        double rate;
        int32_t L, length, maxDelaySamples;
    };
    const Case cases[] = {
        {44100, 136709, 262144, 136710},
        {48000, 148799, 262144, 148800},
        {88200, 273419, 524288, 273420},
        {96000, 297599, 524288, 297600},
        {192000, 595199, 1048576, 595200},
        {22050, 68354, 131072, 68355},
        {1, 3, 16, 4},  // the line is never shorter than 16 samples
        {5, 15, 32, 16},
    };
    for (const Case& c : cases) {
        // L is the rate times 3.1 (as a float, widened) in double precision, truncated.
        ASSERT_EQ(static_cast<int32_t>(c.rate * static_cast<double>(3.1f)), c.L) << c.rate;
        Rig rig;
        rig.start(c.rate);
        const Brevolt& fx = rig.fx;
        EXPECT_EQ(fx.delayLine.samples.size(), static_cast<size_t>(c.length)) << c.rate;
        EXPECT_EQ(fx.delayLine.mask, c.length - 1) << c.rate;
        EXPECT_EQ(fx.delayLine.maxDelaySamples, c.maxDelaySamples) << c.rate;
        EXPECT_EQ(fx.delayLine.writeIndex, 0);
        EXPECT_TRUE(allZero(fx.delayLine.samples));
    }
}

TEST(Brevolt, UnusableSampleRatesRunAt44100AndHugeOnesStopGrowing) {
    for (double rate : {0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(),
                        std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        Rig rig;
        rig.start(rate);
        EXPECT_EQ(rig.fx.delayLine.samples.size(), 262144u) << rate;
        EXPECT_EQ(rig.fx.delayLine.maxDelaySamples, 136710) << rate;
        EXPECT_EQ(rig.fx.ducker.attack, onePoleCoeff(44100.0f, 0.003f)) << rate;
        EXPECT_EQ(rig.fx.glides.delay.current, 22050.0f) << rate;  // "1/4" at 120 BPM, 44100 Hz
        // And the engine renders finite output at that rate.
        const Stereo out = rig.render(noise(4096, 0.5f), 512, 120.0);
        for (size_t i = 0; i < out.frames(); ++i)
            ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i]));
    }
    // Beyond what 768 kHz needs the line does not grow (16 MiB).
    // The engine runs such rates as 768 kHz: a half note at 30 BPM would
    // otherwise be an infinite number of samples and the glide would turn to NaN.
    // (The host passes its rate as a float, so 3e38 is the largest it can ask for.)
    for (double rate : {768000.0, 5e6, 3e38}) {
        Rig rig;
        rig.start(rate);
        EXPECT_EQ(rig.fx.delayLine.samples.size(), 4194304u) << rate;
        EXPECT_EQ(rig.fx.delayLine.maxDelaySamples, static_cast<int32_t>(768000.0 * static_cast<double>(3.1f)) + 1)
            << rate;
        EXPECT_EQ(rig.fx.glides.delay.current, 384000.0f) << rate;  // "1/4" at 120 BPM
        rig.apply({.volume = 0, .time = kHalf, .feedback = 110, .mix = 50, .age = 100, .wobble = 100, .duck = 50});
        const Stereo out = rig.render(noise(4096, 0.5f), 512, 30.0);
        for (size_t i = 0; i < out.frames(); ++i)
            ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i])) << rate;
        EXPECT_EQ(rig.fx.glides.delay.target, 3.05f * 768000.0f) << rate;
    }
}

TEST(Brevolt, CoefficientsAt44100) {
    Rig rig;
    rig.start(44100.0);
    const Brevolt& fx = rig.fx;
    const float fs = 44100.0f;
    const float control = 20.0f * 0.001f;   // 0.020000001
    const float release = 220.0f * 0.001f;  // 0.22000001
    ASSERT_EQ(control, 0.020000001f);
    ASSERT_EQ(release, 0.22000001f);

    EXPECT_EQ(fx.glides.delay.coeff, onePoleCoeff(fs, 0.15f));
    EXPECT_EQ(fx.glides.mix.coeff, onePoleCoeff(fs, control));
    EXPECT_EQ(fx.glides.feedback.coeff, onePoleCoeff(fs, control));
    EXPECT_EQ(fx.glides.gain.coeff, onePoleCoeff(fs, control));
    EXPECT_EQ(fx.ducker.attack, onePoleCoeff(fs, 0.003f));
    EXPECT_EQ(fx.ducker.release, onePoleCoeff(fs, release));

    // The same time constants worked out in double precision, and the rounded
    // figures they are known by, agree to within single-precision rounding.
    const struct {
        float actual;
        double seconds, approx;
    } rows[] = {{fx.glides.delay.coeff, 0.15, 1.5116e-4},
                {fx.glides.mix.coeff, 0.02, 1.1331e-3},
                {fx.ducker.attack, 0.003, 7.5301e-3},
                {fx.ducker.release, 0.22, 1.0307e-4}};
    for (const auto& r : rows) {
        EXPECT_NEAR(r.actual, 1.0 - std::exp(-1.0 / (44100.0 * r.seconds)), r.approx * 2e-4) << r.seconds;
        EXPECT_NEAR(r.actual, r.approx, r.approx * 2e-4) << r.seconds;
    }

    EXPECT_EQ(fx.wobble.wow.increment, 1.2471655e-5f);
    EXPECT_EQ(fx.wobble.flutter.increment, 1.3151928e-4f);
    EXPECT_EQ(fx.wobble.wow.rate, 0.55f);
    EXPECT_EQ(fx.wobble.flutter.rate, 5.8f);
    EXPECT_EQ(fx.wobble.wow.shape, 0);  // sine
    EXPECT_EQ(fx.wobble.flutter.shape, 0);
    EXPECT_EQ(fx.wobble.wow.sampleRate, fs);
}

TEST(Brevolt, TinySampleRatesMakeSmoothersJump) {
    struct Case {
        double rate;
        bool delayJumps, controlJumps;
    };
    // fs x 0.15 <= 1 below 6.67 Hz; fs x 0.020000001 <= 1 below 50 Hz. At
    // exactly 50 Hz the product is 1.0000001 (it would be 1 with 0.02f): no jump.
    const Case cases[] = {
        {6, true, true}, {40, false, true}, {50, false, false}, {60, false, false}, {44100, false, false}};
    for (const Case& c : cases) {
        Rig rig;
        rig.start(c.rate);
        const Brevolt& fx = rig.fx;
        const auto fs = static_cast<float>(c.rate);
        EXPECT_EQ(fx.glides.delay.coeff, c.delayJumps ? 1.0f : onePoleCoeff(fs, 0.15f)) << c.rate;
        const float control = c.controlJumps ? 1.0f : onePoleCoeff(fs, 0.020000001f);
        EXPECT_EQ(fx.glides.mix.coeff, control) << c.rate;
        EXPECT_EQ(fx.glides.feedback.coeff, control) << c.rate;
        EXPECT_EQ(fx.glides.gain.coeff, control) << c.rate;
        // The envelope coefficients have no such guard.
        EXPECT_EQ(fx.ducker.attack, onePoleCoeff(fs, 0.003f)) << c.rate;
        EXPECT_EQ(fx.ducker.release, onePoleCoeff(fs, 0.22000001f)) << c.rate;
    }

    // A jumping smoother reaches a new target in one sample.
    Rig rig;
    rig.start(6.0);
    rig.fx.setParameterPlain(brevolt::Mix, 80.0f);
    rig.render(Stereo(1, 0.1f), 1);
    EXPECT_EQ(rig.fx.glides.mix.current, rig.fx.glides.mix.target);
    EXPECT_NEAR(rig.fx.glides.mix.current, 0.8f, 1e-6f);
    // 5.8 Hz at 6 Hz is above half the rate: the flutter phase advances by half a cycle.
    EXPECT_EQ(rig.fx.wobble.flutter.increment, 0.5f);
}

TEST(Brevolt, FirstPrepareLeavesBothOscillatorsOnTheSameDraw) {
    Rig rig;
    rig.start(44100.0);
    EXPECT_EQ(rig.fx.wobble.wow.heldValue, 0.94223762f);
    EXPECT_EQ(rig.fx.wobble.flutter.heldValue, 0.94223762f);
    EXPECT_EQ(rig.fx.wobble.wow.phase, 0.0f);
    EXPECT_EQ(rig.fx.wobble.flutter.phase, 0.3f);
}

TEST(Brevolt, ResetPutsTheDelayWhereTheTimeChoiceSaysAt120) {
    struct Case {
        float time;
        double rate;
        float samples;
    };
    const Case cases[] = {
        {kQuarter, 44100, 22050.0f},
        {kHalf, 44100, 44100.0f},
        {kSlap, 44100, 3969.0002f},
        {kSixteenth, 44100, 5512.5f},
        {kEighthTriplet, 44100, 0.33333f * 60.0f / 120.0f * 44100.0f},  // the decimal, not 1/3
        {kQuarterTriplet, 44100, 0.66667f * 60.0f / 120.0f * 44100.0f},
        {kDottedQuarter, 44100, 33075.0f},
        {kQuarter, 48000, 24000.0f},
        {kSlap, 96000, 0.09f * 96000.0f},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.fx.setParameterPlain(brevolt::Time, c.time);
        rig.start(c.rate);
        EXPECT_EQ(rig.fx.glides.delay.current, c.samples) << c.time << " at " << c.rate;
        EXPECT_EQ(rig.fx.glides.delay.target, c.samples) << c.time << " at " << c.rate;
    }
    EXPECT_NE(0.33333f * 60.0f / 120.0f * 44100.0f, 7350.0f);
    EXPECT_NEAR(0.09f * 44100.0f, 3969.0002, 1e-4);
}

TEST(Brevolt, ResetSetsSmoothedValuesStraightFromTheParameters) {
    struct Case {
        float volume, feedback, mix;
        float gain, feedbackTarget, mixTarget;
    };
    const Case cases[] = {
        {-24, 50, 45, 0.063095726f, 0.5f, 0.45f},
        {6, 110, 100, 1.9952624f, 1.1f, 1.0f},
        {0, 0, 0, 1.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.start();
        rig.fx.setParameterPlain(brevolt::Volume, c.volume);
        rig.fx.setParameterPlain(brevolt::Feedback, c.feedback);
        rig.fx.setParameterPlain(brevolt::Mix, c.mix);
        rig.fx.reset();
        const Brevolt& fx = rig.fx;
        SCOPED_TRACE(c.volume);
        EXPECT_EQ(fx.glides.gain.current, c.gain);
        EXPECT_EQ(fx.glides.gain.target, c.gain);
        EXPECT_NEAR(fx.glides.gain.current, std::pow(10.0, c.volume / 20.0), 1e-6 * c.gain);
        EXPECT_EQ(fx.glides.feedback.current, c.feedbackTarget);
        EXPECT_EQ(fx.glides.feedback.target, c.feedbackTarget);
        EXPECT_EQ(fx.glides.mix.current, c.mixTarget);
        EXPECT_EQ(fx.glides.mix.target, c.mixTarget);
    }
}

TEST(Brevolt, ResetClearsSignalMemoryAndKeepsCoefficients) {
    Rig rig;
    rig.apply({.volume = -6, .time = kSixteenth, .feedback = 90, .mix = 70, .age = 100, .wobble = 80, .duck = 40});
    rig.start();
    dirty(rig);
    Brevolt& fx = rig.fx;
    fx.setParameterPlain(brevolt::Time, kHalf);
    ASSERT_NE(fx.quantiser.phase, 1.0f);
    const OnePole lowpass = fx.tone.lowpassL, highpass = fx.tone.highpassR;
    const float delayCoeff = fx.glides.delay.coeff, attack = fx.ducker.attack, release = fx.ducker.release;
    const uint32_t wowState = fx.wobble.wow.randomState;
    ModulationOscillator nextDraw = fx.wobble.wow;
    const float expectedDraw = nextDraw.randomStep();

    fx.reset();

    EXPECT_TRUE(allZero(fx.delayLine.samples));
    EXPECT_EQ(fx.delayLine.writeIndex, 0);
    for (const OnePole* f : {&fx.tone.lowpassL, &fx.tone.lowpassR, &fx.tone.highpassL, &fx.tone.highpassR})
        EXPECT_EQ(f->state, 0.0f);
    EXPECT_EQ(fx.tone.lowpassL.coeff, lowpass.coeff);
    EXPECT_EQ(fx.tone.highpassR.coeff, highpass.coeff);
    EXPECT_EQ(fx.glides.delay.coeff, delayCoeff);
    EXPECT_EQ(fx.ducker.attack, attack);
    EXPECT_EQ(fx.ducker.release, release);
    EXPECT_EQ(fx.wobble.wow.increment, 0.55f / 44100.0f);
    EXPECT_EQ(fx.wobble.wow.phase, 0.0f);
    EXPECT_EQ(fx.wobble.flutter.phase, 0.3f);
    EXPECT_NE(fx.wobble.wow.randomState, wowState);
    EXPECT_EQ(fx.wobble.wow.heldValue, expectedDraw);  // one more draw from where it was
    EXPECT_EQ(fx.ducker.envelope, 0.0f);
    EXPECT_EQ(fx.quantiser.phase, 1.0f);
    EXPECT_EQ(fx.quantiser.heldL, 0.0f);
    EXPECT_EQ(fx.quantiser.heldR, 0.0f);
    EXPECT_EQ(fx.glides.delay.current, 44100.0f);  // the new Time at once, no glide
    EXPECT_EQ(fx.glides.delay.target, 44100.0f);
}

TEST(Brevolt, ResetIgnoresTheHostTempoAndUsesTheInstanceRate) {
    Rig rig;
    rig.fx.setParameterPlain(brevolt::Time, kQuarter);
    rig.start(48000.0);
    rig.render(Stereo(2048), 512, 60.0);  // the block sees 60 BPM: the target moves to 48000
    EXPECT_EQ(rig.fx.glides.delay.target, 48000.0f);
    rig.fx.reset();
    EXPECT_EQ(rig.fx.glides.delay.current, 24000.0f);  // 120 BPM at the instance's 48 kHz
    EXPECT_EQ(rig.fx.glides.delay.target, 24000.0f);
    // The next block at the same tempo as before the reset sets its target again.
    rig.render(Stereo(512), 512, 60.0);
    EXPECT_EQ(rig.fx.glides.delay.target, 48000.0f);
}

TEST(Brevolt, PreparingTwiceEqualsOnceButForOneMoreDraw) {
    Rig once, twice;
    const Settings s{
        .volume = -3, .time = kDottedEighth, .feedback = 75, .mix = 60, .age = 80, .wobble = 60, .duck = 30};
    once.apply(s);
    twice.apply(s);
    once.start(48000.0);
    twice.start(48000.0);
    dirty(twice);
    twice.start(48000.0);

    EXPECT_TRUE(allZero(twice.fx.delayLine.samples));
    // The second preparing draws each random oscillator's next value, and the
    // tone filters' coefficients are the block set-up's, not preparing's (the
    // dirtied instance keeps its last block's until its next block); nothing
    // else may differ.
    const std::vector<std::string> allowed{
        "wobble.wow.heldValue", "wobble.wow.randomState", "wobble.flutter.heldValue", "wobble.flutter.randomState",
        "tone.lowpassL.coeff",  "tone.lowpassR.coeff",    "tone.highpassL.coeff",     "tone.highpassR.coeff"};
    for (const std::string& name : EngineState(twice.fx).differencesFrom(EngineState(once.fx)))
        EXPECT_NE(std::find(allowed.begin(), allowed.end(), name), allowed.end()) << name << " differs";

    // Without rendering in between, the only difference is the second draw.
    Rig plain;
    plain.start(48000.0);
    plain.start(48000.0);
    EXPECT_EQ(plain.fx.wobble.wow.heldValue, -0.078268766f);
    EXPECT_EQ(plain.fx.wobble.flutter.heldValue, -0.078268766f);
}

TEST(Brevolt, DelayTimeRule) {
    struct Case {
        float time, bpm, fs, samples;
    };
    const Case cases[] = {
        {kSlap, 120, 44100, 0.09f * 44100.0f},
        {kSlap, 40, 44100, 0.09f * 44100.0f},
        {kSlap, 300, 44100, 0.09f * 44100.0f},
        {kQuarter, 120, 44100, 22050.0f},      // 0.5 s
        {kHalf, 30, 44100, 3.05f * 44100.0f},  // 4 s would be past the line's reach
        {kHalf, 60, 44100, 88200.0f},
        {kSixteenth, 90, 48000, 8000.0f},
        {kEighth, 120, 48000, 12000.0f},
        {kDottedEighth, 120, 48000, 18000.0f},
        {5.6f, 120, 44100, 22050.0f},  // rounds to "1/4"
        {0.4f, 120, 44100, 0.09f * 44100.0f},
        {-3, 120, 44100, 0.09f * 44100.0f},
        {12, 120, 44100, 44100.0f},  // beyond the table: "1/2"
        {kSlap, 120, 6, 1.0f},       // never below one sample
    };
    for (const Case& c : cases) EXPECT_EQ(delayTimeSamples(c.time, c.bpm, c.fs), c.samples) << c.time << " @ " << c.bpm;
    EXPECT_NEAR(3.05f * 44100.0f, 134505.0, 0.01);
}

TEST(Brevolt, HostTempoOutsideTheUsableRangeMeans120) {
    struct Case {
        double tempo;
        float target;
    };
    const Case cases[] = {
        {120, 22050},
        {60, 44100},
        {1.5, 3.05f * 44100.0f},
        {998, 60.0f / 998.0f * 44100.0f},
        {1, 22050},
        {0.5, 22050},
        {0, 22050},
        {-90, 22050},
        {999, 22050},
        {5000, 22050},
        {std::numeric_limits<double>::quiet_NaN(), 22050},
        {std::numeric_limits<double>::infinity(), 22050},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.fx.setParameterPlain(brevolt::Time, kQuarter);
        rig.start();
        float* none[2] = {nullptr, nullptr};
        rig.block(none, none, 0, c.tempo);  // targets only
        EXPECT_EQ(rig.fx.glides.delay.target, c.target) << c.tempo;
    }
}

// The block set-up is worked out again only when something it depends on has
// changed since the last block: every such change must reach it. An instance
// that has run blocks and then sees one change must set up its next block
// exactly as a fresh instance at the new values does.
TEST(BrevoltBlockSetUp, FollowsEveryChangeSinceTheLastBlock) {
    struct Case {
        const char* name;
        int32_t parameter;  // -1: none
        float plain;
        double rate, tempo;                  // what the next block brings
        double preparedRate;                 // the rate the engine is prepared at before it
        void (*change)(Brevolt&) = nullptr;  // a write by another way than one parameter
    };
    const Case cases[] = {
        {"Volume", brevolt::Volume, -7.5f, 44100.0, 120.0, 44100.0},
        {"Time", brevolt::Time, kEighth, 44100.0, 120.0, 44100.0},
        {"Feedback", brevolt::Feedback, 80.0f, 44100.0, 120.0, 44100.0},
        {"Mix", brevolt::Mix, 20.0f, 44100.0, 120.0, 44100.0},
        {"Age", brevolt::Age, 90.0f, 44100.0, 120.0, 44100.0},
        {"Wobble", brevolt::Wobble, 10.0f, 44100.0, 120.0, 44100.0},
        {"Duck", brevolt::Duck, 60.0f, 44100.0, 120.0, 44100.0},
        {"tempo", -1, 0.0f, 44100.0, 93.0, 44100.0},
        {"tempo out of range", -1, 0.0f, 44100.0, 2000.0, 44100.0},
        {"host rate", -1, 0.0f, 48000.0, 120.0, 44100.0},
        {"prepared again at a new rate", -1, 0.0f, 96000.0, 120.0, 96000.0},
        {"program", -1, 0.0f, 44100.0, 120.0, 44100.0, [](Brevolt& fx) { fx.setProgram(6); }},
        {"state restored", -1, 0.0f, 44100.0, 120.0, 44100.0,
         [](Brevolt& fx) {
             Brevolt other;
             other.setParameterPlain(brevolt::Age, 77.0f);
             other.setParameterPlain(brevolt::Mix, 12.0f);
             const std::vector<uint8_t> chunk = other.getChunk();
             ASSERT_TRUE(fx.setChunk(chunk.data(), chunk.size()));
         }},
    };
    const auto bitsOf = [](float x) {
        uint32_t b;
        std::memcpy(&b, &x, sizeof b);
        return b;
    };
    const auto setUpOf = [&](Brevolt& fx, double rate, double tempo) {
        const brevolt::BlockConstants& c = fx.beginBlock(rate, tempo);
        return std::vector<uint32_t>{bitsOf(c.drive),
                                     bitsOf(c.invDrive),
                                     bitsOf(c.step),
                                     bitsOf(c.invStep),
                                     bitsOf(c.wowDepth),
                                     bitsOf(c.flutterDepth),
                                     bitsOf(c.maxPos),
                                     c.quantise,
                                     bitsOf(c.holdStep),
                                     bitsOf(c.duckAmount),
                                     c.sineWobble,
                                     bitsOf(fx.glides.delay.target),
                                     bitsOf(fx.glides.feedback.target),
                                     bitsOf(fx.glides.mix.target),
                                     bitsOf(fx.glides.gain.target),
                                     bitsOf(fx.tone.lowpassL.coeff),
                                     bitsOf(fx.tone.highpassR.coeff)};
    };
    Settings before;
    before.time = kQuarter, before.feedback = 50, before.mix = 45, before.age = 30, before.wobble = 45;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig warm;
        warm.apply(before);
        warm.start(44100.0);
        setUpOf(warm.fx, 44100.0, 120.0);
        setUpOf(warm.fx, 44100.0, 120.0);  // the second block finds it worked out
        if (c.parameter >= 0) warm.fx.setParameterPlain(c.parameter, c.plain);
        if (c.change != nullptr) c.change(warm.fx);
        if (c.preparedRate != 44100.0) warm.start(c.preparedRate);

        Rig fresh;
        fresh.apply(before);
        if (c.parameter >= 0) fresh.fx.setParameterPlain(c.parameter, c.plain);
        if (c.change != nullptr) c.change(fresh.fx);
        fresh.start(c.preparedRate);
        const std::vector<uint32_t> expected = setUpOf(fresh.fx, c.rate, c.tempo);
        EXPECT_EQ(setUpOf(warm.fx, c.rate, c.tempo), expected);
        // And an unchanged block after it keeps the same set-up.
        EXPECT_EQ(setUpOf(warm.fx, c.rate, c.tempo), expected);
    }
}

// reset() puts the echo where 120 BPM says; the next block brings the host's
// tempo back, whether or not the glides had landed before it. At 6 Hz every
// glide jumps (TinySampleRatesMakeSmoothersJump), so one block lands them all.
TEST(BrevoltBlockSetUp, ResetMakesTheNextBlockSetUpAgain) {
    Rig rig;
    rig.fx.setParameterPlain(brevolt::Time, kQuarter);
    rig.start(6.0);
    rig.render(Stereo(64), 32, 60.0);
    ASSERT_EQ(rig.fx.glides.delay.current, 6.0f);  // a quarter at 60 BPM, landed
    rig.fx.reset();
    ASSERT_EQ(rig.fx.glides.delay.target, 3.0f);  // at 120 BPM
    rig.render(Stereo(32), 32, 60.0);
    EXPECT_EQ(rig.fx.glides.delay.target, 6.0f);
}
