// The echo as a host hears it: the built library, driven through the effect
// record only, with the host's tempo, program changes, state restores,
// missing buffers and a long run of hostile automation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "effect/brevolt_tables.h"
#include "tests/support/hosted_plugin.h"
#include "tests/support/stereo_signal.h"

using namespace testhost;

namespace {

// Normalised values for a clean echo: Volume 0 dB, Mix 100 %, no feedback,
// Age, Wobble or Duck; Time as given.
void cleanEcho(Instance& plugin, float timeNormalized) {
    // Values are in parameter index order, with Time second. The loop reads kParameterCount of
    // them, so a new parameter needs an entry here.
    const float values[] = {0.8f, timeNormalized, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f};
    for (int32 i = 0; i < brevolt::kParameterCount; ++i) plugin.setParameter(i, values[i]);
}

// The click sits at frame 0, so the index of an echo in the output is its delay in samples. At
// least one frame is required.
std::vector<float> impulse(size_t frames) {
    std::vector<float> v(frames, 0.0f);
    v[0] = 1.0f;
    return v;
}

// Compares with exact zero, so even the faintest output counts. A silent signal gives its own
// length, which callers use as "nothing found".
size_t firstNonZero(const std::vector<float>& v) {
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i] != 0.0f) return i;
    return v.size();
}

// Fields not set here stay zero. The tempo is filled in whatever the flags say, which lets a case
// offer a tempo without marking it valid.
VstTimeInfo timeAt(double tempo, int32 flags) {
    VstTimeInfo info{};
    info.sampleRate = 44100.0;
    info.tempo = tempo;
    info.timeSigNumerator = 4;
    info.timeSigDenominator = 4;
    info.flags = flags;
    return info;
}

}  // namespace

TEST(Vst2Echo, SlapImpulse) {
    host() = HostState{};
    Instance plugin;
    cleanEcho(plugin, 0.0f);  // "Slap"
    plugin.start(44100.0, 512);
    const std::vector<float> in = impulse(8192);
    std::vector<float> left, right;
    plugin.render(in, in, left, right, 512);

    // At 44100 Hz, 3969 samples are exactly 90 ms. With Mix at 100 % no dry signal passes, so
    // frame 0 must be silent too.
    for (size_t i = 0; i <= 3968; ++i) ASSERT_TRUE(left[i] == 0.0f && right[i] == 0.0f) << "frame " << i;
    EXPECT_NEAR(left[3969], 0.672f, 0.001f);
    EXPECT_EQ(right[3969], left[3969]);
    // The click is spread over neighbouring samples, so the next one is smaller but not zero. From
    // frame 3990 on only a small remainder is tolerated.
    EXPECT_GT(left[3970], 0.0f);
    EXPECT_LT(left[3970], left[3969]);
    for (size_t i = 3990; i < left.size(); ++i) ASSERT_LT(std::fabs(left[i]), 0.01f) << i;
    // 8192 frames in blocks of 512 are 16 blocks, with one time request for each.
    EXPECT_EQ(host().timeRequests, 8192 / 512);
}

TEST(Vst2Echo, EchoFollowsTheHostTempo) {
    struct Case {
        const char* what;
        bool answer;
        double tempo;
        int32 flags;
        size_t earliest, latest;  // where the first echo of an impulse may appear
    };
    const int32 valid = kVstTempoValid | kVstTransportPlaying;
    // A quarter note lasts 22050 samples at 120 BPM, 44100 at 60 and 11025 at 240. The cases
    // without a usable tempo must land exactly on the 120 BPM figure. The wider ranges only ask
    // for an echo clearly later or earlier than that, and no further off than the full quarter.
    const Case cases[] = {
        {"no time info", false, 0, 0, 22050, 22050},
        {"tempo not flagged valid", true, 60, kVstTransportPlaying, 22050, 22050},
        {"120 BPM", true, 120, valid, 22050, 22050},
        {"tempo out of range", true, 1000, valid, 22050, 22050},
        {"60 BPM: a longer echo", true, 60, valid, 30000, 44100},
        {"240 BPM: a shorter echo", true, 240, valid, 11025, 20000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host() = HostState{};
        // Declared before the answer object that is given its address, so it is destroyed after
        // it.
        const VstTimeInfo info = timeAt(c.tempo, c.flags);
        const HostTimeAnswer answer(c.answer ? &info : nullptr);
        Instance plugin;
        cleanEcho(plugin, 0.75f);  // "1/4"
        plugin.start(44100.0, 256);
        // Longer than the latest echo allowed, 44100. If no echo came, firstNonZero() would return
        // 46000 and fail the upper bound.
        const std::vector<float> in = impulse(46000);
        std::vector<float> left, right;
        plugin.render(in, in, left, right, 256);
        const size_t echo = firstNonZero(left);
        EXPECT_GE(echo, c.earliest);
        EXPECT_LE(echo, c.latest);
    }
}

TEST(Vst2Echo, ProgramChangeOrStateRestoreCutsTheTail) {
    struct Case {
        const char* what;
        bool cuts;
    };
    // Choosing the program that is already selected cuts the tail as well; moving a single
    // parameter does not.
    const Case cases[] = {
        {"nothing", false},        {"automation of Mix", false},    {"same program again", true},
        {"another program", true}, {"three program changes", true}, {"state chunk", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host() = HostState{};
        Instance plugin;
        plugin.dispatch(effSetProgram, 0, 5);  // "Spin-out": 95 % feedback
        plugin.start(44100.0, 1024);
        // Taken before any audio and with the same program, so restoring it changes no setting.
        // The cut must come from the restore itself.
        const std::vector<uint8_t> saved = plugin.chunk();

        testsignal::Lcg random(5);
        std::vector<float> loud(44100), silent(44100, 0.0f), left, right;
        for (float& x : loud) x = random.unit() - 0.5f;
        plugin.render(loud, loud, left, right, 1024);
        // A full second of silence follows the noise, so what is still heard at its end comes from
        // feedback and not from the input.
        plugin.render(silent, silent, left, right, 1024);
        ASSERT_NE(left.back(), 0.0f) << "the echo rings on after the input stops";

        // The actions are chosen by the case's text. A renamed row that matches no branch would do
        // nothing and behave like "nothing".
        const std::string what = c.what;
        if (what == "automation of Mix") plugin.setParameter(brevolt::Mix, 0.6f);
        if (what == "same program again") plugin.dispatch(effSetProgram, 0, 5);
        if (what == "another program") plugin.dispatch(effSetProgram, 0, 6);
        if (what == "three program changes")
            for (int k : {1, 2, 6}) plugin.dispatch(effSetProgram, 0, k);
        if (what == "state chunk") { ASSERT_EQ(plugin.setChunk(saved), 1); }

        plugin.render(silent, silent, left, right, 1024);
        size_t nonZero = 0;
        for (size_t i = 0; i < left.size(); ++i) nonZero += (left[i] != 0.0f) + (right[i] != 0.0f);
        if (c.cuts) {
            EXPECT_EQ(nonZero, 0u) << "the delay line starts empty after the reset";
        } else {
            // The count covers both channels, up to 88200 here, so more than 44100 means that over
            // half of all samples still sound.
            EXPECT_GT(nonZero, left.size());
        }
    }
}

TEST(Vst2Echo, MissingBuffersGiveSilenceAndPlayOnAfterwards) {
    host() = HostState{};
    Instance plugin;
    plugin.dispatch(effSetProgram, 0, 3);  // "Drunk 16ths": 5512-sample echoes at 50 %
    plugin.start(44100.0, 256);
    testsignal::Lcg random(77);
    // 4096 frames are shorter than the 5512-sample delay, so the echo of this noise is still to
    // come when the faulty blocks arrive.
    std::vector<float> warm(4096), left, right;
    for (float& x : warm) x = random.unit() - 0.5f;
    plugin.render(warm, warm, left, right, 256);

    float inL[256], inR[256], outL[256], outR[256];
    struct Case {
        const char* what;
        bool inputsArray;
        float* in1;
    };
    for (const Case& c : {Case{.what = "no input array", .inputsArray = false, .in1 = inR},
                          Case{.what = "no right input", .inputsArray = true, .in1 = nullptr}}) {
        SCOPED_TRACE(c.what);
        std::fill(inL, inL + 256, 0.3f);
        std::fill(inR, inR + 256, 0.3f);
        // 9.0 is a value the plug-in would not leave by chance, so an output that was skipped
        // instead of silenced is caught.
        std::fill(outL, outL + 256, 9.0f);
        std::fill(outR, outR + 256, 9.0f);
        float* inputs[2] = {inL, c.in1};
        float* outputs[2] = {outL, outR};
        plugin.process(c.inputsArray ? inputs : nullptr, outputs, 256);
        for (int i = 0; i < 256; ++i) ASSERT_TRUE(outL[i] == 0.0f && outR[i] == 0.0f) << i;
    }
    // In place with a missing right input: the shared buffer is silenced too.
    std::fill(outL, outL + 256, 0.3f);
    float* inputs[2] = {outL, nullptr};
    float* outputs[2] = {outL, outR};
    plugin.process(inputs, outputs, 256);
    for (int i = 0; i < 256; ++i) ASSERT_TRUE(outL[i] == 0.0f && outR[i] == 0.0f) << i;
    // With no output to inspect, these two calls only have to return. The second has an input but
    // no output array at all.
    float* none[2] = {nullptr, nullptr};
    plugin.process(none, none, 256);
    plugin.process(inputs, nullptr, 256);

    // The echo of what came before is still there.
    std::vector<float> silent(8192, 0.0f);
    plugin.render(silent, silent, left, right, 256);
    EXPECT_NE(firstNonZero(left), left.size());
    for (float x : left) ASSERT_TRUE(std::isfinite(x));
}

TEST(Vst2Echo, OutputStaysFiniteUnderADemandingRun) {
    host() = HostState{};
    VstTimeInfo info = timeAt(120, kVstTempoValid);
    const HostTimeAnswer answer(&info);
    Instance plugin;
    // The block size announced here is the upper limit of the random frame counts below, which run
    // from 1 to 4096.
    plugin.start(44100.0, 4096);

    // Includes zero, negative, huge and non-finite tempos, and values at and just around 1 and
    // 999.
    const double tempos[] = {120,
                             0,
                             -30,
                             1,
                             1.0001,
                             33.3,
                             998.9,
                             999,
                             1e9,
                             std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity()};
    const double rates[] = {44100, 22050, 96000, 8000, 192000, 44100};
    // A fixed seed makes a failure repeatable. An extra draw anywhere shifts all later choices.
    testsignal::Lcg random(2024);
    std::vector<float> inL(4096), inR(4096), outL(4096), outR(4096);
    size_t rendered = 0;
    float peak = 0.0f;
    for (const double rate : rates) {
        // The rate is changed while the plug-in is switched off, between the two effMainsChanged
        // calls.
        plugin.dispatch(effMainsChanged, 0, 0);
        plugin.dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(rate));
        plugin.dispatch(effMainsChanged, 0, 1);
        for (int block = 0; block < 200; ++block) {
            const auto frames = static_cast<int32>(random.next() % 8 == 0 ? 1 : 1 + random.next() % 4096);
            // Automate: extremes more often than not, Feedback often at 110 %.
            for (int32 p = 0; p < brevolt::kParameterCount; ++p) {
                const uint32_t pick = random.next() % 4;
                plugin.setParameter(p, pick == 0 ? 0.0f : pick == 1 ? 1.0f : random.unit());
            }
            // Comes after the loop so that it overrides the value just set. A program change, if
            // drawn next, comes after both.
            if (random.next() % 3 == 0) plugin.setParameter(brevolt::Feedback, 1.0f);
            if (random.next() % 50 == 0)
                plugin.dispatch(effSetProgram, 0,
                                static_cast<intptr>(random.next() % brevolt::kFactoryPrograms.size()));
            info.tempo = tempos[random.next() % std::size(tempos)];
            info.flags = random.next() % 5 == 0 ? 0 : kVstTempoValid;
            // Set for each block, so the host may stop answering and start again in mid-run. A
            // null pointer means that it gives no time info.
            host().timeInfo = random.next() % 10 == 0 ? nullptr : &info;
            // Loud noise, clipped-level square bursts, or silence.
            const uint32_t kind = random.next() % 3;
            for (int32 i = 0; i < frames; ++i) {
                const float n = random.bipolar();
                // The square flips every 50 samples, and the right channel is its inverse. For
                // noise the right channel gets a draw of its own.
                inL[static_cast<size_t>(i)] = kind == 0 ? 6.0f * n : kind == 1 ? ((i / 50) % 2 ? 4.0f : -4.0f) : 0.0f;
                inR[static_cast<size_t>(i)] = kind == 0 ? 6.0f * random.bipolar() : -inL[static_cast<size_t>(i)];
            }
            float* inputs[2] = {inL.data(), inR.data()};
            float* outputs[2] = {outL.data(), outR.data()};
            plugin.process(inputs, outputs, frames);
            for (int32 i = 0; i < frames; ++i) {
                const float l = outL[static_cast<size_t>(i)], r = outR[static_cast<size_t>(i)];
                ASSERT_TRUE(std::isfinite(l) && std::isfinite(r)) << "rate " << rate << " block " << block;
                peak = std::max(peak, std::max(std::fabs(l), std::fabs(r)));
            }
            rendered += static_cast<size_t>(frames);
        }
    }
    // Dry at most 6, wet at most 1, at +6 dB: the output stays within reach.
    EXPECT_LT(peak, (6.0f + 1.0f) * 2.0f);
    // Six rates of 200 blocks average about 1800 frames a block, roughly two million in all. The
    // limit guards against a run that hardly rendered anything.
    EXPECT_GT(rendered, 1000000u);
}
