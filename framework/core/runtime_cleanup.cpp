// The C++ runtime's clean-up when a host unloads the library, whatever the
// plug-in format: every plug-in library links the core, and with it this.
// Any standard header defines __GLIBCXX__ when the runtime is libstdc++.
#include <cstddef>

#if defined(__GLIBCXX__)
// libstdc++'s release of its exception-handling emergency pool.
namespace __gnu_cxx {
void __freeres();
}

namespace vorn {

namespace {

// The plug-in library carries its own copy of the C++ runtime, whose
// exception-handling emergency pool (71 KiB) is allocated when the library is
// loaded and never returned by the runtime itself: every time a host unloaded
// the library, the pool stayed behind. Hand it back on unload.
__attribute__((destructor)) void releaseRuntimePool() { __gnu_cxx::__freeres(); }

}  // namespace

}  // namespace vorn
#endif
