// The `info` command's report: what a host sees of a plug-in.
#pragma once

#include <ostream>

#include "tools/vsthost/plugin_instance.h"

namespace vsthost {

// Writes name, vendor, product, versions, unique id, category, channels,
// flags, latency and tail, every parameter (index, name, display text, unit,
// normalised value, properties) and every program.
void printPluginInfo(PluginInstance& plugin, std::ostream& out);

}  // namespace vsthost
