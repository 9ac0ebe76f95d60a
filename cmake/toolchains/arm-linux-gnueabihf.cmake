# Cross build for 32-bit ARM hard-float Linux (Debian's armhf baseline:
# ARMv7-A, VFPv3-D16, Thumb-2) with Debian's cross compiler; test binaries
# run under qemu-user against Debian's cross-installed runtime.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabihf)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L /usr/arm-linux-gnueabihf)
# qemu's default ARMv7 cpu has NEON; a Cortex-R5F (VFPv3-D16, no NEON) runs
# the same binaries the way a board without NEON does.
set(BREVOLT_VFP_ONLY_EMULATOR qemu-arm -cpu cortex-r5f -L /usr/arm-linux-gnueabihf)
set(BREVOLT_ARCH armhf)
set(BREVOLT_MULTIARCH arm-linux-gnueabihf)
