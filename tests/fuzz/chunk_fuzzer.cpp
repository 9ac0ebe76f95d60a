// The state chunk as a host hands it back from a damaged or foreign project:
// any bytes at all through effSetChunk. The plug-in must read only inside the
// bytes it was given, change nothing when it refuses, keep every parameter in
// [0, 1], save exactly what it restored, and go on rendering sound audio.
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "tests/fuzz/fuzz_support.h"

using namespace fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    AEffect* effect = VSTPluginMain(host);
    require(effect != nullptr, "no instance");
    const int32 count = effect->numParams;

    std::array<float, 64> before{};
    for (int32 i = 0; i < count; ++i) before[static_cast<size_t>(i)] = effect->getParameter(effect, i);

    // An allocation of exactly the chunk's size, so one byte read past it is caught.
    std::unique_ptr<uint8_t[]> chunk(new uint8_t[size]);
    if (size != 0) std::memcpy(chunk.get(), data, size);
    const intptr accepted = dispatch(effect, effSetChunk, 0, static_cast<intptr>(size), chunk.get());
    require(accepted == 0 || accepted == 1, "effSetChunk answers neither 0 nor 1");
    requireSoundParameters(effect);
    if (size < 12 || std::memcmp(data, "VORN", 4) != 0) require(accepted == 0, "a chunk without header was accepted");
    if (accepted == 0)
        for (int32 i = 0; i < count; ++i) {
            const float now = effect->getParameter(effect, i);  // bit for bit: a -0 for a 0 is a change
            require(std::memcmp(&now, &before[static_cast<size_t>(i)], sizeof now) == 0,
                    "a refused chunk changed a parameter");
        }

    // Whatever was restored saves, and restores again, exactly.
    std::array<float, 64> restored{};
    for (int32 i = 0; i < count; ++i) restored[static_cast<size_t>(i)] = effect->getParameter(effect, i);
    void* saved = nullptr;
    const intptr savedSize = dispatch(effect, effGetChunk, 0, 0, &saved);
    require(savedSize == 104 && saved != nullptr, "effGetChunk does not give this effect's 104 bytes");
    const std::vector<uint8_t> copy(static_cast<uint8_t*>(saved), static_cast<uint8_t*>(saved) + savedSize);
    for (int32 i = 0; i < count; ++i) effect->setParameter(effect, i, 0.5f);
    require(dispatch(effect, effSetChunk, 0, savedSize, const_cast<uint8_t*>(copy.data())) == 1,
            "the plug-in refused its own chunk");
    for (int32 i = 0; i < count; ++i)
        require(effect->getParameter(effect, i) == restored[static_cast<size_t>(i)],
                "a saved chunk did not restore the same values");

    dispatch(effect, effSetSampleRate, 0, 0, nullptr, 8000.0f);  // a short delay line keeps runs fast
    requireSoundBlock(effect, 64, static_cast<uint32_t>(size) + 1u);
    dispatch(effect, effClose);
    return 0;
}
