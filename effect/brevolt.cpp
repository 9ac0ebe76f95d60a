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
