// The state chunk: "VORN", version, then one record per parameter keyed by its
// id (plain and normalised value), then a length-prefixed block of extra state.
// All multi-byte fields little-endian; floats IEEE 754 single precision.
//
// The extra block of an effect that keeps no extra state of its own holds the
// host's bypass while it is on: "BYPS" and a 32-bit 1, eight bytes. A chunk
// saved with the bypass off is byte for byte what it was before the bypass
// existed; a reader that knows no bypass (an older version, a VST 2.4
// instance) passes the block over.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "framework/core/plugin.h"

namespace vorn {

namespace {

constexpr uint8_t kMagic[4] = {'V', 'O', 'R', 'N'};
constexpr uint32_t kVersion = 2;
constexpr size_t kHeaderSize = 12;
constexpr uint8_t kBypassTag[4] = {'B', 'Y', 'P', 'S'};
constexpr uint32_t kBypassRecordSize = 8;

void appendU32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

void appendFloat(std::vector<uint8_t>& out, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    appendU32(out, bits);
}

uint32_t readU32(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

float readFloat(const uint8_t* bytes) {
    const uint32_t bits = readU32(bytes);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace

void Plugin::saveExtraState(std::vector<uint8_t>& out) {
    if (!hostBypass || !isBypassed()) return;
    out.insert(out.end(), kBypassTag, kBypassTag + 4);
    appendU32(out, 1);
}

void Plugin::loadExtraState(const uint8_t* data, uint32_t size) {
    if (hostBypass && size == kBypassRecordSize && std::memcmp(data, kBypassTag, 4) == 0)
        setBypassed(readU32(data + 4) != 0);
}

const std::vector<uint8_t>& Plugin::getChunk() {
    chunkBuffer.clear();
    for (uint8_t byte : kMagic) chunkBuffer.push_back(byte);
    appendU32(chunkBuffer, kVersion);
    appendU32(chunkBuffer, static_cast<uint32_t>(parameters.size()));
    for (int32_t i = 0; i < numParameters(); ++i) {
        const ParameterInfo& info = parameters[static_cast<size_t>(i)];
        const size_t idLength = std::min<size_t>(info.id.size(), 255);
        const float normalized = getParameterNormalized(i);
        chunkBuffer.push_back(static_cast<uint8_t>(idLength));
        chunkBuffer.insert(chunkBuffer.end(), info.id.begin(), info.id.begin() + static_cast<std::ptrdiff_t>(idLength));
        appendFloat(chunkBuffer, info.toPlain(normalized));
        appendFloat(chunkBuffer, normalized);
    }
    std::vector<uint8_t> extra;
    saveExtraState(extra);
    appendU32(chunkBuffer, static_cast<uint32_t>(extra.size()));
    chunkBuffer.insert(chunkBuffer.end(), extra.begin(), extra.end());
    return chunkBuffer;
}

bool Plugin::setChunk(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (bytes == nullptr || size < kHeaderSize || std::memcmp(bytes, kMagic, 4) != 0) return false;
    const uint32_t chunkVersion = readU32(bytes + 4);
    const uint32_t recordCount = readU32(bytes + 8);
    const bool hasNormalized = chunkVersion >= 2;

    // Every record must lie inside the data before any is applied: a refused
    // chunk leaves the instance exactly as it was.
    const auto recordSize = [&](size_t at) { return 1 + size_t{bytes[at]} + 4 + (hasNormalized ? 4 : 0); };
    size_t end = kHeaderSize;
    for (uint32_t record = 0; record < recordCount; ++record) {
        if (end >= size || recordSize(end) > size - end) return false;
        end += recordSize(end);
    }

    size_t position = kHeaderSize;
    for (uint32_t record = 0; record < recordCount; ++record) {
        const size_t idLength = bytes[position];
        const uint8_t* id = bytes + position + 1;
        const float plain = readFloat(id + idLength);
        const float stored = hasNormalized ? readFloat(id + idLength + 4) : -1.0f;
        position += recordSize(position);

        int32_t index = 0;
        while (index < numParameters() &&
               !(parameters[static_cast<size_t>(index)].id.size() == idLength &&
                 std::memcmp(parameters[static_cast<size_t>(index)].id.data(), id, idLength) == 0))
            ++index;
        if (index == numParameters()) continue;  // a parameter this plug-in does not have

        const ParameterInfo& info = parameters[static_cast<size_t>(index)];
        const bool storedIsUsable = stored >= 0.0f && stored <= 1.0f;
        float normalized;
        if (!std::isfinite(plain)) {
            // A damaged plain value names nothing; keep the parameter unless the
            // normalised value in the same record is sound.
            if (!storedIsUsable) continue;
            normalized = stored;
        } else if (storedIsUsable && std::fabs(info.toPlain(stored) - plain) <= (std::fabs(plain) + 1.0f) * 0.0001f) {
            normalized = stored;
        } else {
            // The plain value wins when the two disagree under today's mapping.
            normalized = clampUnit(info.toNormalized(plain));
        }
        storeNormalized(index, normalized);
    }

    // The bypass is part of the state where a host can switch it: a chunk
    // without it (from VST 2.4, or saved with it off) switches it off.
    if (hostBypass) setBypassed(false);
    if (size - position >= 4) {
        const uint32_t extraLength = readU32(bytes + position);
        if (extraLength > 0 && extraLength <= size - position - 4) loadExtraState(bytes + position + 4, extraLength);
    }
    requestReset();
    return true;
}

}  // namespace vorn
