/*
 * Opens a VST 2.4 effect and plays its host: construction sends effOpen, start() passes on rate
 * and block size and switches the effect on, destruction switches it off and closes it. Meanwhile
 * benchHostCallback answers the effect's questions from one process-wide record, so the latest
 * start() decides the rate and block size it reports.
 */
#include "bench/vst_loader.h"

#include <cstdlib>

#include "tools/vstload/vst_library.h"

namespace bench {

HostAnswers& hostAnswers() {
    // Filled on the first call only, so a later change to HOST_TEMPO goes unnoticed.
    static HostAnswers answers = [] {
        HostAnswers a;
        a.time.sampleRate = a.sampleRate;
        const char* tempo = std::getenv("HOST_TEMPO");
        a.time.tempo = tempo != nullptr && *tempo != '\0' ? std::atof(tempo) : 120.0;
        a.time.timeSigNumerator = 4;
        a.time.timeSigDenominator = 4;
        a.time.flags = kVstTransportPlaying | kVstTempoValid | kVstPpqPosValid | kVstTimeSigValid;
        return a;
    }();
    return answers;
}

intptr benchHostCallback(AEffect*, int32 opcode, int32, intptr, void*, float) {
    HostAnswers& answers = hostAnswers();
    switch (opcode) {
        case audioMasterVersion: return 2400;
        // The effect gets a pointer into the static record, which outlives the call.
        case audioMasterGetTime: return reinterpret_cast<intptr>(&answers.time);
        case audioMasterGetSampleRate: return static_cast<intptr>(answers.sampleRate);
        case audioMasterGetBlockSize: return answers.blockSize;
        default: return 0;
    }
}

LoadedEffect::LoadedEffect(const std::string& path) {
    const vstload::Library library = vstload::open(path, error_);
    if (library.handle != nullptr) effect_ = vstload::createEffect(library.entry, benchHostCallback, error_);
    // Reached with a null effect whether the library or the instance failed.
    if (effect_ == nullptr) {
        error_ = "cannot load " + path + ": " + error_;
        return;
    }
    dispatch(effOpen);
}

LoadedEffect::LoadedEffect(AEffect* effect) : effect_(effect) {
    if (effect_ == nullptr)
        error_ = "no effect";
    else
        dispatch(effOpen);
}

LoadedEffect::~LoadedEffect() {
    if (effect_ == nullptr) return;
    dispatch(effMainsChanged, 0, 0);
    dispatch(effClose);
}

void LoadedEffect::start(double sampleRate, int32 blockSize) {
    // Stored before the dispatches, during which the effect may already call back for them.
    hostAnswers().sampleRate = sampleRate;
    hostAnswers().blockSize = blockSize;
    dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(sampleRate));
    dispatch(effSetBlockSize, 0, blockSize);
    dispatch(effMainsChanged, 0, 1);
}

}  // namespace bench
