// The identity scenario through the built VST3 library, loaded with dlopen
// and driven through its factory as a VST3 host drives it, must give the VST
// 2.4 library's samples bit for bit. One process renders both (so it runs
// under qemu-user too), compares them and writes the VST3 render to the file
// named on the command line; scripts/check-identity.sh compares that file
// across the targets.
//
// What the scenario asks, as a VST3 host does it: automation is a point at
// offset 0 of the next block (the normalised value as the VST 2.4 host
// sends it); a program is a point of the program selector in the next
// block; saving and restoring is the component's state; a new sample rate
// is switched off, set up and switched on; the host's time is the block's
// process context (none, or a tempo flagged valid or not). Points still
// waiting when the host saves, restores or switches off are delivered first
// by a block of 0 frames, as hosts flush parameter changes.
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "effect/brevolt_tables.h"
#include "tests/identity/identity_scenario.h"
#include "tests/support/vst3_host.h"

namespace {

using namespace testvst3;

constexpr ParamID kProgramSelector = 0x50726F67;

class Vst3Driver : public identity::Driver {
public:
    void start(uint32_t sampleRate) override {
        instance_ = std::make_unique<Instance>();
        instance_->start(sampleRate, 4096);
    }
    void selectProgram(int32_t program) override {
        instance_->changes.add(kProgramSelector, 0,
                               static_cast<double>(program) / (brevolt::kFactoryPrograms.size() - 1));
    }
    void setParameter(int32_t index, float normalized) override {
        instance_->changes.add(static_cast<ParamID>(index), 0, normalized);
    }
    void saveState() override {
        flush();
        saved_ = instance_->componentState();
    }
    void restoreState() override {
        flush();
        if (instance_->setComponentState(saved_) != kResultOk) std::fprintf(stderr, "state restore refused\n");
    }
    void changeSampleRate(uint32_t rate) override {
        flush();
        instance_->stop();
        instance_->start(rate, 4096);
    }
    void setHostTime(bool present, bool tempoValid, double tempo) override {
        present_ = present;
        context_ = ProcessContext{};
        context_.tempo = tempo;
        context_.state = kPlaying | (tempoValid ? kTempoValid : 0u);
    }
    void process(float** inputs, float** outputs, int32_t frames) override {
        if (instance_->process(inputs[0], inputs[1], outputs[0], outputs[1], frames, present_ ? &context_ : nullptr) !=
            kResultOk)
            std::fprintf(stderr, "identity: a block was refused\n");
    }

private:
    void flush() {
        if (instance_->changes.count > 0) instance_->process(nullptr, nullptr, nullptr, nullptr, 0);
    }

    std::unique_ptr<Instance> instance_;
    std::vector<uint8_t> saved_;
    ProcessContext context_{};
    bool present_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.raw\n", argv[0]);
        return 2;
    }
    Vst3Driver vst3;
    const std::vector<float> out = identity::renderScenario(vst3);
    if (!identity::writeRaw(argv[1], out)) return 1;

    identity::VstDriver vst2;
    const std::vector<float> reference = identity::renderScenario(vst2);
    if (out.size() != reference.size()) {
        std::fprintf(stderr, "identity: the VST3 render has %zu frames, the VST 2.4 render %zu\n", out.size() / 2,
                     reference.size() / 2);
        return 1;
    }
    size_t differing = 0, first = out.size();
    for (size_t i = 0; i < out.size(); ++i)
        if (std::memcmp(&out[i], &reference[i], sizeof(float)) != 0 && differing++ == 0) first = i;
    if (differing != 0) {
        std::fprintf(
            stderr,
            "identity: the VST3 render differs from the VST 2.4 render in %zu of %zu samples; first at frame %zu (%s): %.9g against %.9g\n",
            differing, out.size(), first / 2, first % 2 == 0 ? "left" : "right", static_cast<double>(out[first]),
            static_cast<double>(reference[first]));
        return 1;
    }
    std::printf("identity: the VST3 render equals the VST 2.4 render bit for bit (%zu frames)\n", out.size() / 2);
    return 0;
}
