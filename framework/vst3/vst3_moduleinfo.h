// The bundle's Contents/Resources/moduleinfo.json, written from what the
// module's factory reports, so the two cannot disagree. Newer hosts read it
// to list the module's classes without loading the library.
#pragma once

#include <string>

#include "framework/vst3/vst3_abi.h"

namespace vorn {

// The JSON text for the module `moduleName` whose factory is `factory`;
// empty when the factory does not answer.
std::string vst3ModuleInfo(vst3::IPluginFactory2& factory, const char* moduleName);

}  // namespace vorn
