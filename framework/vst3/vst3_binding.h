// The VST3 binding: one audio module class over a vorn::Plugin, beside the
// VST 2.4 and LV2 bindings and sharing their block frame, parameter mapping
// and state chunk. With vst3_abi.h and vst3_moduleinfo.* the only files that
// see VST3 types.
//
// One object per instance serves as component, audio processor and edit
// controller (hosts find the controller by asking the component for it). The
// component's state is the VST 2.4 chunk (with the bypass in its extra block
// while on); the controller keeps no state of its own (its stream is empty)
// and shows the values the component holds. The factory programs are a
// program list with a program-change parameter; the bypass is a parameter
// flagged kIsBypass. The main input bus is stereo, or mono where a host asks
// (its one channel then feeds both of the effect's inputs).
//
// Threads, as hosts use them:
//   factory, initialize/terminate, buses, setupProcessing, state,
//   parameter information and text          control thread; may allocate
//   setActive, setProcessing                 control thread, or the audio thread
//                                            between two process calls
//   process                                  audio thread; never allocates,
//                                            locks, logs or calls the system
//   getParamNormalized, setParamNormalized   any thread; one atomic store
// No exception crosses into the host: each operation answers its failure code.
#pragma once

#include <string>

#include "framework/core/plugin.h"
#include "framework/vst3/vst3_abi.h"

namespace vorn {

// What the factory says of the plug-in's one class beyond what the Plugin
// itself names (name, vendor, version).
struct Vst3ClassIdentity {
    vst3::Uid classId;          // fixed forever: hosts store it in sessions
    const char* subCategories;  // "|"-separated, e.g. "Fx|Delay"
    const char* url;            // the vendor's web address ("" for none)
};

constexpr const char* kVst3Category = "Audio Module Class";
constexpr const char* kVst3SdkVersion = "VST 3.7.14";

// The parameter ID of the program selector (the seven parameters use their
// indices as IDs).
constexpr vst3::ParamID kVst3ProgramParameterId = 0x50726F67;  // "Prog"
constexpr vst3::ProgramListID kVst3ProgramListId = 1;
// The host's bypass switch (kIsBypass), for an effect with a soft bypass:
// 0 the effect is on, 1 bypassed; kept in the component's state.
constexpr vst3::ParamID kVst3BypassParameterId = 0x42797073;  // "Byps"

// The module's factory: static storage, built on the first call; `identity`
// and `factory` must outlive the library. Returned with a reference for the
// caller (GetPluginFactory's contract).
vst3::IPluginFactory2* vst3Factory(const Vst3ClassIdentity& identity, PluginFactory factory);

// "major.minor.patch" of the Plugin's VST 2.4 version number (1100 is 1.1.0).
std::string vst3VersionString(int32_t version);

}  // namespace vorn
