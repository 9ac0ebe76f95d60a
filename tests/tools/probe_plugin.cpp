// A VST 2.4 plug-in for testing the host: one input passed through with a
// fixed latency and a gain, and outputs that show, sample by sample, what the
// host told the plug-in for the block (time information) and at switch-on
// (block size and sample rate). Two parameters and three programs with names
// chosen to exercise lookups by name and by index.
#include <cstdio>
#include <cstring>
#include <new>

#include "framework/vst2/vst_abi.h"

namespace {

using namespace vorn::vst;

// Builds one Probe per instance in create, which hands the host a function table that leads back
// to that Probe through its object pointer. The dispatcher and the parameter functions change the
// gain, and processReplacing applies it to audio leaving a 64-frame ring buffer. Block size and
// sample rate are asked for at switch-on and kept, while time information is asked for afresh in
// each process call. Until the first switch-on, the two kept values read 0.
constexpr int32 kLatency = 64;

// What each output carries.
enum Output : int32 { Audio, SamplePos, PpqPos, Tempo, TimeFlags, BarStart, HostBlockSize, HostSampleRate, kOutputs };

// Parameter 0 "Gain" takes the texts "unity" and "half" only; parameter 1
// "gain" any number. Program 2 is named "0".
constexpr const char* kParameterNames[] = {"Gain", "gain"};
constexpr const char* kProgramNames[] = {"Unity", "Half", "0"};
constexpr float kProgramGains[] = {1.0f, 0.5f, 0.25f};

// The AEffect the host holds is a member of this struct, so both share one lifetime. values[0] is
// the gain applied to the audio; values[1] is only stored and read back.
struct Probe {
    AEffect effect{};
    HostCallback host = nullptr;
    float values[2] = {1.0f, 0.0f};
    int32 program = 0;
    float hostBlockSize = 0.0f;
    float hostSampleRate = 0.0f;
    float delay[kLatency] = {};
    int32 delayIndex = 0;
};

Probe& probeOf(AEffect* effect) { return *static_cast<Probe*>(effect->object); }

void copy(void* ptr, const char* text) {
    // At most 23 characters and the terminator are written; longer text is cut.
    if (ptr != nullptr) std::snprintf(static_cast<char*>(ptr), 24, "%s", text);
}

intptr dispatcher(AEffect* effect, int32 opcode, int32 index, intptr value, void* ptr, float) {
    Probe& p = probeOf(effect);
    const bool validParameter = index >= 0 && index < 2;
    switch (opcode) {
        // This frees the AEffect along with the Probe, so the host's pointer is dead once the call
        // returns.
        case effClose: delete &p; return 0;
        case effSetProgram:
            if (value >= 0 && value < 3) {
                p.program = static_cast<int32>(value);
                // A program carries a gain only: choosing program 1 sets values[0] to 0.5 and
                // leaves values[1] as it was.
                p.values[0] = kProgramGains[value];
            }
            return 0;
        case effGetProgram: return p.program;
        // No range check is needed here, because effSetProgram stores only 0 to 2.
        case effGetProgramName: copy(ptr, kProgramNames[p.program]); return 0;
        case effGetProgramNameIndexed:
            // The result tells a missing program (0) from a name that was written (1).
            if (index < 0 || index >= 3) return 0;
            copy(ptr, kProgramNames[index]);
            return 1;
        case effGetParamName:
            if (validParameter) copy(ptr, kParameterNames[index]);
            return 0;
        case effGetParamLabel: copy(ptr, validParameter && index == 0 ? "x" : ""); return 0;
        case effGetParamDisplay:
            if (validParameter) {
                char text[24];
                std::snprintf(text, sizeof text, "%.2f", static_cast<double>(p.values[index]));
                copy(ptr, text);
            }
            return 0;
        case effString2Parameter: {
            const char* text = static_cast<const char*>(ptr);
            if (!validParameter || text == nullptr) return 0;
            if (index == 1) {
                float number = 0.0f;
                // Text that doesn't start with a number is refused before the store, so the old
                // value stays.
                if (std::sscanf(text, "%f", &number) != 1) return 0;
                p.values[1] = number;
                return 1;
            }
            if (std::strcmp(text, "unity") == 0)
                p.values[0] = 1.0f;
            else if (std::strcmp(text, "half") == 0)
                p.values[0] = 0.5f;
            else
                return 0;
            return 1;
        }
        case effMainsChanged:
            // Switching off changes nothing; switching on asks the host again and empties the
            // delay, so no audio from an earlier run leaks into the next.
            if (value != 0 && p.host != nullptr) {
                p.hostBlockSize = static_cast<float>(p.host(effect, audioMasterGetBlockSize, 0, 0, nullptr, 0.0f));
                p.hostSampleRate = static_cast<float>(p.host(effect, audioMasterGetSampleRate, 0, 0, nullptr, 0.0f));
                std::memset(p.delay, 0, sizeof p.delay);
                p.delayIndex = 0;
            }
            return 0;
        case effGetEffectName: copy(ptr, "Probe"); return 1;
        case effGetVendorString: copy(ptr, "Brevolt tests"); return 1;
        case effGetProductString: copy(ptr, "Host probe"); return 1;
        case effGetVstVersion: return 2400;
        default: return 0;
    }
}

void setParameter(AEffect* effect, int32 index, float value) {
    if (index >= 0 && index < 2) probeOf(effect).values[index] = value;
}

float getParameter(AEffect* effect, int32 index) {
    return index >= 0 && index < 2 ? probeOf(effect).values[index] : 0.0f;
}

void processReplacing(AEffect* effect, float** inputs, float** outputs, int32 frames) {
    Probe& p = probeOf(effect);
    VstTimeInfo none{};
    const VstTimeInfo* time =
        p.host != nullptr
            ? reinterpret_cast<const VstTimeInfo*>(p.host(effect, audioMasterGetTime, 0, 0, nullptr, 0.0f))
            : nullptr;
    // Without time information the time outputs all carry 0.
    if (time == nullptr) time = &none;
    // The order follows the Output enum, since the loop below indexes by it. Slot 0 is a filler,
    // as the Audio output gets the delayed input instead. As floats, sample positions are exact up
    // to 16777216.
    const float fields[kOutputs] = {0.0f,
                                    static_cast<float>(time->samplePos),
                                    static_cast<float>(time->ppqPos),
                                    static_cast<float>(time->tempo),
                                    static_cast<float>(time->flags),
                                    static_cast<float>(time->barStartPos),
                                    p.hostBlockSize,
                                    p.hostSampleRate};
    for (int32 i = 0; i < frames; ++i) {
        const float x = inputs[0][i];  // read first: the host may process in place
        // Reading the slot before overwriting it gives the full 64 frames of delay: input frame
        // 100 goes into slot 36, which is next read at frame 164.
        outputs[Audio][i] = p.delay[p.delayIndex] * p.values[0];
        p.delay[p.delayIndex] = x;
        p.delayIndex = (p.delayIndex + 1) % kLatency;
        for (int32 o = SamplePos; o < kOutputs; ++o) outputs[o][i] = fields[o];
    }
}

AEffect* create(HostCallback host) {
    // No effect exists yet, so the version query passes null for it; an answer of 0 refuses the
    // host.
    if (host == nullptr || host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
    auto* p = new (std::nothrow) Probe;
    if (p == nullptr) return nullptr;
    AEffect& e = p->effect;
    e.magic = kEffectMagic;
    e.dispatcher = dispatcher;
    e.setParameter = setParameter;
    e.getParameter = getParameter;
    e.processReplacing = processReplacing;
    e.numPrograms = 3;
    e.numParams = 2;
    e.numInputs = 1;
    e.numOutputs = kOutputs;
    e.flags = effFlagsCanReplacing;
    e.initialDelay = kLatency;
    e.ioRatio = 1.0f;
    // Every callback finds its Probe through this pointer, so it must be set before the host gets
    // the effect.
    e.object = p;
    e.uniqueID = fourCharCode('P', 'r', 'b', 'e');
    e.version = 1;
    p->host = host;
    return &e;
}

}  // namespace

// Older Linux plug-ins export their entry point as `main`; this build can be
// made either way.
#ifdef PROBE_ENTRY_MAIN
extern "C" __attribute__((visibility("default"))) AEffect* probeEntryAsMain(HostCallback host) __asm__("main");
// The asm label on the declaration above exports this as `main`, while the C++ name stays clear of
// the language's reserved main.
extern "C" AEffect* probeEntryAsMain(HostCallback host) { return create(host); }
#else
extern "C" __attribute__((visibility("default"))) AEffect* VSTPluginMain(HostCallback host) { return create(host); }
#endif
