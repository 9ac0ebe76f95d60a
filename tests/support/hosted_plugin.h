// Drives the built plug-in library exactly as a host does: dlopen, the
// VSTPluginMain handshake with a host callback the test controls, and from
// then on the AEffect record only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/vst2/vst_abi.h"

namespace testhost {

using namespace vorn::vst;

// What the test's host answers and what it saw. One host per process; tests
// reset it with `host() = HostState{}` where the answers matter.
struct HostState {
    intptr versionAnswer = 2400;            // answer to audioMasterVersion
    const VstTimeInfo* timeInfo = nullptr;  // answer to audioMasterGetTime (null: none)
    int versionRequests = 0;
    int timeRequests = 0;
    intptr lastTimeRequestFlags = 0;
    int processEventsCalls = 0;
    int otherRequests = 0;
};
HostState& host();

// Points the host's time answer at `info` for a scope, and back to none on
// every way out of it (an assertion that returns early included), so the
// host never answers with a dead local.
class HostTimeAnswer {
public:
    explicit HostTimeAnswer(const VstTimeInfo* info) { host().timeInfo = info; }
    ~HostTimeAnswer() { host().timeInfo = nullptr; }
    HostTimeAnswer(const HostTimeAnswer&) = delete;
    HostTimeAnswer& operator=(const HostTimeAnswer&) = delete;
};
intptr hostCallback(AEffect* effect, int32 opcode, int32 index, intptr value, void* ptr, float opt);

// The entry point of the library under test, loaded once per process.
PluginMainProc pluginMain();
const char* pluginPath();

// One plug-in instance owned by the test; closed with effClose on destruction.
class Instance {
public:
    explicit Instance(HostCallback callback = hostCallback);
    // An instance from another copy of a library, loaded by the caller.
    Instance(PluginMainProc entry, HostCallback callback);
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    AEffect* effect() const { return effect_; }
    intptr dispatch(int32 opcode, int32 index = 0, intptr value = 0, void* ptr = nullptr, float opt = 0.0f);
    void setParameter(int32 index, float value);
    float getParameter(int32 index);
    void process(float** inputs, float** outputs, int32 frames);

    // Convenience over the dispatcher.
    std::string text(int32 opcode, int32 index = 0);  // any opcode that writes a text
    std::vector<uint8_t> chunk();
    intptr setChunk(const std::vector<uint8_t>& bytes);
    void start(double sampleRate = 44100.0, int32 blockSize = 512);  // rate, size, switch on

    // Renders interleaved-free stereo: the two input channels in, the two outputs back.
    void render(const std::vector<float>& inL, const std::vector<float>& inR, std::vector<float>& outL,
                std::vector<float>& outR, int32 blockSize);

    // Hands the instance back to the test (no effClose on destruction).
    AEffect* release();

private:
    AEffect* effect_;
};

}  // namespace testhost
