// One VST 2.4 plug-in loaded from a Linux shared library: dlopen, the
// VSTPluginMain handshake, checks of the record it returns, and from then on
// the AEffect record alone. Any plug-in, not only Brevolt.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "framework/vst2/vst_abi.h"

namespace vsthost {

namespace vst = vorn::vst;

class PluginInstance {
public:
    // Loads the library at `path` and creates the plug-in with `callback` as
    // its host, then opens it (effOpen) and tells it the rate and block size.
    // Throws HostError(pluginLoad) with the reason when any step fails.
    static std::unique_ptr<PluginInstance> load(const std::string& path, vst::HostCallback callback, double sampleRate,
                                                int32_t blockSize);
    ~PluginInstance();  // stops processing, closes the plug-in, unloads the library
    PluginInstance(const PluginInstance&) = delete;
    PluginInstance& operator=(const PluginInstance&) = delete;

    const std::string& path() const { return path_; }
    const vst::AEffect& effect() const { return *effect_; }
    int32_t numInputs() const { return effect_->numInputs; }
    int32_t numOutputs() const { return effect_->numOutputs; }
    int32_t numParams() const { return effect_->numParams; }
    int32_t numPrograms() const { return effect_->numPrograms; }

    vst::intptr dispatch(vst::int32 opcode, vst::int32 index = 0, vst::intptr value = 0, void* ptr = nullptr,
                         float opt = 0.0f);
    // A dispatcher request that writes a text: a zeroed, generous buffer (plug-ins
    // often overrun the interface's limits), terminated, trailing blanks cut.
    std::string text(vst::int32 opcode, vst::int32 index = 0, vst::intptr* result = nullptr);

    float getParameter(int32_t index);
    void setParameter(int32_t index, float value);

    // Switches the plug-in on for rendering (effMainsChanged, effStartProcess)
    // and off again; the destructor switches it off if needed.
    void resume();
    void suspend();
    // One block: processReplacing, or the old accumulating process() into
    // cleared outputs for a plug-in that has only that.
    void process(float** inputs, float** outputs, int32_t frames);

private:
    PluginInstance(std::string path, void* library, vst::AEffect* effect);

    std::string path_;
    void* library_;
    vst::AEffect* effect_;
    bool running_ = false;
};

}  // namespace vsthost
