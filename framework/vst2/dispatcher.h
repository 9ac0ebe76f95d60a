// The host's control requests: one opcode with four arguments, answered from
// the instance or handed to the framework operation that owns it.
#pragma once

#include "framework/vst2/vst_abi.h"

namespace vorn {

vst::intptr dispatch(vst::AEffect* effect, vst::int32 opcode, vst::int32 index, vst::intptr value, void* ptr,
                     float opt);

// Copies at most `maxChars` characters of `src` and a terminating zero to
// `dst` (so at most maxChars + 1 bytes); a null source writes only the zero.
void copyString(char* dst, const char* src, int maxChars);

}  // namespace vorn
