#include "effect/brevolt.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "effect/brevolt_tables.h"

using namespace brevolt;

namespace {

// Time constants of the engine, in seconds.
constexpr float kDelayGlideSeconds = 0.15f;
constexpr float kControlGlideSeconds = 20.0f * 0.001f;  // 0.020000001
constexpr float kDuckAttackSeconds = 0.003f;
constexpr float kDuckReleaseSeconds = 220.0f * 0.001f;  // 0.22000001

// 3.1 s rounded to single precision, widened: the delay line's reach.
constexpr double kDelayLineSeconds = static_cast<double>(3.1f);
// A host's absurd sample rate must neither size an absurd buffer nor push the
// delay time in samples past the float range (NaN in the glide): above
// 768 kHz the engine runs as at 768 kHz, its line stops growing (16 MiB) and
// echoes get shorter.
constexpr double kMaxEngineRate = 768000.0;

// Values this small are stored as exact zeros.
constexpr float kZeroThreshold = 1e-15f;

float clamp(float x, float lo, float hi) { return x < lo ? lo : (x > hi ? hi : x); }

// One-pole coefficient for a cutoff in Hz.
float cutoffCoeff(float hz, float fs) {
    const float x = hz * 6.2831855f / fs;
    if (!(x >= 0.0f)) return 0.0f;
    const float c = 1.0f - expf(-x);
    return c > 1.0f ? 1.0f : c;
}

}  // namespace

namespace {

double usableSampleRate(double hostRate) {
    if (!(std::isfinite(hostRate) && hostRate > 0.0)) return 44100.0;
    return std::min(hostRate, kMaxEngineRate);
}

}  // namespace

float engineSampleRate(double hostRate) { return static_cast<float>(usableSampleRate(hostRate)); }

float delayTimeSamples(float timeIndex, float bpm, float fs) {
    const long k = std::lroundf(timeIndex);
    const float seconds = k < 1 ? kSlapSeconds : kTimeDivisions[static_cast<size_t>(std::min(k, 8L))].beats * 60.0f / bpm;
    const float samples = seconds * fs;
    return clamp(samples, 1.0f, 3.05f * fs);
}

Brevolt::Brevolt() {
    effectName = "Brevolt";
    vendorName = "Nolvane";
    uniqueId = vorn::vst::fourCharCode('Y', 'i', 'r', 'o');
    version = 1100;

    for (int32_t index = 0; index < kParameterCount; ++index) {
        if (index == Time) {
            std::vector<std::string> labels;
            for (const TimeDivision& division : kTimeDivisions) labels.emplace_back(division.label);
            addParameter(vorn::makeChoiceParameter("time", "Time", labels, kDefaultTimeIndex));
            continue;
        }
        const auto& row = *std::find_if(kContinuousParameters.begin(), kContinuousParameters.end(),
                                        [index](const ContinuousParameter& p) { return p.index == index; });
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
    delayLine.assign(static_cast<size_t>(N), 0.0f);
    maxDelaySamples = L + 1;
    writeIndex = 0;
    delayMask = N - 1;

    delaySmoother.coeff = fs * kDelayGlideSeconds > 1.0f ? timeConstantCoeff(fs, kDelayGlideSeconds) : 1.0f;
    const float controlCoeff = fs * kControlGlideSeconds > 1.0f ? timeConstantCoeff(fs, kControlGlideSeconds) : 1.0f;
    mixSmoother.coeff = feedbackSmoother.coeff = gainSmoother.coeff = controlCoeff;

    wowOscillator.configure(static_cast<int32_t>(OscillatorShape::Sine), 0.55f, fs);
    flutterOscillator.configure(static_cast<int32_t>(OscillatorShape::Sine), 5.8f, fs);

    duckAttack = timeConstantCoeff(fs, kDuckAttackSeconds);
    duckRelease = timeConstantCoeff(fs, kDuckReleaseSeconds);

    reset();
}

void Brevolt::reset() {
    std::fill(delayLine.begin(), delayLine.end(), 0.0f);
    writeIndex = 0;
    wowOscillator.restart(0.0f);
    flutterOscillator.restart(0.3f);
    lowpassL.state = lowpassR.state = highpassL.state = highpassR.state = 0.0f;

    const float fs = engineSampleRate(sampleRate);
    delaySmoother.jumpTo(delayTimeSamples(getParameterPlain(Time), 120.0f, fs));
    mixSmoother.jumpTo(getParameterPlain(Mix) * 0.01f);
    feedbackSmoother.jumpTo(getParameterPlain(Feedback) * 0.01f);
    gainSmoother.jumpTo(powf(10.0f, getParameterPlain(Volume) * 0.05f));

    duckEnvelope = 0.0f;
    holdPhase = 1.0f;
    heldWetL = heldWetR = 0.0f;
}

void Brevolt::renderSilence(const vorn::ProcessContext& context) {
    if (context.outputs == nullptr) return;
    for (int32_t channel = 0; channel < context.numOutputs; ++channel)
        if (float* out = context.outputs[channel]) std::fill(out, out + context.numFrames, 0.0f);
}

void Brevolt::process(vorn::ProcessContext& context) {
    const float fs = engineSampleRate(context.sampleRate);
    const float bpm = context.tempo > 1.0 && context.tempo < 999.0 ? static_cast<float>(context.tempo) : 120.0f;
    const float a = getParameterPlain(Age) * 0.01f;
    const float w = getParameterPlain(Wobble) * 0.01f;
    const float duckAmount = (getParameterPlain(Duck) * 0.01f) * -0.9f;

    // Block set-up: smoother targets and filter coefficients.
    delaySmoother.target = delayTimeSamples(getParameterPlain(Time), bpm, fs);
    feedbackSmoother.target = getParameterPlain(Feedback) * 0.01f;
    mixSmoother.target = getParameterPlain(Mix) * 0.01f;
    gainSmoother.target = powf(10.0f, getParameterPlain(Volume) * 0.05f);

    const float fLow = powf(0.18333334f, a) * 12000.0f;  // 12 kHz at Age 0 down to 2.2 kHz
    const float fHigh = exp2f(3.0f * a) * 40.0f;         // 40 Hz at Age 0 up to 320 Hz
    lowpassL.coeff = lowpassR.coeff = cutoffCoeff(fLow, fs);
    highpassL.coeff = highpassR.coeff = cutoffCoeff(fHigh, fs);

    const float crush = clamp((a - 0.6f) / 0.4f, 0.0f, 1.0f);
    const float levels = exp2f(16.0f - 6.0f * crush);
    const float holdStep = clamp((26000.0f - 12000.0f * crush) / fs, 0.0f, 1.0f);

    const int32_t numFrames = context.numFrames;
    if (numFrames < 1) return;

    // A host that hands no buffers gets silence on whatever outputs exist;
    // the engine does not advance through a block it cannot read.
    float* const* inputs = context.inputs;
    float* const* outputs = context.outputs;
    if (inputs == nullptr || outputs == nullptr) return renderSilence(context);
    const float* in0 = inputs[0];
    const float* in1 = context.numInputs >= 2 ? inputs[1] : inputs[0];
    float* out0 = outputs[0];
    float* out1 = context.numOutputs >= 2 ? outputs[1] : outputs[0];
    if (in0 == nullptr || in1 == nullptr || out0 == nullptr || out1 == nullptr) return renderSilence(context);

    BlockConstants block;
    block.drive = 1.0f + 1.2f * a;
    block.invDrive = 1.0f / block.drive;
    block.step = 2.0f / levels;
    block.invStep = 1.0f / block.step;
    block.wowDepth = fs * 0.006f * w;       // 6 ms at full Wobble
    block.flutterDepth = fs * 0.0003f * w;  // 0.3 ms at full Wobble
    block.maxPos = static_cast<float>(maxDelaySamples) - 2.0f;
    block.quantise = crush > 0.0f;
    block.holdStep = holdStep;
    block.duckAmount = duckAmount;

    // The engine's own oscillators only ever hold a phase in [0, 1), where the
    // sine needs no rounding call; anything else takes the general path.
    if (wowOscillator.sineInUnitPhase() && flutterOscillator.sineInUnitPhase())
        renderFrames<true>(in0, in1, out0, out1, numFrames, block);
    else
        renderFrames<false>(in0, in1, out0, out1, numFrames, block);
}

namespace {

// A glide that has landed on a finite target returns that target at every
// step (current + coeff * 0 is current, and the landing test then picks the
// target), so the block can use the constant instead of stepping.
bool landed(const Smoother& s) { return s.current == s.target && std::isfinite(s.target) && std::isfinite(s.coeff); }

inline float glide(Smoother& s, bool isLanded) { return isLanded ? s.target : s.step(); }

}  // namespace

template <bool kSineWobble>
void Brevolt::renderFrames(const float* in0, const float* in1, float* out0, float* out1, int32_t numFrames,
                           const BlockConstants& block) {
    // Working copies of the engine state for the block: locals stay in
    // registers, where members would be reloaded after every store into the
    // delay line (a float store the compiler must assume may hit them).
    float* const line = delayLine.data();
    const int32_t mask = delayMask;
    int32_t write = writeIndex;
    // The two channels' filters run side by side: lane 0 left, lane 1 right.
    StereoOnePole low{{lowpassL.coeff, lowpassR.coeff}, {lowpassL.state, lowpassR.state}};
    StereoOnePole high{{highpassL.coeff, highpassR.coeff}, {highpassL.state, highpassR.state}};
    ModulationOscillator wow = wowOscillator, flutter = flutterOscillator;
    Smoother delayGlide = delaySmoother, mixGlide = mixSmoother, feedbackGlide = feedbackSmoother,
             gainGlide = gainSmoother;
    float envelope = duckEnvelope;
    float phase = holdPhase;
    float heldL = heldWetL, heldR = heldWetR;

    const bool delayLanded = landed(delayGlide), mixLanded = landed(mixGlide),
               feedbackLanded = landed(feedbackGlide), gainLanded = landed(gainGlide);
    // A landed glide's first step would set current to target (+0 and -0 compare equal).
    if (delayLanded) delayGlide.current = delayGlide.target;
    if (mixLanded) mixGlide.current = mixGlide.target;
    if (feedbackLanded) feedbackGlide.current = feedbackGlide.target;
    if (gainLanded) gainGlide.current = gainGlide.target;

    const float drive = block.drive, invDrive = block.invDrive;
    const float wowDepth = block.wowDepth, flutterDepth = block.flutterDepth;
    const float maxPos = block.maxPos;
    const float duckCoeffs[2] = {duckRelease, duckAttack};  // falling, rising

    // Linear interpolation between the sample written n frames ago and the one before it.
    const auto readTap = [&](float position) {
        position = clamp(position, 1.0f, maxPos);
        const auto n = static_cast<int32_t>(position);
        const float f = position - static_cast<float>(n);
        const int32_t i0 = (write - n) & mask;
        const int32_t i1 = (i0 - 1) & mask;
        return line[i0] + f * (line[i1] - line[i0]);
    };

    for (int32_t i = 0; i < numFrames; ++i) {
        const float xL = in0[i];
        const float xR = in1[i];

        // Two taps moved in opposite directions by the wow and flutter oscillators.
        const float D = glide(delayGlide, delayLanded);
        const float o1 = kSineWobble ? wow.nextSine() : wow.next();
        const float o2 = kSineWobble ? flutter.nextSine() : flutter.next();
        const float base = flutterDepth + (wowDepth + D);
        const float m1 = wowDepth * o1;
        const float m2 = flutterDepth * o2;
        const StereoSample tap = {readTap((base + m1) + m2), readTap((base - m1) - m2)};

        // Per tap: high-pass, low-pass, saturation (both taps at once).
        const StereoSample hp = tap - high.step(tap);
        const StereoSample wet = invDrive * saturate(drive * low.step(hp));
        const float wetL = wet[0];
        const float wetR = wet[1];

        // Bounded feedback write; nothing non-finite ever enters the line.
        const float fb = glide(feedbackGlide, feedbackLanded);
        const float mono = (xL + xR) * 0.5f;
        float v = mono + ((wetL + wetR) * 0.6f) * fb;
        if (!std::isfinite(v)) v = 0.0f;
        if (std::fabs(v) < kZeroThreshold) v = 0.0f;
        line[write] = v;
        write = (write + 1) & mask;

        // Sample-and-hold quantiser on the output only, above 60 % Age.
        StereoSample outWet = wet;
        if (block.quantise) {
            phase = phase + block.holdStep;
            if (phase >= 1.0f) {
                phase = phase - 1.0f;
                heldL = block.step * std::floor(wetL * block.invStep + 0.5f);
                heldR = block.step * std::floor(wetR * block.invStep + 0.5f);
            }
            outWet = StereoSample{heldL, heldR};
        }

        // Duck: the wet level falls under a loud input. A non-finite input
        // sample is no level; the envelope ignores it and so recovers.
        float e = std::fabs(mono);
        if (!std::isfinite(e)) e = envelope;
        // Rising or falling follows the audio, which no branch predictor
        // guesses: the coefficient is picked by index, without a jump.
        const float k = duckCoeffs[e > envelope];
        float env = envelope + k * (e - envelope);
        if (std::fabs(env) < kZeroThreshold) env = 0.0f;
        envelope = env;
        const float duckGain = 1.0f + block.duckAmount * clamp(2.0f * env, 0.0f, 1.0f);

        // Mix law: dry and wet both at full level at 50 %.
        const float mix = glide(mixGlide, mixLanded);
        const float dryGain = mix < 0.5f ? 1.0f : 2.0f - 2.0f * mix;
        const float wetGain = mix < 0.5f ? 2.0f * mix : 1.0f;

        const float g = glide(gainGlide, gainLanded);
        const StereoSample dry = {xL, xR};
        const StereoSample out = (dry * dryGain + (outWet * duckGain) * wetGain) * g;
        out0[i] = out[0];
        out1[i] = out[1];
    }

    writeIndex = write;
    lowpassL.state = low.state[0];
    lowpassR.state = low.state[1];
    highpassL.state = high.state[0];
    highpassR.state = high.state[1];
    wowOscillator = wow;
    flutterOscillator = flutter;
    delaySmoother = delayGlide;
    mixSmoother = mixGlide;
    feedbackSmoother = feedbackGlide;
    gainSmoother = gainGlide;
    duckEnvelope = envelope;
    holdPhase = phase;
    heldWetL = heldL;
    heldWetR = heldR;
}
