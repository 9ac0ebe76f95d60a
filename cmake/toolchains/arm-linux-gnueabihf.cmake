# Cross build for 32-bit ARM hard-float Linux (Debian's armhf baseline:
# ARMv7-A, VFPv3-D16, Thumb-2) with Debian's cross compiler.
set(BREVOLT_ARCH armhf)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
