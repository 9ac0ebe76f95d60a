#include "framework/lv2/lv2_binding.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

#include "framework/core/host_guard.h"
#include "framework/lv2/lv2_time_port.h"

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
    const float* tempoPort = nullptr;
    uint32_t tempoPortBits = kNothingApplied;  // the tempo port's value last taken, as bits
    bool positionTempoSeen = false;            // the tempo of the last position that carried one
    double positionTempo = 0.0;
    // The latest tempo either source gave; none before the first.
    bool tempoKnown = false;
    double tempo = 0.0;
    const float* enabledPort = nullptr;  // unconnected: the effect is on
    // Between activate() and the first run(): control values that arrive
    // then are the instance's starting point, not a glide target.
    bool starting = false;

    explicit Lv2Instance(std::unique_ptr<Plugin> made)
        : plugin(std::move(made)),
          layout(*plugin),
          controls(layout.numParameters, nullptr),
          appliedBits(layout.numParameters, kNothingApplied),
          inputs(layout.numInputs, nullptr),
          outputs(layout.numOutputs, nullptr) {}

    // A NaN: the first look at each port applies it, unless the port holds
    // exactly this NaN, which the mapping would refuse anyway.
    static constexpr uint32_t kNothingApplied = 0x7fc0dead;
};

Lv2Instance* instanceOf(LV2_Handle handle) { return static_cast<Lv2Instance*>(handle); }

// Each source counts when its tempo changes: a position whose tempo differs
// from the last position's, a port value other than the port's last. mod-host
// sends a position again when little has changed (a pedal switched back on),
// with the tempo its transport last reported, which can lag while it stands
// still; the port it writes at every cycle does not. So a position repeating
// its tempo changes nothing, and when both change in one block the port's
// value, the host's tempo for this very block, is taken.
void readTime(Lv2Instance& self) {
    if (self.timeReader.read(self.timePort, self.transport)) {
        const double carried = self.transport.tempo;
        if (!self.positionTempoSeen || std::memcmp(&carried, &self.positionTempo, sizeof carried) != 0) {
            self.positionTempoSeen = true;
            self.positionTempo = carried;
            self.tempoKnown = true;
            self.tempo = carried;
        }
    }
    if (self.tempoPort != nullptr) {
        const float value = *self.tempoPort;
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        if (bits != self.tempoPortBits) {
            self.tempoPortBits = bits;
            self.tempoKnown = true;
            self.tempo = value;
        }
    }
}

// The switch as the enabled port stands (unconnected or NaN: as it was);
// true when it moved.
bool applyEnabled(Lv2Instance& self) {
    if (self.enabledPort == nullptr) return false;
    const float value = *self.enabledPort;
    if (std::isnan(value)) return false;
    const bool bypassed = !(value > 0.0f);
    if (bypassed == self.plugin->isBypassed()) return false;
    self.plugin->setBypassed(bypassed);
    return true;
}

// A tempo out of the effect's range reaches it as it is: the effect falls
// back as it does for any host.
void writeTime(const void* source, ProcessContext& context) {
    const Lv2Instance& self = *static_cast<const Lv2Instance*>(source);
    if (self.tempoKnown) {
        context.tempoValid = true;
        context.tempo = self.tempo;
    }
    const Lv2Transport& t = self.transport;
    if (!t.known) return;
    context.hasTimeInfo = true;
    context.isPlaying = t.playing;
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
    if (t.positionValid && t.tempoValid && t.tempo > 0.0 && sampleRate > 0.0)
        t.beat += frames * t.tempo / (60.0 * sampleRate);
}

// ---- The descriptor's operations -------------------------------------------

LV2_Handle instantiate(const LV2_Descriptor* descriptor, double sampleRate, const char*,
                       const LV2_Feature* const* features) {
    const auto* pluginClass = reinterpret_cast<const Lv2PluginClass*>(descriptor);
    std::unique_ptr<Lv2Instance> self = guarded(std::unique_ptr<Lv2Instance>{}, [pluginClass] {
        return std::make_unique<Lv2Instance>(std::unique_ptr<Plugin>(pluginClass->factory()));
    });
    if (self == nullptr) return nullptr;
    self->plugin->setSampleRate(sampleRate);
    self->plugin->offerHostBypass(self->layout.hasEnabledPort);

    const LV2_URID_Map* map = nullptr;
    for (int i = 0; features != nullptr && features[i] != nullptr; ++i)
        if (std::strcmp(features[i]->URI, LV2_URID__map) == 0)
            map = static_cast<const LV2_URID_Map*>(features[i]->data);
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
    } else if (port == layout.tempoPort()) {
        self.tempoPort = static_cast<const float*>(data);
    } else if (layout.hasEnabledPort && port == layout.enabledPort()) {
        self.enabledPort = static_cast<const float*>(data);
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
    // If preparing runs out of memory, the first block prepares again.
    guarded([&self] {
        applyControls(self);
        applyEnabled(self);
        self.plugin->resume();
    });
}

void run(LV2_Handle handle, uint32_t sampleCount) {
    Lv2Instance& self = *instanceOf(handle);
    // The block frame counts frames as a signed 32-bit number; a larger count
    // than it holds (no host sends one) renders nothing.
    constexpr uint32_t kLargestBlock = static_cast<uint32_t>(std::numeric_limits<int32_t>::max());
    // No frames: the control values are taken and nothing else happens.
    const int32_t frames = sampleCount <= kLargestBlock ? static_cast<int32_t>(sampleCount) : 0;
    guardedBlock(*self.plugin, self.outputs.data(), frames, [&self, frames] {
        const bool changed = applyControls(self) | applyEnabled(self);
        // The first run(): the engine is set up at the values it found (no
        // frame has been rendered since activate(), so this is the state
        // activation would have made; an engine not prepared yet is set up
        // by its preparing in the block frame).
        if (self.starting) {
            self.starting = false;
            if (changed && self.plugin->isPrepared()) self.plugin->reset();
        }
        readTime(self);
        if (frames == 0) return;
        // An unconnected audio port reaches the block frame as a null channel,
        // which the effect meets as on the VST side (silence in the outputs
        // there are).
        self.plugin->runBlock(self.inputs.data(), self.outputs.data(), frames, writeTime, &self);
    });
    advanceTransport(self.transport, sampleCount, self.plugin->getSampleRate());
}

void deactivate(LV2_Handle) {}

void cleanup(LV2_Handle handle) { delete instanceOf(handle); }

const void* extensionData(const char*) { return nullptr; }

}  // namespace

Lv2PluginClass lv2PluginClass(const char* uri, PluginFactory factory) {
    return {{uri, instantiate, connectPort, activate, run, deactivate, cleanup, extensionData}, factory};
}

}  // namespace vorn
