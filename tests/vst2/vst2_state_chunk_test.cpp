// The state chunk as a host saves and restores it: effGetChunk and
// effSetChunk on the built plug-in.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "effect/brevolt_tables.h"
#include "tests/support/hosted_plugin.h"

using namespace testhost;
using Bytes = std::vector<uint8_t>;

namespace {

// Writes the lowest byte first whatever the machine's byte order: 104 becomes 68 00 00 00 in hex.
void appendU32(Bytes& bytes, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<uint8_t>(value >> shift));
}

void appendFloat(Bytes& bytes, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    appendU32(bytes, bits);
}

// Comparing bits is stricter than comparing floats, which would let -0.0 pass for 0.0.
uint32_t bitsOf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The effect's default state, written from the chunk format: "VORN", version
// 2, seven records of id, plain and normalised value, no extra state.
Bytes expectedDefaultChunk() {
    struct Row {
        const char* id;
        float minValue, maxValue, defaultValue;
    };
    // Ranges and defaults are spelled out here and not read from the effect's tables, so a change
    // there that alters the saved bytes makes the comparison fail.
    const Row rows[] = {{"vol", -24, 6, 0},  {"time", 0, 8, 6},      {"fb", 0, 110, 50}, {"mix", 0, 100, 45},
                        {"age", 0, 100, 30}, {"wobble", 0, 100, 45}, {"duck", 0, 100, 0}};
    Bytes bytes{'V', 'O', 'R', 'N'};
    appendU32(bytes, 2);
    appendU32(bytes, static_cast<uint32_t>(std::size(rows)));
    for (const Row& row : rows) {
        const float normalized = (row.defaultValue - row.minValue) / (row.maxValue - row.minValue);
        // A list index is exact; a linear range gives min + n * range with one rounding.
        const float plain =
            std::string(row.id) == "time"
                ? row.defaultValue
                : static_cast<float>(static_cast<double>(normalized) * (row.maxValue - row.minValue) + row.minValue);
        // An id is stored as a length byte and its characters without a terminator, so "vol" takes
        // 4 bytes and its whole record 4 + 4 + 4 = 12.
        bytes.push_back(static_cast<uint8_t>(std::strlen(row.id)));
        bytes.insert(bytes.end(), row.id, row.id + std::strlen(row.id));
        appendFloat(bytes, plain);
        appendFloat(bytes, normalized);
    }
    appendU32(bytes, 0);
    return bytes;
}

std::vector<float> parameters(Instance& plugin) {
    std::vector<float> values;
    for (int32 i = 0; i < brevolt::kParameterCount; ++i) values.push_back(plugin.getParameter(i));
    return values;
}

}  // namespace

TEST(Vst2StateChunk, DefaultChunkIsTheDocumentedBytes) {
    Instance plugin;
    void* data = nullptr;
    const intptr size = plugin.dispatch(effGetChunk, 0, 0, &data);
    // 104 is 12 bytes of header, 7 records of 9 bytes plus 25 id characters, and 4 bytes for the
    // empty extra state. The size is asserted first because the vector below reads that many bytes
    // through the pointer.
    ASSERT_EQ(size, 104);
    ASSERT_NE(data, nullptr);
    const auto* bytes = static_cast<const uint8_t*>(data);
    EXPECT_EQ(Bytes(bytes, bytes + size), expectedDefaultChunk());
    // A program chunk is the same as a bank chunk.
    void* programData = nullptr;
    ASSERT_EQ(plugin.dispatch(effGetChunk, 1, 0, &programData), 104);
    EXPECT_EQ(std::memcmp(programData, expectedDefaultChunk().data(), 104), 0);
}

TEST(Vst2StateChunk, RestoreIntoAnotherInstanceReproducesEveryValue) {
    Instance source;
    const float values[] = {0.3141593f, 0.58f, 0.9999999f, 0.0f, 1.0f, 0.123f, 0.7777f};
    for (int32 i = 0; i < brevolt::kParameterCount; ++i) source.setParameter(i, values[i]);
    const Bytes chunk = source.chunk();
    ASSERT_EQ(chunk.size(), 104u);

    Instance target;
    // The program is selected before the restore; selected afterwards, it would replace the values
    // under test.
    target.dispatch(effSetProgram, 0, 5);
    EXPECT_EQ(target.setChunk(chunk), 1);
    for (int32 i = 0; i < brevolt::kParameterCount; ++i)
        EXPECT_EQ(bitsOf(target.getParameter(i)), bitsOf(values[i])) << i;
    EXPECT_EQ(target.dispatch(effGetProgram), 5) << "a restore is no program change";
    EXPECT_EQ(target.chunk(), chunk);
    // 0.58 * 8 = 4.64, which rounds to list entry 5.
    EXPECT_EQ(target.text(effGetParamDisplay, 1), "1/4T") << "0.58 restores as the label it showed";
}

TEST(Vst2StateChunk, DamagedOrMissingChunkAnswersZero) {
    Instance source;
    // The values run from 0.125 to 0.875 and each differs from its parameter's default, so even
    // one record applied from a refused chunk would show.
    for (int32 i = 0; i < brevolt::kParameterCount; ++i) source.setParameter(i, 0.125f * static_cast<float>(i + 1));
    const Bytes chunk = source.chunk();

    // Cut inside the fourth record: refused, and the three whole records before it change nothing.
    Instance cut;
    const std::vector<float> defaults = parameters(cut);
    // The header and the first three records take 12 + 12 + 13 + 11 = 48 bytes, so 50 leaves 2
    // bytes of the fourth.
    EXPECT_EQ(cut.setChunk(Bytes(chunk.begin(), chunk.begin() + 50)), 0);
    EXPECT_EQ(parameters(cut), defaults);

    Instance refused;
    Bytes data = chunk;
    EXPECT_EQ(refused.dispatch(effSetChunk, 0, -1, data.data()), 0);
    EXPECT_EQ(refused.dispatch(effSetChunk, 0, -104, data.data()), 0);
    EXPECT_EQ(refused.dispatch(effSetChunk, 0, 104, nullptr), 0);
    // Eleven bytes is one short of the magic, version and record count.
    EXPECT_EQ(refused.dispatch(effSetChunk, 0, 11, data.data()), 0);
    data[0] = 'X';
    EXPECT_EQ(refused.setChunk(data), 0);
    EXPECT_EQ(parameters(refused), defaults);
}
