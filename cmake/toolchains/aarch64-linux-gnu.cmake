# Cross build for 64-bit ARM Linux with Debian's cross compiler.
set(BREVOLT_ARCH aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
