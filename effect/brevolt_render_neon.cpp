// The audio path once more for ARMv7 processors with NEON (armhf's baseline
// has none): brevolt_render.cpp in namespace brevolt::neon, its own code
// built for NEON. effect/brevolt.cpp runs it where the kernel reports NEON.
#define BREVOLT_RENDER_ARMV7_NEON 1
#include "effect/brevolt_render.cpp"
