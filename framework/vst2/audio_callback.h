// The real-time entry points installed in the effect record. The host may call
// setParameter and getParameter from any thread and processReplacing from its
// audio thread; none of them allocates, locks or makes a system call.
#pragma once

#include "framework/core/process_context.h"
#include "framework/vst2/vst_abi.h"

namespace vorn {

void setParameterEntry(vst::AEffect* effect, vst::int32 index, float value);
float getParameterEntry(vst::AEffect* effect, vst::int32 index);
void processReplacingEntry(vst::AEffect* effect, float** inputs, float** outputs, vst::int32 sampleFrames);
// The instance's MidiSender (the binding is its VstInstance): the block's
// messages to the host as one VstEvents list.
void sendMidiToHost(void* binding, const MidiMessage* messages, int32_t count);

}  // namespace vorn
