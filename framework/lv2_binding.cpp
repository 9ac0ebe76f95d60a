#include "framework/lv2_binding.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

#include "framework/lv2_time_port.h"

namespace vorn {

namespace {

struct Lv2Instance {
    std::unique_ptr<Plugin> plugin;
    Lv2PortLayout layout;
    std::vector<const float*> controls;  // port pointers, by parameter
    std::vector<uint32_t> appliedBits;   // the port value last applied, as bits
    std::vector<float*> inputs;
    std::vector<float*> outputs;
    const LV2_Atom_Sequence* timePort = nullptr;
    Lv2TimePortReader timeReader;
    Lv2Transport transport;
    // Between activate() and the first run(): control values that arrive
    // then are the instance's starting point, not a glide target.
    bool starting = false;

    explicit Lv2Instance(std::unique_ptr<Plugin> made)
        : plugin(std::move(made)), layout(*plugin), controls(layout.numParameters, nullptr),
          appliedBits(layout.numParameters, kNothingApplied), inputs(layout.numInputs, nullptr),
          outputs(layout.numOutputs, nullptr) {}

    // A NaN: the first look at each port applies it, unless the port holds
    // exactly this NaN, which the mapping would refuse anyway.
    static constexpr uint32_t kNothingApplied = 0x7fc0dead;
};

struct PluginClass {
    LV2_Descriptor descriptor;  // first: LV2 hands back a pointer to it
    PluginFactory factory;
};

Lv2Instance* instanceOf(LV2_Handle handle) { return static_cast<Lv2Instance*>(handle); }

void readTimePort(Lv2Instance& self) { self.timeReader.read(self.timePort, self.transport); }

void writeTime(const void* source, ProcessContext& context) {
    const Lv2Transport& t = static_cast<const Lv2Instance*>(source)->transport;
    if (!t.known) return;
    context.hasTimeInfo = true;
    context.isPlaying = t.playing;
    context.tempoValid = t.tempoValid;
    if (t.tempoValid) context.tempo = t.tempo;
    context.ppqPosValid = t.positionValid;
    if (t.positionValid) {
        context.ppqPos = t.beat;
        context.barStartPos = t.barStart;
    }
    context.samplePos = t.frame;
    context.timeSigNumerator = t.beatsPerBar;
    context.timeSigDenominator = t.beatUnit;
}

// The transport moves on by a block while it plays.
void advanceTransport(Lv2Transport& t, uint32_t frames, double sampleRate) {
    if (!t.known || !t.playing) return;
    t.frame += frames;
    if (t.positionValid && t.tempoValid && sampleRate > 0.0) t.beat += frames * t.tempo / (60.0 * sampleRate);
}

// ---- The descriptor's operations -------------------------------------------

LV2_Handle instantiate(const LV2_Descriptor* descriptor, double sampleRate, const char*,
                       const LV2_Feature* const* features) {
    const auto* pluginClass = reinterpret_cast<const PluginClass*>(descriptor);
    std::unique_ptr<Lv2Instance> self;
    try {
        self = std::make_unique<Lv2Instance>(std::unique_ptr<Plugin>(pluginClass->factory()));
    } catch (...) {
        return nullptr;
    }
    self->plugin->sampleRate = sampleRate;

    const LV2_URID_Map* map = nullptr;
    for (int i = 0; features != nullptr && features[i] != nullptr; ++i)
        if (std::strcmp(features[i]->URI, LV2_URID__map) == 0) map = static_cast<const LV2_URID_Map*>(features[i]->data);
    self->timeReader.mapUris(map);
    return self.release();
}

void connectPort(LV2_Handle handle, uint32_t port, void* data) {
    Lv2Instance& self = *instanceOf(handle);
    const Lv2PortLayout& layout = self.layout;
    if (port < layout.firstInput()) {
        self.controls[port] = static_cast<const float*>(data);
    } else if (port < layout.firstOutput()) {
        self.inputs[port - layout.firstInput()] = static_cast<float*>(data);
    } else if (port < layout.timePort()) {
        self.outputs[port - layout.firstOutput()] = static_cast<float*>(data);
    } else if (port == layout.timePort()) {
        self.timePort = static_cast<const LV2_Atom_Sequence*>(data);
    }
}

// Each port value that changed goes through the parameter mapping, which
// clamps it to the range and ignores NaN (the parameter keeps its value).
// True when any value changed.
bool applyControls(Lv2Instance& self) {
    bool changed = false;
    for (uint32_t index = 0; index < self.layout.numParameters; ++index) {
        const float* port = self.controls[index];
        if (port == nullptr) continue;
        const float value = *port;
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        if (bits == self.appliedBits[index]) continue;
        self.appliedBits[index] = bits;
        self.plugin->setParameterPlain(static_cast<int32_t>(index), value);
        changed = true;
    }
    return changed;
}

// The instance starts from the values on its control ports as they are at the
// first run() after activation, as a VST instance starts from its parameters
// when switched on: hosts write the defaults, a preset or restored values
// there before activating, or (Ardour) only just before that first run().
// activate() takes them and prepares (allocates); values that differ at the
// first run() reset the engine to them there; values that change afterwards
// glide as automation does.
void activate(LV2_Handle handle) {
    Lv2Instance& self = *instanceOf(handle);
    self.starting = true;
    try {
        applyControls(self);
        self.plugin->resume();
    } catch (...) {
        // Preparing ran out of memory: the first block prepares again.
    }
}

void run(LV2_Handle handle, uint32_t sampleCount) {
    Lv2Instance& self = *instanceOf(handle);
    // The block frame counts frames as a signed 32-bit number; a larger count
    // than it holds (no host sends one) renders nothing.
    constexpr uint32_t kLargestBlock = static_cast<uint32_t>(std::numeric_limits<int32_t>::max());
    const auto frames = static_cast<int32_t>(std::min(sampleCount, kLargestBlock));
    try {
        const bool changed = applyControls(self);
        // The first run(): the engine is set up at the values it found (no
        // frame has been rendered since activate(), so this is the state
        // activation would have made; an engine not prepared yet is set up
        // by its preparing in the block frame).
        if (self.starting) {
            self.starting = false;
            if (changed && self.plugin->prepared) self.plugin->reset();
        }
        readTimePort(self);
        // No frames: the control values are taken and nothing else happens.
        if (sampleCount == 0 || sampleCount > kLargestBlock) return;
        // An unconnected audio port reaches the block frame as a null channel,
        // which the effect meets as on the VST side (silence in the outputs
        // there are).
        self.plugin->runBlock(self.inputs.data(), self.outputs.data(), frames, writeTime, &self);
    } catch (...) {
        // The block could not be rendered (an instance never prepared
        // prepares here, and that can run out of memory): it is silence, and
        // the next block tries again.
        if (sampleCount > 0 && sampleCount <= kLargestBlock) self.plugin->silenceOutputs(self.outputs.data(), frames);
    }
    advanceTransport(self.transport, sampleCount, self.plugin->sampleRate);
}

void deactivate(LV2_Handle) {}

void cleanup(LV2_Handle handle) { delete instanceOf(handle); }

const void* extensionData(const char*) { return nullptr; }

}  // namespace

const LV2_Descriptor* lv2PluginClass(const char* uri, PluginFactory factory) {
    static const PluginClass pluginClass{
        {uri, instantiate, connectPort, activate, run, deactivate, cleanup, extensionData}, factory};
    return &pluginClass.descriptor;
}

}  // namespace vorn
