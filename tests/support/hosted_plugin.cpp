/*
 * Loads the plug-in library once, calls its entry point and turns test calls into calls through
 * the function pointers of the AEffect it returns. Whenever the plug-in calls back, hostCallback
 * takes its answers from the one shared HostState and counts the request there. The text and chunk
 * helpers go through dispatch and return copies. A failed load or a null effect aborts the test
 * process.
 */
#include "tests/support/hosted_plugin.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/vstload/vst_library.h"

#ifndef BREVOLT_PLUGIN_PATH
#error "BREVOLT_PLUGIN_PATH names the built plug-in library"
#endif

namespace testhost {

HostState& host() {
    static HostState state;
    return state;
}

// The time answer is the stored pointer itself, so the VstTimeInfo must stay alive while the
// plug-in can ask for it. The flags of the latest time request are kept for the test to inspect.
intptr hostCallback(AEffect*, int32 opcode, int32, intptr value, void*, float) {
    HostState& state = host();
    switch (opcode) {
        case audioMasterVersion: ++state.versionRequests; return state.versionAnswer;
        case audioMasterGetTime:
            ++state.timeRequests;
            state.lastTimeRequestFlags = value;
            return reinterpret_cast<intptr>(state.timeInfo);
        case audioMasterProcessEvents: ++state.processEventsCalls; return 0;
        default: ++state.otherRequests; return 0;
    }
}

const char* pluginPath() { return BREVOLT_PLUGIN_PATH; }

PluginMainProc pluginMain() {
    static PluginMainProc entry = [] {
        std::string error;
        const vstload::Library library = vstload::open(pluginPath(), error);
        if (library.handle == nullptr) {
            std::fprintf(stderr, "cannot load %s: %s\n", pluginPath(), error.c_str());
            std::abort();
        }
        return library.entry;
    }();
    return entry;
}

Instance::Instance(HostCallback callback) : Instance(pluginMain(), callback) {}

Instance::Instance(PluginMainProc entry, HostCallback callback) : effect_(entry(callback)) {
    if (effect_ == nullptr) {
        std::fprintf(stderr, "VSTPluginMain returned no effect\n");
        std::abort();
    }
}

Instance::~Instance() {
    if (effect_ != nullptr) effect_->dispatcher(effect_, effClose, 0, 0, nullptr, 0.0f);
}

// Nulling effect_ makes the destructor skip effClose. The caller must then close the effect, and
// this Instance must not be used for further calls.
AEffect* Instance::release() {
    AEffect* effect = effect_;
    effect_ = nullptr;
    return effect;
}

intptr Instance::dispatch(int32 opcode, int32 index, intptr value, void* ptr, float opt) {
    return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

void Instance::setParameter(int32 index, float value) { effect_->setParameter(effect_, index, value); }
float Instance::getParameter(int32 index) { return effect_->getParameter(effect_, index); }
void Instance::process(float** inputs, float** outputs, int32 frames) {
    effect_->processReplacing(effect_, inputs, outputs, frames);
}

std::string Instance::text(int32 opcode, int32 index) {
    char buffer[256];
    // The filler makes a plug-in that writes nothing show up as 255 characters of 0x7f instead of
    // an empty text, and the final zero ends the string even if no terminator is written.
    std::memset(buffer, 0x7f, sizeof buffer);
    buffer[sizeof buffer - 1] = '\0';
    dispatch(opcode, index, 0, buffer);
    return buffer;
}

std::vector<uint8_t> Instance::chunk() {
    void* data = nullptr;
    const intptr size = dispatch(effGetChunk, 0, 0, &data);
    // No data or a size of zero or less gives an empty vector; otherwise the bytes are copied, so
    // the result doesn't depend on the plug-in's buffer.
    if (data == nullptr || size <= 0) return {};
    const auto* bytes = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(bytes, bytes + size);
}

intptr Instance::setChunk(const std::vector<uint8_t>& bytes) {
    return dispatch(effSetChunk, 0, static_cast<intptr>(bytes.size()), const_cast<uint8_t*>(bytes.data()));
}

void Instance::start(double sampleRate, int32 blockSize) {
    // Rate and block size go in before the switch-on, so the plug-in knows both when it resumes.
    dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(sampleRate));
    dispatch(effSetBlockSize, 0, blockSize);
    dispatch(effMainsChanged, 0, 1);
}

void Instance::render(const std::vector<float>& inL, const std::vector<float>& inR, std::vector<float>& outL,
                      std::vector<float>& outR, int32 blockSize) {
    const size_t frames = std::min(inL.size(), inR.size());
    outL.assign(frames, 0.0f);
    outR.assign(frames, 0.0f);
    // The last block takes what is left: 1000 frames in blocks of 512 run as 512 and 488.
    // blockSize must be positive, or start never advances.
    for (size_t start = 0; start < frames; start += static_cast<size_t>(blockSize)) {
        const auto count = static_cast<int32>(std::min(frames - start, static_cast<size_t>(blockSize)));
        float* inputs[2] = {const_cast<float*>(inL.data() + start), const_cast<float*>(inR.data() + start)};
        float* outputs[2] = {outL.data() + start, outR.data() + start};
        process(inputs, outputs, count);
    }
}

}  // namespace testhost
