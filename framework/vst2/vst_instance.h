// One VST 2.4 instance: the effect record the host holds, the host's
// callback, the plug-in behind them and the buffers its outgoing MIDI is
// handed to the host in. The record's `object` points back here.
#pragma once

#include <array>
#include <cstddef>
#include <memory>

#include "framework/core/plugin.h"
#include "framework/vst2/vst_abi.h"

namespace vorn {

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

// A block's outgoing MIDI as the host receives it, about 40 KiB: allocated
// only for a plug-in that sends MIDI.
struct HostMidiOut {
    std::array<vst::VstMidiEvent, kMidiQueueSize> events;
    HostEventList list;
};

struct VstInstance {
    vst::AEffect effect{};
    vst::HostCallback hostCallback = nullptr;  // may stay null
    std::unique_ptr<Plugin> plugin;
    std::unique_ptr<HostMidiOut> midiOut;
};

inline VstInstance* instanceOf(vst::AEffect* effect) {
    return effect != nullptr ? static_cast<VstInstance*>(effect->object) : nullptr;
}

// The plug-in behind a record (null for a null record).
inline Plugin* pluginOf(vst::AEffect* effect) {
    VstInstance* instance = instanceOf(effect);
    return instance != nullptr ? instance->plugin.get() : nullptr;
}

}  // namespace vorn
