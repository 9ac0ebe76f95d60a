// armhf: the vector type's operations built once more for NEON, as the audio
// path's NEON build is (effect/brevolt_render_neon.cpp). Only the operations
// run with NEON; float4_test.cpp checks them, where the processor has it.
#if defined(__arm__) && !defined(__aarch64__)
#include <cstdint>

#define BREVOLT_RENDER_ARMV7_NEON 1
#pragma GCC push_options
#pragma GCC target("fpu=neon")
#include "tests/effect/float4_forms.h"

namespace float4test {
const Form& neonForm() { return formHere(); }
}  // namespace float4test
#pragma GCC pop_options
#endif
