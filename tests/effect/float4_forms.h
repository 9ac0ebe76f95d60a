// Every effect/float4.h operation, run over arrays four lanes at a time by
// the vector form this file is compiled for (float4_test.cpp compiles it for
// the build's own form; on armhf float4_neon_test.cpp compiles it again for
// NEON). Plain functions over plain arrays, no test code: the checks against
// the scalar expressions run in float4_test.cpp, in the build's baseline.
#pragma once

#include <cstdint>

#include "effect/float4.h"

namespace float4test {

enum class BinaryOp { Add, Subtract, Multiply, Divide, Greater, Less, GreaterOrEqual, MaskAnd, Select, AtMost, Clamp };
enum class UnaryOp {
    Abs,
    SignedOne,
    Finite,
    PlusScalar,
    ScalarMinus,
    TimesScalar,
    ScalarTimes,
    Splat,
    LoadSplat,
    First
};

// Results of the lane moves for vectors A = a[0..3] and B = b[0..3], in this order (kMoveResults floats).
constexpr int kMoveResults = 68;

struct Form {
    const char* name;
    // out[i] for i in [0, n), n a multiple of 4; comparisons give 1 or 0.
    void (*binary)(BinaryOp op, const float* a, const float* b, float* out, int n);
    void (*unary)(UnaryOp op, const float* a, float* out, int n);
    void (*truncate)(const float* a, int32_t* out, int n);
    void (*toFloat)(const int32_t* a, float* out, int n);
    void (*minimum)(const int32_t* a, const int32_t* b, int32_t* out, int n);
    // Per group of four from a (any alignment): fourEqual, and leastLane of the group as a vector.
    void (*intLanes)(const int32_t* a, uint8_t* equal, int32_t* least, int n);
    // a and b hold 8 floats each.
    void (*moves)(const float* a, const float* b, float* out);
    // Per group of four: all lanes above 0, and lane 0 or 1 above 0.
    void (*reduce)(const float* a, uint8_t* all, uint8_t* anyLow, int n);
};

inline namespace BREVOLT_FLOAT4_FORM {
namespace {

using brevolt::Float4;
using brevolt::Int4;

Float4 flag(brevolt::Mask4 m) { return brevolt::select(m, Float4::splat(1.0f), Float4::splat(0.0f)); }

void binary(BinaryOp op, const float* a, const float* b, float* out, int n) {
    for (int j = 0; j < n; j += 4) {
        const Float4 x = Float4::loadUnaligned(&a[j]), y = Float4::loadUnaligned(&b[j]);
        Float4 r = x;
        switch (op) {
            case BinaryOp::Add: r = x + y; break;
            case BinaryOp::Subtract: r = x - y; break;
            case BinaryOp::Multiply: r = x * y; break;
            case BinaryOp::Divide: r = x / y; break;
            case BinaryOp::Greater: r = flag(x > y); break;
            case BinaryOp::Less: r = flag(x < y); break;
            case BinaryOp::GreaterOrEqual: r = flag(x >= y); break;
            case BinaryOp::MaskAnd: r = flag((x > y) & (x >= Float4::splat(0.0f))); break;
            case BinaryOp::Select: r = brevolt::select(x < y, x, y); break;
            case BinaryOp::AtMost: r = brevolt::atMost(x, y); break;
            case BinaryOp::Clamp: r = brevolt::clamp4(x, y, Float4::splat(1.0f)); break;
        }
        r.storeUnaligned(&out[j]);
    }
}

void unary(UnaryOp op, const float* a, float* out, int n) {
    for (int j = 0; j < n; j += 4) {
        const Float4 x = Float4::loadUnaligned(&a[j]);
        Float4 r = x;
        switch (op) {
            case UnaryOp::Abs: r = brevolt::abs(x); break;
            case UnaryOp::SignedOne: r = brevolt::signedOne(x); break;
            case UnaryOp::Finite: r = flag(brevolt::finite(x)); break;
            case UnaryOp::PlusScalar: r = x + 0.75f; break;
            case UnaryOp::ScalarMinus: r = 0.75f - x; break;
            case UnaryOp::TimesScalar: r = x * 3.0f; break;
            case UnaryOp::ScalarTimes: r = 3.0f * x; break;
            case UnaryOp::Splat:  // lane k of the result: a[j + k] splat, its lane k
                for (int k = 0; k < 4; ++k) {
                    alignas(16) float lanes[4];
                    Float4::splat(a[j + k]).store(lanes);
                    out[j + k] = lanes[k];
                }
                continue;
            case UnaryOp::LoadSplat:
                for (int k = 0; k < 4; ++k) {
                    alignas(16) float lanes[4];
                    Float4::loadSplat(&a[j + k]).store(lanes);
                    out[j + k] = lanes[3 - k];
                }
                continue;
            case UnaryOp::First:  // the first lane of a vector starting at a[j + k]
                for (int k = 0; k < 4; ++k) out[j + k] = Float4::loadUnaligned(&a[j + k]).first();
                continue;
        }
        r.storeUnaligned(&out[j]);
    }
}

void truncate(const float* a, int32_t* out, int n) {
    for (int j = 0; j < n; j += 4) {
        alignas(16) int32_t lanes[4];
        brevolt::truncateToInt(Float4::loadUnaligned(&a[j])).store(lanes);
        for (int k = 0; k < 4; ++k) out[j + k] = lanes[k];
    }
}

void toFloat(const int32_t* a, float* out, int n) {
    for (int j = 0; j < n; j += 4) {
        alignas(16) int32_t lanes[4] = {a[j], a[j + 1], a[j + 2], a[j + 3]};
        brevolt::toFloat(Int4::load(lanes)).storeUnaligned(&out[j]);
    }
}

void minimum(const int32_t* a, const int32_t* b, int32_t* out, int n) {
    for (int j = 0; j < n; j += 4) {
        alignas(16) int32_t x[4] = {a[j], a[j + 1], a[j + 2], a[j + 3]};
        alignas(16) int32_t y[4] = {b[j], b[j + 1], b[j + 2], b[j + 3]};
        brevolt::minimum(Int4::load(x), Int4::load(y)).store(x);
        for (int k = 0; k < 4; ++k) out[j + k] = x[k];
    }
}

void intLanes(const int32_t* a, uint8_t* equal, int32_t* least, int n) {
    for (int j = 0; j < n; j += 4) {
        equal[j / 4] = brevolt::fourEqual(&a[j]) ? 1 : 0;
        alignas(16) const int32_t x[4] = {a[j], a[j + 1], a[j + 2], a[j + 3]};
        least[j / 4] = brevolt::leastLane(Int4::load(x));
    }
}

void moves(const float* a, const float* b, float* out) {
    alignas(16) float x[4] = {a[0], a[1], a[2], a[3]};
    alignas(16) float y[4] = {b[0], b[1], b[2], b[3]};
    const Float4 A = Float4::load(x), B = Float4::load(y);
    alignas(16) float r[kMoveResults + 4];
    brevolt::highPairThen(A, b).store(&r[0]);
    brevolt::evenLanes(A, B).store(&r[4]);
    brevolt::oddLanes(A, B).store(&r[8]);
    brevolt::lowPairOf(A, B).store(&r[12]);
    brevolt::zipLow(A, B).store(&r[16]);
    brevolt::zipHigh(A, B).store(&r[20]);
    for (int k = 0; k < 4; ++k) r[24 + k] = b[k];
    brevolt::storeLowPair(A, &r[24]);          // b2, b3 stay
    brevolt::storeLowPairSpilling(A, &r[28]);  // r[30], r[31] may take a2, a3
    brevolt::lanes(a[0], a[1], a[2], a[3]).store(&r[32]);
    Float4::splat(a[1]).store(&r[36]);
    Float4::loadSplat(&a[2]).store(&r[40]);
    r[44] = A.first();
    r[45] = B.first();
    Float4::loadUnaligned(&a[1]).storeUnaligned(&r[46]);  // a1..a4
    Float4::load(x).store(&r[48]);                        // round trip
    brevolt::loadLanes(a[3], b[0], a[1], b[2]).store(&r[52]);
    brevolt::storeLanes(A, r[59], r[58], r[57], r[56]);  // each lane to its own place
    brevolt::lowHalves(A, B).store(&r[60]);
    brevolt::highHalves(A, B).store(&r[64]);
    for (int k = 0; k < kMoveResults; ++k) out[k] = r[k];
#if defined(BREVOLT_FLOAT4_NEON)
    B.storeFirst(&out[48]);  // b0 over a0
#endif
}

void reduce(const float* a, uint8_t* all, uint8_t* anyLow, int n) {
    for (int j = 0; j < n; j += 4) {
        const brevolt::Mask4 m = Float4::loadUnaligned(&a[j]) > Float4::splat(0.0f);
        all[j / 4] = brevolt::all(m) ? 1 : 0;
        anyLow[j / 4] = brevolt::anyOfLowPair(m) ? 1 : 0;
    }
}

}  // namespace

// This file's form.
inline const Form& formHere() {
#define FLOAT4_STRINGIFY(x) #x
#define FLOAT4_NAME(x) FLOAT4_STRINGIFY(x)
    static const Form form{
        FLOAT4_NAME(BREVOLT_FLOAT4_FORM), binary, unary, truncate, toFloat, minimum, intLanes, moves, reduce};
    return form;
#undef FLOAT4_NAME
#undef FLOAT4_STRINGIFY
}

}  // namespace BREVOLT_FLOAT4_FORM

// armhf: the same operations built for NEON (float4_neon_test.cpp), for
// processors that have it.
#if defined(__arm__) && !defined(__aarch64__)
const Form& neonForm();
#endif

}  // namespace float4test
