// The framework tests' view of a Plugin's private state, for the cases no
// host could set up or see through the bindings' interface: a queue's
// contents, a value stored without its report, a pending reset dropped.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/core/plugin.h"

namespace vorn {

struct PluginProbe {
    static const MidiMessage& queuedMidi(const Plugin& plugin, int32_t index) {
        return plugin.midiQueues->in[static_cast<size_t>(index)];
    }
    static int32_t outgoingMidiCount(const Plugin& plugin) { return plugin.midiOutCount; }
    static void setOutgoingMidiCount(Plugin& plugin, int32_t count) { plugin.midiOutCount = count; }
    // The value cell alone: no parameterChanged(), no clamp.
    static void storeCell(Plugin& plugin, int32_t index, float normalized) {
        plugin.parameterValues[static_cast<size_t>(index)]->store(normalized);
    }
    static size_t cellCount(const Plugin& plugin) { return plugin.parameterValues.size(); }
    static void setCurrentProgram(Plugin& plugin, int32_t index) { plugin.currentProgram = index; }
    static void dropResetRequest(Plugin& plugin) { plugin.resetRequested.store(false); }
    static const std::vector<uint8_t>& chunkBuffer(const Plugin& plugin) { return plugin.chunkBuffer; }
};

}  // namespace vorn
