// The framework's base class for one plug-in instance: identity, parameters,
// programs, the processing lifecycle and the fixed-size MIDI queues between the
// host and the audio code. A concrete effect derives from it, declares itself,
// its parameters and its programs in its constructor and overrides the virtual
// operations. The host bindings work on a Plugin only, through the public
// functions below; each says which thread may call it:
//   [audio]  the host's audio thread, inside or around a block; never allocates
//   [main]   the host's control (main) thread, never during a block; may allocate
//   [any]    any thread, the audio thread included; never allocates
// No plug-in format appears here: each binding keeps its format's records.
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

// What an effect declares of itself in its constructor and never changes
// after; the bindings read it (getDescriptor()) to describe it to a host.
struct PluginDescriptor {
    const char* effectName = nullptr;
    const char* vendorName = nullptr;
    int32_t uniqueId = 0;  // four characters (fourCharCode) a host tells plug-ins apart by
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
};

class Plugin {
public:
    Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    // --- Virtual operations, in this order. Thread and lifetime per line. ---

    // [main], when the binding lets the instance go.
    virtual ~Plugin();
    // [main] (resume) or [audio] (first block after a rate/size change); may allocate.
    virtual void prepare(double sampleRate, int32_t maxBlockSize);
    // [main] (resume) or [audio] (after a program change or state restore); no allocation.
    virtual void reset();
    // [audio], once per host block; never allocates, locks or blocks.
    virtual void process(ProcessContext& context) = 0;
    // The thread that changed the value (host automation, text entry, program, chunk).
    virtual void parameterChanged(int32_t index, float plainValue);
    // [main], while building a state chunk; `out` arrives empty. The
    // default keeps the host's bypass there (state_chunk.cpp), and nothing
    // while it is off; an effect with extra state of its own overrides both.
    virtual void saveExtraState(std::vector<uint8_t>& out);
    // [main], while restoring a chunk with a non-empty extra block.
    virtual void loadExtraState(const uint8_t* data, uint32_t size);
    // [main]; return true to supply the display text yourself.
    virtual bool formatParameter(int32_t index, std::string& text, float plainValue);
    // The thread that moved the host's bypass switch (setBypassed), after it moved.
    virtual void bypassChanged(bool bypassed);

    // --- What the effect declared ---
    // [any]
    const PluginDescriptor& getDescriptor() const { return descriptor; }

    // --- Prepare ---
    // [main] The host's rate and largest block; a change prepares the
    // instance again before its next block.
    void setSampleRate(double rate);
    void setMaxBlockSize(int32_t frames);
    // [any] What the next prepare() is (or the last one was) given.
    double getSampleRate() const { return sampleRate_; }
    int32_t getMaxBlockSize() const { return blockSize; }
    // [any] Whether prepare() has run for the current rate and size.
    bool isPrepared() const { return prepared; }

    // --- Reset ---
    // [main], or [audio] between two blocks (VST3's setActive may come
    // there): the host switched the effect on. Prepares if needed (which may
    // allocate), resets, drops queued MIDI.
    void resume();
    // [any] The next block starts with one reset(), however many requests came.
    void requestReset() { resetRequested.store(true, std::memory_order_release); }
    bool isResetRequested() const { return resetRequested.load(std::memory_order_acquire); }

    // --- Block ---
    // Fills a block's time fields from what a host binding knows of the host's
    // transport; called inside the block frame, on the audio thread.
    using TimeReader = void (*)(const void* source, ProcessContext& context);
    // [audio] The block frame every audio block passes through, whatever the
    // host (numFrames >= 1): flush-to-zero, the lazy prepare, a requested
    // reset, the MIDI hand-over, the time (`readTime` may be null: none),
    // output clearing (unless writesEveryOutput), process(), then the block's
    // outgoing MIDI to the binding's MidiSender. Never allocates once
    // prepared. Inline (below): the binding's time reader and the frame's
    // checks join the binding's own block.
    inline void runBlock(float** inputs, float** outputs, int32_t numFrames, TimeReader readTime,
                         const void* timeSource);
    // [audio] Zeros every output: the answer to a block that could not be rendered.
    void silenceOutputs(float** outputs, int32_t numFrames) const;
    // [audio] Queues one incoming message for the next block (the binding's
    // events arrive before it); false, and nothing queued, when the queue is full.
    bool queueMidi(const MidiMessage& message);
    int32_t queuedMidiCount() const { return midiInCount; }
    // Hands a block's outgoing messages (count >= 1, in the order sent) to
    // the binding, on the audio thread at the end of the block.
    using MidiSender = void (*)(void* binding, const MidiMessage* messages, int32_t count);
    // [main], before the first block: where a plug-in that sendsMidi sends.
    // Without one, outgoing messages are dropped.
    void setMidiSender(MidiSender sender, void* binding) {
        midiSender = sender;
        midiSenderBinding = binding;
    }

    // --- Values ---
    // [any] The declared parameters, by index.
    int32_t numParameters() const { return static_cast<int32_t>(parameters.size()); }
    const ParameterInfo& getParameterInfo(int32_t index) const { return parameters[static_cast<size_t>(index)]; }
    const std::vector<ParameterInfo>& parameterList() const { return parameters; }
    // [any] The normalised write every binding's host values go through
    // (never allocates): an unknown index or a NaN changes nothing and
    // answers false; any other value is clamped to [0, 1] and stored.
    bool setParameterNormalized(int32_t index, float normalized);
    // [any] The same write from a plain value, mapped onto [0, 1] first.
    bool setParameterPlain(int32_t index, float plain);
    float getParameterPlain(int32_t index) const;
    // [any], the audio thread once per block among them: one relaxed load.
    float getParameterNormalized(int32_t index) const {
        return parameterValues[static_cast<size_t>(index)]->load(std::memory_order_relaxed);
    }
    // [any] Stores an already clamped normalised value and reports it; the one store.
    void storeNormalized(int32_t index, float normalized);

    // [main] Display text and text entry, both ways without storing: the
    // text of a normalised value (empty for an unknown index), and the
    // normalised value a typed text names (false, and `normalized`
    // untouched, when it names none or the index is unknown).
    std::string parameterText(int32_t index, float normalized);
    bool parameterValueFromText(int32_t index, const char* text, float& normalized) const;
    // [main] The current value's text; a typed text stored (false: nothing changed).
    std::string getParameterText(int32_t index);
    bool setParameterFromText(int32_t index, const char* text);

    // --- Programs ---
    // [any] The factory programs (none: the binding shows one "Default").
    int32_t numPrograms() const { return static_cast<int32_t>(programs.size()); }
    const Program& getProgram(int32_t index) const { return programs[static_cast<size_t>(index)]; }
    const std::vector<Program>& programList() const { return programs; }
    int32_t getCurrentProgram() const { return currentProgram; }
    // [any] Sets every value of a program and requests a reset; an unknown
    // index changes nothing. Never allocates.
    void setProgram(int32_t index);

    // --- The host's bypass switch ---
    // Offered to hosts by the bindings that have a control for it (LV2's
    // lv2:enabled port, VST3's bypass parameter) when the effect honours it
    // (softBypass); the VST 2.4 binding offers none. [any]: a change is
    // stored, then bypassChanged() is called.
    void setBypassed(bool bypassed);
    bool isBypassed() const { return bypassed_.load(std::memory_order_relaxed); }
    // [main], at creation, by a binding that offers the switch: only then
    // does a state chunk keep it and a restored one set it (off when the
    // chunk holds none), so a VST 2.4 instance ignores it.
    void offerHostBypass(bool offered) { hostBypass = offered; }

    // --- Chunk (state) ---
    // [main], one call at a time. getChunk() builds the chunk into the
    // instance's one buffer, which VST 2.4's effGetChunk hands to the host
    // and which must stay valid until the next call; so two calls at once
    // would race. Hosts save and restore a plug-in's state from one thread,
    // never two at once, in every format.
    const std::vector<uint8_t>& getChunk();
    bool setChunk(const void* data, std::size_t size);

protected:
    // --- For the effect ---
    // Filled in the effect's constructor.
    PluginDescriptor descriptor;
    // In the constructor only.
    int32_t addParameter(const ParameterInfo& info);
    void addProgram(const char* name, std::vector<float> values);
    // From process(): one outgoing message, for the binding at the block's
    // end; false, and nothing sent, when the block's queue is full.
    bool sendMidi(const MidiMessage& message) {
        if (midiOutCount >= kMidiQueueSize) return false;
        midiQueues->out[static_cast<size_t>(midiOutCount++)] = message;
        return true;
    }

private:
    // The framework's own tests look at the state below (tests/support/plugin_probe.h).
    friend struct PluginProbe;

    std::vector<ParameterInfo> parameters;
    // One separately allocated cell per parameter holding its normalised value;
    // written by control threads, read by the audio thread, relaxed ordering.
    std::vector<std::unique_ptr<std::atomic<float>>> parameterValues;
    std::vector<Program> programs;
    int32_t currentProgram = 0;
    double sampleRate_ = 44100.0;
    int32_t blockSize = 128;
    bool prepared = false;
    bool hostBypass = false;
    std::atomic<bool> resetRequested{false};
    std::atomic<bool> bypassed_{false};
    std::vector<uint8_t> chunkBuffer;
    // The MIDI queues, 16 KiB, live in a block of their own: inside the
    // instance they would put every member of the derived effect beyond
    // the reach of a load's offset, on armhf even of a float load's 1 KiB.
    struct MidiQueues {
        std::array<MidiMessage, kMidiQueueSize> in{};
        std::array<MidiMessage, kMidiQueueSize> out{};
    };
    const std::unique_ptr<MidiQueues> midiQueues = std::make_unique<MidiQueues>();
    int32_t midiInCount = 0;
    int32_t midiOutCount = 0;
    MidiSender midiSender = nullptr;
    void* midiSenderBinding = nullptr;

    // The block frame's rare paths, out of line.
    void prepareForFirstBlock(int32_t numFrames);
    void takeRequestedReset();
    void sortAndClampIncomingMidi(int32_t numFrames);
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
    // Before the context: a call after its defaults keeps the stores of those the block then overwrites.
    if (midiInCount > 0) sortAndClampIncomingMidi(numFrames);  // most blocks bring none

    ProcessContext context;
    context.inputs = inputs;
    context.outputs = outputs;
    context.numInputs = descriptor.numInputs;
    context.numOutputs = descriptor.numOutputs;
    context.numFrames = numFrames;
    context.events = midiQueues->in.data();
    context.numEvents = midiInCount;
    context.sampleRate = sampleRate_;
    if (readTime != nullptr) readTime(timeSource, context);
    if (!descriptor.writesEveryOutput) clearUnsharedOutputs(inputs, outputs, numFrames);

    midiOutCount = 0;
    process(context);
    midiInCount = 0;
    if (midiOutCount > 0) sendOutgoingMidi();  // most blocks send none: no call
}

// Writes "[plugin] ", the formatted text and a newline to standard error.
void logMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace vorn
