// Typed parameter text: any bytes up to a zero, for any parameter index,
// through effString2Parameter, and the same text as a capability question.
// Refused text changes nothing; accepted text leaves a value in [0, 1]; the
// display that follows fits the host's 32-byte field; a shown value typed
// back shows the same.
#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "tests/fuzz/fuzz_support.h"

using namespace fuzz;

namespace {

// The parameter's display text, written into a field of exactly the host's size.
std::string display(AEffect* effect, int32 index) {
    std::unique_ptr<char[]> field(new char[32]);
    std::memset(field.get(), 0x7f, 32);
    dispatch(effect, effGetParamDisplay, index, 0, field.get());
    require(strnlen(field.get(), 32) <= 31, "display text not terminated within 32 bytes");
    return field.get();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader reader(data, size);
    const uint8_t selector = reader.u8();
    // Mostly a real parameter (or the first index past them), now and then any index.
    const int32 index = selector < 0xF0 ? selector % 8 : reader.i32();

    // The text, zero-terminated, in an allocation of exactly its length plus one.
    const size_t length = reader.remaining();
    std::unique_ptr<char[]> text(new char[length + 1]);
    reader.bytes(text.get(), length);
    text[length] = '\0';

    AEffect* effect = VSTPluginMain(host);
    const int32 count = effect->numParams;
    const bool valid = index >= 0 && index < count;
    std::array<float, 64> before{};
    for (int32 i = 0; i < count; ++i) before[static_cast<size_t>(i)] = effect->getParameter(effect, i);

    const intptr accepted = dispatch(effect, effString2Parameter, index, 0, text.get());
    require(accepted == 0 || accepted == 1, "effString2Parameter answers neither 0 nor 1");
    require(valid || accepted == 0, "text accepted for a parameter that does not exist");
    requireSoundParameters(effect);
    for (int32 i = 0; i < count; ++i)
        if (i != index || accepted == 0)
            require(effect->getParameter(effect, i) == before[static_cast<size_t>(i)],
                    "text changed a parameter it was not for, or was refused and still changed one");

    if (valid) {
        const std::string shown = display(effect, index);
        require(!shown.empty(), "empty display text");
        // Time takes only its labels, so accepted text is the label it shows.
        if (accepted == 1 && index == 1) require(shown == text.get(), "a Time label does not show as typed");
        // A shown value typed back shows the same (the display rounds, the parse is exact).
        std::unique_ptr<char[]> retyped(new char[shown.size() + 1]);
        std::memcpy(retyped.get(), shown.c_str(), shown.size() + 1);
        require(dispatch(effect, effString2Parameter, index, 0, retyped.get()) == 1, "a shown value is refused");
        require(display(effect, index) == shown, "a shown value typed back shows differently");
    }

    const intptr answer = dispatch(effect, effCanDo, 0, 0, text.get());
    require(answer >= -1 && answer <= 1, "effCanDo answers outside -1..1");

    dispatch(effect, effSetSampleRate, 0, 0, nullptr, 8000.0f);  // a short delay line keeps runs fast
    requireSoundBlock(effect, 32, static_cast<uint32_t>(length) + 3u);
    dispatch(effect, effClose);
    return 0;
}
