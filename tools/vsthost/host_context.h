// The host side of the VST 2.4 conversation: the callback a plug-in calls
// (audioMaster*), and the transport it reports, kept up to date per block.
#pragma once

#include <cstdint>

#include "framework/vst2/vst_abi.h"

namespace vsthost {

namespace vst = vorn::vst;

// What the user sets about the song position the plug-in sees.
struct Transport {
    double tempo = 120.0;  // quarter notes per minute
    int32_t timeSigNumerator = 4;
    int32_t timeSigDenominator = 4;
    bool playing = true;    // a stopped transport keeps its position
    double startPpq = 0.0;  // position of the first rendered frame, in quarter notes
};

// The answers of one host. A plug-in calls back with only its AEffect (and
// with none at all while VSTPluginMain runs), so the callback answers for the
// single active context of the process; creating a second one while the
// first lives is a programming error and aborts.
class HostContext {
public:
    HostContext(double sampleRate, int32_t blockSize, const Transport& transport);
    ~HostContext();
    HostContext(const HostContext&) = delete;
    HostContext& operator=(const HostContext&) = delete;

    // The callback handed to VSTPluginMain.
    static vst::intptr callback(vst::AEffect* effect, vst::int32 opcode, vst::int32 index, vst::intptr value, void* ptr,
                                float opt);

    double sampleRate() const { return sampleRate_; }
    int32_t blockSize() const { return blockSize_; }
    const Transport& transport() const { return transport_; }

    // Sets the time information for a block that starts `framesRendered`
    // frames after the first one; called before every process call.
    void beginBlock(int64_t framesRendered);
    const vst::VstTimeInfo& timeInfo() const { return timeInfo_; }

    // How many times the plug-in asked for the time (for tests and reports).
    int64_t timeRequests() const { return timeRequests_; }

private:
    vst::intptr answer(vst::int32 opcode, vst::int32 index, vst::intptr value, void* ptr, float opt);

    double sampleRate_;
    int32_t blockSize_;
    Transport transport_;
    vst::VstTimeInfo timeInfo_{};
    bool firstBlock_ = true;
    int64_t timeRequests_ = 0;
};

// The version of the VST interface this host speaks, as audioMasterVersion
// reports it.
constexpr vst::intptr kHostVstVersion = 2400;

}  // namespace vsthost
