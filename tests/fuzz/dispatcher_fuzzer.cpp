// A host that does anything the VST 2.4 interface lets it do, in any order:
// dispatcher calls with arbitrary opcodes, indices, values and floats, with
// null or real buffers (sized for the largest record any opcode writes),
// MIDI event lists built from the input, parameter writes of any float,
// audio blocks of any length with missing or in-place buffers and any
// samples, and a host transport with any tempo. effClose comes last, once.
//
// Input layout: one byte chooses the host (with or without a callback), then
// commands, each a selector byte followed by that command's fields.
#include <cstddef>
#include <memory>
#include <vector>

#include "tests/fuzz/fuzz_support.h"

using namespace fuzz;

namespace {

constexpr size_t kScratchSize = 512;  // above VstParameterProperties (152), the largest record written
constexpr int kMaxCommands = 32;
constexpr int32 kMaxFrames = 600;

// Sample rates a host might send, mostly low ones (a short delay line keeps
// runs fast); now and then the input sends any float instead.
constexpr float kRates[] = {8000.0f, 11025.0f, 22050.0f, 44100.0f, 0.0f, -1.0f, 384000.0f, 1e9f};

int32 pickOpcode(Reader& in) {
    const uint8_t choice = in.u8();
    int32 opcode = choice < 240 ? choice % 82 - 1 : in.i32();  // -1 .. 80, or anything
    if (opcode == effClose) opcode = effOpen;                  // closing is the last call only
    return opcode;
}

int32 pickIndex(Reader& in) {
    const uint8_t choice = in.u8();
    return choice < 240 ? choice % 10 - 1 : in.i32();  // -1 .. 8, or anything
}

intptr pickValue(Reader& in) {
    const uint8_t choice = in.u8();
    if (choice < 160) return choice % 12 - 2;  // -2 .. 9: programs, switches, flags
    if (choice < 240) return in.u16();         // sizes and block sizes
    return static_cast<intptr>(static_cast<int32>(in.u32()));
}

float pickOpt(Reader& in) {
    const uint8_t choice = in.u8();
    if (choice < 230) return kRates[choice % (sizeof kRates / sizeof kRates[0])];
    return in.f32();
}

// A VstEvents list of exactly the size its count needs, with the events it points at.
struct EventList {
    std::unique_ptr<uint8_t[]> storage;
    std::vector<VstMidiEvent> events;
    VstEvents* list() { return reinterpret_cast<VstEvents*>(storage.get()); }
};

EventList buildEvents(Reader& in) {
    EventList built;
    const uint8_t choice = in.u8();
    const int32 count = choice == 0xFF ? 1030 : choice % 40;  // now and then more than the queue holds
    built.events.resize(static_cast<size_t>(count));
    const size_t bytes = offsetof(VstEvents, events) + sizeof(VstEvent*) * static_cast<size_t>(count > 0 ? count : 1);
    built.storage.reset(new uint8_t[bytes]);
    VstEvents* list = built.list();
    list->numEvents = count;
    list->reserved = 0;
    VstEvent** pointers = reinterpret_cast<VstEvent**>(built.storage.get() + offsetof(VstEvents, events));
    for (int32 j = 0; j < count; ++j) {
        VstMidiEvent& event = built.events[static_cast<size_t>(j)];
        event = VstMidiEvent{};
        const uint8_t kind = in.u8();
        event.type = kind < 200 ? kVstMidiType : (kind < 230 ? kVstSysExType : static_cast<int32>(kind));
        event.byteSize = sizeof event;
        event.deltaFrames = in.u8() < 220 ? in.u8() * 4 - 20 : in.i32();
        for (int b = 0; b < 3; ++b) event.midiData[b] = static_cast<char>(in.u8());
        pointers[j] = kind == 0xFF ? nullptr : reinterpret_cast<VstEvent*>(&event);
    }
    return built;
}

// The longest text (without its zero) an opcode writes when it writes one;
// 0 for opcodes that write no text.
size_t textLimit(int32 opcode) {
    switch (opcode) {
        case effGetProgramName:
        case effGetProgramNameIndexed: return 24;
        case effGetParamLabel:
        case effGetParamDisplay:
        case effGetParamName: return 31;
        case effGetEffectName: return 32;
        case effGetVendorString:
        case effGetProductString: return 64;
        default: return 0;
    }
}

// Whether the call wrote its text: parameter texts need a valid parameter,
// indexed program names a valid program (answer 1); the others always write.
bool wroteText(AEffect* effect, int32 opcode, int32 index, intptr answer) {
    switch (opcode) {
        case effGetParamLabel:
        case effGetParamDisplay:
        case effGetParamName: return index >= 0 && index < effect->numParams;
        case effGetProgramNameIndexed: return answer == 1;
        default: return textLimit(opcode) != 0;
    }
}

void dispatcherCall(AEffect* effect, Reader& in) {
    const int32 opcode = pickOpcode(in);
    const int32 index = pickIndex(in);
    intptr value = pickValue(in);
    const float opt = pickOpt(in);
    const uint8_t pointerKind = in.u8() % 4;

    if (opcode == effProcessEvents && pointerKind != 0) {
        EventList events = buildEvents(in);
        require(dispatch(effect, opcode, index, value, events.list(), opt) == 1, "effProcessEvents answers not 1");
        return;
    }
    if (opcode == effSetChunk && pointerKind != 0) {
        // Chunk bytes from the input, in an allocation of exactly the size the call names.
        if (value < 0 || value > 4096) value = in.u16() % 4097;
        std::unique_ptr<uint8_t[]> chunk(new uint8_t[static_cast<size_t>(value)]);
        std::memset(chunk.get(), 0, static_cast<size_t>(value));
        if (pointerKind == 2 && value >= 4) std::memcpy(chunk.get(), "VORN", 4);
        in.bytes(chunk.get() + (pointerKind == 2 && value >= 4 ? 4 : 0),
                 static_cast<size_t>(value) - (pointerKind == 2 && value >= 4 ? 4 : 0));
        const intptr answer = dispatch(effect, opcode, index, value, chunk.get(), opt);
        require(answer == 0 || answer == 1, "effSetChunk answers neither 0 nor 1");
        return;
    }

    // Any other opcode: null, or a scratch buffer holding a zero-terminated text from the input.
    std::unique_ptr<char[]> scratch(new char[kScratchSize]);
    std::memset(scratch.get(), 0, kScratchSize);
    in.bytes(scratch.get(), in.u8() % 48);
    scratch[kScratchSize - 1] = '\0';
    void* ptr = pointerKind == 0 ? nullptr : scratch.get();
    const intptr answer = dispatch(effect, opcode, index, value, ptr, opt);

    if (opcode == effGetChunk && ptr != nullptr) {
        void* data = nullptr;
        std::memcpy(&data, scratch.get(), sizeof data);
        require(answer == 104 && data != nullptr, "effGetChunk does not give this effect's 104 bytes");
    }
    if (opcode == effCanDo) require(answer >= -1 && answer <= 1, "effCanDo answers outside -1..1");
    if (ptr != nullptr && wroteText(effect, opcode, index, answer))
        require(strnlen(scratch.get(), kScratchSize) <= textLimit(opcode), "a text answer runs past its limit");
}

void setParameterCall(AEffect* effect, Reader& in) {
    const int32 index = pickIndex(in);
    const float value = in.u8() < 128 ? static_cast<float>(in.u8()) / 255.0f : in.f32();
    effect->setParameter(effect, index, value);
    requireSoundParameters(effect);
}

void getParameterCall(AEffect* effect, Reader& in) {
    const int32 index = pickIndex(in);
    const float value = effect->getParameter(effect, index);
    if (index < 0 || index >= effect->numParams) require(value == 0.0f, "a missing parameter reads non-zero");
}

void processCall(AEffect* effect, Reader& in) {
    const auto frames = static_cast<int32>(in.u16() % (kMaxFrames + 17)) - 16;  // -16 .. 600
    const uint8_t layout = in.u8();
    const bool anySamples = (layout & 1) != 0;  // any float bits, else within +-1
    const size_t length = frames > 0 ? static_cast<size_t>(frames) : 1;
    std::vector<float> inL(length), inR(length), outL(length), outR(length);
    for (size_t i = 0; i < length; ++i) {
        inL[i] = anySamples ? in.f32() : static_cast<float>(static_cast<int8_t>(in.u8())) / 128.0f;
        inR[i] = anySamples ? in.f32() : static_cast<float>(static_cast<int8_t>(in.u8())) / 128.0f;
    }
    float* inputs[2] = {(layout & 8) ? nullptr : inL.data(), (layout & 16) ? nullptr : inR.data()};
    float* outputs[2] = {(layout & 32) ? nullptr : outL.data(), (layout & 64) ? nullptr : outR.data()};
    if (layout & 4) {  // in place: the outputs are the input buffers
        outputs[0] = inputs[0];
        outputs[1] = inputs[1];
    }
    const bool noArrays = (layout & 2) != 0;
    effect->processReplacing(effect, noArrays && (layout & 128) ? nullptr : inputs,
                             noArrays && !(layout & 128) ? nullptr : outputs, frames);

    const bool wholeBlock = !noArrays && (layout & (8 | 16 | 32 | 64)) == 0;
    if (wholeBlock && !anySamples && frames > 0)
        for (size_t i = 0; i < length; ++i)
            require(std::isfinite(outputs[0][i]) && std::isfinite(outputs[1][i]) && std::fabs(outputs[0][i]) <= 4.0f &&
                        std::fabs(outputs[1][i]) <= 4.0f,
                    "output not finite or beyond +-4 for input within +-1");
}

void hostTimeCall(Reader& in) {
    hostHasTime = in.u8() % 4 != 0;
    hostTime = VstTimeInfo{};
    hostTime.flags = static_cast<int32>(in.u16()) | (in.u8() & 1 ? kVstTempoValid : 0);
    const uint8_t tempoKind = in.u8();
    hostTime.tempo = tempoKind < 128 ? tempoKind * 2.0 : in.f64();
    hostTime.ppqPos = in.f64();
    hostTime.samplePos = in.f64();
    hostTime.timeSigNumerator = in.i32();
    hostTime.timeSigDenominator = in.i32();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in(data, size);
    hostHasTime = false;
    AEffect* effect = VSTPluginMain(in.u8() % 8 == 0 ? nullptr : host);
    require(effect != nullptr, "no instance");
    // Hosts set the rate first; a low one keeps the delay line, and so each run, short.
    dispatch(effect, effSetSampleRate, 0, 0, nullptr, 8000.0f);

    for (int command = 0; command < kMaxCommands && !in.empty(); ++command) {
        switch (in.u8() % 6) {
            case 0:
            case 1: dispatcherCall(effect, in); break;
            case 2: setParameterCall(effect, in); break;
            case 3: getParameterCall(effect, in); break;
            case 4: processCall(effect, in); break;
            default: hostTimeCall(in); break;
        }
    }

    // Whatever happened, a sane host setup still gives sound audio.
    requireSoundParameters(effect);
    hostHasTime = false;
    dispatch(effect, effSetSampleRate, 0, 0, nullptr, 8000.0f);
    dispatch(effect, effMainsChanged, 0, 1);
    requireSoundBlock(effect, 128, static_cast<uint32_t>(size) + 5u);
    dispatch(effect, effClose);
    return 0;
}
