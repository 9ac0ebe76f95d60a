// The VST3 component's state as a host hands it back from a damaged or
// foreign project or preset: any bytes at all through IComponent::setState
// (the same bytes as the VST 2.4 chunk, so the chunk corpus seeds it), read
// by a stream that gives them out in pieces of a size the input's length
// chooses. A refused state changes nothing; every parameter stays in [0, 1];
// what was restored saves and restores again exactly; the instance goes on
// rendering sound audio.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "framework/vst3/vst3_abi.h"
#include "tests/fuzz/fuzz_support.h"

using namespace vorn::vst3;

extern "C" IPluginFactory* GetPluginFactory();

namespace {

class Stream final : public IBStream {
public:
    Stream(std::vector<uint8_t> data, int32 piece) : bytes(std::move(data)), piece_(piece < 1 ? 1 : piece) {}
    tresult queryInterface(const TUID, void** obj) override {
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }
    tresult read(void* buffer, int32 numBytes, int32* numBytesRead) override {
        const size_t n = std::min(
            {static_cast<size_t>(numBytes < 0 ? 0 : numBytes), bytes.size() - position, static_cast<size_t>(piece_)});
        if (n != 0) std::memcpy(buffer, bytes.data() + position, n);
        position += n;
        if (numBytesRead != nullptr) *numBytesRead = static_cast<int32>(n);
        return kResultOk;
    }
    tresult write(void* buffer, int32 numBytes, int32* numBytesWritten) override {
        const auto* in = static_cast<const uint8_t*>(buffer);
        bytes.insert(bytes.end(), in, in + numBytes);
        if (numBytesWritten != nullptr) *numBytesWritten = numBytes;
        return kResultOk;
    }
    tresult seek(int64, int32, int64*) override { return kNotImplemented; }
    tresult tell(int64* pos) override {
        *pos = static_cast<int64>(position);
        return kResultOk;
    }
    std::vector<uint8_t> bytes;
    size_t position = 0;

private:
    int32 piece_;
};

std::vector<double> values(IEditController* controller, int32 count) {
    std::vector<double> out;
    for (int32 i = 0; i < count; ++i) {
        const double v = controller->getParamNormalized(static_cast<ParamID>(i));
        fuzz::require(v >= 0.0 && v <= 1.0, "a parameter reads outside [0, 1]");
        out.push_back(v);
    }
    return out;
}

std::vector<uint8_t> saved(IComponent* component) {
    Stream out({}, 1);
    fuzz::require(component->getState(&out) == kResultOk, "getState failed");
    return out.bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The whole input is the state (so the chunk corpus seeds it as it is);
    // its length chooses how many bytes each read hands out.
    const auto piece = static_cast<int32>(1 + size % 29);
    std::vector<uint8_t> state(data, data + size);

    IPluginFactory* factory = GetPluginFactory();
    PClassInfo info{};
    fuzz::require(factory->getClassInfo(0, &info) == kResultOk, "no class");
    void* made = nullptr;
    fuzz::require(factory->createInstance(info.cid, kComponentIid.data(), &made) == kResultOk, "no instance");
    auto* component = static_cast<IComponent*>(made);
    void* found = nullptr;
    component->queryInterface(kEditControllerIid.data(), &found);
    auto* controller = static_cast<IEditController*>(found);
    component->queryInterface(kAudioProcessorIid.data(), &found);
    auto* processor = static_cast<IAudioProcessor*>(found);
    const int32 count = 7;

    const std::vector<double> before = values(controller, count);
    const std::vector<uint8_t> stateBefore = saved(component);
    Stream stream(state, piece);
    const tresult result = component->setState(&stream);
    fuzz::require(result == kResultOk || result == kResultFalse, "setState answers neither ok nor false");
    if (result != kResultOk) {
        fuzz::require(values(controller, count) == before, "a refused state changed a parameter");
        fuzz::require(saved(component) == stateBefore, "a refused state changed the state");
    }

    const std::vector<double> restored = values(controller, count);
    const std::vector<uint8_t> again = saved(component);
    for (int32 i = 0; i < count; ++i) controller->setParamNormalized(static_cast<ParamID>(i), 0.5);
    Stream back(again, 7);
    fuzz::require(component->setState(&back) == kResultOk, "the plug-in refused its own state");
    fuzz::require(values(controller, count) == restored, "a saved state did not restore the same values");

    ProcessSetup setup{kRealtime, kSample32, 64, 8000.0};  // a short delay line keeps runs fast
    fuzz::require(processor->setupProcessing(setup) == kResultOk, "setupProcessing refused");
    fuzz::require(component->setActive(1) == kResultOk, "setActive refused");
    float inL[64], inR[64], outL[64], outR[64];
    uint32_t seed = static_cast<uint32_t>(size) + 1u;
    for (int i = 0; i < 64; ++i) {
        inL[i] = testsignal::bipolarSample(testsignal::xorshift32(seed));
        inR[i] = -inL[i] * 0.5f;
    }
    float* ins[2] = {inL, inR};
    float* outs[2] = {outL, outR};
    AudioBusBuffers inBus{2, 0, {ins}}, outBus{2, 0, {outs}};
    ProcessData block{};
    block.symbolicSampleSize = kSample32;
    block.numSamples = 64;
    block.numInputs = block.numOutputs = 1;
    block.inputs = &inBus;
    block.outputs = &outBus;
    fuzz::require(processor->process(block) == kResultOk, "process refused");
    for (int i = 0; i < 64; ++i)
        fuzz::require(std::isfinite(outL[i]) && std::isfinite(outR[i]) && std::fabs(outL[i]) <= 4.0f &&
                          std::fabs(outR[i]) <= 4.0f,
                      "output not finite or beyond +-4 for input within +-1");
    component->setActive(0);
    processor->release();
    controller->release();
    component->release();
    factory->release();
    return 0;
}
