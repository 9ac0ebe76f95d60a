# A cross build for BREVOLT_ARCH (set by the toolchain file that includes
# this one) with Debian's cross compiler; test binaries run under qemu-user
# against Debian's cross-installed runtime. The names are the target's facts
# in scripts/targets.sh.
include(${CMAKE_CURRENT_LIST_DIR}/../targets.cmake)
brevolt_target_facts(${BREVOLT_ARCH})
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${BREVOLT_PROCESSOR})
set(CMAKE_C_COMPILER ${BREVOLT_MULTIARCH}-gcc)
set(CMAKE_CXX_COMPILER ${BREVOLT_MULTIARCH}-g++)
set(CMAKE_FIND_ROOT_PATH ${BREVOLT_CROSS_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR ${BREVOLT_QEMU} -L ${BREVOLT_CROSS_ROOT})
# qemu's default cpu may have NEON where the target need not: the tests run
# again on a processor without it (BREVOLT_VFP_ONLY_EMULATOR).
if(BREVOLT_VFP_ONLY_CPU)
  set(BREVOLT_VFP_ONLY_EMULATOR ${BREVOLT_QEMU} -cpu ${BREVOLT_VFP_ONLY_CPU} -L ${BREVOLT_CROSS_ROOT})
endif()
