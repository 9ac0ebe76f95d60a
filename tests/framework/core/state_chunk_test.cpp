// The state chunk: its byte layout, restoring it (tolerance between the
// stored plain and normalised values, old versions, damaged data), the extra
// state block, and a restore of many random and mutated chunks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "framework/core/parameters.h"
#include "tests/support/spy_plugin.h"
#include "tests/framework/core/fixture_parameters.h"
#include "tests/support/plugin_probe.h"

using vorn::ParameterInfo;
using vorn::ParameterKind;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Writes chunks field by field, as the format documents them.
struct ChunkWriter {
    Bytes bytes;

    // Low byte first, whatever the byte order of the machine: version 2 becomes 2, 0, 0, 0.
    // Returning the writer lets calls be chained in the order of the fields.
    ChunkWriter& u32(uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<uint8_t>(value >> shift));
        return *this;
    }
    // Copies the bit pattern, so NaN, infinities and negative zero reach the chunk unchanged.
    ChunkWriter& f32(float value) {
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        return u32(bits);
    }
    // Writes 12 bytes: four of magic, four of version, four of record count. The count is written
    // as given and not checked against the records that follow.
    ChunkWriter& header(uint32_t version, uint32_t count) {
        for (char c : std::string("VORN")) bytes.push_back(static_cast<uint8_t>(c));
        return u32(version).u32(count);
    }
    // The record of versions 0 and 1: a length byte, the id and the plain value, 5 bytes plus the
    // id. The length is cut to one byte, so the id may have at most 255 characters.
    ChunkWriter& record(const std::string& id, float plain) {
        bytes.push_back(static_cast<uint8_t>(id.size()));
        bytes.insert(bytes.end(), id.begin(), id.end());
        return f32(plain);
    }
    // The record from version 2 on: the short form with the normalised value behind it, 9 bytes
    // plus the id.
    ChunkWriter& record(const std::string& id, float plain, float normalized) {
        return record(id, plain).f32(normalized);
    }
    // The extra state closes the chunk: a length of four bytes, then the block. An empty block
    // still writes its length, four zero bytes.
    ChunkWriter& extra(const Bytes& block) {
        u32(static_cast<uint32_t>(block.size()));
        bytes.insert(bytes.end(), block.begin(), block.end());
        return *this;
    }
};

// Comparing bits tells -0 from +0, which compare equal as floats, and would let a NaN equal
// itself.
uint32_t bitsOf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// min + n * (max - min) with one rounding: the double product is exact.
float plainOf(float normalized, float minValue, float maxValue) {
    // For the default of vol, 0.8f * 30 - 24 gives about 3.576e-7 and not 0, because 0.8f lies
    // slightly above 0.8.
    return static_cast<float>(static_cast<double>(normalized) * (static_cast<double>(maxValue) - minValue) + minValue);
}

// One parameter of every kind and curve: logarithmic, skewed by `skew`,
// falling, integer, toggle and a range of one value.
class EveryKind : public testsupport::SpyPlugin {
public:
    // The skew is left to the subclass, so the tests can cover a value above 1 and one below it.
    explicit EveryKind(float skew) {
        ParameterInfo info = fixture::linear("log", 20.0f, 20000.0f, 1000.0f);
        info.logarithmic = true;
        addParameter(info);
        info = fixture::linear("skew", 0.0f, 250.0f, 10.0f);
        info.skew = skew;
        addParameter(info);
        // The minimum lies above the maximum, so the span is -15 and the plain value falls as the
        // normalised one rises.
        addParameter(fixture::linear("down", 10.0f, -5.0f, 0.0f));
        info = fixture::linear("int", -10.0f, 5.0f, 0.0f);
        info.kind = ParameterKind::Integer;
        addParameter(info);
        info = fixture::linear("sw", 0.0f, 1.0f, 1.0f);
        info.kind = ParameterKind::Toggle;
        addParameter(info);
        // A span of zero: every normalised value reads back as 5, and dividing by the span to
        // normalise would divide by zero.
        addParameter(fixture::linear("flat", 5.0f, 5.0f, 5.0f));
    }
};

// The tape echo's seven parameters: ids, ranges and defaults.
struct EchoParameter {
    const char* id;
    float minValue, maxValue, defaultValue;
};
// The order here is the parameter index and also the order of the records in a saved chunk, so
// index 2 is fb and index 6 is duck.
constexpr EchoParameter kEcho[] = {
    {"vol", -24, 6, 0},  {"time", 0, 8, 6},      {"fb", 0, 110, 50},  {"mix", 0, 100, 45},
    {"age", 0, 100, 30}, {"wobble", 0, 100, 45}, {"duck", 0, 100, 0},
};
constexpr int32_t kEchoCount = static_cast<int32_t>(std::size(kEcho));

// A plug-in shaped like the tape echo, that also records its extra state.
class EchoShaped : public testsupport::SpyPlugin {
public:
    EchoShaped() {
        for (const EchoParameter& p : kEcho) {
            // The note length is a choice with labels, which a linear parameter cannot stand in
            // for; its plain value reads back as a whole index.
            if (std::string(p.id) == "time") {
                addParameter(fixture::noteLengthParameter());
            } else {
                addParameter(fixture::linear(p.id, p.minValue, p.maxValue, p.defaultValue));
            }
        }
        // Three programs make index 2 a valid selection for the tests that check the current
        // program.
        for (int i = 0; i < 3; ++i) addProgram("P", {0, 6, 50, 45, 30, 45, 0});
    }

    // Notes whether the buffer arrives empty before adding to it, so a test can tell that no chunk
    // bytes are handed to the effect.
    void saveExtraState(std::vector<uint8_t>& out) override {
        extraWasEmpty = out.empty();
        out.insert(out.end(), extraToSave.begin(), extraToSave.end());
    }
    // Keeps one entry per call with its own copy of the bytes, so the tests can check how often
    // extra state was delivered as well as what it held.
    void loadExtraState(const uint8_t* data, uint32_t size) override { loaded.emplace_back(data, data + size); }

    std::vector<float> cells() const {
        std::vector<float> values;
        for (int32_t i = 0; i < numParameters(); ++i) values.push_back(getParameterNormalized(i));
        return values;
    }

    Bytes extraToSave;
    bool extraWasEmpty = false;
    std::vector<Bytes> loaded;
};

// The default chunk, written from the documented format.
Bytes defaultEchoChunk() {
    ChunkWriter w;
    w.header(2, kEchoCount);
    for (const EchoParameter& p : kEcho) {
        // Worked out in float from the table: (0 + 24) / 30 gives 0.8f for vol and 50 / 110 gives
        // the cell of fb.
        const float normalized = (p.defaultValue - p.minValue) / (p.maxValue - p.minValue);
        // A linear parameter stores the plain value that its normalised one maps back to, not the
        // default itself, so vol gets 3.576e-7. The choice stores its index, 6.
        const float plain = std::string(p.id) == "time" ? p.defaultValue : plainOf(normalized, p.minValue, p.maxValue);
        w.record(p.id, plain, normalized);
    }
    return w.extra({}).bytes;
}

bool restore(vorn::Plugin& plugin, const Bytes& chunk) { return plugin.setChunk(chunk.data(), chunk.size()); }

}  // namespace

TEST(StateChunk, DefaultChunkMatchesTheFormatByteForByte) {
    EchoShaped plugin;
    const Bytes expected = defaultEchoChunk();
    // 12 bytes of header, seven records of 9 bytes plus 25 characters of ids, and 4 bytes for the
    // empty extra state: 12 + 63 + 25 + 4 = 104.
    ASSERT_EQ(expected.size(), 104u);
    const std::vector<uint8_t>& chunk = plugin.getChunk();
    EXPECT_EQ(chunk, expected);
    EXPECT_TRUE(plugin.extraWasEmpty);
    // The Volume record carries the tiny positive plain value of its default.
    EXPECT_EQ(Bytes(chunk.begin() + 12, chunk.begin() + 20), (Bytes{3, 'v', 'o', 'l', 0x00, 0x00, 0xC0, 0x34}));

    // The next chunk is built afresh, not appended to the last one.
    plugin.setParameterPlain(6, 100.0f);
    const std::vector<uint8_t>& again = plugin.getChunk();
    ASSERT_EQ(again.size(), 104u);
    // The record of duck starts at 87, so its floats start at 87 + 1 + 4 = 92: plain 100 as
    // 0x42C80000, normalised 1 as 0x3F800000, then the empty extra state.
    EXPECT_EQ(Bytes(again.begin() + 92, again.end()),
              (Bytes{0x00, 0x00, 0xC8, 0x42, 0x00, 0x00, 0x80, 0x3F, 0, 0, 0, 0}));
}

TEST(StateChunk, RoundTripRestoresEveryValueBitForBit) {
    EchoShaped source;
    // Values that a detour through the plain value could alter. The 0.7 goes to the choice, where
    // 0.7 * 8 = 5.6 reads back as index 6; rebuilt from that index it would become 0.75.
    const float values[] = {0.123456789f, 0.7f, 1.0f / 3.0f, std::nextafter(1.0f, 0.0f), 1e-30f, 0.0f, 1.0f};
    for (int32_t i = 0; i < kEchoCount; ++i) vorn::PluginProbe::storeCell(source, static_cast<size_t>(i), values[i]);
    const Bytes chunk = source.getChunk();

    EchoShaped target;
    ASSERT_TRUE(restore(target, chunk));
    for (int32_t i = 0; i < kEchoCount; ++i)
        EXPECT_EQ(bitsOf(target.getParameterNormalized(i)), bitsOf(values[i])) << kEcho[i].id;
    // Saving the restored plugin must give the same bytes, so the plain values agree too and not
    // only the cells.
    EXPECT_EQ(target.getChunk(), chunk);

    // Each restored record is reported with its plain value, in chunk order.
    ASSERT_EQ(target.changes.size(), static_cast<size_t>(kEchoCount));
    for (int32_t i = 0; i < kEchoCount; ++i) {
        EXPECT_EQ(target.changes[static_cast<size_t>(i)].first, i);
        EXPECT_EQ(target.changes[static_cast<size_t>(i)].second, target.getParameterPlain(i));
    }
}

TEST(StateChunk, RoundTripHoldsForEveryKindAndCurve) {
    struct Mixed : EveryKind {
        Mixed() : EveryKind(3.0f) {}
    };
    // The seed is fixed, so a failing round number names the same values on the next run.
    std::mt19937 random(20240611);
    for (int round = 0; round < 200; ++round) {
        Mixed source;
        // The shift leaves 24 random bits, as many as a float holds exactly, so each cell is a
        // multiple of 2^-24 from 0 up to but not including 1.
        for (int32_t i = 0; i < source.numParameters(); ++i)
            vorn::PluginProbe::storeCell(source, i, static_cast<float>(random() >> 8) / static_cast<float>(1 << 24));
        const Bytes chunk = source.getChunk();
        Mixed target;
        ASSERT_TRUE(restore(target, chunk));
        // Only the stored normalised value can bring these bits back for the integer, the toggle
        // and the flat range, where many cells share one plain value.
        for (int32_t i = 0; i < source.numParameters(); ++i)
            ASSERT_EQ(bitsOf(target.getParameterNormalized(i)), bitsOf(source.getParameterNormalized(i)))
                << source.parameterList()[static_cast<size_t>(i)].id << " in round " << round;
    }
}

TEST(StateChunk, StoredNormalisedValueWinsOnlyWhenItAgreesWithThePlainValue) {
    struct Case {
        const char* id;
        float plain, stored;
        float restored;
    };
    // On the fb rows 55.005 is off by 0.005, inside the tolerance of 0.0056, and keeps the stored
    // 0.5. 55.01 is off by 0.01, so the cell is worked out from the plain value instead, about
    // 0.50009.
    const Case cases[] = {
        // The choice: 0.74 reads back as index 6, so it agrees with 6 and not with 2.
        {"time", 6.0f, 0.74f, 0.74f},
        {"time", 2.0f, 0.74f, 0.25f},
        // fb at 0.5 is 55; the tolerance there is 56 * 0.0001.
        {"fb", 55.005f, 0.5f, 0.5f},
        {"fb", 55.01f, 0.5f, 55.01f / 110.0f},
        // Near zero the tolerance is about 0.0001 rather than a fraction of nothing.
        {"fb", 0.00005f, 0.0f, 0.0f},
        {"fb", 0.0002f, 0.0f, 0.0002f / 110.0f},
        // A stored value outside [0, 1] is not used.
        {"fb", 55.0f, 1.5f, 0.5f},
        {"fb", 55.0f, -0.25f, 0.5f},
        {"fb", 55.0f, kNaN, 0.5f},
        // Out of range plain values are clamped.
        {"fb", 500.0f, 2.0f, 1.0f},
        {"vol", -1e30f, 0.25f, 0.0f},
        {"vol", 1e30f, 0.25f, 1.0f},
    };
    for (const Case& c : cases) {
        EchoShaped plugin;
        ASSERT_TRUE(restore(plugin, ChunkWriter().header(2, 1).record(c.id, c.plain, c.stored).extra({}).bytes));
        // The search has no end of its own, so every id in the table above must belong to an
        // EchoShaped parameter.
        int32_t index = 0;
        while (plugin.parameterList()[static_cast<size_t>(index)].id != c.id) ++index;
        EXPECT_EQ(plugin.getParameterNormalized(index), c.restored) << c.id << " " << c.plain << " / " << c.stored;
    }
}

TEST(StateChunk, NonFinitePlainValueFallsBackToSoundNormalisedValueOrIsSkipped) {
    struct Case {
        uint32_t version;
        float plain, stored;
        bool applied;
    };
    // The stored column counts only from version 2 on; for the version 1 rows it is a placeholder
    // and is not written to the chunk.
    const Case cases[] = {
        {2, kNaN, 0.25f, true},  {2, kInf, 0.25f, true}, {2, -kInf, 0.25f, true},
        {2, kNaN, -1.0f, false}, {2, kInf, kNaN, false}, {2, -kInf, 1.5f, false},
        {1, kNaN, 0.0f, false},  {1, kInf, 0.0f, false},  // no normalised value to fall back on
    };
    for (const Case& c : cases) {
        EchoShaped plugin;
        ChunkWriter w;
        // Two records: mix carries the odd value, and age behind it shows that reading goes on in
        // step after a record that is skipped.
        w.header(c.version, 2);
        if (c.version >= 2)
            w.record("mix", c.plain, c.stored).record("age", 80.0f, 0.8f);
        else
            w.record("mix", c.plain).record("age", 80.0f);
        // A record without a usable value does not make the whole chunk fail.
        ASSERT_TRUE(restore(plugin, w.extra({}).bytes)) << c.version << " " << c.plain << " / " << c.stored;
        // 0.45 is the default of mix, so a skipped record leaves the cell as it was.
        EXPECT_EQ(plugin.getParameterNormalized(3), c.applied ? 0.25f : 0.45f) << c.plain << " / " << c.stored;
        EXPECT_EQ(plugin.getParameterNormalized(4), 0.8f);
        // A skipped record is not reported either, which leaves only the change of age.
        EXPECT_EQ(plugin.changes.size(), c.applied ? 2u : 1u);
    }
}

TEST(StateChunk, OlderVersionRestoresFromPlainValues) {
    for (uint32_t version : {0u, 1u}) {
        EchoShaped plugin;
        ChunkWriter w;
        // These records have no second float. A reader that expected one would take the next
        // record's length and id for it and lose its place.
        w.header(version, kEchoCount)
            .record("vol", -6.0f)
            .record("time", 2.4f)  // no rounding before normalising
            .record("fb", 110.0f)
            .record("mix", 10.0f)
            .record("age", 20.0f)
            .record("wobble", 30.0f)
            .record("duck", 40.0f)
            .extra({});
        ASSERT_TRUE(restore(plugin, w.bytes)) << version;
        // Each cell comes from its plain value: -6 gives 18 / 30 = 0.6, and 2.4 gives 2.4 / 8 =
        // 0.3, where rounding to index 2 first would have given 0.25.
        EXPECT_EQ(plugin.cells(), (std::vector<float>{0.6f, 0.3f, 1.0f, 0.1f, 0.2f, 0.3f, 0.4f})) << version;
    }
    // Any version from 2 up carries normalised values (an unsigned comparison).
    for (uint32_t version : {3u, 0x80000000u, 0xFFFFFFFFu}) {
        EchoShaped plugin;
        // Taken as a signed number, 0x80000000 would be negative and pass for an old version; the
        // plain 6 would then restore 6 / 8 = 0.75 instead of the stored 0.74.
        ASSERT_TRUE(restore(plugin, ChunkWriter().header(version, 1).record("time", 6.0f, 0.74f).extra({}).bytes));
        EXPECT_EQ(plugin.getParameterNormalized(1), 0.74f) << version;
    }
}

TEST(StateChunk, ChunkCutInsideAnyRecordIsRefusedWithoutChanges) {
    EchoShaped source;
    // The cells run from 0.125 to 0.875 and each differs from that parameter's default, so a
    // partly applied chunk would show.
    for (int32_t i = 0; i < kEchoCount; ++i)
        vorn::PluginProbe::storeCell(source, static_cast<size_t>(i), 0.125f * static_cast<float>(i + 1));
    const Bytes full = source.getChunk();
    // Records start at offset 12 and the last one ends 4 bytes before the extra state's length.
    for (size_t cut = 12; cut < full.size() - 4; ++cut) {
        EchoShaped plugin;
        // Set through the probe because setProgram would request a reset itself and spoil the
        // check below that none is pending.
        vorn::PluginProbe::setCurrentProgram(plugin, 2);
        vorn::PluginProbe::storeCell(plugin, 0, -0.0f);  // must not come back as the +0 a careless undo would write
        std::vector<uint32_t> before;
        for (float value : plugin.cells()) before.push_back(bitsOf(value));
        // The whole chunk lies behind the pointer; only `cut` bytes of it are offered.
        EXPECT_FALSE(plugin.setChunk(full.data(), cut)) << cut;
        std::vector<uint32_t> after;
        for (float value : plugin.cells()) after.push_back(bitsOf(value));
        // The records before the cut are complete, so this holds only if nothing stays applied
        // when a later record turns out to be short.
        EXPECT_EQ(after, before) << cut;
        EXPECT_TRUE(plugin.changes.empty()) << cut;
        EXPECT_FALSE(plugin.isResetRequested()) << cut;
        EXPECT_TRUE(plugin.loaded.empty()) << cut;
        EXPECT_EQ(plugin.getCurrentProgram(), 2);
    }
}

TEST(StateChunk, UnusableHeaderIsRefusedWithoutChanges) {
    // fb is stored at the top of its range while its default is 50, so an accepted chunk would
    // change the cell.
    const Bytes valid = ChunkWriter().header(2, 1).record("fb", 110.0f, 1.0f).extra({}).bytes;
    Bytes wrongMagic = valid;
    // One copy differs in the last byte of the magic and the other in the first, so all four bytes
    // have to be compared, and with their case.
    wrongMagic[3] = 'M';
    Bytes lowerCase = valid;
    lowerCase[0] = 'v';
    for (const Bytes* chunk : std::initializer_list<const Bytes*>{&wrongMagic, &lowerCase}) {
        EchoShaped plugin;
        EXPECT_FALSE(restore(plugin, *chunk)) << chunk->size();
        EXPECT_EQ(plugin.getParameterNormalized(2), 50.0f / 110.0f);
        EXPECT_TRUE(plugin.changes.empty());
        EXPECT_FALSE(plugin.isResetRequested());
    }
    // A complete empty chunk behind the pointer, but only 11 of its bytes offered.
    const Bytes empty = ChunkWriter().header(2, 0).extra({}).bytes;
    EchoShaped plugin;
    // The header takes 12 bytes, so 11 is one too few even for a chunk without records. The size
    // passed in decides, not what lies in memory behind it.
    EXPECT_FALSE(plugin.setChunk(empty.data(), 11));
    EXPECT_FALSE(plugin.setChunk(valid.data(), 11));
    // A null pointer is refused even when the size given with it is not zero.
    EXPECT_FALSE(plugin.setChunk(nullptr, valid.size()));
    EXPECT_FALSE(plugin.setChunk(valid.data(), 0));
    EXPECT_TRUE(plugin.changes.empty());
    EXPECT_FALSE(plugin.isResetRequested());
}

TEST(StateChunk, EmptyChunkChangesNoValueButRequestsReset) {
    EchoShaped plugin;
    const std::vector<float> before = plugin.cells();
    const Bytes chunk = ChunkWriter().header(2, 0).extra({}).bytes;
    ASSERT_EQ(chunk.size(), 16u);
    EXPECT_TRUE(restore(plugin, chunk));
    EXPECT_EQ(plugin.cells(), before);
    EXPECT_TRUE(plugin.changes.empty());
    // The reset is asked for because the restore succeeded, not because a value changed.
    EXPECT_TRUE(plugin.isResetRequested());
    EXPECT_TRUE(plugin.loaded.empty());
    // Even the header alone restores: the extra block may be missing.
    EchoShaped bare;
    // These 12 bytes are the shortest chunk that is accepted.
    EXPECT_TRUE(restore(bare, ChunkWriter().header(2, 0).bytes));
    EXPECT_TRUE(bare.isResetRequested());
}

TEST(StateChunk, RecordsAreMatchedByExactIdAndAppliedInOrder) {
    EchoShaped plugin;
    ChunkWriter w;
    // The count takes in the unknown records as well. Each must be stepped over by its full
    // length, or the known ones behind it would be misread.
    w.header(2, 8)
        .record("volume", 3.0f, 0.9f)  // longer than "vol"
        .record("VOL", 3.0f, 0.9f)     // case differs
        .record("vo", 3.0f, 0.9f)
        .record("", 3.0f, 0.9f)
        .record("fb", 11.0f, 0.1f)
        .record("mix", 20.0f, 0.2f)
        .record("fb", 22.0f, 0.2f)  // the later record wins
        .record("gain", 1.0f, 1.0f)
        .extra({});
    EXPECT_TRUE(restore(plugin, w.bytes));
    // fb ends at 22 / 110 = 0.2 and mix at 0.2; the other five keep their defaults, vol at 0.8
    // among them.
    EXPECT_EQ(plugin.cells(), (std::vector<float>{0.8f, 0.75f, 0.2f, 0.2f, 0.3f, 0.45f, 0.0f}));
    // Both records of fb are reported, the one later replaced included, since each is applied as
    // it is read.
    const std::vector<std::pair<int32_t, float>> expected{{2, 11.0f}, {3, 20.0f}, {2, 22.0f}};
    EXPECT_EQ(plugin.changes, expected);
}

TEST(StateChunk, RestoreLeavesTheCurrentProgram) {
    EchoShaped plugin;
    // The chunk has no field for the program, so the selection made here has to outlast the
    // restore.
    plugin.setProgram(2);
    EXPECT_TRUE(restore(plugin, defaultEchoChunk()));
    EXPECT_EQ(plugin.getCurrentProgram(), 2);
}

TEST(StateChunk, ExtraStateIsSavedAndDeliveredOnlyWhenCompleteAndNotEmpty) {
    EchoShaped source;
    source.extraToSave = {1, 2, 3, 0xFF};
    const Bytes chunk = source.getChunk();
    // The 104 bytes of the default chunk and the four bytes of extra state.
    ASSERT_EQ(chunk.size(), 108u);
    EXPECT_EQ(Bytes(chunk.end() - 8, chunk.end()), (Bytes{4, 0, 0, 0, 1, 2, 3, 0xFF}));

    // Drops the length and the block, 4 + 4 bytes, so that each case can put its own ending behind
    // the same records.
    const Bytes records(chunk.begin(), chunk.end() - 8);
    struct Case {
        const char* what;
        Bytes tail;
        bool delivered;
    };
    // The length has to be compared with the bytes that are left: 0xFFFFFFFF added to an offset in
    // 32 bits would wrap round and seem to fit.
    const Case cases[] = {
        {"complete", {4, 0, 0, 0, 1, 2, 3, 0xFF}, true},
        {"followed by more bytes", {4, 0, 0, 0, 1, 2, 3, 0xFF, 9, 9}, true},
        {"cut off", {4, 0, 0, 0, 1, 2, 3}, false},
        {"absurdly long", {0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 0xFF}, false},
        {"empty", {0, 0, 0, 0}, false},
        {"length cut off", {4, 0}, false},
        {"absent", {}, false},
    };
    for (const Case& c : cases) {
        EchoShaped target;
        Bytes data = records;
        data.insert(data.end(), c.tail.begin(), c.tail.end());
        // A damaged or missing extra block does not refuse the chunk; the parameters are restored
        // and only the delivery is left out.
        EXPECT_TRUE(restore(target, data)) << c.what;
        EXPECT_EQ(target.cells(), source.cells()) << c.what;
        if (c.delivered) {
            ASSERT_EQ(target.loaded.size(), 1u) << c.what;
            // Only the four bytes that the length names are handed over, not the two that follow
            // them in the second case.
            EXPECT_EQ(target.loaded[0], (Bytes{1, 2, 3, 0xFF})) << c.what;
        } else {
            EXPECT_TRUE(target.loaded.empty()) << c.what;
        }
        EXPECT_TRUE(target.isResetRequested()) << c.what;
    }
}

TEST(StateChunk, IdLongerThan255BytesIsWrittenCapped) {
    testsupport::SpyPlugin plugin;
    // The length field is a single byte: 300 would wrap to 300 - 256 = 44, and the reader would
    // look for the value in the middle of the id.
    const std::string longId(300, 'x');
    plugin.addParameter(fixture::linear(longId.c_str(), 0.0f, 1.0f, 0.5f));
    plugin.addParameter(fixture::linear("after", 0.0f, 1.0f, 0.25f));
    const Bytes chunk = plugin.getChunk();

    const Bytes expected = ChunkWriter()
                               .header(2, 2)
                               .record(std::string(255, 'x'), 0.5f, 0.5f)
                               .record("after", 0.25f, 0.25f)
                               .extra({})
                               .bytes;
    EXPECT_EQ(chunk, expected);

    // The capped record names no parameter, the next one is read in step.
    testsupport::SpyPlugin target;
    // The defaults here differ from the saved 0.5 and 0.25, so it shows which of the two records
    // took effect.
    target.addParameter(fixture::linear(longId.c_str(), 0.0f, 1.0f, 0.1f));
    target.addParameter(fixture::linear("after", 0.0f, 1.0f, 0.9f));
    EXPECT_TRUE(restore(target, chunk));
    EXPECT_EQ(target.getParameterNormalized(0), 0.1f);
    EXPECT_EQ(target.getParameterNormalized(1), 0.25f);
}

// ---- Damaged input -----------------------------------------------------------

namespace {

// Every kind and curve, choices among them, and extra state that records
// where it was handed.
class Robust : public EveryKind {
public:
    Robust() : EveryKind(0.3f) {
        std::vector<std::string> labels{"a", "b", "c"};
        addParameter(vorn::makeChoiceParameter("list", "List", labels, 1));
        std::vector<std::string> one{"only"};
        // A choice with a single label leaves just one index to pick, another range without width.
        addParameter(vorn::makeChoiceParameter("one", "One", one, 0));
    }
    // Always five bytes, so the extra state takes up the last 4 + 5 = 9 bytes of a saved chunk.
    void saveExtraState(std::vector<uint8_t>& out) override { out.assign({7, 7, 7, 7, 7}); }
    void loadExtraState(const uint8_t* data, uint32_t size) override {
        // Compares the size with the bytes left rather than adding it to the pointer, which a huge
        // size could carry past the end of the address range. One failure keeps the flag false for
        // the rest of the run.
        extraInBounds = extraInBounds && data >= begin && size <= static_cast<size_t>(end - data);
    }

    // The bounds of the chunk being restored; they have to be set before each setChunk call.
    const uint8_t* begin = nullptr;
    const uint8_t* end = nullptr;
    bool extraInBounds = true;
};

// Overwrites four bytes in place, low byte first. The caller makes sure that all four lie inside
// the chunk.
void writeU32(Bytes& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

void writeFloat(Bytes& bytes, size_t at, float value) { writeU32(bytes, at, bitsOf(value)); }

}  // namespace

TEST(StateChunk, DamagedChunksLeaveEveryValueInTheUnitRange) {
    Robust reference;
    const Bytes valid = reference.getChunk();
    // Offsets of the length byte and of the two floats of every record.
    std::vector<size_t> lengthBytes, floats;
    // Walks the records by their own lengths. For "log" the length byte is at 12, the floats are
    // at 12 + 1 + 3 = 16 and at 20, and the next record starts at 24.
    for (size_t at = 12; lengthBytes.size() < reference.parameterList().size();) {
        lengthBytes.push_back(at);
        at += 1 + valid[at];
        floats.push_back(at);
        floats.push_back(at + 4);
        at += 8;
    }
    // 4 bytes of length and the 5 bytes that saveExtraState writes.
    const size_t extraAt = valid.size() - 9;

    std::vector<Bytes> chunks;
    // Every prefix of the chunk, from no bytes at all to the whole of it.
    for (size_t length = 0; length <= valid.size(); ++length)
        chunks.emplace_back(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(length));
    // Flips the lowest bit, the highest bit or all bits of one byte at a time, so each field is
    // damaged on its own.
    for (size_t at = 0; at < valid.size(); ++at)
        for (uint8_t mask : {0x01, 0x80, 0xFF}) {
            chunks.push_back(valid);
            chunks.back()[at] ^= mask;
        }
    // The chunk holds eight records, so 9 makes the reader take the extra block for one more, and
    // 0 leaves the first record where the extra block is expected.
    for (uint32_t count : {0u, 9u, 1000u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        chunks.push_back(valid);
        writeU32(chunks.back(), 8, count);
    }
    // Five bytes follow the length, so 6 is one too many. The two largest values would wrap to
    // below the chunk's size if added to an offset in 32 bits.
    for (uint32_t length : {1u, 6u, 0x7FFFFFFFu, 0xFFFFFFFBu, 0xFFFFFFFFu}) {
        chunks.push_back(valid);
        writeU32(chunks.back(), extraAt, length);
    }
    // Besides NaN and the infinities: the largest finite values, the smallest denormal, negative
    // zero, and numbers outside 0 to 1.
    const float awkward[] = {kNaN,   -kNaN, kInf, -kInf, std::numeric_limits<float>::max(),   -1e30f,
                             1e-45f, -0.0f, 2.0f, -1.0f, std::numeric_limits<float>::lowest()};
    for (size_t at : floats)
        for (float value : awkward) {
            chunks.push_back(valid);
            writeFloat(chunks.back(), at, value);
        }
    // The ids have two to four characters, so 0 and 1 end an id early and shift all that follows,
    // while 200 and 255 reach past the 120 bytes of the chunk.
    for (size_t at : lengthBytes)
        for (uint8_t length : {0, 1, 200, 255}) {
            chunks.push_back(valid);
            chunks.back()[at] = length;
        }

    std::mt19937 random(0x5EED);
    // Gives 0 to n - 1. n must not be zero, which holds for the chunk sizes below because no
    // mutation leaves fewer than 12 bytes.
    const auto below = [&random](size_t n) { return static_cast<size_t>(random() % n); };
    for (int i = 0; i < 1500; ++i) {  // several mutations at once
        Bytes chunk = valid;
        for (size_t m = 1 + below(4); m > 0; --m) {
            // Positions come from the valid layout; an earlier cut may have removed them.
            const auto fits = [&chunk](size_t at, size_t width) { return at + width <= chunk.size(); };
            const size_t floatAt = floats[below(floats.size())];
            const size_t lengthAt = lengthBytes[below(lengthBytes.size())];
            // Offset 8 is the record count, the other choice the length of the extra state.
            const size_t u32At = below(2) == 0 ? 8 : extraAt;
            switch (below(5)) {
                case 0: chunk[below(chunk.size())] = static_cast<uint8_t>(random()); break;
                case 1:
                    if (fits(floatAt, 4)) writeFloat(chunk, floatAt, awkward[below(std::size(awkward))]);
                    break;
                case 2:
                    if (fits(lengthAt, 1)) chunk[lengthAt] = static_cast<uint8_t>(random());
                    break;
                case 3:
                    if (fits(u32At, 4)) writeU32(chunk, u32At, static_cast<uint32_t>(random()));
                    break;
                // Keeps the header and cuts anywhere behind it: for 120 bytes the new size is 12 +
                // (0 to 108), so it may also stay as it is.
                default: chunk.resize(12 + below(chunk.size() - 11)); break;
            }
        }
        chunks.push_back(std::move(chunk));
    }
    for (int i = 0; i < 1500; ++i) {  // noise behind a valid header
        // Versions 0 to 3 take in both record layouts, and up to 11 records may be promised for at
        // most 159 bytes of noise.
        Bytes chunk =
            ChunkWriter().header(static_cast<uint32_t>(random() % 4), static_cast<uint32_t>(random() % 12)).bytes;
        for (size_t n = below(160); n > 0; --n) chunk.push_back(static_cast<uint8_t>(random()));
        chunks.push_back(std::move(chunk));
    }

    // One plugin takes all the chunks in turn, so each starts from whatever values the ones before
    // it left behind.
    Robust plugin;
    for (size_t n = 0; n < chunks.size(); ++n) {
        // Its own exactly sized allocation, so a read past the end is a read past the data.
        const Bytes& chunk = chunks[n];
        std::vector<uint8_t> data(chunk);
        plugin.begin = data.data();
        plugin.end = data.data() + data.size();
        // The result is not checked, since a damaged chunk may still be readable; the rules below
        // hold whether it is accepted or refused.
        plugin.setChunk(data.data(), data.size());
        for (int32_t i = 0; i < plugin.numParameters(); ++i) {
            const float value = plugin.getParameterNormalized(i);
            // Written as two comparisons that must both hold, so a NaN fails as well.
            ASSERT_TRUE(value >= 0.0f && value <= 1.0f) << "chunk " << n << ", parameter " << i << ": " << value;
            ASSERT_TRUE(std::isfinite(plugin.getParameterPlain(i))) << "chunk " << n << ", parameter " << i;
        }
        ASSERT_TRUE(plugin.extraInBounds) << "chunk " << n;
    }
    // The reported values have piled up over all the chunks, so this covers each change the effect
    // was told about.
    for (const auto& [index, plain] : plugin.changes) ASSERT_TRUE(std::isfinite(plain)) << index;

    // What is left after all that is still a state that saves and restores.
    const Bytes saved = plugin.getChunk();
    Robust copy;
    ASSERT_TRUE(restore(copy, saved));
    for (int32_t i = 0; i < plugin.numParameters(); ++i)
        EXPECT_EQ(bitsOf(copy.getParameterNormalized(i)), bitsOf(plugin.getParameterNormalized(i)));
}

// The host's bypass in the extra block of an effect without extra state of
// its own: written only while on and only where a binding offers the switch
// (a chunk with it off is the chunk as before); restored where a binding
// offers the switch (a chunk without it switches it off) and passed over
// elsewhere (VST 2.4), the parameters restoring either way.
TEST(StateChunk, TheHostsBypassIsKeptWhereABindingOffersIt) {
    class Bypassable : public testsupport::SpyPlugin {
    public:
        explicit Bypassable(bool offered) {
            addParameter(fixture::linear("vol", -24.0f, 6.0f, 0.0f));
            descriptor.softBypass = true;
            offerHostBypass(offered);
        }
        // Keeps every switch in order, so the last entry is the state the effect was last told of.
        void bypassChanged(bool bypassed) override { switches.push_back(bypassed); }
        std::vector<bool> switches;
    };
    // Both offer the switch and only one is bypassed, so the two chunks differ by the bypass
    // alone.
    Bypassable offered(true), plain(true);
    plain.setParameterPlain(0, -6.0f);
    const Bytes off = plain.getChunk();
    offered.setParameterPlain(0, -6.0f);
    offered.setBypassed(true);
    const Bytes on = offered.getChunk();
    ASSERT_EQ(Bytes(off.end() - 4, off.end()), (Bytes{0, 0, 0, 0})) << "off: no extra state";
    // Without the endings, 12 bytes with the bypass and 4 without, the header and the records are
    // the same.
    EXPECT_EQ(Bytes(on.begin(), on.end() - 12), Bytes(off.begin(), off.end() - 4));
    // A length of 8, then a tag of four letters and the number 1, low byte first.
    EXPECT_EQ(Bytes(on.end() - 12, on.end()), (Bytes{8, 0, 0, 0, 'B', 'Y', 'P', 'S', 1, 0, 0, 0}));

    struct Case {
        const char* what;
        bool offeredHere;
        bool before;
        const Bytes& chunk;
        bool after;
    };
    const Case cases[] = {
        {"restored on", true, false, on, true},
        {"restored off, from a chunk without it", true, true, off, false},
        {"on stays on", true, true, on, true},
        {"not offered: a bypassed chunk leaves it off", false, false, on, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bypassable target(c.offeredHere);
        // May itself be reported to bypassChanged, so the list of switches can hold an entry
        // before the restore.
        target.setBypassed(c.before);
        ASSERT_TRUE(target.setChunk(c.chunk.data(), c.chunk.size()));
        EXPECT_EQ(target.isBypassed(), c.after);
        // The default of vol is 0, so -6 shows that the records were applied in this case too.
        EXPECT_FLOAT_EQ(target.getParameterPlain(0), -6.0f);
        // No report at all is accepted; if there was one, the last must match the final state.
        EXPECT_TRUE(target.switches.empty() || target.switches.back() == c.after);
    }
    Bypassable notOffered(false);
    notOffered.setParameterPlain(0, -6.0f);
    notOffered.setBypassed(true);
    EXPECT_EQ(notOffered.getChunk(), off) << "a binding without the switch writes none";
}
