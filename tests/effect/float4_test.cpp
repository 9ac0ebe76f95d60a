// The audio path's vector type by itself: every effect/float4.h operation
// against the scalar expression it stands for, bit for bit, on the values
// that break such code (zeros of both signs, subnormals, infinities, NaN,
// the saturator's knee and the floats either side of it, int32 limits), each
// in every lane position. The engine runs with flush-to-zero, and so do the
// vector and the scalar side here. A NaN result must be a NaN on both sides
// (its payload may differ: ARMv7 NEON gives the default NaN); lane moves must
// keep every bit. On armhf the NEON build of the operations is checked too,
// where the processor has NEON (the suite also runs on one without).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "effect/voicing.h"
#include "framework/core/float_mode.h"
#include "tests/effect/float4_forms.h"

#if defined(__arm__) && !defined(__aarch64__)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

using namespace float4test;

namespace {

uint32_t bits(float x) {
    uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}
float fromBits(uint32_t b) {
    float x;
    std::memcpy(&x, &b, sizeof x);
    return x;
}

// The values, as bits so that nothing folds them at compile time.
std::vector<float> values() {
    const float knee = brevolt::kSaturatorKnee;
    // clang-format off
    const uint32_t table[] = {
        0x00000000u, 0x80000000u,  // +0, -0
        0x00000001u, 0x80000001u,  // smallest subnormals
        0x007fffffu, 0x807fffffu,  // largest subnormals
        0x00800000u, 0x80800000u,  // smallest normals
        0x3f800000u, 0xbf800000u,  // +-1
        0x3f000000u, 0xc0200000u,  // 0.5, -2.5
        0x7f800000u, 0xff800000u,  // +-inf
        0x7fc00000u, 0xffc00000u,  // NaN of both signs
        0x7fc12345u, 0x7f7fffffu,  // NaN with a payload, largest float
        0xff7fffffu, 0x3e99999au,  // lowest float, 0.3
        bits(knee), bits(-knee),
        bits(std::nextafter(knee, 0.0f)), bits(std::nextafter(knee, 10.0f)),
        bits(std::nextafter(-knee, 0.0f)), bits(std::nextafter(-knee, -10.0f)),
        0x4f000000u, 0xcf000000u,  // 2^31 (past int32), -2^31 (int32's lowest)
        0x4effffffu, 0xcf000001u,  // 2147483520 (below 2^31), -2147483904 (past the lowest)
        0x4b000000u, 0x4b7fffffu,  // 2^23, 2^24 - 1
        0x1e3ce508u, 0x2d000001u,  // 1e-20, a small normal whose square is subnormal
        0x00400000u, 0x3f7fffffu,  // mid subnormal, largest below 1
    };
    // clang-format on
    std::vector<float> v;
    for (uint32_t b : table) v.push_back(fromBits(b));
    return v;
}

const std::vector<int32_t> kInts = {
    std::numeric_limits<int32_t>::min(),
    std::numeric_limits<int32_t>::min() + 1,
    -16777217,
    -1,
    0,
    1,
    16777217,
    2147483520,
    std::numeric_limits<int32_t>::max() - 1,
    std::numeric_limits<int32_t>::max(),
    123456789,
    -7,
};

// `actual` stands for `expected`: the same bits, or both NaN where NaN may differ in payload.
bool same(float actual, float expected, bool anyNaN) {
    if (anyNaN && std::isnan(expected)) return std::isnan(actual);
    return bits(actual) == bits(expected);
}

float flag(bool b) { return b ? 1.0f : 0.0f; }
// The operand itself, through memory, so that no MINSS stands in for the choice.
float pick(bool first, float a, float b) {
    volatile float operands[2] = {b, a};
    return operands[first ? 1 : 0];
}

float scalarBinary(BinaryOp op, float a, float b) {
    switch (op) {
        case BinaryOp::Add: return a + b;
        case BinaryOp::Subtract: return a - b;
        case BinaryOp::Multiply: return a * b;
        case BinaryOp::Divide: return a / b;
        case BinaryOp::Greater: return flag(a > b);
        case BinaryOp::Less: return flag(a < b);
        case BinaryOp::GreaterOrEqual: return flag(a >= b);
        case BinaryOp::MaskAnd: return flag(a > b && a >= 0.0f);
        // A choice gives one of its operands as it is, whatever the
        // comparison made of it (the compiler may pick MINSS for a ternary,
        // which hands on a subnormal operand flushed): chosen by bits.
        case BinaryOp::Select: return pick(a < b, a, b);
        case BinaryOp::AtMost: return pick(a > b, b, a);
        case BinaryOp::Clamp: return pick(a < b, b, pick(a > 1.0f, 1.0f, a));
    }
    return 0.0f;
}

float scalarUnary(UnaryOp op, float a) {
    switch (op) {
        case UnaryOp::Abs: return std::fabs(a);
        case UnaryOp::SignedOne: return std::copysign(1.0f, a);
        case UnaryOp::Finite: return flag(std::isfinite(a));
        case UnaryOp::PlusScalar: return a + 0.75f;
        case UnaryOp::ScalarMinus: return 0.75f - a;
        case UnaryOp::TimesScalar: return a * 3.0f;
        case UnaryOp::ScalarTimes: return 3.0f * a;
        case UnaryOp::Splat:
        case UnaryOp::LoadSplat:
        case UnaryOp::First: return a;
    }
    return 0.0f;
}

struct Named {
    const char* name;
    int op;
};

// The processor's own scalar conversion towards zero, out-of-range values and
// NaN included: C++ leaves those undefined, so the sanitizer's float-cast
// check is off for this one function, which asks the hardware on purpose.
__attribute__((no_sanitize("float-cast-overflow"))) int32_t processorTruncate(float value) {
    volatile float x = value;
    return static_cast<int32_t>(x);
}

// Every operation of `form` against its scalar expression; failures name the
// operation, the inputs and the lane.
void checkForm(const Form& form) {
    SCOPED_TRACE(form.name);
    const std::vector<float> v = values();
    const int count = static_cast<int>(v.size());
    vorn::ScopedFlushToZero flushToZero;

    // Every pair of values, in every lane position (four rotations of the list).
    std::vector<float> a, b;
    for (float x : v)
        for (float y : v) a.push_back(x), b.push_back(y);
    const int pairs = static_cast<int>(a.size());
    ASSERT_EQ(pairs % 4, 0);
    const Named binaries[] = {{"+", 0},  {"-", 1},      {"*", 2},      {"/", 3},      {">", 4},      {"<", 5},
                              {">=", 6}, {"mask &", 7}, {"select", 8}, {"atMost", 9}, {"clamp4", 10}};
    for (const Named& op : binaries) {
        for (int rotation = 0; rotation < 4; ++rotation) {
            std::vector<float> ra(static_cast<size_t>(pairs)), rb(ra.size()), out(ra.size());
            for (int i = 0; i < pairs; ++i) ra[(i + rotation) % pairs] = a[i], rb[(i + rotation) % pairs] = b[i];
            form.binary(static_cast<BinaryOp>(op.op), ra.data(), rb.data(), out.data(), pairs);
            int failures = 0;
            for (int i = 0; i < pairs && failures < 5; ++i) {
                const int at = (i + rotation) % pairs;
                const float expected = scalarBinary(static_cast<BinaryOp>(op.op), a[i], b[i]);
                if (!same(out[at], expected, true)) {
                    ++failures;
                    ADD_FAILURE() << op.name << "(" << a[i] << " [" << std::hex << bits(a[i]) << "], " << b[i] << " ["
                                  << bits(b[i]) << "]) in lane " << std::dec << at % 4 << ": " << out[at] << " ["
                                  << std::hex << bits(out[at]) << "] where the scalar gives " << expected << " ["
                                  << bits(expected) << "]";
                }
            }
        }
    }

    const Named unaries[] = {{"abs", 0},   {"signedOne", 1}, {"finite", 2}, {"x + s", 3},     {"s - x", 4},
                             {"x * s", 5}, {"s * x", 6},     {"splat", 7},  {"loadSplat", 8}, {"first", 9}};
    std::vector<float> padded = v;
    for (int k = 0; k < 8; ++k) padded.push_back(0.0f);  // room for loads from the last values
    const int groups = count & ~3;
    for (const Named& op : unaries) {
        for (int rotation = 0; rotation < 4; ++rotation) {
            std::vector<float> in(padded.size()), out(padded.size());
            for (int i = 0; i < count; ++i) in[(i + rotation) % count] = v[i];
            form.unary(static_cast<UnaryOp>(op.op), in.data(), out.data(), (count + 3) & ~3);
            for (int at = 0; at < groups; ++at) {
                // Moves keep every bit; arithmetic may give another NaN.
                const bool move =
                    op.op >= static_cast<int>(UnaryOp::Splat) || op.op <= static_cast<int>(UnaryOp::SignedOne);
                const float expected = scalarUnary(static_cast<UnaryOp>(op.op), in[at]);
                EXPECT_TRUE(same(out[at], expected, !move))
                    << op.name << "(" << in[at] << " [" << std::hex << bits(in[at]) << "]) in lane " << std::dec
                    << at % 4 << ": " << out[at] << " [" << std::hex << bits(out[at]) << "]";
            }
        }
    }

    // Conversion towards zero: the processor's own scalar conversion, which
    // the plain form is (out of range and NaN as the hardware gives them).
    for (int rotation = 0; rotation < 4; ++rotation) {
        std::vector<float> in(padded.size());
        std::vector<int32_t> out(padded.size());
        for (int i = 0; i < count; ++i) in[(i + rotation) % count] = v[i];
        form.truncate(in.data(), out.data(), groups);
        for (int at = 0; at < groups; ++at) {
            const int32_t expected = processorTruncate(in[at]);
            EXPECT_EQ(out[at], expected) << "truncateToInt(" << in[at] << ") in lane " << at % 4;
        }
    }
    std::vector<int32_t> ia, ib;
    for (int32_t x : kInts)
        for (int32_t y : kInts) ia.push_back(x), ib.push_back(y);
    std::vector<float> floats(ia.size());
    std::vector<int32_t> least(ia.size());
    form.toFloat(ia.data(), floats.data(), static_cast<int>(ia.size()));
    form.minimum(ia.data(), ib.data(), least.data(), static_cast<int>(ia.size()));
    for (size_t i = 0; i < ia.size(); ++i) {
        EXPECT_EQ(bits(floats[i]), bits(static_cast<float>(ia[i]))) << "toFloat(" << ia[i] << ") in lane " << i % 4;
        EXPECT_EQ(least[i], ia[i] < ib[i] ? ia[i] : ib[i])
            << "minimum(" << ia[i] << ", " << ib[i] << ") in lane " << i % 4;
    }

    // fourEqual and leastLane: four alike, then each lane in turn another value,
    // read from every alignment (fourEqual takes any).
    std::vector<int32_t> groups4;
    for (int32_t x : kInts)
        for (int32_t y : kInts)
            for (int lane = 0; lane < 4; ++lane)
                for (int k = 0; k < 4; ++k) groups4.push_back(k == lane ? y : x);
    const int groupCount = static_cast<int>(groups4.size() / 4);
    for (int offset = 0; offset < 4; ++offset) {
        std::vector<int32_t> shifted(static_cast<size_t>(offset));
        shifted.insert(shifted.end(), groups4.begin(), groups4.end());
        std::vector<uint8_t> equal(static_cast<size_t>(groupCount));
        std::vector<int32_t> leastOf(static_cast<size_t>(groupCount));
        form.intLanes(shifted.data() + offset, equal.data(), leastOf.data(), static_cast<int>(groups4.size()));
        for (int g = 0; g < groupCount; ++g) {
            const int32_t* four = &groups4[static_cast<size_t>(4 * g)];
            const bool alike = four[1] == four[0] && four[2] == four[0] && four[3] == four[0];
            int32_t smallest = four[0];
            for (int k = 1; k < 4; ++k) smallest = four[k] < smallest ? four[k] : smallest;
            EXPECT_EQ(equal[static_cast<size_t>(g)], alike ? 1 : 0)
                << "fourEqual(" << four[0] << ", " << four[1] << ", " << four[2] << ", " << four[3] << ") at offset "
                << offset;
            EXPECT_EQ(leastOf[static_cast<size_t>(g)], smallest)
                << "leastLane(" << four[0] << ", " << four[1] << ", " << four[2] << ", " << four[3] << ")";
        }
    }

    // Lane moves, with every value in every lane.
    const bool neon = std::string(form.name) == "neon_lanes";
    for (int start = 0; start + 16 <= count; ++start) {
        const float* x = &v[static_cast<size_t>(start)];
        const float* y = &v[static_cast<size_t>(start) + 8];
        float r[kMoveResults];
        form.moves(x, y, r);
        const float expected[kMoveResults] = {
            x[2],
            x[3],
            y[0],
            y[1],  // highPairThen
            x[0],
            x[2],
            y[0],
            y[2],  // evenLanes
            x[1],
            x[3],
            y[1],
            y[3],  // oddLanes
            x[0],
            x[1],
            y[2],
            y[3],  // lowPairOf
            x[0],
            y[0],
            x[1],
            y[1],  // zipLow
            x[2],
            y[2],
            x[3],
            y[3],  // zipHigh
            x[0],
            x[1],
            y[2],
            y[3],  // storeLowPair (the rest untouched)
            x[0],
            x[1],
            r[30],
            r[31],  // storeLowPairSpilling (two more lanes may follow)
            x[0],
            x[1],
            x[2],
            x[3],  // lanes
            x[1],
            x[1],
            x[1],
            x[1],  // splat
            x[2],
            x[2],
            x[2],
            x[2],  // loadSplat
            x[0],
            y[0],  // first
            x[1],
            x[2],  // loadUnaligned / storeUnaligned, first two lanes
            neon ? y[0] : x[0],
            x[1],
            x[2],
            x[3],  // load / store (NEON: storeFirst of B over lane 0)
            x[3],
            y[0],
            x[1],
            y[2],  // loadLanes
            x[3],
            x[2],
            x[1],
            x[0],  // storeLanes
            x[0],
            x[1],
            y[0],
            y[1],  // lowHalves
            x[2],
            x[3],
            y[2],
            y[3],  // highHalves
        };
        for (int k = 0; k < kMoveResults; ++k)
            EXPECT_EQ(bits(r[k]), bits(expected[k])) << "move result " << k << " from values " << start << "..";
    }

    // all() and anyOfLowPair() over every pattern of lanes above 0 (NaN is not).
    std::vector<float> patterns;
    for (int p = 0; p < 16; ++p)
        for (int k = 0; k < 4; ++k) patterns.push_back((p >> k & 1) != 0 ? v[8] : (k == 2 ? v[14] : v[1]));
    uint8_t all[16], anyLow[16];
    form.reduce(patterns.data(), all, anyLow, 64);
    for (int p = 0; p < 16; ++p) {
        EXPECT_EQ(all[p], p == 15 ? 1 : 0) << "all, lanes " << p;
        EXPECT_EQ(anyLow[p], (p & 3) != 0 ? 1 : 0) << "anyOfLowPair, lanes " << p;
    }
}

}  // namespace

TEST(Float4, EveryOperationGivesItsScalarExpressionsBits) { checkForm(formHere()); }

#if defined(__arm__) && !defined(__aarch64__)
TEST(Float4, NeonBuildGivesItsScalarExpressionsBits) {
    if ((getauxval(AT_HWCAP) & HWCAP_NEON) == 0) GTEST_SKIP() << "this processor has no NEON";
    checkForm(neonForm());
}
#endif
