// The framework's base class for one plug-in instance: identity, parameters,
// programs, the processing lifecycle and the fixed-size MIDI queues between the
// host and the audio code. A concrete effect derives from it, declares its
// parameters and programs in its constructor and overrides the virtual
// operations; the host binding works on a Plugin only.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/float_mode.h"
#include "framework/core/parameters.h"
#include "framework/core/process_context.h"
// The core's one sanctioned format dependency: the VST 2.4 types of the fixed members below.
#include "framework/vst2/vst_abi.h"

namespace vorn {

// A factory program: its display name and plain values by parameter index.
struct Program {
    std::string name;
    std::vector<float> values;
};

class Plugin;

// Makes a new instance of the concrete effect; every host binding takes one.
using PluginFactory = Plugin* (*)();

constexpr int32_t kMidiQueueSize = 1024;

// The VstEvents layout with room for the whole outgoing queue of pointers;
// the host reads it through a VstEvents pointer.
struct HostEventList {
    vst::int32 numEvents;
    vst::intptr reserved;
    vst::VstEvent* events[kMidiQueueSize];
};
static_assert(offsetof(HostEventList, numEvents) == offsetof(vst::VstEvents, numEvents));
static_assert(offsetof(HostEventList, reserved) == offsetof(vst::VstEvents, reserved));
static_assert(offsetof(HostEventList, events) == offsetof(vst::VstEvents, events));

class Plugin {
public:
    Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    // --- Virtual operations, in this order. Thread and lifetime per line. ---

    // Control thread, from effClose (or the entry point when the record cannot be allocated).
    virtual ~Plugin();
    // Control thread (resume) or audio thread (first block after a rate/size change); may allocate.
    virtual void prepare(double sampleRate, int32_t maxBlockSize);
    // Control thread (resume) or audio thread (after a program change or state restore); no allocation.
    virtual void reset();
    // Audio thread, once per host block; never allocates, locks or blocks.
    virtual void process(ProcessContext& context) = 0;
    // The thread that changed the value (host automation, text entry, program, chunk).
    virtual void parameterChanged(int32_t index, float plainValue);
    // Control thread, while building a state chunk; `out` arrives empty. The
    // default keeps the host's bypass there (state_chunk.cpp), and nothing
    // while it is off; an effect with extra state of its own overrides both.
    virtual void saveExtraState(std::vector<uint8_t>& out);
    // Control thread, while restoring a chunk with a non-empty extra block.
    virtual void loadExtraState(const uint8_t* data, uint32_t size);
    // Control thread; return true to supply the display text yourself.
    virtual bool formatParameter(int32_t index, std::string& text, float plainValue);
    // The thread that moved the host's bypass switch (setBypassed), after it moved.
    virtual void bypassChanged(bool bypassed);

    // --- Parameters (declared in the constructor only) ---
    int32_t addParameter(const ParameterInfo& info);
    // The normalised write every binding's host values go through (any thread,
    // the audio thread included; never allocates): an unknown index or a NaN
    // changes nothing and answers false; any other value is clamped to [0, 1]
    // and stored.
    bool setParameterNormalized(int32_t index, float normalized);
    // The same write from a plain value, mapped onto [0, 1] first.
    bool setParameterPlain(int32_t index, float plain);
    float getParameterPlain(int32_t index) const;
    // Any thread, the audio thread once per block among them: one relaxed load.
    float getParameterNormalized(int32_t index) const {
        return parameterValues[static_cast<size_t>(index)]->load(std::memory_order_relaxed);
    }
    // Stores an already clamped normalised value and reports it; the one store.
    void storeNormalized(int32_t index, float normalized);
    int32_t numParameters() const { return static_cast<int32_t>(parameters.size()); }

    // --- Display text and text entry (control thread, may allocate) ---
    // Both ways without storing: the text of a normalised value (empty for an
    // unknown index), and the normalised value a typed text names (false, and
    // `normalized` untouched, when it names none or the index is unknown).
    std::string parameterText(int32_t index, float normalized);
    bool parameterValueFromText(int32_t index, const char* text, float& normalized) const;
    // The current value's text; a typed text stored (false: nothing changed).
    std::string getParameterText(int32_t index);
    bool setParameterFromText(int32_t index, const char* text);

    // --- Programs ---
    void addProgram(const char* name, std::vector<float> values);
    void setProgram(int32_t index);

    // --- The host's bypass switch ---
    // Offered to hosts by the bindings that have a control for it (LV2's
    // lv2:enabled port, VST3's bypass parameter) when the effect honours it
    // (softBypass); the VST 2.4 binding offers none. Any thread, the audio
    // thread included (never allocates): a change is stored, then
    // bypassChanged() is called.
    void setBypassed(bool bypassed);
    bool isBypassed() const { return bypassed_.load(std::memory_order_relaxed); }

    // --- State chunk (control thread, may allocate; one call at a time) ---
    // getChunk() builds the chunk into the instance's one buffer, which VST
    // 2.4's effGetChunk hands to the host and which must stay valid until the
    // next call; so two calls at once would race. Hosts save and restore a
    // plug-in's state from one thread, never two at once, in every format.
    const std::vector<uint8_t>& getChunk();
    bool setChunk(const void* data, std::size_t size);

    // --- Lifecycle ---
    // Host switched the effect on: prepare if needed, reset, drop queued MIDI.
    void resume();
    // Fills a block's time fields from what a host binding knows of the host's
    // transport; called inside the block frame, on the audio thread.
    using TimeReader = void (*)(const void* source, ProcessContext& context);
    // The block frame every audio block passes through, whatever the host
    // (audio thread; numFrames >= 1): flush-to-zero, the lazy prepare, a
    // requested reset, the MIDI hand-over, the time (`readTime` may be null:
    // none), output clearing (unless writesEveryOutput), then process().
    // Never allocates once prepared. Inline (below): the binding's time
    // reader and the frame's checks join the binding's own block.
    inline void runBlock(float** inputs, float** outputs, int32_t numFrames, TimeReader readTime,
                         const void* timeSource);
    // The VST 2.4 block: the frame with the host's time, then outgoing MIDI.
    // Defined inline in framework/vst2/audio_callback.cpp, its one caller.
    void processBlock(float** inputs, float** outputs, int32_t numFrames);
    // Zeros every output: the answer to a block that could not be rendered.
    void silenceOutputs(float** outputs, int32_t numFrames) const;

    // --- Members ---
    vst::AEffect* effect = nullptr;          // not owned; set by the entry point
    vst::HostCallback hostCallback = nullptr; // may stay null
    const char* effectName = nullptr;
    const char* vendorName = nullptr;
    int32_t uniqueId = 0;
    int32_t version = 0;
    bool isSynth = false;
    int32_t numInputs = 2;
    int32_t numOutputs = 2;
    bool receivesMidi = false;
    bool sendsMidi = false;
    int32_t initialDelay = 0;
    int32_t tailSize = 0;
    // process() writes every frame of every output it is handed, whatever
    // happens: the block frame then leaves clearing them to it.
    bool writesEveryOutput = false;
    // process() honours isBypassed(): the bypass fades the input out of the
    // effect and passes it on unchanged (the effect's own choice of how).
    bool softBypass = false;
    // Set by a binding that offers the host the bypass switch: only then does
    // a state chunk keep the switch and a restored one set it (off when the
    // chunk holds none), so a VST 2.4 instance ignores it.
    bool hostBypass = false;
    std::vector<ParameterInfo> parameters;
    // One separately allocated cell per parameter holding its normalised value;
    // written by control threads, read by the audio thread, relaxed ordering.
    std::vector<std::unique_ptr<std::atomic<float>>> parameterValues;
    std::vector<Program> programs;
    int32_t currentProgram = 0;
    double sampleRate = 44100.0;
    int32_t blockSize = 128;
    bool prepared = false;
    std::atomic<bool> resetRequested{false};
    std::vector<uint8_t> chunkBuffer;
    // The MIDI queues, about 60 KiB, live in a block of their own: inside
    // the instance they would put every member of the derived effect beyond
    // the reach of a load's offset, on armhf even of a float load's 1 KiB.
    struct MidiQueues {
        std::array<MidiMessage, kMidiQueueSize> in{};
        std::array<MidiMessage, kMidiQueueSize> out{};
        std::array<vst::VstMidiEvent, kMidiQueueSize> hostEvents;
        std::array<vst::VstEvent*, kMidiQueueSize> hostEventPointers;
        HostEventList hostEventList;
    };
    const std::unique_ptr<MidiQueues> midiQueues = std::make_unique<MidiQueues>();
    std::array<MidiMessage, kMidiQueueSize>& midiIn = midiQueues->in;
    int32_t midiInCount = 0;
    std::array<MidiMessage, kMidiQueueSize>& midiOut = midiQueues->out;
    std::array<vst::VstMidiEvent, kMidiQueueSize>& hostMidiEvents = midiQueues->hostEvents;
    std::array<vst::VstEvent*, kMidiQueueSize>& hostEventPointers = midiQueues->hostEventPointers;
    HostEventList& hostEventList = midiQueues->hostEventList;
    int32_t midiOutCount = 0;

private:
    std::atomic<bool> bypassed_{false};
    // The block frame's rare paths, out of line.
    void prepareForFirstBlock(int32_t numFrames);
    void takeRequestedReset();
    void sortAndClampIncomingMidi(int32_t numFrames);
    void readHostTime(ProcessContext& context) const;
    void clearUnsharedOutputs(float** inputs, float** outputs, int32_t numFrames) const;
    void sendOutgoingMidi();
};

inline void Plugin::runBlock(float** inputs, float** outputs, int32_t numFrames, TimeReader readTime,
                             const void* timeSource) {
    ScopedFlushToZero flushToZero;

    if (!prepared) prepareForFirstBlock(numFrames);
    // Any number of requests since the last block make one reset. A plain
    // load first: the exchange (a locked or exclusive access) only when asked.
    if (resetRequested.load(std::memory_order_relaxed)) takeRequestedReset();
    if (numFrames > blockSize) blockSize = numFrames;

    ProcessContext context;
    context.inputs = inputs;
    context.outputs = outputs;
    context.numInputs = numInputs;
    context.numOutputs = numOutputs;
    context.numFrames = numFrames;
    if (midiInCount > 0) sortAndClampIncomingMidi(numFrames);  // most blocks bring none
    context.events = midiIn.data();
    context.numEvents = midiInCount;
    context.sampleRate = sampleRate;
    if (readTime != nullptr) readTime(timeSource, context);
    if (!writesEveryOutput) clearUnsharedOutputs(inputs, outputs, numFrames);

    midiOutCount = 0;
    process(context);
    midiInCount = 0;
}

// Writes "[plugin] ", the formatted text and a newline to standard error.
void logMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace vorn
