// Libraries that are not usable VST 2.4 plug-ins, one per BROKEN_KIND, for the
// host's loading errors:
//   1  a shared library without any entry point
//   2  an entry point that returns no plug-in
//   3  an entry point that returns a record without the VST magic
#include "framework/vst2/vst_abi.h"

using namespace vorn::vst;

#if BROKEN_KIND == 1
extern "C" __attribute__((visibility("default"))) int notAPlugin() { return 42; }
#elif BROKEN_KIND == 2
extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(HostCallback) { return nullptr; }
#elif BROKEN_KIND == 3
namespace {
AEffect record{};
}
extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(HostCallback) {
    record.magic = fourCharCode('N', 'o', 'p', 'e');
    return &record;
}
#else
#error "BROKEN_KIND is 1, 2 or 3"
#endif
