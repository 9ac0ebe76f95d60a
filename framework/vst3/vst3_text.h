// Texts and values as the VST3 binding exchanges them: UTF-16 strings in
// fixed arrays, steps, and plain values a host stores (a value's text both
// ways is the core's: Plugin::parameterText, Plugin::parameterValueFromText).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "framework/core/plugin.h"
#include "framework/vst3/vst3_abi.h"

namespace vorn {

// UTF-8 into a zero-terminated String128, cut at a whole character.
void copyToString128(vst3::String128 out, const char* text);
// ASCII into a zero-terminated char array of `size` bytes.
void copyToChars(char* out, std::size_t size, const char* text);
// A zero-terminated UTF-16 string (at most 128 units read) as UTF-8; false
// for an unpaired surrogate.
bool copyFromUtf16(const vst3::TChar* text, std::string& out);

// A discrete parameter's number of steps (values minus one); 0 continuous.
int32_t parameterStepCount(const ParameterInfo& info);
// The normalised value whose plain value is exactly `plain` when one lies
// next to the mapping's own answer: a host that stores plain values gets
// back the value it saw, so a reloaded session renders the same.
float plainToNormalized(const ParameterInfo& info, float plain);

}  // namespace vorn
