// A minimal LV2 host for the benchmark, the LV2 counterpart of vst_loader.h:
// loads a plug-in library with dlopen, finds the plug-in by its URI,
// instantiates it with the features the delays it counts ask for (URID map
// and unmap, options with the block length and sample rate) and connects
// every port as a port list says, as lv2info reports the ports:
//   "INDEX:KIND[=VALUE] ..." where KIND is ai/ao (audio in/out), ci/co
//   (control in, at VALUE, / out), ti/to (atom in/out), vi/vo (CV in/out).
// The first two audio inputs take the host's left and right input, the first
// two audio outputs its outputs; a mono plug-in has one of each.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <lv2/core/lv2.h>

namespace bench {

class Lv2Effect {
public:
    // Loads, instantiates at `sampleRate` for blocks up to `maxBlock` frames
    // and activates; on failure ok() is false and error() says why.
    Lv2Effect(const std::string& binary, const std::string& uri, const std::string& ports, double sampleRate,
              int32_t maxBlock);
    ~Lv2Effect();
    Lv2Effect(const Lv2Effect&) = delete;
    Lv2Effect& operator=(const Lv2Effect&) = delete;

    bool ok() const { return instance_ != nullptr; }
    const std::string& error() const { return error_; }
    int32_t audioInputs() const { return static_cast<int32_t>(audioIn_.size()); }
    int32_t audioOutputs() const { return static_cast<int32_t>(audioOut_.size()); }

    // One run() over `frames` frames: audio ports connected to the host's
    // buffers (again only when those move), atom inputs emptied and atom
    // outputs given their room, as a host does before each run.
    void run(float** inputs, float** outputs, int32_t frames);

private:
    struct AtomPort {
        uint32_t index;
        bool input;
        std::vector<uint64_t> buffer;  // 8-byte aligned, as atoms must be
    };
    struct Features;

    std::string error_;
    void* library_ = nullptr;
    const LV2_Descriptor* descriptor_ = nullptr;
    LV2_Handle instance_ = nullptr;
    std::unique_ptr<Features> features_;
    std::vector<uint32_t> audioIn_, audioOut_;
    std::vector<float*> connectedIn_, connectedOut_;
    std::vector<float> controls_;         // one cell per port index
    std::vector<std::vector<float>> cv_;  // CV ports' buffers
    std::vector<AtomPort> atoms_;
    uint32_t sequenceType_ = 0, chunkType_ = 0;
};

}  // namespace bench
