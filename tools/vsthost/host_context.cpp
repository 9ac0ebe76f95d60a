/*
 * Answers the questions a plug-in puts to its host and keeps the time information it may ask for.
 * The plug-in calls a static function, which reaches the object through one file-wide pointer set
 * by the constructor and cleared by the destructor. beginBlock() recomputes song position and
 * flags from the number of frames rendered, so it has to run before each block is processed for
 * the plug-in to see the right time.
 */
#include "tools/vsthost/host_context.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vsthost {

namespace {

// The callback's arguments carry nothing that this code uses to find its context, so only one may
// exist at a time.
HostContext* activeContext = nullptr;

// Host opcodes past the ones vst_abi.h names, answered with fixed values.
constexpr vst::int32 kAudioMasterGetLanguage = 38;
constexpr vst::intptr kLanguageEnglish = 1;
constexpr vst::intptr kProcessLevelUnknown = 0;

constexpr const char* kVendor = "Brevolt project";
constexpr const char* kProduct = "vsthost";
constexpr vst::intptr kVendorVersion = 1000;

// Copies a text into a plug-in's buffer of the interface's 64-character kind.
void copyText(void* ptr, const char* text) {
    if (ptr == nullptr) return;
    // Writes at most 63 characters and the ending zero; longer texts are cut.
    std::snprintf(static_cast<char*>(ptr), 64, "%s", text);
}

}  // namespace

HostContext::HostContext(double sampleRate, int32_t blockSize, const Transport& transport)
    : sampleRate_(sampleRate), blockSize_(blockSize), transport_(transport) {
    // A second context would take over the first one's callbacks, and its destructor would leave
    // the first with none.
    if (activeContext != nullptr) {
        std::fputs("vsthost: internal error: a second host context\n", stderr);
        std::abort();
    }
    activeContext = this;
    // Fills the time information at once, so that a request before the first block finds valid
    // values. The call clears firstBlock_, which is why it is set again afterwards: the first real
    // block must still report a changed transport.
    beginBlock(0);
    firstBlock_ = true;
}

HostContext::~HostContext() { activeContext = nullptr; }

vst::intptr HostContext::callback(vst::AEffect*, vst::int32 opcode, vst::int32 index, vst::intptr value, void* ptr,
                                  float opt) {
    // audioMasterVersion must be answered even without a context: a plug-in
    // may ask it from VSTPluginMain and refuse to start on 0.
    if (activeContext == nullptr) return opcode == vst::audioMasterVersion ? kHostVstVersion : 0;
    return activeContext->answer(opcode, index, value, ptr, opt);
}

vst::intptr HostContext::answer(vst::int32 opcode, vst::int32, vst::intptr, void* ptr, float) {
    switch (opcode) {
        case vst::audioMasterVersion: return kHostVstVersion;
        // The plug-in gets a pointer into this object, so the next beginBlock() changes what it
        // points to, and it must not outlive the context.
        case vst::audioMasterGetTime: ++timeRequests_; return reinterpret_cast<vst::intptr>(&timeInfo_);
        // The answer is an integer, so a fractional rate is rounded; the time information carries
        // the exact one.
        case vst::audioMasterGetSampleRate: return static_cast<vst::intptr>(std::lround(sampleRate_));
        case vst::audioMasterGetBlockSize: return blockSize_;
        case vst::audioMasterGetCurrentProcessLevel: return kProcessLevelUnknown;
        case vst::audioMasterGetVendorString: copyText(ptr, kVendor); return 1;
        case vst::audioMasterGetProductString: copyText(ptr, kProduct); return 1;
        case vst::audioMasterGetVendorVersion: return kVendorVersion;
        case kAudioMasterGetLanguage: return kLanguageEnglish;
        case vst::audioMasterCanDo: {
            const char* what = static_cast<const char*>(ptr);
            return what != nullptr && std::strcmp(what, "sendVstTimeInfo") == 0 ? 1 : 0;
        }
        default:  // automation, idle, display updates, editing: nothing to do
            return 0;
    }
}

void HostContext::beginBlock(int64_t framesRendered) {
    const Transport& t = transport_;
    // A stopped transport stays where it was started.
    const int64_t position = t.playing ? framesRendered : 0;
    const double seconds = static_cast<double>(position) / sampleRate_;
    // At 44100 Hz and 120 BPM, 44100 frames are one second, or 2 quarter notes past the start.
    const double ppq = t.startPpq + seconds * t.tempo / 60.0;
    // A bar of 6/8 is 4.0 * 6 / 8 = 3 quarter notes long.
    const double quartersPerBar = 4.0 * t.timeSigNumerator / t.timeSigDenominator;

    vst::VstTimeInfo& info = timeInfo_;
    info = vst::VstTimeInfo{};
    info.samplePos = static_cast<double>(position);
    info.sampleRate = sampleRate_;
    info.ppqPos = ppq;
    info.tempo = t.tempo;
    // In 4/4 a position of 6 gives floor(1.5) * 4 = 4. The small addition keeps a position that
    // rounding left a hair below a bar line from being put in the bar before.
    info.barStartPos = std::floor(ppq / quartersPerBar + 1e-9) * quartersPerBar;
    info.timeSigNumerator = t.timeSigNumerator;
    info.timeSigDenominator = t.timeSigDenominator;
    info.flags = vst::kVstTempoValid | vst::kVstPpqPosValid | vst::kVstBarsValid | vst::kVstTimeSigValid;
    if (t.playing) info.flags |= vst::kVstTransportPlaying;
    if (firstBlock_) info.flags |= vst::kVstTransportChanged;
    firstBlock_ = false;
}

}  // namespace vsthost
