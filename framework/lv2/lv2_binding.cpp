#include "framework/lv2/lv2_binding.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include "framework/core/host_guard.h"

namespace vorn {

namespace {

// The transport as the last time:Position told it; unknown until one arrives.
struct Transport {
    bool known = false;
    bool playing = false;
    bool tempoValid = false;
    double tempo = 120.0;
    bool positionValid = false;
    double beat = 0.0;       // quarter notes since the start
    double barStart = 0.0;   // quarter notes at the start of the current bar
    int32_t beatsPerBar = 4;
    int32_t beatUnit = 4;
    double frame = 0.0;
};

struct Urids {
    LV2_URID atomBlank = 0, atomObject = 0, atomFloat = 0, atomDouble = 0, atomInt = 0, atomLong = 0;
    LV2_URID position = 0, bar = 0, barBeat = 0, beatsPerBar = 0, beatUnit = 0, beatsPerMinute = 0, speed = 0,
             frame = 0;
};

struct Lv2Instance {
    std::unique_ptr<Plugin> plugin;
    Lv2PortLayout layout;
    std::vector<const float*> controls;  // port pointers, by parameter
    std::vector<uint32_t> appliedBits;   // the port value last applied, as bits
    std::vector<float*> inputs;
    std::vector<float*> outputs;
    const LV2_Atom_Sequence* timePort = nullptr;
    bool canReadTime = false;  // the host gave urid:map
    Urids urids;
    Transport transport;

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

// A number atom of any of the four numeric types; false for anything else.
bool readNumber(const Urids& urids, const LV2_Atom* atom, double& value) {
    if (atom == nullptr) return false;
    if (atom->type == urids.atomFloat && atom->size >= sizeof(float)) {
        value = reinterpret_cast<const LV2_Atom_Float*>(atom)->body;
    } else if (atom->type == urids.atomDouble && atom->size >= sizeof(double)) {
        value = reinterpret_cast<const LV2_Atom_Double*>(atom)->body;
    } else if (atom->type == urids.atomInt && atom->size >= sizeof(int32_t)) {
        value = reinterpret_cast<const LV2_Atom_Int*>(atom)->body;
    } else if (atom->type == urids.atomLong && atom->size >= sizeof(int64_t)) {
        value = static_cast<double>(reinterpret_cast<const LV2_Atom_Long*>(atom)->body);
    } else {
        return false;
    }
    return std::isfinite(value);
}

// A time:Position describes the whole transport: what it leaves out is unknown
// afterwards (a tempo left out means the default, as with a VST host that does
// not vouch for its tempo).
void readPosition(const Urids& u, const LV2_Atom_Object* object, Transport& transport) {
    const LV2_Atom *bar = nullptr, *barBeat = nullptr, *beatsPerBar = nullptr, *beatUnit = nullptr,
                   *beatsPerMinute = nullptr, *speed = nullptr, *frame = nullptr;
    lv2_atom_object_get(object, u.bar, &bar, u.barBeat, &barBeat, u.beatsPerBar, &beatsPerBar, u.beatUnit, &beatUnit,
                        u.beatsPerMinute, &beatsPerMinute, u.speed, &speed, u.frame, &frame, 0);
    Transport next;
    next.known = true;
    double value = 0.0;
    if (readNumber(u, beatsPerMinute, value) && value > 0.0) {
        next.tempoValid = true;
        next.tempo = value;
    }
    next.playing = readNumber(u, speed, value) && value != 0.0;
    if (readNumber(u, beatsPerBar, value) && value >= 1.0 && value <= 256.0) next.beatsPerBar = static_cast<int32_t>(value);
    if (readNumber(u, beatUnit, value) && value >= 1.0 && value <= 256.0) next.beatUnit = static_cast<int32_t>(value);
    double barNumber = 0.0, beatInBar = 0.0;
    if (readNumber(u, bar, barNumber) && readNumber(u, barBeat, beatInBar)) {
        const double quartersPerBeat = 4.0 / next.beatUnit;
        next.positionValid = true;
        next.barStart = barNumber * next.beatsPerBar * quartersPerBeat;
        next.beat = next.barStart + beatInBar * quartersPerBeat;
    }
    if (readNumber(u, frame, value)) next.frame = value;
    transport = next;
}

void readTimePort(Lv2Instance& self) {
    if (self.timePort == nullptr || !self.canReadTime) return;
    // The last position in the block holds for the whole block (one time per
    // block, as the VST side has it).
    LV2_ATOM_SEQUENCE_FOREACH (self.timePort, event) {
        const LV2_Atom& body = event->body;
        if (body.type != self.urids.atomObject && body.type != self.urids.atomBlank) continue;
        const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&body);
        if (object->body.otype == self.urids.position) readPosition(self.urids, object, self.transport);
    }
}

void writeTime(const void* source, ProcessContext& context) {
    const Transport& t = static_cast<const Lv2Instance*>(source)->transport;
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
void advanceTransport(Transport& t, uint32_t frames, double sampleRate) {
    if (!t.known || !t.playing) return;
    t.frame += frames;
    if (t.positionValid && t.tempoValid && sampleRate > 0.0) t.beat += frames * t.tempo / (60.0 * sampleRate);
}

// ---- The descriptor's operations -------------------------------------------

LV2_Handle instantiate(const LV2_Descriptor* descriptor, double sampleRate, const char*,
                       const LV2_Feature* const* features) {
    const auto* pluginClass = reinterpret_cast<const PluginClass*>(descriptor);
    std::unique_ptr<Lv2Instance> self = guarded(std::unique_ptr<Lv2Instance>{}, [pluginClass] {
        return std::make_unique<Lv2Instance>(std::unique_ptr<Plugin>(pluginClass->factory()));
    });
    if (self == nullptr) return nullptr;
    self->plugin->sampleRate = sampleRate;

    const LV2_URID_Map* map = nullptr;
    for (int i = 0; features != nullptr && features[i] != nullptr; ++i)
        if (std::strcmp(features[i]->URI, LV2_URID__map) == 0) map = static_cast<const LV2_URID_Map*>(features[i]->data);
    if (map != nullptr) {
        const auto id = [map](const char* uri) { return map->map(map->handle, uri); };
        Urids& u = self->urids;
        u.atomBlank = id(LV2_ATOM__Blank);
        u.atomObject = id(LV2_ATOM__Object);
        u.atomFloat = id(LV2_ATOM__Float);
        u.atomDouble = id(LV2_ATOM__Double);
        u.atomInt = id(LV2_ATOM__Int);
        u.atomLong = id(LV2_ATOM__Long);
        u.position = id(LV2_TIME__Position);
        u.bar = id(LV2_TIME__bar);
        u.barBeat = id(LV2_TIME__barBeat);
        u.beatsPerBar = id(LV2_TIME__beatsPerBar);
        u.beatUnit = id(LV2_TIME__beatUnit);
        u.beatsPerMinute = id(LV2_TIME__beatsPerMinute);
        u.speed = id(LV2_TIME__speed);
        u.frame = id(LV2_TIME__frame);
        self->canReadTime = true;
    }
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
void applyControls(Lv2Instance& self) {
    for (uint32_t index = 0; index < self.layout.numParameters; ++index) {
        const float* port = self.controls[index];
        if (port == nullptr) continue;
        const float value = *port;
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        if (bits == self.appliedBits[index]) continue;
        self.appliedBits[index] = bits;
        self.plugin->setParameterPlain(static_cast<int32_t>(index), value);
    }
}

// The instance starts from the values on its connected control ports (hosts
// write the defaults, a preset or restored values there before activating), as
// a VST instance starts from its parameters when switched on; values that
// change afterwards glide as automation does.
void activate(LV2_Handle handle) {
    Lv2Instance& self = *instanceOf(handle);
    // If preparing runs out of memory, the first block prepares again.
    guarded([&self] {
        applyControls(self);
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
        applyControls(self);
        readTimePort(self);
        if (frames == 0) return;
        // An unconnected audio port reaches the block frame as a null channel,
        // which the effect meets as on the VST side (silence in the outputs
        // there are).
        self.plugin->runBlock(self.inputs.data(), self.outputs.data(), frames, writeTime, &self);
    });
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
