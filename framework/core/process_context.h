// What one call of Plugin::process receives: the host's buffers, the block's
// MIDI and the host's view of time, with defaults where the host says nothing.
#pragma once

#include <cstdint>

namespace vorn {

// One short MIDI message; `length` says how many of the three bytes count.
struct MidiMessage {
    int32_t deltaFrames;  // frame offset within the coming block, never negative
    uint8_t data[3];
    uint8_t length;
};
static_assert(sizeof(MidiMessage) == 8);

// Built on the stack for each block; valid only during that process call.
struct ProcessContext {
    // Written out, so every field is set by its own store: as an aggregate
    // of mostly zeros GCC clears the whole struct first, on armhf with a
    // call to memset at every block.
    ProcessContext() noexcept {}

    float** inputs = nullptr;
    float** outputs = nullptr;
    int32_t numInputs = 0;
    int32_t numOutputs = 0;
    int32_t numFrames = 0;
    const MidiMessage* events = nullptr;
    int32_t numEvents = 0;
    double sampleRate = 44100.0;
    bool hasTimeInfo = false;
    bool isPlaying = false;
    bool isRecording = false;
    bool isCycleActive = false;
    bool tempoValid = false;
    bool ppqPosValid = false;
    double tempo = 120.0;
    double ppqPos = 0.0;
    double barStartPos = 0.0;
    double cycleStartPos = 0.0;
    double cycleEndPos = 0.0;
    double samplePos = 0.0;
    int32_t timeSigNumerator = 4;
    int32_t timeSigDenominator = 4;
};

}  // namespace vorn
