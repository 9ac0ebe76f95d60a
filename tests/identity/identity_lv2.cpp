// The identity scenario through the built LV2 library, loaded with dlopen and
// driven through lv2_descriptor as an LV2 host drives it, must give the VST
// library's samples bit for bit. One process renders both (so it runs under
// qemu-user too), compares them and writes the LV2 render to the file named
// on the command line; scripts/check-identity.sh compares that file across
// the targets.
//
// LV2 control ports carry plain values, and the framework keeps every
// parameter as a normalised value: for 64 of the 1001 normalised Volume
// values the scenario's automation uses, no plain value maps back onto the
// same plain value, so an LV2 host cannot ask for exactly those. The VST
// reference here is therefore automated with the same plain values, typed in
// through its text entry (effString2Parameter); everything else it does as
// tests/identity/identity_render.cpp does.
//
// What the scenario asks, as an LV2 host does it: a program is its values on
// the control ports, then deactivate and activate before the next block (a
// VST program change resets there); automation writes the plain value a VST host's normalised value
// stands for, by the framework's own mapping; the saved state is the control
// ports' values, restored the same way; a new sample rate is a new
// instance, started by a run of 0 frames (as the VST host switches the
// plug-in on before the scenario sets values); the host's time is a
// time:Position per block, with a tempo of 0 where the VST host gives none or
// does not vouch for it (a position without a tempo keeps the last one; 0 is
// out of the effect's range, which falls back to 120 BPM as it does for a VST
// host without a tempo).
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "effect/brevolt.h"
#include "tests/identity/identity_scenario.h"
#include "tests/support/lv2_host.h"

namespace {

// The plain value a VST host's normalised value stands for, by the
// framework's own mapping.
float plainValue(int32_t index, float normalized) {
    static const Brevolt mapping;
    return mapping.parameterList()[static_cast<size_t>(index)].toPlain(normalized);
}

std::string plainText(int32_t index, float normalized) {
    static const Brevolt mapping;
    const vorn::ParameterInfo& info = mapping.parameterList()[static_cast<size_t>(index)];
    const float plain = info.toPlain(normalized);
    if (info.kind == vorn::ParameterKind::Choice) return info.choices[static_cast<size_t>(plain)];
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(plain));
    return text;
}

class VstPlainDriver : public identity::VstDriver {
public:
    void setParameter(int32_t index, float normalized) override {
        std::string text = plainText(index, normalized);
        if (instance().dispatch(vorn::vst::effString2Parameter, index, 0, text.data()) != 1)
            std::fprintf(stderr, "identity: the VST library refused '%s' for parameter %d\n", text.c_str(), index);
    }
};

class Lv2Driver : public identity::Driver {
public:
    // A new instance, run once with 0 frames: it starts from the values on its
    // ports then, as the VST instance starts from its parameters when switched
    // on, and values the scenario sets afterwards glide on both.
    void start(uint32_t sampleRate) override {
        instance_ = std::make_unique<testlv2::Instance>(sampleRate, controls_);
        instance_->runWith(nullptr, nullptr, nullptr, nullptr, 0);
    }
    void selectProgram(int32_t program) override {
        controls_ = testlv2::programControls(program);
        restartPending_ = true;
    }
    void setParameter(int32_t index, float normalized) override {
        controls_[static_cast<size_t>(index)] = plainValue(index, normalized);
        instance_->controls = controls_;
    }
    void saveState() override { saved_ = controls_; }
    void restoreState() override {
        controls_ = saved_;
        restartPending_ = true;
    }
    void changeSampleRate(uint32_t rate) override {
        instance_.reset();
        start(rate);
        restartPending_ = false;
    }
    void setHostTime(bool present, bool tempoValid, double tempo) override {
        testlv2::Position position;
        position.speed = 1.0f;
        position.beatsPerMinute = present && tempoValid ? tempo : 0.0;
        instance_->sendPosition(position);
    }
    void process(float** inputs, float** outputs, int32_t frames) override {
        if (restartPending_) restart();
        instance_->run(inputs[0], inputs[1], outputs[0], outputs[1], static_cast<uint32_t>(frames));
    }

private:
    // The restart a VST program change or state restore makes at the next
    // block, with whatever automation came after it already on the ports.
    void restart() {
        instance_->controls = controls_;
        instance_->deactivate();
        instance_->activate();
        restartPending_ = false;
    }

    testlv2::Controls controls_ = testlv2::defaultControls();
    testlv2::Controls saved_{};
    std::unique_ptr<testlv2::Instance> instance_;
    bool restartPending_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.raw\n", argv[0]);
        return 2;
    }
    Lv2Driver lv2;
    const std::vector<float> out = identity::renderScenario(lv2);
    if (!identity::writeRaw(argv[1], out)) return 1;

    VstPlainDriver vst;
    const std::vector<float> reference = identity::renderScenario(vst);
    if (out.size() != reference.size()) {
        std::fprintf(stderr, "identity: the LV2 render has %zu frames, the VST render %zu\n", out.size() / 2,
                     reference.size() / 2);
        return 1;
    }
    size_t differing = 0, first = out.size();
    for (size_t i = 0; i < out.size(); ++i)
        if (std::memcmp(&out[i], &reference[i], sizeof(float)) != 0) {
            if (differing++ == 0) first = i;
        }
    if (differing != 0) {
        std::fprintf(
            stderr,
            "identity: the LV2 render differs from the VST render in %zu of %zu samples; first at frame %zu (%s): %.9g against %.9g\n",
            differing, out.size(), first / 2, first % 2 == 0 ? "left" : "right", static_cast<double>(out[first]),
            static_cast<double>(reference[first]));
        return 1;
    }
    std::printf("identity: the LV2 render equals the VST render bit for bit (%zu frames)\n", out.size() / 2);
    return 0;
}
