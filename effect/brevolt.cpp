#include "effect/brevolt.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "brevolt_version.h"
#include "effect/brevolt_tables.h"
#include "effect/voicing.h"
#include "framework/core/four_char_code.h"

#if defined(__arm__) && !defined(__aarch64__)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

using namespace brevolt;

namespace {

double usableSampleRate(double hostRate) {
    if (!(std::isfinite(hostRate) && hostRate > 0.0)) return kFallbackSampleRate;
    return std::min(hostRate, kHighestSampleRate);
}

// One-pole coefficient for a cutoff in Hz.
float cutoffCoeff(float hz, float fs) {
    const float x = hz * 6.2831855f / fs;
    if (!(x >= 0.0f)) return 0.0f;
    const float c = 1.0f - expf(-x);
    return c > 1.0f ? 1.0f : c;
}

// The audio path for this processor. armhf chooses between NEON and its VFP
// baseline once, when the library loads (before any host can call in), never
// on the audio thread; a target with one path calls it directly.
#if defined(__arm__)
const RenderFrames chosenRender = renderPath() == RenderPath::Neon ? &neon::renderFrames : &vfp::renderFrames;
#elif defined(__x86_64__)
constexpr RenderFrames chosenRender = &sse2::renderFrames;
#elif defined(__aarch64__)
constexpr RenderFrames chosenRender = &neon::renderFrames;
#else
constexpr RenderFrames chosenRender = &scalar::renderFrames;
#endif

}  // namespace

namespace brevolt {

RenderPath renderPath() {
#if defined(__x86_64__)
    return RenderPath::Sse2;
#elif defined(__aarch64__)
    return RenderPath::Neon;
#elif defined(__arm__)
    // ARMv7 boards may lack NEON (VFPv3-D16 only); the kernel says which.
    static const RenderPath path = (getauxval(AT_HWCAP) & HWCAP_NEON) != 0 ? RenderPath::Neon : RenderPath::Vfp;
    return path;
#else
    return RenderPath::Scalar;
#endif
}

const char* renderPathName(RenderPath path) {
    switch (path) {
        case RenderPath::Sse2: return "sse2";
        case RenderPath::Neon: return "neon";
        case RenderPath::Vfp: return "vfp";
        case RenderPath::Scalar: return "scalar";
    }
    return "?";
}

}  // namespace brevolt

float engineSampleRate(double hostRate) { return static_cast<float>(usableSampleRate(hostRate)); }

float delayTimeSamples(float timeIndex, float bpm, float fs) {
    const long k = std::lroundf(timeIndex);
    const float seconds =
        k < 1 ? kSlapSeconds
              : kTimeDivisions[static_cast<size_t>(std::min(k, static_cast<long>(kTimeDivisions.size() - 1)))].beats *
                    60.0f / bpm;
    const float samples = seconds * fs;
    return clamp(samples, 1.0f, kMaxEchoSeconds * fs);
}

Brevolt::Brevolt() {
    descriptor.effectName = "Brevolt";
    descriptor.vendorName = "Nolvane";
    descriptor.uniqueId = vorn::fourCharCode('Y', 'i', 'r', 'o');
    descriptor.version = brevolt::kVstVersion;
    descriptor.writesEveryOutput = true;  // a rendered block or, without buffers to read, silence
    descriptor.softBypass = true;         // with trails (renderBypassing)

    for (const ParameterRow& row : kParameters) {  // in index order (brevolt_tables.h)
        if (row.timeChoice) {
            std::vector<std::string> labels;
            for (const TimeDivision& division : kTimeDivisions) labels.emplace_back(division.label);
            addParameter(vorn::makeChoiceParameter(row.id, row.name, labels, static_cast<int32_t>(row.defaultValue)));
            continue;
        }
        vorn::ParameterInfo info;
        info.id = row.id;
        info.name = row.name;
        info.unit = row.unit;
        info.minValue = row.minValue;
        info.maxValue = row.maxValue;
        info.defaultValue = row.defaultValue;
        info.precision = row.precision;
        addParameter(info);
    }
    if (numParameters() != kParameterCount) vorn::logMessage("Brevolt: parameter count mismatch");

    for (const FactoryProgram& program : kFactoryPrograms)
        addProgram(program.name, std::vector<float>(program.values.begin(), program.values.end()));
}

Brevolt::~Brevolt() = default;

void Brevolt::prepare(double newSampleRate, int32_t) {
    const float fs = engineSampleRate(newSampleRate);
    const auto L = static_cast<int32_t>(usableSampleRate(newSampleRate) * kDelayLineSeconds);
    int32_t N = 16;
    while (N < L + 3) N *= 2;
    delayLine.samples.assign(static_cast<size_t>(N), 0.0f);
    delayLine.maxDelaySamples = L + 1;
    delayLine.writeIndex = 0;
    delayLine.mask = N - 1;

    glides.delay.coeff = fs * kDelayGlideSeconds > 1.0f ? timeConstantCoeff(fs, kDelayGlideSeconds) : 1.0f;
    const float controlCoeff = fs * kControlGlideSeconds > 1.0f ? timeConstantCoeff(fs, kControlGlideSeconds) : 1.0f;
    glides.mix.coeff = glides.feedback.coeff = glides.gain.coeff = controlCoeff;

    wobble.wow.configure(static_cast<int32_t>(OscillatorShape::Sine), kWowRateHz, fs);
    wobble.flutter.configure(static_cast<int32_t>(OscillatorShape::Sine), kFlutterRateHz, fs);

    ducker.attack = timeConstantCoeff(fs, kDuckAttackSeconds);
    ducker.release = timeConstantCoeff(fs, kDuckReleaseSeconds);
    bypassFade.step = 1.0f / std::max(1.0f, fs * kBypassFadeSeconds);
    setUp.valid = setUp.steady = false;  // the line's length (furthest read position) may have changed

    reset();
}

inline void Brevolt::readParameters(float (&plain)[kParameterCount]) const {
    for (int32_t i = 0; i < kParameterCount; ++i) plain[i] = getParameterPlain(i);
}

inline brevolt::GlideTargets Brevolt::glideTargets(const float (&plain)[kParameterCount], float bpm, float fs) {
    const float volume = plain[Volume];
    if (volume != gainVolume) {
        gainVolume = volume;
        gainForVolume = powf(10.0f, volume * 0.05f);
    }
    return {delayTimeSamples(plain[Time], bpm, fs), plain[Feedback] * 0.01f, plain[Mix] * 0.01f, gainForVolume};
}

void Brevolt::reset() {
    std::fill(delayLine.samples.begin(), delayLine.samples.end(), 0.0f);
    delayLine.writeIndex = 0;
    wobble.wow.restart(kWowStartPhase);
    wobble.flutter.restart(kFlutterStartPhase);
    tone.lowpassL.state = tone.lowpassR.state = tone.highpassL.state = tone.highpassR.state = 0.0f;

    // At the parameters' values at once, for the tempo a host without one runs at.
    float plain[kParameterCount];
    readParameters(plain);
    glides.jumpTo(glideTargets(plain, kDefaultTempoBpm, engineSampleRate(getSampleRate())));

    ducker.envelope = 0.0f;
    quantiser.phase = 1.0f;
    quantiser.heldL = quantiser.heldR = 0.0f;
    bypassFade.level = isBypassed() ? 0.0f : 1.0f;  // a restored or new state starts where the switch stands
    setUp.valid = setUp.steady = false;             // the glides' targets were moved: the next block sets them again
}

void Brevolt::renderSilence(const vorn::ProcessContext& context) {
    if (context.outputs == nullptr || context.numFrames < 1) return;
    for (int32_t channel = 0; channel < context.numOutputs; ++channel)
        if (float* out = context.outputs[channel]) std::fill(out, out + context.numFrames, 0.0f);
}

// The effect as usual, fed the input at bypassFade.level, plus the rest of the
// input unchanged: out = effect(level * in) + (1 - level) * in, with the level
// moving a step a frame towards the switch. Bypassed (level 0) the tape takes
// nothing new, its repeats go on through the feedback and mix, and the input
// passes as it came; the fade keeps the switch from clicking. The input is
// copied first: outputs may share its buffers.
void Brevolt::renderBypassing(const vorn::ProcessContext& context) {
    const int32_t numFrames = context.numFrames;
    if (numFrames < 1) return;
    if (!takeBuffers(context)) return renderSilence(context);
    const float* in0 = blockAudio.in0;
    const float* in1 = blockAudio.in1;
    float* out0 = blockAudio.out0;
    float* out1 = blockAudio.out1;

    const float target = isBypassed() ? 0.0f : 1.0f;
    constexpr int32_t kPiece = 64;
    alignas(16) float dryL[kPiece], dryR[kPiece], fedL[kPiece], fedR[kPiece], level[kPiece];
    for (int32_t start = 0; start < numFrames; start += kPiece) {
        const int32_t count = std::min(kPiece, numFrames - start);
        float now = bypassFade.level;
        for (int32_t j = 0; j < count; ++j) {
            now = target < now ? std::max(target, now - bypassFade.step) : std::min(target, now + bypassFade.step);
            level[j] = now;
            dryL[j] = in0[start + j];
            dryR[j] = in1[start + j];
            fedL[j] = dryL[j] * now;
            fedR[j] = dryR[j] * now;
        }
        bypassFade.level = now;
        blockAudio = {fedL, fedR, out0 + start, out1 + start, count};
        chosenRender(*this, blockAudio, setUp.block);
        for (int32_t j = 0; j < count; ++j) {
            const float passed = 1.0f - level[j];
            out0[start + j] = out0[start + j] + passed * dryL[j];
            if (out1 != out0) out1[start + j] = out1[start + j] + passed * dryR[j];
        }
    }
    if (isBypassed() || bypassFade.level != 1.0f) setUp.steady = false;
}

Brevolt::AgeShaping Brevolt::shapeForAge(float a, float fs) {
    AgeShaping shaping;
    shaping.age = a;
    shaping.rate = fs;
    const float fLow = powf(kLowpassRatioAtFullAge, a) * kLowpassAtAgeZeroHz;
    const float fHigh = exp2f(kHighpassOctavesAtFullAge * a) * kHighpassAtAgeZeroHz;
    shaping.lowpassCoeff = cutoffCoeff(fLow, fs);
    shaping.highpassCoeff = cutoffCoeff(fHigh, fs);
    shaping.crush = clamp((a - kCrushStartAge) / kCrushAgeSpan, 0.0f, 1.0f);
    shaping.levels = exp2f(kQuantiserBits - kQuantiserBitsLost * shaping.crush);
    shaping.holdStep = clamp((kHoldRateHz - kHoldRateLostHz * shaping.crush) / fs, 0.0f, 1.0f);
    return shaping;
}

namespace {

uint64_t bitsOf(const double& x) {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

}  // namespace

void Brevolt::parameterChanged(int32_t, float) { parameterWrites.fetch_add(1, std::memory_order_release); }

void Brevolt::bypassChanged(bool) { parameterWrites.fetch_add(1, std::memory_order_release); }

void Brevolt::workOutSetUp(double hostRate, double tempo) {
    float plain[kParameterCount];
    readParameters(plain);
    const float fs = engineSampleRate(hostRate);
    const float bpm =
        tempo > kLowestTempoBpm && tempo < kHighestTempoBpm ? static_cast<float>(tempo) : kDefaultTempoBpm;
    const float a = plain[Age] * 0.01f;
    const float w = plain[Wobble] * 0.01f;

    const brevolt::GlideTargets targets = glideTargets(plain, bpm, fs);
    if (a != ageShaping.age || fs != ageShaping.rate) ageShaping = shapeForAge(a, fs);

    brevolt::BlockConstants& block = setUp.block;
    block.drive = 1.0f + kDriveAtFullAge * a;
    block.invDrive = 1.0f / block.drive;
    block.step = 2.0f / ageShaping.levels;
    block.invStep = 1.0f / block.step;
    block.wowDepth = fs * kWowDepthSeconds * w;
    block.flutterDepth = fs * kFlutterDepthSeconds * w;
    block.maxPos = static_cast<float>(delayLine.maxDelaySamples) - 2.0f;
    block.quantise = ageShaping.crush > 0.0f;
    block.holdStep = ageShaping.holdStep;
    block.duckAmount = (plain[Duck] * 0.01f) * -kDuckDepth;

    // Glide targets and filter coefficients: only the set-up and reset()
    // (which makes the next block work the set-up out again) move them.
    glides.glideTo(targets);
    tone.lowpassL.coeff = tone.lowpassR.coeff = ageShaping.lowpassCoeff;
    tone.highpassL.coeff = tone.highpassR.coeff = ageShaping.highpassCoeff;
    // The engine's own oscillators only ever hold a phase in [0, 1), where the
    // sine needs no rounding call, and every step keeps it there; only
    // prepare() (after which the set-up is worked out again) changes their
    // shape or rate. Anything else takes the general path.
    block.sineWobble = wobble.wow.sineInUnitPhase() & wobble.flutter.sineInUnitPhase();
    noteLandedGlides();
    setUp.valid = true;
}

bool Brevolt::setUpIsCurrent(const double& hostRate, const double& tempo) const {
    // Acquire: a count that includes a write comes with its value.
    return setUp.steady && parameterWrites.load(std::memory_order_acquire) == setUp.parameterWrites &&
           bitsOf(hostRate) == setUp.rateBits && bitsOf(tempo) == setUp.tempoBits;
}

void Brevolt::updateSetUp(const double& hostRate, const double& tempo) {
    const uint32_t writes = parameterWrites.load(std::memory_order_acquire);
    const uint64_t rateBits = bitsOf(hostRate), tempoBits = bitsOf(tempo);
    if (!setUp.valid || writes != setUp.parameterWrites || rateBits != setUp.rateBits || tempoBits != setUp.tempoBits) {
        // The count first: a write landing while the values are read counts
        // again, and the next block reads them once more.
        setUp.parameterWrites = writes;
        setUp.rateBits = rateBits;
        setUp.tempoBits = tempoBits;
        workOutSetUp(hostRate, tempo);
    } else if (!setUp.block.glidesLanded) {
        noteLandedGlides();  // a glide that moved through the last block may have landed
    }
    setUp.steady = setUp.block.glidesLanded;
}

const brevolt::BlockConstants& Brevolt::beginBlock(const double& hostRate, const double& tempo) {
    if (!setUpIsCurrent(hostRate, tempo)) updateSetUp(hostRate, tempo);
    return setUp.block;
}

void Brevolt::noteLandedGlides() {
    // A landed glide's every step gives its value as it is (on its target or
    // stopped short of it): the frames take that value, with nothing to step.
    brevolt::BlockConstants& block = setUp.block;
    block.delayLanded = glides.delay.landed();
    const bool mixLanded = glides.mix.landed();
    const bool feedbackLanded = glides.feedback.landed();
    const bool gainLanded = glides.gain.landed();
    block.glidesLanded = block.delayLanded & mixLanded & feedbackLanded & gainLanded;
    block.glidesMoving = !block.delayLanded + !mixLanded + !feedbackLanded + !gainLanded >= 2;
    // Duck at zero: duckAmount is (0 * 0.01) * -0.9, a zero.
    block.stageSet = static_cast<uint8_t>((feedbackLanded ? brevolt::kFeedbackHeld : 0) |
                                          (mixLanded ? brevolt::kMixHeld : 0) | (gainLanded ? brevolt::kGainHeld : 0) |
                                          (block.duckAmount != 0.0f ? brevolt::kDucking : 0) |
                                          (block.quantise ? brevolt::kQuantising : 0));
}

// Most blocks find the set-up as the last block left it: they make no call
// but the render's, at the end, and need no stack frame. The others take it
// out of line.
void Brevolt::process(vorn::ProcessContext& context) {
    if (!setUpIsCurrent(context.sampleRate, context.tempo)) return processAfterSetUp(context);
    renderBlock(context);
}

void Brevolt::processAfterSetUp(vorn::ProcessContext& context) {
    updateSetUp(context.sampleRate, context.tempo);
    // The bypass is counted as a write, so only this path needs to look.
    if (isBypassed() || bypassFade.level != 1.0f) return renderBypassing(context);
    renderBlock(context);
}

inline bool Brevolt::takeBuffers(const vorn::ProcessContext& context) {
    float* const* inputs = context.inputs;
    float* const* outputs = context.outputs;
    if (inputs == nullptr || outputs == nullptr) return false;
    const float* in0 = inputs[0];
    const float* in1 = inputs[context.numInputs >= 2 ? 1 : 0];
    float* out0 = outputs[0];
    float* out1 = outputs[context.numOutputs >= 2 ? 1 : 0];
    if (in0 == nullptr || in1 == nullptr || out0 == nullptr || out1 == nullptr) return false;
    blockAudio = {in0, in1, out0, out1, context.numFrames};
    return true;
}

inline void Brevolt::renderBlock(const vorn::ProcessContext& context) {
    // A host that hands no buffers gets silence on whatever outputs exist;
    // the engine does not advance through a block it cannot read. A block of
    // no frames needs no test of its own: the render's chunk loop and
    // renderSilence run none.
    if (!takeBuffers(context)) return renderSilence(context);
    // The last thing done here, so the call needs no frame of this function's.
    chosenRender(*this, blockAudio, setUp.block);
}
