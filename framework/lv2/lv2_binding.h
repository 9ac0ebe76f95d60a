// The LV2 binding: one LV2 plug-in class over a vorn::Plugin, beside the
// VST 2.4 binding and sharing its block frame and parameter mapping. With
// framework/lv2_turtle.* the only files that see LV2 types.
//
// Ports, in this order: one control input per parameter (port i carries
// parameter i's plain value), the audio inputs, the audio outputs, an atom
// input that takes time:Position (tempo and transport), a control input for
// the host's tempo (designated time:beatsPerMinute) and, for an effect with a
// soft bypass, the on/off switch (designated lv2:enabled).
//
// The tempo: the latest change from either source, the tempo port (a value
// other than the one it held) or a time:Position carrying a tempo other than
// the last position's; the port's when both change in one block. A position
// without a tempo leaves it as it was. Before either speaks, none (the
// effect's default).
//
// Operations, by LV2's threading classes:
//   instantiate   instantiation class (allocates; the plug-in is built here)
//   connect_port  audio class; stores a pointer only
//   activate      instantiation class; takes the control ports' values, prepares
//                 (allocates) and resets
//   run           audio class; never allocates, locks, logs or calls the system;
//                 the first run() after activate starts from the values then on
//                 the ports (no glide), later changes glide
//   deactivate    instantiation class
//   cleanup       instantiation class; releases everything
// No exception crosses into the host: instantiate answers null, activate
// leaves the preparing to the first block, run answers silence.
#pragma once

#include <cstdint>

#include <lv2/core/lv2.h>

#include "framework/core/plugin.h"

namespace vorn {

// Where each kind of port starts, for a plug-in with these counts.
struct Lv2PortLayout {
    uint32_t numParameters;
    uint32_t numInputs;
    uint32_t numOutputs;
    bool hasEnabledPort;

    explicit Lv2PortLayout(const Plugin& plugin)
        : numParameters(static_cast<uint32_t>(plugin.numParameters())),
          numInputs(static_cast<uint32_t>(plugin.getDescriptor().numInputs)),
          numOutputs(static_cast<uint32_t>(plugin.getDescriptor().numOutputs)),
          hasEnabledPort(plugin.getDescriptor().softBypass) {}
    uint32_t firstInput() const { return numParameters; }
    uint32_t firstOutput() const { return numParameters + numInputs; }
    uint32_t timePort() const { return numParameters + numInputs + numOutputs; }
    uint32_t tempoPort() const { return timePort() + 1; }
    uint32_t enabledPort() const { return tempoPort() + 1; }  // when hasEnabledPort
    uint32_t numPorts() const { return tempoPort() + (hasEnabledPort ? 2 : 1); }
};

// One LV2 plug-in class: `uri`, whose instances `factory` makes. The library
// keeps it in static storage and hands out &descriptor; `uri` must outlive
// the library.
struct Lv2PluginClass {
    LV2_Descriptor descriptor;  // first: LV2 hands back a pointer to it
    PluginFactory factory;
};
Lv2PluginClass lv2PluginClass(const char* uri, PluginFactory factory);

}  // namespace vorn
