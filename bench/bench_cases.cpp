#include "bench/bench_cases.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "bench/lv2_loader.h"
#include "effect/brevolt_tables.h"
#include "framework/core/plugin.h"
#include "framework/vst2/vst_entry.h"
#include "tests/support/stereo_signal.h"

namespace bench {
namespace {

constexpr int32 kDustyDubProgram = [] {
    int32 index = 0;
    while (std::string_view(brevolt::kFactoryPrograms[static_cast<size_t>(index)].name) != "Dusty Dub") ++index;
    return index;
}();

std::string envOr(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : fallback;
}

// A stereo test signal: noise-modulated tones at a moderate level, so the
// saturator, the duck and the feedback all see realistic values.
testsignal::Stereo makeSignal() {
    testsignal::Stereo s(kSignalFrames);
    testsignal::Lcg random(12345u);
    for (int32 i = 0; i < kSignalFrames; ++i) {
        const float noise = random.unit() - 0.5f;
        const double t = i / kSampleRate;
        s.left[static_cast<size_t>(i)] = static_cast<float>(0.3 * std::sin(2.0 * M_PI * 220.0 * t)) + 0.1f * noise;
        s.right[static_cast<size_t>(i)] = static_cast<float>(0.3 * std::sin(2.0 * M_PI * 330.0 * t)) - 0.1f * noise;
    }
    return s;
}
const testsignal::Stereo& signal() {
    static const testsignal::Stereo s = makeSignal();
    return s;
}

// A plug-in driven through its AEffect record.
class HostedSubject : public Subject {
public:
    explicit HostedSubject(std::unique_ptr<LoadedEffect> effect) : effect_(std::move(effect)) {}
    void render(float** inputs, float** outputs, int32 frames) override { effect_->process(inputs, outputs, frames); }

private:
    std::unique_ptr<LoadedEffect> effect_;
};

// A plug-in whose host writes some of its parameters before every block, as
// automation does: one lane per parameter, each a normalised value per block
// over one period of blocks, repeated.
class AutomatedSubject : public Subject {
public:
    struct Lane {
        int32 parameter;
        std::vector<float> values;  // one per block; every lane as long as the period
    };
    AutomatedSubject(std::unique_ptr<LoadedEffect> effect, std::vector<Lane> lanes)
        : effect_(std::move(effect)), lanes_(std::move(lanes)) {}
    void render(float** inputs, float** outputs, int32 frames) override {
        for (const Lane& lane : lanes_) effect_->setParameter(lane.parameter, lane.values[block_]);
        if (++block_ == lanes_.front().values.size()) block_ = 0;
        effect_->process(inputs, outputs, frames);
    }

private:
    std::unique_ptr<LoadedEffect> effect_;
    std::vector<Lane> lanes_;
    size_t block_ = 0;
};

// A lane's values over `blocks` blocks: a triangle from `low` up to `high`
// and back, or (square) `low` for the first half and `high` for the second.
std::vector<float> laneValues(size_t blocks, float low, float high, bool square = false) {
    std::vector<float> values(blocks);
    for (size_t i = 0; i < blocks; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(blocks);
        const float shape = square ? (t < 0.5f ? 0.0f : 1.0f) : (t < 0.5f ? 2.0f * t : 2.0f - 2.0f * t);
        values[i] = low + (high - low) * shape;
    }
    return values;
}

// A plug-in driven through its LV2 descriptor.
class Lv2Subject : public Subject {
public:
    explicit Lv2Subject(std::unique_ptr<Lv2Effect> effect) : effect_(std::move(effect)) {}
    void render(float** inputs, float** outputs, int32 frames) override { effect_->run(inputs, outputs, frames); }

private:
    std::unique_ptr<Lv2Effect> effect_;
};

// The floor: one mono line of the same length as Brevolt's, one linearly
// interpolated tap at a fractional delay, one one-pole low-pass in the loop,
// feedback and a dry/wet mix to both outputs.
class ReferenceEcho : public Subject {
public:
    ReferenceEcho() : line_(262144, 0.0f) {}

    __attribute__((noinline)) void render(float** inputs, float** outputs, int32 frames) override {
        const float* inL = inputs[0];
        const float* inR = inputs[1];
        float* outL = outputs[0];
        float* outR = outputs[1];
        float* const line = line_.data();
        const int32 mask = static_cast<int32>(line_.size()) - 1;
        const float delay = 24000.37f;  // a quarter note at 120 BPM, plus a fraction
        const auto n = static_cast<int32>(delay);
        const float f = delay - static_cast<float>(n);
        for (int32 i = 0; i < frames; ++i) {
            const float mono = (inL[i] + inR[i]) * 0.5f;
            const int32 i0 = (write_ - n) & mask;
            const int32 i1 = (i0 - 1) & mask;
            const float tap = line[i0] + f * (line[i1] - line[i0]);
            lowpass_ = lowpass_ + 0.6f * (tap - lowpass_);
            line[write_] = mono + lowpass_ * 0.5f;
            write_ = (write_ + 1) & mask;
            outL[i] = inL[i] * 0.55f + lowpass_ * 0.45f;
            outR[i] = inR[i] * 0.55f + lowpass_ * 0.45f;
        }
    }

private:
    std::vector<float> line_;
    int32 write_ = 0;
    float lowpass_ = 0.0f;
};

// An effect that does nothing per frame: what remains is the block frame
// (time information, MIDI queue handling, output clearing) and the entry.
class EmptyEffect : public vorn::Plugin {
public:
    EmptyEffect() {
        descriptor.effectName = "Empty";
        descriptor.vendorName = "bench";
        descriptor.receivesMidi = true;
    }
    void process(vorn::ProcessContext&) override {}
};

}  // namespace

std::unique_ptr<Subject> makeSubject(Case id, int32 blockSize, const std::string& brevoltPath, std::string& why) {
    signal();  // the input is made before any subject exists
    if (id == Case::Reference) return std::make_unique<ReferenceEcho>();
    if (id == Case::Lv2) {
        auto lv2 = std::make_unique<Lv2Effect>(envOr("LV2_BINARY", ""), envOr("LV2_URI", ""), envOr("LV2_PORTS", ""),
                                               kSampleRate, blockSize);
        if (!lv2->ok()) {
            why = lv2->error();
            return nullptr;
        }
        return std::make_unique<Lv2Subject>(std::move(lv2));
    }
    std::unique_ptr<LoadedEffect> effect;
    if (id == Case::Frame) {
        effect = std::make_unique<LoadedEffect>(
            vorn::createEffect(benchHostCallback, []() -> vorn::Plugin* { return new EmptyEffect; }));
    } else if (id == Case::ZamDelay) {
        effect = std::make_unique<LoadedEffect>(envOr("ZAMDELAY_PLUGIN", "/usr/lib/vst/ZamDelay-vst.so"));
    } else {
        effect = std::make_unique<LoadedEffect>(envOr("BREVOLT_PLUGIN", brevoltPath));
    }
    if (!effect->ok()) {
        why = effect->error();
        return nullptr;
    }
    if (id == Case::Dusty) effect->dispatch(effSetProgram, 0, kDustyDubProgram);
    if (id == Case::Heavy) {
        effect->setParameter(brevolt::Age, 1.0f);
        effect->setParameter(brevolt::Wobble, 1.0f);
        effect->setParameter(brevolt::Feedback, 1.0f);  // 110 %, the top of the range
        effect->setParameter(brevolt::Duck, 1.0f);
    }
    effect->start(kSampleRate, blockSize);
    // Time's choices as normalised values: index / 8.
    constexpr float kQuarter = 6.0f / 8.0f, kEighth = 3.0f / 8.0f;
    if (id == Case::Changed) effect->setParameter(brevolt::Time, kEighth);
    if (id == Case::Automated || id == Case::Moving) {
        const size_t period = static_cast<size_t>(2 * kSignalFrames / blockSize);  // two seconds of blocks
        std::vector<AutomatedSubject::Lane> lanes = {{brevolt::Mix, laneValues(period, 0.40f, 0.50f)}};
        if (id == Case::Moving) {
            lanes.push_back({brevolt::Time, laneValues(period, kQuarter, kEighth, true)});
            lanes.push_back({brevolt::Feedback, laneValues(period, 40.0f / 110.0f, 60.0f / 110.0f)});
            lanes.push_back({brevolt::Volume, laneValues(period, 21.0f / 30.0f, 24.0f / 30.0f)});  // -3 to 0 dB
        }
        return std::make_unique<AutomatedSubject>(std::move(effect), std::move(lanes));
    }
    return std::make_unique<HostedSubject>(std::move(effect));
}

Driver::Driver(Subject& subject, int32 blockSize)
    : subject_(subject), blockSize_(blockSize), inL_(blockSize), inR_(blockSize), outL_(blockSize), outR_(blockSize) {}

void Driver::block(bool render) {
    const testsignal::Stereo& s = signal();
    if (position_ + blockSize_ > kSignalFrames) position_ = 0;
    std::memcpy(inL_.data(), s.left.data() + position_, sizeof(float) * static_cast<size_t>(blockSize_));
    std::memcpy(inR_.data(), s.right.data() + position_, sizeof(float) * static_cast<size_t>(blockSize_));
    position_ += blockSize_;
    float* inputs[2] = {inL_.data(), inR_.data()};
    float* outputs[2] = {outL_.data(), outR_.data()};
    if (render) subject_.render(inputs, outputs, blockSize_);
    // The buffers count as read and written, so neither the copies nor the
    // render may be dropped or moved out of the loop.
    asm volatile("" : : "r"(inputs), "r"(outputs) : "memory");
}

}  // namespace bench
