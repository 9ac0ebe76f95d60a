// The echo rendering sample by sample: mix law, ducking, the taps, the Age
// stages, glides, the feedback bound, channel layouts, and hosts that hand
// over missing buffers or non-finite samples.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/effect/echo_rig.h"
#include "tests/effect/engine_state.h"

using namespace echotest;

namespace {

// Used in every cutoff-to-coefficient conversion below: a one-pole filter at cutoff f and rate r
// gets the coefficient 1 - exp(-2 pi f / r).
constexpr double kTwoPi = 6.283185307179586;

// The first output of an echo whose tap reads `tap` from an empty line, at
// Age 0 and 44100 Hz: high-pass at 40 Hz, low-pass at 12 kHz, then the
// saturator (tanh to well within float rounding), all from the first step.
double firstEchoSample(double tap) {
    // Starting from zero state, one high-pass step leaves highCoeff * tap in its state and passes
    // on the rest, and the low-pass then moves lowCoeff of the way towards that. For a tap of 1
    // the coefficients are about 0.00568 and 0.819, so the saturator sees 0.814 and returns 0.672.
    // The formula holds for the first non-zero tap sample only, since later ones meet filters that
    // already carry state.
    const double highCoeff = 1.0 - std::exp(-40.0 * kTwoPi / 44100.0);
    const double lowCoeff = 1.0 - std::exp(-12000.0 * kTwoPi / 44100.0);
    return std::tanh(lowCoeff * (tap - highCoeff * tap));
}

// The frame count must be at least 1, because element 0 is written without a check. Both channels
// get the same impulse, so any left/right difference in the output comes from the engine itself.
Stereo impulse(size_t frames, float value = 1.0f) {
    Stereo s(frames);
    s.left[0] = s.right[0] = value;
    return s;
}

bool finite(float x) { return std::isfinite(x); }

// A block that must not move the engine leaves its running state as it was.
void expectUnchanged(const EngineState& before, const Brevolt& fx) {
    // Comparing the list of differences with an empty one makes a failure print the entries that
    // changed. Part::running leaves out glide targets and filter coefficients, which is why the
    // zero-frame test can change those and still pass here.
    EXPECT_EQ(EngineState(fx).differencesFrom(before, Part::running), std::vector<std::string>{});
}

// Every stage is active at once: feedback above unity, Age past the 60 % where the quantiser
// starts, both wobble depths and ducking. Tests that compare whole engine states or whole renders
// use it so that no stage sits idle. Mix 65 also keeps a dry share of 0.7 in the output.
const Settings kBusy{
    .volume = -2, .time = kEighthTriplet, .feedback = 110, .mix = 65, .age = 85, .wobble = 90, .duck = 40};

}  // namespace

// A block of zero frames still takes in parameters and tempo, but must not advance glides,
// filters, delay line or oscillators, nor touch the buffers.
TEST(BrevoltRender, ZeroFramesMovesOnlyTargetsAndFilterCoefficients) {
    Rig rig;
    rig.start();
    rig.render(noise(20000, 0.8f), 500);
    Brevolt& fx = rig.fx;
    fx.setParameterPlain(brevolt::Age, 100);
    fx.setParameterPlain(brevolt::Time, kHalf);
    fx.setParameterPlain(brevolt::Mix, 90);
    fx.setParameterPlain(brevolt::Feedback, 110);
    fx.setParameterPlain(brevolt::Volume, 6);
    // The snapshot comes after the parameter calls and before the block, so the comparison covers
    // what the empty block does and not what the setters do.
    const EngineState before(fx);

    float left[8], right[8], inL[8] = {1}, inR[8] = {1};
    // 7 is a marker value: a block that cleared or rendered even one frame would replace it.
    std::fill(left, left + 8, 7.0f);
    std::fill(right, right + 8, 7.0f);
    float* inputs[2] = {inL, inR};
    float* outputs[2] = {left, right};
    rig.block(inputs, outputs, 0, 90.0);

    for (int i = 0; i < 8; ++i) EXPECT_TRUE(left[i] == 7.0f && right[i] == 7.0f);
    expectUnchanged(before, fx);
    // A half note is two beats, and at 90 beats per minute that is 4/3 s or 58800 samples. The
    // product is written in float and in this order because the comparison is exact.
    EXPECT_EQ(fx.glides.delay.target, 2.0f * 60.0f / 90.0f * 44100.0f);
    EXPECT_NEAR(fx.glides.mix.target, 0.9f, 1e-6f);
    EXPECT_NEAR(fx.glides.feedback.target, 1.1f, 1e-6f);
    // +6 dB as a factor is 10^(6/20) = 1.9952624.
    EXPECT_NEAR(fx.glides.gain.target, 1.9952624f, 1e-6f);
    // Age 100 %: low-pass at 2200 Hz, high-pass at 320 Hz.
    EXPECT_NEAR(fx.tone.lowpassL.coeff, 1.0 - std::exp(-2200.0 * kTwoPi / 44100.0), 1e-6);
    EXPECT_NEAR(fx.tone.highpassL.coeff, 1.0 - std::exp(-320.0 * kTwoPi / 44100.0), 1e-6);
    EXPECT_EQ(fx.tone.lowpassR.coeff, fx.tone.lowpassL.coeff);
    EXPECT_EQ(fx.tone.highpassR.coeff, fx.tone.highpassL.coeff);
}

// The low-pass cutoff falls geometrically from 12000 to 2200 Hz as Age rises, and the high-pass
// cutoff climbs three octaves from 40 to 320 Hz. Half way, at Age 50, they stand at about 5138 Hz
// and 113 Hz.
TEST(BrevoltRender, FilterCoefficientsFollowAgeAndTheSampleRate) {
    struct Case {
        float age;
        double rate, lowHz, highHz;
    };
    // The last step keeps Age at 0 while the rate goes from 8000 to 96000 Hz. Coefficients
    // refreshed only when Age changes would still hold the 8000 Hz values there.
    const Case cases[] = {{0, 44100, 12000, 40},
                          {50, 44100, 12000 * std::sqrt(2200.0 / 12000.0), 40 * std::pow(2.0, 1.5)},
                          {100, 48000, 2200, 320},
                          {0, 8000, 12000, 40},
                          {0, 96000, 12000, 40}};
    // One instance throughout, as a host keeps it: Age changes at one rate,
    // then the rate changes under one Age.
    Rig rig;
    for (const Case& c : cases) {
        rig.fx.setParameterPlain(brevolt::Age, c.age);
        rig.start(c.rate);
        // Coefficients are worked out as part of a block, so one frame has to be rendered before
        // they can be read.
        rig.render(Stereo(1), 1);
        const double low = std::min(1.0, 1.0 - std::exp(-c.lowHz * kTwoPi / c.rate));
        EXPECT_NEAR(rig.fx.tone.lowpassL.coeff, low, 2e-6) << c.age << " @ " << c.rate;
        EXPECT_NEAR(rig.fx.tone.highpassL.coeff, 1.0 - std::exp(-c.highHz * kTwoPi / c.rate), 2e-6) << c.age;
        // A coefficient above 1 would make the one-pole filter overshoot its input. The 8000 Hz
        // case comes closest, since 12 kHz lies above half that rate and gives about 0.9999.
        EXPECT_LE(rig.fx.tone.lowpassL.coeff, 1.0f);
    }
}

// Dry is min(1, 2 - 2m) and wet is min(1, 2m) for a mix m from 0 to 1, so both are at full level
// in the middle and only one of them is reduced on either side. Mix 25 gives 1 and 0.5, Mix 75
// gives 0.5 and 1.
TEST(BrevoltRender, MixLawBalancesDryAndWet) {
    struct Case {
        float mix, dry, wet;
    };
    const Case cases[] = {{0, 1, 0}, {25, 1, 0.5f}, {50, 1, 1}, {75, 0.5f, 1}, {100, 0, 1}};
    // Noise for 2000 frames then silence: dry alone up to the echo, the echo alone after.
    Stereo in = noise(9000, 0.7f);
    std::fill(in.left.begin() + 2000, in.left.end(), 0.0f);
    std::fill(in.right.begin() + 2000, in.right.end(), 0.0f);

    // At Mix 100 the output is the wet signal alone, which then serves as the reference for the
    // other mixes. This works because Mix is applied after the delay line and does not alter what
    // is recorded or fed back.
    Rig wetOnly;
    wetOnly.apply({.mix = 100});
    wetOnly.start();
    const Stereo wet = wetOnly.render(in);
    ASSERT_NE(wet.left[4000], 0.0f);

    for (const Case& c : cases) {
        Rig rig;
        rig.apply({.mix = c.mix});
        rig.start();
        const Stereo out = rig.render(in);
        for (size_t i = 0; i < in.frames(); ++i) {
            // Exact equality is possible because the factors are 0, 0.5 and 1, so the products add
            // no rounding of their own.
            ASSERT_EQ(out.left[i], in.left[i] * c.dry + wet.left[i] * c.wet) << "mix " << c.mix << " frame " << i;
            ASSERT_EQ(out.right[i], in.right[i] * c.dry + wet.right[i] * c.wet) << "mix " << c.mix << " frame " << i;
        }
    }
}

// With the wet factor at 0 the result must be bit for bit the input times the gain, even though
// feedback, saturation, crushing, wobble and ducking are all at their maximum behind it.
TEST(BrevoltRender, MixZeroPassesTheInputTimesTheGainWhileTheTapeRuns) {
    struct Case {
        float volume, gain;
        bool inPlace;
    };
    const Case cases[] = {{0, 1.0f, false}, {0, 1.0f, true}, {-24, 0.063095726f, false}, {6, 1.9952624f, true}};
    const Stereo in = noise(30000, 0.9f, 777);
    for (const Case& c : cases) {
        Rig rig;
        rig.apply({.volume = c.volume,
                   .time = kSixteenth,
                   .feedback = 110,
                   .mix = 0,
                   .age = 100,
                   .wobble = 100,
                   .duck = 100});
        rig.start();
        Stereo out = in;
        for (size_t start = 0; start < in.frames(); start += 1000) {
            // The casts only satisfy the float* signature. The input is compared again after the
            // render, so the effect must leave it alone when the buffers are separate.
            float* inputs[2] = {const_cast<float*>(&in.left[start]), const_cast<float*>(&in.right[start])};
            float* outputs[2] = {&out.left[start], &out.right[start]};
            rig.block(c.inPlace ? outputs : inputs, outputs, 1000);
        }
        for (size_t i = 0; i < in.frames(); ++i) {
            ASSERT_EQ(out.left[i], in.left[i] * c.gain) << "volume " << c.volume << " frame " << i;
            ASSERT_EQ(out.right[i], in.right[i] * c.gain) << "volume " << c.volume << " frame " << i;
        }
        // The delay line kept recording and feeding back all along.
        EXPECT_EQ(rig.fx.delayLine.writeIndex, 30000);
        EXPECT_NE(rig.fx.delayLine.samples[29999], 0.0f);
        // The line stores the mono input plus the feedback. A value that differs from the plain
        // mono average therefore shows that repeats were still being added at the last frame.
        EXPECT_NE(rig.fx.delayLine.samples[29999], (in.left[29999] + in.right[29999]) * 0.5f);
    }
}

// The wet gain is 1 - 0.9 * d * min(1, 2 * env), with d the Duck amount from 0 to 1. An envelope
// of 0.2 at Duck 50 gives 1 - 0.9 * 0.5 * 0.4 = 0.82. From an envelope of 0.5 upwards the drop is
// complete: 0.55 at Duck 50 and 0.1 at Duck 100.
TEST(BrevoltRender, DuckScalesTheWetByTheInputEnvelope) {
    // A burst of noise whose echo arrives from 3969 on; in B a loud steady
    // input starts at 4200, so the envelope rises while that echo plays. The
    // loud input's own echo comes only after 8169.
    Stereo a = noise(6900, 0.5f);
    std::fill(a.left.begin() + 1000, a.left.end(), 0.0f);
    std::fill(a.right.begin() + 1000, a.right.end(), 0.0f);
    Stereo b = a;
    std::fill(b.left.begin() + 4200, b.left.end(), 0.9f);
    std::fill(b.right.begin() + 4200, b.right.end(), 0.9f);

    struct Run {
        Stereo out;
        std::vector<float> envelope;
    };
    const auto run = [](const Stereo& in, float duck) {
        Rig rig;
        rig.apply({.mix = 100, .duck = duck});
        rig.start();
        Run r{Stereo(in.frames()), {}};
        for (size_t i = 0; i < in.frames(); ++i) {
            float* inputs[2] = {const_cast<float*>(&in.left[i]), const_cast<float*>(&in.right[i])};
            float* outputs[2] = {&r.out.left[i], &r.out.right[i]};
            // Blocks of one frame let the envelope be read after every sample, so each output can
            // be checked against the very envelope value that scaled it.
            rig.block(inputs, outputs, 1);
            r.envelope.push_back(rig.fx.ducker.envelope);
        }
        return r;
    };

    const Run a0 = run(a, 0), b0 = run(b, 0), b50 = run(b, 50), b100 = run(b, 100);
    // Duck 0 %: the loud input leaves the echo exactly as it was.
    for (size_t i = 0; i < a.frames(); ++i) {
        ASSERT_EQ(b0.out.left[i], a0.out.left[i]) << i;
        ASSERT_EQ(b0.out.right[i], a0.out.right[i]) << i;
    }
    // Without this the equality above could hold merely because the envelope never reacted. It
    // must have moved while the output stayed the same.
    ASSERT_NE(b0.envelope[5000], a0.envelope[5000]);

    struct Case {
        const Run& run;
        float duck, fullDrop;
    };
    int checkedAtFullDrop = 0, checkedPartWay = 0;
    for (const Case& c : {Case{b50, 0.5f, 0.55f}, Case{b100, 1.0f, 0.1f}}) {
        for (size_t i = 3969; i < a.frames(); ++i) {
            const float env = c.run.envelope[i];
            // Dividing the ducked output by the unducked one cancels the echo itself and leaves
            // the ducking gain. Samples under 1e-3 are skipped because their quotient would be
            // mostly rounding error.
            for (auto [ducked, plain] :
                 {std::pair{c.run.out.left[i], b0.out.left[i]}, std::pair{c.run.out.right[i], b0.out.right[i]}}) {
                if (std::fabs(plain) < 1e-3f) continue;
                const float ratio = ducked / plain;
                if (env >= 0.5f) {
                    ++checkedAtFullDrop;
                    ASSERT_NEAR(ratio, c.fullDrop, 1e-6f) << "Duck " << c.duck << " frame " << i;
                } else {
                    ++checkedPartWay;  // 1 - 0.9 d clamp(2 env)
                    ASSERT_NEAR(ratio, 1.0f - 0.9f * c.duck * 2.0f * env, 2e-6f) << "Duck " << c.duck << " frame " << i;
                }
            }
        }
    }
    // The loop skips quiet samples and splits the rest by envelope, so these counts make sure that
    // neither branch passed by checking next to nothing.
    EXPECT_GT(checkedAtFullDrop, 500);
    EXPECT_GT(checkedPartWay, 500);
    EXPECT_GE(b100.envelope.back(), 0.5f);
}

// A quarter note at 120 beats per minute is 0.5 s, or 22050 samples. With Wobble at 0 the tap must
// sit on that whole number, because any fractional offset would spread the impulse over two output
// samples.
TEST(BrevoltRender, WobbleZeroReadsExactlyAtTheDelayTime) {
    Rig still;
    still.apply({.time = kQuarter, .mix = 100, .wobble = 0});
    still.start();
    const Stereo in = impulse(23000);
    const Stereo out = still.render(in, 512);
    for (size_t i = 0; i < 22050; ++i) ASSERT_EQ(out.left[i], 0.0f) << i;
    // 22050 samples exactly: the whole impulse in one tap sample.
    EXPECT_NEAR(out.left[22050], firstEchoSample(1.0), 2e-6);
    for (size_t i = 0; i < in.frames(); ++i) ASSERT_EQ(out.left[i], out.right[i]) << i;
    // The oscillators advanced all the same.
    EXPECT_GT(still.fx.wobble.wow.phase, 0.28f);
    EXPECT_NE(still.fx.wobble.flutter.phase, 0.3f);

    Rig moving;
    moving.apply({.time = kQuarter, .mix = 100, .wobble = 100});
    moving.start();
    const Stereo wobbled = moving.render(in, 512);
    EXPECT_EQ(wobbled.left[22050], 0.0f);  // both taps now read further back
    bool differ = false;
    for (size_t i = 0; i < in.frames(); ++i) differ |= wobbled.left[i] != wobbled.right[i];
    EXPECT_TRUE(differ);
}

// The centre lies at D plus both depths so that a tap never reads nearer than D: positions run
// from 22050 to about 22605.7. That range also bounds the latest possible arrival, and 23200
// frames are enough to hear it on either side.
TEST(BrevoltRender, WobbleMovesTheTapsApartByTheirDepths) {
    // Full Wobble at 44100 Hz: 6 ms (264.6 samples) of wow and 0.3 ms (13.23)
    // of flutter, around D plus both depths; the left tap is pushed one way
    // and the right tap the other by the same oscillator values.
    Rig rig;
    rig.apply({.time = kQuarter, .mix = 100, .wobble = 100});
    rig.start();
    const Stereo out = rig.render(impulse(23200), 512);

    const auto parabolicSine = [](double p) {
        p -= std::floor(p);
        const double b = 1.0 - 2.0 * p;
        return 4.0 * b * (1.0 - std::fabs(b));
    };
    const double wow = 44100.0 * 0.006, flutter = 44100.0 * 0.0003;
    // An impulse written at frame 0 is first heard at the first frame whose
    // tap position is less than one sample behind it.
    const auto arrival = [&](double direction) {
        // The search has no upper limit of its own. It ends because the position stays below about
        // 22606 while i keeps growing.
        for (int i = 0;; ++i) {
            const double o1 = parabolicSine(i * 0.55 / 44100.0), o2 = parabolicSine(0.3 + i * 5.8 / 44100.0);
            const double position = 22050.0 + wow + flutter + direction * (wow * o1 + flutter * o2);
            // The tap interpolates between two neighbouring samples, so an impulse that is i
            // frames old gains weight as soon as the position drops below i + 1.
            if (position < i + 1.0) return static_cast<size_t>(i);
        }
    };
    const auto firstHeard = [](const std::vector<float>& v) {
        // If nothing was heard this returns the length of the vector, which lies far enough from
        // the expected arrival to fail the checks below.
        return static_cast<size_t>(std::find_if(v.begin(), v.end(), [](float x) { return x != 0.0f; }) - v.begin());
    };
    EXPECT_NEAR(static_cast<double>(firstHeard(out.left)), static_cast<double>(arrival(+1.0)), 1.0);
    EXPECT_NEAR(static_cast<double>(firstHeard(out.right)), static_cast<double>(arrival(-1.0)), 1.0);
    // Both oscillators are near their positive peak at this time, so the left tap arrives near
    // frame 22600 and the right one near 22053. Taps moved in the same direction would not come
    // out so far apart.
    EXPECT_GT(firstHeard(out.left), firstHeard(out.right) + 500);
}

// Runs the effect without the rig, so nothing prepares it beforehand and the first block has to do
// that itself.
TEST(BrevoltRender, SlapImpulseThroughTheBlockFrame) {
    Brevolt fx;  // first block prepares at 44100 and resets
    // The values follow the parameter index order: Time is at index 1 and Mix at index 3. With Mix
    // at 100 the dry impulse is absent, which the silence check on frame 0 relies on.
    const float values[] = {0.0f, kSlap, 0.0f, 100.0f, 0.0f, 0.0f, 0.0f};
    for (int32_t i = 0; i < brevolt::kParameterCount; ++i) fx.setParameterPlain(i, values[i]);
    Stereo in = impulse(8192), out(8192);
    for (size_t start = 0; start < 8192; start += 512) {
        float* inputs[2] = {&in.left[start], &in.right[start]};
        float* outputs[2] = {&out.left[start], &out.right[start]};
        fx.runBlock(inputs, outputs, 512, nullptr, nullptr);
    }
    for (size_t i = 0; i <= 3968; ++i) ASSERT_TRUE(out.left[i] == 0.0f && out.right[i] == 0.0f) << "frame " << i;
    // 3969.0002 samples: frame 3969 takes all but 0.0002 of the impulse.
    const double fraction = static_cast<double>(0.09f * 44100.0f) - 3969.0;
    EXPECT_NEAR(out.left[3969], firstEchoSample(1.0 - fraction), 2e-6);
    EXPECT_NEAR(out.left[3969], 0.672, 0.001);
    EXPECT_EQ(out.right[3969], out.left[3969]);
    // A short tail that dies away.
    EXPECT_LT(std::fabs(out.left[3970]), out.left[3969]);
    EXPECT_NE(out.left[3970], 0.0f);
    float tailPeak = 0.0f;
    // By frame 3990 the low-pass ringing, which shrinks to about 0.18 of itself per sample, is
    // gone. What is left is the undershoot of the 40 Hz high-pass, about 0.0057 at first and
    // falling by 1/e roughly every 175 samples. That explains the limit of 0.01 here and the far
    // smaller one 2000 frames after the echo.
    for (size_t i = 3990; i < 8192; ++i) tailPeak = std::max(tailPeak, std::fabs(out.left[i]));
    EXPECT_LT(tailPeak, 0.01f);
    EXPECT_LT(std::fabs(out.left[3969 + 2000]), 1e-4f);
    EXPECT_LT(std::fabs(out.left[3969 + 2000]), std::fabs(out.left[3969 + 100]));
    for (size_t i = 0; i < 8192; ++i) ASSERT_EQ(out.left[i], out.right[i]) << i;
}

TEST(BrevoltRender, TempoOrTimeChangeGlidesTheDelay) {
    struct Case {
        const char* what;
        double newTempo;
        float newTime;
    };
    // Both cases move the delay from 22050 to 44100 samples, one by doubling the beat and one by
    // doubling the note value, so the same path is expected of both.
    for (const Case& c : {Case{"tempo 120 -> 60", 60.0, kQuarter}, Case{"time 1/4 -> 1/2", 120.0, kHalf}}) {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.apply({.time = kQuarter, .mix = 50, .wobble = 0});
        rig.start();
        const Stereo tone = noise(30000, 0.3f);
        rig.render(Stereo(512), 512, 120.0);
        // The delay has to be settled first. If it were still gliding, the step limit below would
        // be measured from the wrong distance.
        ASSERT_EQ(rig.fx.glides.delay.current, 22050.0f);
        rig.fx.setParameterPlain(brevolt::Time, c.newTime);

        const float coeff = rig.fx.glides.delay.coeff;
        float previous = 22050.0f;
        std::vector<float> path;
        for (size_t i = 0; i < 20000; ++i) {
            float* inputs[2] = {const_cast<float*>(&tone.left[i]), const_cast<float*>(&tone.right[i])};
            float l, r;
            float* outputs[2] = {&l, &r};
            rig.block(inputs, outputs, 1, c.newTempo);
            const float d = rig.fx.glides.delay.current;
            ASSERT_GT(d, previous) << "frame " << i;                              // always moving on
            // A one-pole glide makes its largest step first: coeff times the full distance, here
            // about 22050 / 6615 = 3.3 samples. Later steps shrink with the distance left, and the
            // factor 1.001 allows for float rounding.
            ASSERT_LE(d - previous, coeff * 22050.0f * 1.001f) << "frame " << i;  // never a jump
            previous = d;
            path.push_back(d);
        }
        EXPECT_EQ(rig.fx.glides.delay.target, 44100.0f);
        // 150 ms time constant: 63 % of the way after 6615 frames.
        EXPECT_NEAR(path[6614], 22050.0 + 22050.0 * (1.0 - std::exp(-1.0)), 30.0);
        // After 20000 frames, about three time constants, some 1072 samples of the distance
        // remain. The delay is therefore still moving at the end of the loop, as the strict
        // comparison inside it needs.
        EXPECT_NEAR(path[19999], 44100.0 - 22050.0 * std::exp(-20000.0 / 6615.0), 60.0);
    }
}

// A release that only multiplies would shrink through ever smaller values for a very long time.
// The envelope must instead drop to exactly zero once it falls below 1e-15.
TEST(BrevoltRender, EnvelopeReleasesAndLandsOnExactZero) {
    Rig rig;
    rig.apply({.mix = 50, .duck = 100});
    rig.start();
    rig.render(Stereo(4410, 0.9f), 441);
    const float peak = rig.fx.ducker.envelope;
    ASSERT_GT(peak, 0.85f);

    // 220 ms at 44100 Hz is 9702 frames, one release time constant, which takes the envelope from
    // about 0.9 to about 0.33.
    rig.render(Stereo(9702), 9702);  // 220 ms of silence: down to 1/e
    EXPECT_NEAR(rig.fx.ducker.envelope, peak * std::exp(-1.0), peak * 2e-3);

    bool reachedZero = false;
    float previous = rig.fx.ducker.envelope;
    // Falling from there to 1e-15 takes about 33 more time constants, or roughly 80 blocks of 4096
    // frames. The limit of 120 leaves a margin and still ends the loop if zero is never reached.
    for (int block = 0; block < 120 && !reachedZero; ++block) {
        rig.render(Stereo(4096), 4096);
        const float env = rig.fx.ducker.envelope;
        ASSERT_LE(env, previous);
        ASSERT_TRUE(env == 0.0f || env >= 1e-15f) << env;  // never a lingering speck
        previous = env;
        reachedZero = env == 0.0f;
    }
    EXPECT_TRUE(reachedZero);
    // Negative zero compares equal to zero, so the sign has to be checked separately.
    EXPECT_EQ(std::signbit(rig.fx.ducker.envelope), false);
}

// A single input must act as if it fed both channels, which is why the reference for it is a
// stereo render with the left signal on both sides. The number of outputs does not affect the
// processing, only which results can be seen.
TEST(BrevoltRender, ChannelLayouts) {
    const Stereo in = noise(12000, 0.6f);
    Stereo monoIn(in.frames());
    monoIn.left = in.left;
    monoIn.right = in.left;

    const Settings s{.time = kSlap, .feedback = 60, .mix = 60, .age = 40, .wobble = 100, .duck = 20};
    Rig reference;
    reference.apply(s);
    reference.start();
    const Stereo stereoFromMono = reference.render(monoIn, 1000);
    Rig reference2;
    reference2.apply(s);
    reference2.start();
    const Stereo stereo = reference2.render(in, 1000);

    struct Case {
        int32_t numInputs, numOutputs;
    };
    for (const Case& c : {Case{1, 2}, Case{2, 1}, Case{1, 1}}) {
        SCOPED_TRACE(testing::Message() << c.numInputs << " in, " << c.numOutputs << " out");
        Rig rig;
        rig.apply(s);
        rig.start();
        Stereo out(in.frames());
        for (size_t start = 0; start < in.frames(); start += 1000) {
            // Arrays exactly as long as the channel counts say.
            std::vector<float*> inputs = {const_cast<float*>(&in.left[start])};
            if (c.numInputs == 2) inputs.push_back(const_cast<float*>(&in.right[start]));
            std::vector<float*> outputs = {&out.left[start]};
            if (c.numOutputs == 2) outputs.push_back(&out.right[start]);
            rig.block(inputs.data(), outputs.data(), 1000, 120.0, c.numInputs, c.numOutputs);
        }
        const Stereo& expected = c.numInputs == 1 ? stereoFromMono : stereo;
        for (size_t i = 0; i < in.frames(); ++i) {
            if (c.numOutputs == 2) {
                ASSERT_EQ(out.left[i], expected.left[i]) << i;
                ASSERT_EQ(out.right[i], expected.right[i]) << i;
            } else {
                ASSERT_EQ(out.left[i], expected.right[i]) << i;  // the right result is what stays
            }
        }
    }
    // The single-output check expects the right result. That says something only if left and right
    // differ, so this confirms that they do.
    bool stereoImage = false;
    for (size_t i = 0; i < in.frames(); ++i) stereoImage |= stereo.left[i] != stereo.right[i];
    EXPECT_TRUE(stereoImage);
}

// The repeats pass through the saturator on their way back, which caps their share of each
// recorded sample whatever the feedback setting. The cap shrinks as Age raises the drive: 1.32 at
// Age 0, 0.825 at Age 50 and 0.6 at Age 100.
TEST(BrevoltRender, FullFeedbackStaysBoundedHoweverLongItRuns) {
    for (float age : {0.0f, 50.0f, 100.0f}) {
        SCOPED_TRACE(testing::Message() << "Age " << age);
        Rig rig;
        rig.apply({.volume = 0, .time = kSixteenth, .feedback = 110, .mix = 50, .age = age, .wobble = 100, .duck = 0});
        rig.start();
        const float invDrive = 1.0f / (1.0f + 1.2f * (age * 0.01f));
        const float limit = 1.32f * invDrive;

        // Loud bursts (up to 4, well into saturation) separated by silence.
        testsignal::Lcg source(99);
        float sustainedPeak = 0.0f;
        const int32_t frames = 1024;
        for (int32_t block = 0; block < 10 * 44100 / frames; ++block) {
            // In every 64 blocks 12 are loud and 52 silent. A sixteenth is about 5512 samples or
            // 5.4 blocks, so by block 41 the last burst has been repeated about five times.
            const bool loud = block % 64 < 12;
            Stereo in(frames);
            if (loud)
                for (int32_t i = 0; i < frames; ++i) {
                    in.left[i] = source.bipolar() * 4.0f;
                    in.right[i] = source.bipolar() * 4.0f;
                }
            // The write position is taken before the render so that the samples recorded by this
            // block can be found afterwards. The mask folds indices that run past the end of the
            // line back to its start.
            const int32_t start = rig.fx.delayLine.writeIndex;
            const Stereo out = rig.render(in, frames);
            for (int32_t i = 0; i < frames; ++i) {
                const float written =
                    rig.fx.delayLine.samples[static_cast<size_t>((start + i) & rig.fx.delayLine.mask)];
                const float mono = std::fabs((in.left[i] + in.right[i]) * 0.5f);
                ASSERT_LE(std::fabs(written), (mono + limit) * (1.0f + 1e-6f)) << "block " << block << " frame " << i;
                ASSERT_TRUE(finite(out.left[i]) && finite(out.right[i]));
                // The input is silent here, so the recorded sample is pure feedback and can be
                // held against the limit alone.
                if (!loud && block % 64 > 40) sustainedPeak = std::max(sustainedPeak, std::fabs(written));
            }
        }
        // The repeats neither die nor run away: they sustain at the saturator's level.
        EXPECT_GT(sustainedPeak, 0.1f);
        EXPECT_LE(sustainedPeak, limit * (1.0f + 1e-6f));
    }
}

// Above 60 % the resolution falls from 16 to 10 bits as crush goes from 0 to 1. Age 80 gives crush
// 0.5, so 13 bits and a step of 2 / 8192. At exactly 60 the stage must still be off.
TEST(BrevoltRender, AgeQuantisesTheOutputAboveSixtyPercent) {
    struct Case {
        float age;
        bool quantised;
    };
    const Case cases[] = {{0, false}, {30, false}, {60, false}, {61, true}, {80, true}, {100, true}};
    const Stereo in = noise(12000, 0.8f);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "Age " << c.age);
        Rig rig;
        // Mix 100 matters here: any dry signal added after the quantiser would move the output off
        // its grid.
        rig.apply({.time = kSlap, .feedback = 30, .mix = 100, .age = c.age});
        rig.start();
        const Stereo out = rig.render(in, 600);
        if (!c.quantised) {
            EXPECT_EQ(rig.fx.quantiser.phase, 1.0f);  // the stage never ran
            EXPECT_EQ(rig.fx.quantiser.heldL, 0.0f);
            EXPECT_EQ(rig.fx.quantiser.heldR, 0.0f);
            continue;
        }
        EXPECT_NE(rig.fx.quantiser.heldL, 0.0f);
        // Age is read back from the effect so that the step is computed from the value the engine
        // holds. A small error in the step is multiplied by the level number, which reaches the
        // tens of thousands at Age 61.
        const float a = rig.fx.getParameterPlain(brevolt::Age) * 0.01f;
        const float crush = std::min(1.0f, (a - 0.6f) / 0.4f);
        const double step = 2.0 / std::exp2(16.0 - 6.0 * crush);
        for (size_t i = 0; i < in.frames(); ++i) {
            const double levels = out.left[i] / step;
            ASSERT_NEAR(levels, std::round(levels), 0.01) << "frame " << i << " holds " << out.left[i];
        }
    }

    // Age 100 %: crush is 0.99999994, about 1024 levels.
    const float a = 100.0f * 0.01f;
    // Crush stays just below 1, so the resolution is a hair above 10 bits. Scaling by 512
    // therefore lands very close to whole numbers but not exactly on them, hence the tolerance in
    // the loop below.
    EXPECT_EQ((a - 0.6f) / 0.4f, 0.99999994f);
    Rig full;
    full.apply({.time = kSlap, .mix = 100, .age = 100});
    full.start();
    const Stereo out = full.render(in, 600);
    for (size_t i = 4000; i < in.frames(); ++i)
        ASSERT_NEAR(out.left[i] * 512.0f, std::round(out.left[i] * 512.0f), 1e-3f) << i;
}

TEST(BrevoltRender, SampleAndHoldRate) {
    struct Case {
        double rate;
        float age;
        int expectedPerSecond;  // new held samples in one second
        int tolerance;
    };
    // About 14000 per second at Age 100; at 22050 Hz a light crush asks for
    // more than one per frame and is held to every frame.
    const Case cases[] = {{44100, 100, 14000, 1}, {48000, 100, 14000, 1}, {22050, 61, 22050, 0}};
    for (const Case& c : cases) {
        Rig rig;
        rig.apply({.mix = 100, .age = c.age});
        rig.start(c.rate);
        // Exactly one second of frames, so the number of updates can be read directly as a rate.
        const auto frames = static_cast<size_t>(c.rate);
        const Stereo in = noise(frames, 0.5f);
        int updates = 0;
        float phase = rig.fx.quantiser.phase;
        for (size_t i = 0; i < frames; ++i) {
            float* inputs[2] = {const_cast<float*>(&in.left[i]), const_cast<float*>(&in.right[i])};
            float l, r;
            float* outputs[2] = {&l, &r};
            rig.block(inputs, outputs, 1);
            // The phase only ever drops when the stage takes a new sample.
            if (rig.fx.quantiser.phase <= phase) ++updates;
            phase = rig.fx.quantiser.phase;
            ASSERT_EQ(l, rig.fx.quantiser.heldL);
        }
        EXPECT_NEAR(updates, c.expectedPerSecond, c.tolerance) << c.rate << " Hz, Age " << c.age;
    }
}

// If a buffer is missing, whatever outputs exist are cleared and the engine pauses for the whole
// block instead of playing on with half its signal. The last case shares a buffer, so clearing the
// output must also win over the input already in it.
TEST(BrevoltRender, MissingBuffersRenderSilenceAndHoldTheEngine) {
    float inL[64], inR[64], outL[64], outR[64];
    struct Case {
        const char* what;
        bool inputsArray, outputsArray;
        float* in0;
        float* in1;
        float* out0;
        float* out1;
    };
    // clang-format off
    const Case cases[] = {
        {.what = "no input array", .inputsArray = false, .outputsArray = true,
         .in0 = inL, .in1 = inR, .out0 = outL, .out1 = outR},
        {.what = "no output array", .inputsArray = true, .outputsArray = false,
         .in0 = inL, .in1 = inR, .out0 = outL, .out1 = outR},
        {.what = "no left input", .inputsArray = true, .outputsArray = true,
         .in0 = nullptr, .in1 = inR, .out0 = outL, .out1 = outR},
        {.what = "no right input", .inputsArray = true, .outputsArray = true,
         .in0 = inL, .in1 = nullptr, .out0 = outL, .out1 = outR},
        {.what = "no left output", .inputsArray = true, .outputsArray = true,
         .in0 = inL, .in1 = inR, .out0 = nullptr, .out1 = outR},
        {.what = "no right output", .inputsArray = true, .outputsArray = true,
         .in0 = inL, .in1 = inR, .out0 = outL, .out1 = nullptr},
        {.what = "in place, no right input", .inputsArray = true, .outputsArray = true,
         .in0 = outL, .in1 = nullptr, .out0 = outL, .out1 = outR},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.apply(kBusy);
        rig.start();
        rig.render(noise(10000, 0.5f), 1000);
        const EngineState before(rig.fx);
        const int32_t writeIndexBefore = rig.fx.delayLine.writeIndex;
        // The buffers are refilled for each case because the block may clear them. The input is
        // non-zero so that a block processed by mistake would leave traces in the state, and 5
        // marks outputs that were not written.
        std::fill(inL, inL + 64, 0.25f);
        std::fill(inR, inR + 64, 0.25f);
        std::fill(outL, outL + 64, 5.0f);
        std::fill(outR, outR + 64, 5.0f);
        float* inputs[2] = {c.in0, c.in1};
        float* outputs[2] = {c.out0, c.out1};
        rig.block(c.inputsArray ? inputs : nullptr, c.outputsArray ? outputs : nullptr, 64);
        if (c.outputsArray) {
            for (int i = 0; i < 64; ++i) {
                ASSERT_TRUE(c.out0 == nullptr || c.out0[i] == 0.0f) << i;
                ASSERT_TRUE(c.out1 == nullptr || c.out1[i] == 0.0f) << i;
            }
        } else {
            EXPECT_EQ(outL[0], 5.0f);
        }
        expectUnchanged(before, rig.fx);
        // And the next complete block plays on from where the engine stood.
        const Stereo after = rig.render(noise(512, 0.5f), 512);
        for (size_t i = 0; i < 512; ++i) ASSERT_TRUE(finite(after.left[i]) && finite(after.right[i]));
        // Only the 512 frames of the complete block count; the 64 frames before it must not have
        // moved the write position.
        EXPECT_EQ(rig.fx.delayLine.writeIndex, writeIndexBefore + 512);
    }
}

// Filters and envelope compute each new state from the old one, so a single NaN that got in would
// stay for good. The delay line would also keep feeding it back. Bad samples therefore have to be
// stopped before any of these store them.
TEST(BrevoltRender, NonFiniteInputNeverReachesTheTapeAndTheOutputRecovers) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* what;
        float left, right;
        size_t first, count;
        bool alternate;  // flip the sign every frame
    };
    // The sum of two 3e38 inputs is 6e38, past the float limit of about 3.4e38, so the mono mix
    // overflows although each input is finite. Two inputs of 1.7e38 add up to 3.4e38 and just fit,
    // while their alternating signs make the largest jumps the filters and the interpolation can
    // meet. +Inf plus -Inf gives NaN.
    const Case cases[] = {
        {"NaN left", nan, 0.1f, 3000, 1, false},
        {"+Inf both", inf, inf, 3000, 1, false},
        {"-Inf right", 0.1f, -inf, 3000, 1, false},
        {"+Inf and -Inf", inf, -inf, 3000, 1, false},
        {"NaN burst", nan, nan, 3000, 700, false},
        {"sum overflows", 3e38f, 3e38f, 3000, 5, false},
        {"largest finite swings", 1.7e38f, 1.7e38f, 3000, 64, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An eighth triplet at 120 beats per minute is 7350 samples, and the wobble adds up to
        // about 500. The first repeat of frame 3000 thus falls before frame 11000, well within the
        // 20000 frames checked.
        Stereo in = noise(20000, 0.5f);
        for (size_t i = c.first; i < c.first + c.count; ++i) {
            const float sign = c.alternate && i % 2 ? -1.0f : 1.0f;
            in.left[i] = sign * c.left;
            in.right[i] = sign * c.right;
        }
        Rig rig;
        rig.apply(kBusy);
        rig.fx.setParameterPlain(brevolt::Duck, 80);
        rig.start();
        Stereo out(in.frames());
        for (size_t start = 0; start < in.frames(); start += 100) {
            const int32_t writeStart = rig.fx.delayLine.writeIndex;
            float* inputs[2] = {&in.left[start], &in.right[start]};
            float* outputs[2] = {&out.left[start], &out.right[start]};
            rig.block(inputs, outputs, 100);
            // Checked after each block of 100 frames, so that a failure names the frame at which
            // the bad value was recorded.
            for (int32_t i = 0; i < 100; ++i)
                ASSERT_TRUE(
                    finite(rig.fx.delayLine.samples[static_cast<size_t>((writeStart + i) & rig.fx.delayLine.mask)]))
                    << "frame " << start + static_cast<size_t>(i);
            ASSERT_TRUE(finite(rig.fx.ducker.envelope)) << "after frame " << start;
        }
        for (size_t i = 0; i < in.frames(); ++i) {
            if (i >= c.first && i < c.first + c.count) continue;  // the dry path carries what came in
            ASSERT_TRUE(finite(out.left[i]) && finite(out.right[i])) << "frame " << i;
        }
        EXPECT_TRUE(finite(rig.fx.tone.lowpassL.state) && finite(rig.fx.tone.highpassR.state));
        // Ducking still follows the input afterwards.
        EXPECT_GT(rig.fx.ducker.envelope, 0.0f);
    }
}

// All state carries over from block to block, so the way the host cuts up the signal must not
// change a single bit. Sizes 1 and 3 never fill a group of four frames, while 64 and 1000 always
// do.
TEST(BrevoltRender, BlockSizeAndBufferSharingDoNotChangeTheResult) {
    const Stereo in = noise(20000, 1.5f, 4242);
    Rig reference;
    reference.apply(kBusy);
    reference.start();
    const Stereo expected = reference.render(in, 4096);

    for (int32_t blockSize : {1, 3, 64, 1000}) {
        Rig rig;
        rig.apply(kBusy);
        rig.start();
        const Stereo out = rig.render(in, blockSize);
        for (size_t i = 0; i < in.frames(); ++i) {
            ASSERT_EQ(out.left[i], expected.left[i]) << "block " << blockSize << " frame " << i;
            ASSERT_EQ(out.right[i], expected.right[i]) << "block " << blockSize << " frame " << i;
        }
    }

    Rig inPlace;
    inPlace.apply(kBusy);
    inPlace.start();
    Stereo buffer = in;
    for (size_t start = 0; start < in.frames(); start += 4096) {
        // 20000 is not a multiple of 4096, so the final block is shorter: 3616 frames.
        const auto n = static_cast<int32_t>(std::min<size_t>(4096, in.frames() - start));
        float* io[2] = {&buffer.left[start], &buffer.right[start]};
        inPlace.block(io, io, n);
    }
    EXPECT_TRUE(buffer.left == expected.left);
    EXPECT_TRUE(buffer.right == expected.right);

    // Crossed: each output is the other channel's input buffer, in blocks
    // whose last frames do not fill a group of four.
    Rig crossed;
    crossed.apply(kBusy);
    crossed.start();
    Stereo swapped = in;
    // 1001 is 4 * 250 + 1, and the final block of 981 frames also leaves one over. Writing the
    // left output here destroys the right input of the same frame, so both channels must be read
    // before either is written, for a whole group as well as for a single frame.
    for (size_t start = 0; start < in.frames(); start += 1001) {
        const auto n = static_cast<int32_t>(std::min<size_t>(1001, in.frames() - start));
        float* inputs[2] = {&swapped.left[start], &swapped.right[start]};
        float* outputs[2] = {&swapped.right[start], &swapped.left[start]};
        crossed.block(inputs, outputs, n);
    }
    // The sides are exchanged because the left output was written into the buffer that held the
    // right input.
    EXPECT_TRUE(swapped.right == expected.left);
    EXPECT_TRUE(swapped.left == expected.right);
}
