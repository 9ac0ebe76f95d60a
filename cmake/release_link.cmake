# The release link: what ships (the plug-in library and the command-line
# host) is compiled against Debian 11's C library and C++ headers and linked
# against its static C++ runtime, with this machine's compiler. A library
# built so needs no symbol version newer than its C library's, and the floor
# below holds for every shipped binary.
#
# BREVOLT_RELEASE_SYSROOT names the root (scripts/fetch-sysroot.sh lays it
# out; the presets point at it). Without one the release link is the
# development link, and the libraries then need the build machine's glibc.
#
#   brevolt_release_build(TARGET)  compile and link TARGET as shipped
#   BREVOLT_RELEASE_LINKED         TRUE when a release root is in use
#   BREVOLT_RELEASE_TRIPLET        its multiarch triplet (lib folder name)
#   BREVOLT_GLIBC_FLOOR            the newest C library symbol version allowed
#   BREVOLT_HOST_GLIBC_FLOOR       the same for the command-line host

set(BREVOLT_GLIBC_FLOOR 2.27 CACHE STRING
  "Newest GLIBC symbol version the plug-in may need (empty: no check)")
# The command-line host calls the double-precision exp and pow, whose symbol
# versions glibc renewed in 2.29 (the same functions, without the old error
# handling); built against 2.31 it needs that release.
set(BREVOLT_HOST_GLIBC_FLOOR 2.29 CACHE STRING
  "Newest GLIBC symbol version the command-line host may need (empty: no check)")
set(BREVOLT_RELEASE_SYSROOT "" CACHE PATH
  "Debian 11 root to build the shipped binaries against (empty: this machine's)")

set(BREVOLT_RELEASE_LINKED FALSE)
set(_release_compile_options "")
set(_release_link_options "")

if(BREVOLT_RELEASE_SYSROOT AND NOT BREVOLT_SANITIZE)
  # The multiarch triplet and GCC's private folder inside the root.
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-multiarch
    OUTPUT_VARIABLE _triplet OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=include
    OUTPUT_VARIABLE _compiler_include OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(_root ${BREVOLT_RELEASE_SYSROOT})
  file(GLOB _runtime_dirs LIST_DIRECTORIES true ${_root}/usr/lib/gcc/${_triplet}/*)
  file(GLOB _cxx_dirs LIST_DIRECTORIES true ${_root}/usr/include/c++/*)
  list(LENGTH _runtime_dirs _runtime_count)
  list(LENGTH _cxx_dirs _cxx_count)
  if(NOT _triplet OR NOT _runtime_count EQUAL 1 OR NOT _cxx_count EQUAL 1
     OR NOT EXISTS ${_root}/usr/include/${_triplet}/bits OR NOT IS_DIRECTORY ${_compiler_include})
    message(WARNING
      "\n*** ${BREVOLT_RELEASE_SYSROOT} is not a complete release root for ${_triplet}.\n"
      "*** The shipped libraries are linked against this machine's C library and will\n"
      "*** need its glibc version (2.36 on Debian 12). scripts/fetch-sysroot.sh lays it out.\n")
  else()
    get_filename_component(_cxx_version ${_cxx_dirs} NAME)
    set(BREVOLT_RELEASE_LINKED TRUE)
    set(BREVOLT_RELEASE_TRIPLET ${_triplet})
    # The root's headers in the compiler's own order: C++ library, the
    # compiler's intrinsics and stddef.h, then the C library. (SHELL: keeps
    # CMake from folding the repeated -isystem away.)
    set(_release_compile_options
      -nostdinc -nostdinc++
      "SHELL:-isystem ${_root}/usr/include/c++/${_cxx_version}"
      "SHELL:-isystem ${_root}/usr/include/${_triplet}/c++/${_cxx_version}"
      "SHELL:-isystem ${_root}/usr/include/c++/${_cxx_version}/backward"
      "SHELL:-isystem ${_compiler_include}"
      "SHELL:-isystem ${_root}/usr/include/${_triplet}"
      "SHELL:-isystem ${_root}/usr/include")
    # The root's C library and its libstdc++.a, libgcc.a and libgcc_eh.a, all
    # found before the compiler's own and the cross root's. -B takes the C
    # library's start files (crt1.o, crti.o) from the root too: a program
    # started by Debian 12's crt1.o leaves its constructors to the C library,
    # which glibc before 2.34 does not run.
    set(_release_link_options --sysroot=${_root} -B${_root}/usr/lib/${_triplet}/
      -L${_runtime_dirs} -L${_root}/usr/lib/${_triplet})
    message(STATUS "Release link against ${_root} (C++ runtime ${_cxx_version})")
  endif()
elseif(NOT BREVOLT_SANITIZE)
  message(STATUS "No release root: shipped binaries need this machine's C library")
endif()

function(brevolt_release_build target)
  target_compile_options(${target} PRIVATE ${_release_compile_options})
  get_target_property(_type ${target} TYPE)
  if(_type STREQUAL "SHARED_LIBRARY" OR _type STREQUAL "EXECUTABLE" OR _type STREQUAL "MODULE_LIBRARY")
    target_link_options(${target} PRIVATE ${_release_link_options})
  endif()
endfunction()
