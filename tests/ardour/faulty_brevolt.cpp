// Brevolt with one deliberate fault, as a VST 2.4 library for the Ardour
// suite's own check that it still fails on a faulty plug-in
// (tests/ardour/check-catches-faults.sh). Never shipped. The fault is chosen
// at compile time by FAULT:
//   FAULT_HEAP_OVERRUN    every block writes one float past the end of a
//                         small heap block the instance owns (an off-by-one
//                         in a scratch buffer); it is freed with the instance
//   FAULT_RELOAD_VALUE    a restored session comes back with Feedback 10
//                         points above what was saved (the state carries an
//                         extra block that says nothing but is misread)
#include <cstddef>
#include <memory>
#include <new>

#include "effect/brevolt.h"
#include "effect/brevolt_tables.h"
#include "framework/vst2/vst_entry.h"

namespace {

#define FAULT_HEAP_OVERRUN 1
#define FAULT_RELOAD_VALUE 2

class FaultyBrevolt final : public Brevolt {
public:
#if FAULT == FAULT_HEAP_OVERRUN
    void process(vorn::ProcessContext& context) override {
        Brevolt::process(context);
        // Past the end, through a pointer the compiler cannot see through.
        float* volatile scratch = scratch_.get();
        scratch[kScratchFloats] = context.outputs[0][0];
    }

private:
    static constexpr std::size_t kScratchFloats = 6;
    std::unique_ptr<float[]> scratch_{new float[kScratchFloats]};
#elif FAULT == FAULT_RELOAD_VALUE
    void saveExtraState(std::vector<uint8_t>& out) override { out.push_back(1); }
    void loadExtraState(const uint8_t*, uint32_t) override {
        setParameterPlain(brevolt::Feedback, getParameterPlain(brevolt::Feedback) + 10.0f);
    }
#else
#error "FAULT names no deliberate fault"
#endif
};

}  // namespace

extern "C" __attribute__((visibility("default"))) vorn::vst::AEffect* VSTPluginMain(vorn::vst::HostCallback host) {
    return vorn::createEffect(host, []() -> vorn::Plugin* { return new (std::nothrow) FaultyBrevolt; });
}
