// Creating an instance for a host: the handshake, the effect record and the
// ownership between the two. The library's exported VSTPluginMain calls this
// with the factory of its effect.
#pragma once

#include "framework/core/plugin.h"
#include "framework/vst2/vst_abi.h"

namespace vorn {

// Returns a filled, zero-initialised record owning a new instance, or null
// when the host refuses the interface version or the record cannot be had.
vst::AEffect* createEffect(vst::HostCallback hostCallback, PluginFactory factory);

}  // namespace vorn
