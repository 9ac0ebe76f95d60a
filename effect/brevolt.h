// Brevolt, a stereo tape echo: one mono delay line of a little over three
// seconds, read by two taps that wobble in opposite directions; each repeat is
// filtered, saturated and, at high Age, reduced in resolution; fed back up to
// 110 % without running away, ducked under the input, mixed and scaled.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <vector>

#include "effect/brevolt_tables.h"
#include "effect/echo_dsp.h"
#include "effect/modulation_oscillator.h"
#include "framework/core/plugin.h"

class Brevolt;

namespace brevolt {

// Where the glides go for a set of parameter values.
struct GlideTargets {
    float delay;     // echo length in samples
    float feedback;  // 0..1.1
    float mix;       // 0..1
    float gain;      // linear output gain
};

// The engine's state, in parts (class Brevolt holds one of each).

// The tape: a power-of-two ring so every index wraps with a mask.
struct DelayLine {
    std::vector<float> samples;
    int32_t mask = 0;
    int32_t maxDelaySamples = 0;  // read positions stay at or below this minus 2
    int32_t writeIndex = 0;
};

// Each echo's tone: a high-pass removes its low band, a low-pass its top.
struct Tone {
    OnePole lowpassL, lowpassR;
    OnePole highpassL, highpassR;
};

// The two oscillators that move the taps: a slow wobble and a fast one.
struct WobbleOscillators {
    ModulationOscillator wow;
    ModulationOscillator flutter;
};

// The parameters' glides.
struct Glides {
    Smoother delay;     // delay time in samples
    Smoother mix;       // 0..1
    Smoother feedback;  // 0..1.1
    Smoother gain;      // linear output gain

    void jumpTo(const GlideTargets& to) {
        delay.jumpTo(to.delay);
        mix.jumpTo(to.mix);
        feedback.jumpTo(to.feedback);
        gain.jumpTo(to.gain);
    }
    void glideTo(const GlideTargets& to) {
        delay.target = to.delay;
        feedback.target = to.feedback;
        mix.target = to.mix;
        gain.target = to.gain;
    }
};

// The ducker's peak follower of the mono input's level: it moves towards the
// level by `attack` of the distance when the level is above it and by
// `release` when not, skips a level that is not a finite number and stores
// values below 1e-15 as exact zeros (stepped beside the tone filters,
// effect/render/tone.h).
struct Ducker {
    float attack = 0.0f;
    float release = 0.0f;
    float envelope = 0.0f;
};

// The sample-and-hold quantiser on the wet output: its phase and the values
// it holds.
struct SampleAndHold {
    float phase = 1.0f;
    float heldL = 0.0f;
    float heldR = 0.0f;
};

// The host's bypass with trails: the share of the input that reaches the tape
// and the mix (1 while the effect is on, 0 while it is bypassed), moved by
// `step` a frame towards where the switch stands; the rest of the input
// passes to the outputs unchanged, beside the repeats the tape still holds.
struct BypassFade {
    float level = 1.0f;
    float step = 1.0f;
};

// What stays fixed through one block, worked out before its frames.
struct BlockConstants {
    float drive, invDrive;         // saturator drive and its make-up
    float step, invStep;           // quantiser step
    float wowDepth, flutterDepth;  // tap movement in samples
    float maxPos;                  // furthest read position
    bool quantise;                 // sample-and-hold active (Age above 60 %)
    float holdStep;                // sample-and-hold phase per frame
    float duckAmount;              // wet gain change at full envelope
    bool sineWobble;               // both oscillators may take the sine step without a rounding call
    // Glides that have landed (Smoother::landed): every value of theirs this
    // block is the value they hold.
    bool delayLanded;   // the feedback, mix and gain glides: in stageSet
    bool glidesLanded;  // all four
    bool glidesMoving;  // two or more of them move, which a vector unit steps side by side
    // Which form of its stages the block's frames take (StageSet bits),
    // worked out with the rest so that the frames look their stages up once.
    uint8_t stageSet;
};

// The bits of BlockConstants::stageSet.
enum StageSet : uint8_t {
    kFeedbackHeld = 1,  // the feedback glide has landed
    kMixHeld = 2,       // the mix glide has landed
    kGainHeld = 4,      // the output gain glide has landed
    kDucking = 8,       // Duck above zero
    kQuantising = 16,   // the sample-and-hold quantiser is on
    kStageSets = 32,
};

// A block's audio: both channels in and out (an output may share its
// input's buffer) and the number of frames.
struct BlockAudio {
    const float* in0;
    const float* in1;
    float* out0;
    float* out1;
    int32_t numFrames;
};

// The signal flow through a block's frames (effect/brevolt_render.cpp). Three
// arguments: on armhf all of them arrive in registers.
using RenderFrames = void (*)(Brevolt& fx, const BlockAudio& audio, const BlockConstants& block);

// The audio path is built once per instruction set the target may have:
// armhf builds it for the VFP baseline and again for NEON, and picks one
// by the processor's capabilities when the library loads.
enum class RenderPath { Sse2, Neon, Vfp, Scalar };
namespace sse2 {
void renderFrames(Brevolt&, const BlockAudio&, const BlockConstants&);
}
namespace neon {
void renderFrames(Brevolt&, const BlockAudio&, const BlockConstants&);
}
namespace vfp {
void renderFrames(Brevolt&, const BlockAudio&, const BlockConstants&);
}
namespace scalar {
void renderFrames(Brevolt&, const BlockAudio&, const BlockConstants&);
}

// The path this process renders with, chosen once.
RenderPath renderPath();
const char* renderPathName(RenderPath path);

}  // namespace brevolt

class Brevolt : public vorn::Plugin {
public:
    Brevolt();
    ~Brevolt() override;

    void prepare(double sampleRate, int32_t maxBlockSize) override;
    void reset() override;
    void process(vorn::ProcessContext& context) override;
    // Counts the write (any thread), so the next block knows to work out its
    // set-up again.
    void parameterChanged(int32_t index, float plainValue) override;
    // Counted as a write: the next block leaves the usual path for the fade.
    void bypassChanged(bool bypassed) override;

    // The block set-up (audio thread, at the start of every block): glide
    // targets, filter coefficients and the constants the block's frames run
    // with, for the host's rate and tempo. They are worked out again only
    // when a parameter has been written, or the rate or the tempo differs,
    // since the last block's, and after reset(). By reference: the bits are
    // compared where they lie, with no trip through a floating-point register.
    const brevolt::BlockConstants& beginBlock(const double& hostRate, const double& tempo);

    // The engine's state, part by part in the order of the signal flow.
    brevolt::DelayLine delayLine;
    brevolt::Tone tone;
    brevolt::WobbleOscillators wobble;
    brevolt::Glides glides;
    brevolt::Ducker ducker;
    brevolt::SampleAndHold quantiser;
    brevolt::BypassFade bypassFade;

private:
    // The block being rendered: held here, not on process()'s stack, so that
    // process() ends in the render's call; near the start, so that AArch64's
    // paired stores that fill it reach it with no address of their own.
    brevolt::BlockAudio blockAudio{};
    // Unequal to every value, so the first block works everything out.
    static constexpr float kNotYet = std::numeric_limits<float>::quiet_NaN();
    // What Age and the rate make of each echo: filter coefficients and the
    // quantiser's resolution and rate. Five calls into the maths library work
    // it out, as much as a few frames cost, so it is worked out again only
    // when Age or the rate has changed since the last block.
    struct AgeShaping {
        float age = kNotYet, rate = kNotYet;  // what it was worked out for
        float lowpassCoeff = 0.0f, highpassCoeff = 0.0f;
        float crush = 0.0f, levels = 0.0f, holdStep = 0.0f;
    };
    static AgeShaping shapeForAge(float age, float rate);
    AgeShaping ageShaping;
    // The output gain's target for a Volume, kept for the same reason.
    float gainVolume = kNotYet, gainForVolume = 1.0f;
    // Every parameter's plain value, in index order.
    __attribute__((always_inline)) inline void readParameters(float (&plain)[brevolt::kParameterCount]) const;
    // Where the glides go for the parameters' values at a tempo and rate: the
    // one place parameters become glide targets (reset() jumps to them, the
    // block set-up glides to them).
    __attribute__((always_inline)) inline brevolt::GlideTargets glideTargets(
        const float (&plain)[brevolt::kParameterCount], float bpm, float fs);

    // Parameter writes so far (every write passes parameterChanged after its
    // store): one load tells the audio thread whether any value may differ
    // from those its set-up was worked out from.
    std::atomic<uint32_t> parameterWrites{0};
    // What the block set-up was last worked out from: the writes counted
    // before it read the parameters, the host's rate and tempo as bits (any
    // change counts, and a NaN tempo matches itself). `valid` false: work it
    // out anew. `steady`: valid, with every glide landed, so that the usual
    // block tests one flag for both (reset() and prepare() clear both).
    struct SetUp {
        uint32_t parameterWrites = 0;
        uint64_t rateBits = 0, tempoBits = 0;
        bool valid = false;
        bool steady = false;
        brevolt::BlockConstants block{};
    };
    SetUp setUp;
    void workOutSetUp(double hostRate, double tempo);
    // Which glides have landed, into the block constants (with the stage set
    // that follows); it moves no glide. Only the set-up, reset() (after which
    // the set-up is worked out again) and the frames move the glides, and a
    // landed glide stays landed through the frames: so this is worked out
    // with the set-up and, while a glide moves, at the start of the next
    // block (nothing but frames comes in between).
    void noteLandedGlides();

    // Whether the set-up holds as it stands for the host's rate and tempo
    // (SetUp) with every glide landed; the usual block's one test.
    bool setUpIsCurrent(const double& hostRate, const double& tempo) const;
    // Works out what is not current: the whole set-up, or which glides landed.
    void updateSetUp(const double& hostRate, const double& tempo);
    // process() for a block whose set-up is not current: out of line, so
    // that the usual block's process() keeps no frame of its own.
    __attribute__((noinline)) void processAfterSetUp(vorn::ProcessContext& context);
    // The block's buffers into blockAudio (a mono input read for both sides);
    // false, and blockAudio untouched, when any is missing.
    __attribute__((always_inline)) inline bool takeBuffers(const vorn::ProcessContext& context);
    // The block's frames with the set-up as it stands; ends in the render's call.
    __attribute__((always_inline)) inline void renderBlock(const vorn::ProcessContext& context);
    // Out of line, where a process() ends: a block without buffers is rare.
    __attribute__((noinline)) void renderSilence(const vorn::ProcessContext& context);
    // The block's frames while the bypass is on or fading (effect on: only
    // while inputLevel is below 1); it keeps the next block off the usual path.
    __attribute__((noinline)) void renderBypassing(const vorn::ProcessContext& context);
};

// Echo length in samples for a Time choice at a tempo, limited to 3.05 s.
float delayTimeSamples(float timeIndex, float bpm, float fs);

// The sample rate the engine runs at for a host's rate: the host's own, unless
// it is not a positive finite number, which falls back to 44100 Hz; rates
// above 768 kHz run as 768 kHz.
float engineSampleRate(double hostRate);
