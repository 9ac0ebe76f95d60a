/*
 * Builds a repeatable test render by playing a host against a Driver. Scenario takes block sizes,
 * tempo and automation from one seeded generator while Signal makes the stereo input from
 * generators of its own, and for each block the render loop applies automation, sets the time,
 * fills the input, processes and appends the result. Nothing the driver returns influences a draw,
 * so two drivers get the same calls and their outputs can be compared sample by sample. Adding,
 * dropping or reordering a single draw changes what follows it. VstDriver turns the calls into VST
 * 2.4 opcodes, and the last functions measure, hash and store the result.
 */
#include "tests/identity/identity_scenario.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "tests/support/stereo_signal.h"

namespace identity {

using namespace testhost;

namespace {

using Random = testsignal::Lcg;  // fixed seeds, the same sequence everywhere

// Parabolic sine of a 32-bit phase: basic float operations only.
float sine(uint32_t phase) {
    // Dropping the low 8 bits leaves 24, which a float holds exactly, so the conversion never
    // rounds.
    const float p = static_cast<float>(phase >> 8) * (1.0f / 16777216.0f);
    const float b = 1.0f - 2.0f * p;
    // A quarter turn, 0x40000000, gives p = 0.25, b = 0.5 and 4 * 0.5 * 0.5 = 1; half a turn gives
    // b = 0 and so 0; three quarters give -1.
    return 4.0f * b * (1.0f - std::fabs(b));
}

// Phase step per frame, where 2^32 is one full turn. The shift needs 64 bits, and the final cast
// drops whole turns when hz exceeds the rate: 300 Hz at 200 Hz is 1.5 turns and becomes
// 0x80000000, half a turn.
uint32_t phaseIncrement(uint32_t hz, uint32_t sampleRate) {
    return static_cast<uint32_t>((static_cast<uint64_t>(hz) << 32) / sampleRate);
}

// The input: sections of varying kind and length.
class Signal {
public:
    // Two generators keep the section plan apart from the samples: however many values the noise
    // and clicks consume, the kinds, lengths and levels of the sections stay the same.
    explicit Signal(uint32_t seed) : random_(seed), noise_(seed ^ 0x5a5a5a5au) {}

    // Takes effect at the next section, since the increments are worked out there; a section
    // already running keeps its old phase steps.
    void setSampleRate(uint32_t rate) { sampleRate_ = rate; }

    void next(float& left, float& right) {
        if (remaining_ == 0) startSection();
        --remaining_;
        phaseA_ += incA_;
        phaseB_ += incB_;
        float l = 0.0f, r = 0.0f;
        switch (kind_) {
            case 0:  // two tones, one per side, a third shared
                l = level_ * sine(phaseA_) + 0.3f * level_ * sine(phaseB_);
                // The added quarter turn may overflow, which for an unsigned phase is just the
                // wrap to the next cycle.
                r = level_ * sine(phaseB_ + 0x40000000u) + 0.3f * level_ * sine(phaseA_);
                break;
            case 1:  // noise
                l = level_ * noise_.bipolar();
                r = level_ * noise_.bipolar();
                break;
            case 2:  // tone, noise and clicks
                // The click is set to three times the level and then fades by 0.5 % a frame; it
                // enters the two sides with opposite signs.
                if (noise_.below(3000) == 0) click_ = level_ * 3.0f;
                click_ = click_ * 0.995f;
                l = level_ * 0.5f * sine(phaseA_) + 0.2f * level_ * noise_.bipolar() + click_;
                r = level_ * 0.5f * sine(phaseB_) + 0.2f * level_ * noise_.bipolar() - click_;
                break;
            case 3:  // silence gap
                break;
            case 4:  // loud: clipped squares and noise well beyond full scale
                l = level_ * (sine(phaseA_) > 0.0f ? 1.0f : -1.0f) + level_ * 0.4f * noise_.bipolar();
                r = level_ * sine(phaseB_) * 1.5f;
                break;
            default:  // isolated transients
                if (noise_.below(7000) == 0) click_ = level_ * (noise_.unit() < 0.5f ? 1.0f : -1.0f);
                click_ = click_ * 0.9f;
                l = click_;
                r = click_ * 0.5f;
                break;
        }
        left = l;
        right = r;
    }

private:
    void startSection() {
        // Both branches for the level draw exactly one value, so the draws after it do not depend
        // on the kind. The phases are not reset and run on from section to section.
        kind_ = random_.below(6);
        remaining_ = 1500 + random_.below(14000);
        level_ = kind_ == 4 ? 2.0f + 2.5f * random_.unit() : 0.05f + 0.8f * random_.unit();
        incA_ = phaseIncrement(40 + random_.below(3000), sampleRate_);
        incB_ = phaseIncrement(100 + random_.below(9000), sampleRate_);
        click_ = 0.0f;
    }

    Random random_, noise_;
    uint32_t sampleRate_ = 44100;
    uint32_t kind_ = 3, remaining_ = 0;
    float level_ = 0.0f, click_ = 0.0f;
    uint32_t phaseA_ = 0, phaseB_ = 0x12345678u, incA_ = 0, incB_ = 0;
};

class Scenario {
public:
    // Keeps only a reference to the driver, which must outlive the scenario.
    explicit Scenario(Driver& driver) : random_(20240611u), signal_(777u), plugin_(driver) {}

    void run() {
        plugin_.start(44100);

        // Every factory program in turn, with light automation on top.
        for (int32_t program = 0; program < static_cast<int32_t>(brevolt::kFactoryPrograms.size()); ++program) {
            plugin_.selectProgram(program);
            render(44100, 1);
            // Taken after the program's second of automation has been rendered, and kept until the
            // restore at 96000 Hz.
            if (program == 2) plugin_.saveState();
        }

        // Heavy automation, at first with Age above 60 % and Feedback at 110 %.
        plugin_.setParameter(brevolt::Age, 0.9f);
        plugin_.setParameter(brevolt::Feedback, 1.0f);
        plugin_.setParameter(brevolt::Wobble, 1.0f);
        plugin_.setParameter(brevolt::Time, 0.125f);  // "1/16"
        render(44100, 0);
        render(2 * 44100, 3);

        // A new sample rate: the engine is prepared again.
        setSampleRate(48000);
        plugin_.selectProgram(6);
        plugin_.setParameter(brevolt::Feedback, 1.0f);
        plugin_.setParameter(brevolt::Age, 1.0f);
        render(48000, 2);

        // A state restore from earlier, at yet another rate.
        setSampleRate(96000);
        plugin_.restoreState();
        render(48000, 1);

        // Below 26 kHz with Age just above 60 %: a new held sample every frame.
        setSampleRate(22050);
        plugin_.setParameter(brevolt::Age, 0.62f);
        render(22050, 0);

        // A very low rate: echoes from one frame to a few dozen, shorter than
        // most blocks, so the taps read what the same block has just written.
        setSampleRate(200);
        plugin_.setParameter(brevolt::Time, 0.0f);  // "Slap"
        plugin_.setParameter(brevolt::Age, 0.3f);
        render(200 * 30, 3);

        // Full ducking and a wet-only mix, then silence without feedback: every
        // state decays through the smallest magnitudes (flush-to-zero) to zero.
        setSampleRate(44100);
        plugin_.setParameter(brevolt::Duck, 1.0f);
        plugin_.setParameter(brevolt::Mix, 1.0f);
        render(44100, 2);
        // Set after the moderate automation, which could otherwise overwrite them; the last render
        // uses intensity 0, so they hold to the end.
        plugin_.setParameter(brevolt::Feedback, 0.0f);
        plugin_.setParameter(brevolt::Time, 0.0f);  // "Slap"
        // 66150 frames, or 1.5 s: the half second of exact zeros that identity_render.cpp demands
        // leaves about one second for the decay.
        render(3 * 44100 / 2, 0, true);
    }

    const std::vector<float>& output() const { return output_; }

private:
    // Plug-in and signal must change rate together, or the tones would be computed for a rate the
    // plug-in does not run at.
    void setSampleRate(uint32_t rate) {
        plugin_.changeSampleRate(rate);
        signal_.setSampleRate(rate);
    }

    // Seven draws in ten give 1 to 2048 frames; the rest go to the extremes. No result may exceed
    // 4096, the size of the buffers in render().
    int32_t blockSize() {
        switch (random_.below(10)) {
            case 0: return 1;
            case 1: return 4096;
            case 2: return 1 + static_cast<int32_t>(random_.below(16));
            default: return 1 + static_cast<int32_t>(random_.below(2048));
        }
    }

    // Host tempo: mostly steady, sometimes a jump, sometimes out of range,
    // not flagged valid, or no time information at all.
    void hostTime() {
        static const double tempos[] = {120.0, 90.0, 137.5, 60.0, 30.0, 174.0, 128.3, 0.5, 2000.0, 999.0, 1.0};
        // The tempo stays until the next change, even through blocks where it is flagged invalid
        // or withheld.
        if (random_.below(6) == 0) tempo_ = tempos[random_.below(sizeof tempos / sizeof tempos[0])];
        const bool tempoValid = random_.below(8) != 0;
        const bool present = random_.below(12) != 0;
        plugin_.setHostTime(present, tempoValid, tempo_);
    }

    // Automation between blocks: `intensity` 0 none, 1 light, 2 moderate, 3 heavy.
    void automate(int intensity) {
        // Intensity 0 returns before drawing anything. Otherwise 2, 4 or 6 blocks in 8 get changes
        // for intensity 1, 2 or 3.
        if (intensity == 0 || random_.below(8) >= static_cast<uint32_t>(2 * intensity)) return;
        const uint32_t changes = 1 + random_.below(static_cast<uint32_t>(intensity));
        for (uint32_t c = 0; c < changes; ++c) {
            const auto index = static_cast<int32_t>(random_.below(brevolt::kParameterCount));
            const uint32_t pick = random_.below(5);
            // Two picks in five land exactly on an end of the range; only the others draw again,
            // for a step of one thousandth.
            const float value = pick == 0 ? 0.0f : pick == 1 ? 1.0f : static_cast<float>(random_.below(1001)) / 1000.0f;
            plugin_.setParameter(index, value);
        }
    }

    void render(uint32_t frames, int intensity, bool silent = false) {
        std::vector<float> inL(4096), inR(4096), outL(4096), outR(4096);
        uint32_t done = 0;
        while (done < frames) {
            // The last block is cut to what is left, so the total is exactly `frames`.
            const auto n = static_cast<int32_t>(std::min<uint32_t>(static_cast<uint32_t>(blockSize()), frames - done));
            automate(intensity);
            hostTime();
            // The signal advances even when its samples are then overwritten with silence.
            for (int32_t i = 0; i < n; ++i) signal_.next(inL[static_cast<size_t>(i)], inR[static_cast<size_t>(i)]);
            if (silent) {
                std::fill(inL.begin(), inL.end(), 0.0f);
                std::fill(inR.begin(), inR.end(), 0.0f);
            }
            float* inputs[2] = {inL.data(), inR.data()};
            float* outputs[2] = {outL.data(), outR.data()};
            plugin_.process(inputs, outputs, n);
            for (int32_t i = 0; i < n; ++i) {
                output_.push_back(outL[static_cast<size_t>(i)]);
                output_.push_back(outR[static_cast<size_t>(i)]);
            }
            done += static_cast<uint32_t>(n);
        }
    }

    Random random_;
    Signal signal_;
    Driver& plugin_;
    double tempo_ = 120.0;
    std::vector<float> output_;
};

}  // namespace

VstDriver::VstDriver() {
    info_ = VstTimeInfo{};
    info_.sampleRate = 44100.0;
    info_.tempo = 120.0;
    info_.timeSigNumerator = 4;
    info_.timeSigDenominator = 4;
    info_.flags = kVstTempoValid | kVstTransportPlaying;
    // The host state holds a pointer to this object's info_, so the driver must stay alive and in
    // place while the plug-in may ask for the time. Constructing another VstDriver redirects it.
    host() = HostState{};
    host().timeInfo = &info_;
}

void VstDriver::start(uint32_t sampleRate) { plugin_.start(sampleRate, 512); }
void VstDriver::selectProgram(int32_t program) { plugin_.dispatch(effSetProgram, 0, program); }
void VstDriver::setParameter(int32_t index, float normalized) { plugin_.setParameter(index, normalized); }
void VstDriver::saveState() { saved_ = plugin_.chunk(); }
void VstDriver::restoreState() {
    // A refusal is only reported; the render carries on with the state as it is.
    if (plugin_.setChunk(saved_) != 1) std::fprintf(stderr, "state restore refused\n");
}

// The rate is changed between switching off and on again, so the plug-in is never running while it
// changes.
void VstDriver::changeSampleRate(uint32_t rate) {
    plugin_.dispatch(effMainsChanged, 0, 0);
    plugin_.dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(rate));
    plugin_.dispatch(effMainsChanged, 0, 1);
    info_.sampleRate = rate;
}

void VstDriver::setHostTime(bool present, bool tempoValid, double tempo) {
    info_.tempo = tempo;
    info_.flags = kVstTransportPlaying | (tempoValid ? kVstTempoValid : 0);
    // Without time information the plug-in gets a null pointer, though info_ is still updated.
    host().timeInfo = present ? &info_ : nullptr;
}

void VstDriver::process(float** inputs, float** outputs, int32_t frames) { plugin_.process(inputs, outputs, frames); }

std::vector<float> renderScenario(Driver& driver) {
    Scenario scenario(driver);
    scenario.run();
    return scenario.output();
}

// Walks back one left/right pair at a time and needs an even number of samples. {0.5, 0, 0, 0}
// gives 1: the last pair is zero, the first is not. Negative zero compares equal to 0.0f and
// counts as silence.
size_t silentTail(const std::vector<float>& output) {
    size_t n = 0;
    while (n * 2 < output.size() && output[output.size() - 1 - 2 * n] == 0.0f &&
           output[output.size() - 2 - 2 * n] == 0.0f)
        ++n;
    return n;
}

// FNV-1a: xor first, then multiply, wrapping at 64 bits. Working on bytes, it tells apart values
// that compare equal, such as 0 and -0.
uint64_t fnv1a64(const void* data, size_t size) {
    uint64_t hash = 14695981039346656037ull;
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
    return hash;
}

bool writeRaw(const char* path, const std::vector<float>& out) {
    FILE* file = std::fopen(path, "wb");
    // Closing is part of the check because buffered data may fail to reach the disk only then.
    if (file == nullptr || std::fwrite(out.data(), sizeof(float), out.size(), file) != out.size() ||
        std::fclose(file) != 0) {
        std::fprintf(stderr, "cannot write %s\n", path);
        return false;
    }
    std::printf("identity: %zu frames, 2 channels, fnv1a64 %016llx -> %s\n", out.size() / 2,
                static_cast<unsigned long long>(fnv1a64(out.data(), out.size() * sizeof(float))), path);
    return true;
}

}  // namespace identity
