// Four floats side by side, for the audio path's stages that treat many
// frames (or several channels) alike. One form per instruction set: SSE2 on
// x86-64, NEON on AArch64 and on ARMv7 built with NEON, and plain floats
// elsewhere (armhf's VFP baseline). Every operation gives, lane by lane, the
// exact IEEE result of the scalar operation it stands for, so a stage written
// with Float4 renders the same bits as its scalar form on every target:
//   - add, subtract, multiply and divide round to nearest as scalar code does
//     (ARMv7 NEON has no divide: its lanes divide one by one in VFP);
//   - comparisons are ordered (false for NaN), and a choice is a select by
//     mask, never a min/max instruction, whose NaN and signed-zero rules
//     differ from the scalar ternaries;
//   - subnormals: the engine runs with flush-to-zero (framework/core/float_mode.h),
//     which ARMv7 NEON always applies, so NEON and VFP lanes agree. NaN
//     payloads may differ between them (NEON gives the default NaN).
#pragma once

#include <cstdint>

// BREVOLT_RENDER_ARMV7_NEON: an ARMv7 file that switches NEON on for its own
// code (#pragma GCC target) though the build's baseline has none.
#if defined(__SSE2__)
#include <emmintrin.h>
#define BREVOLT_FLOAT4_SSE2 1
#define BREVOLT_FLOAT4_FORM sse2_lanes
#elif defined(__ARM_NEON) || defined(BREVOLT_RENDER_ARMV7_NEON)
#include <arm_neon.h>
#define BREVOLT_FLOAT4_NEON 1
#define BREVOLT_FLOAT4_FORM neon_lanes
#else
#define BREVOLT_FLOAT4_SCALAR 1
#define BREVOLT_FLOAT4_FORM scalar_lanes
#endif

namespace brevolt {
// Each form under a name of its own: one library may hold two forms (armhf's
// VFP and NEON paths), and their inline functions must never stand in for
// each other at link time.
inline namespace BREVOLT_FLOAT4_FORM {

#if defined(BREVOLT_FLOAT4_SSE2)

struct Mask4 {
    __m128 m;
};
struct Int4 {
    __m128i v;
    static Int4 load(const int32_t* p) { return {_mm_load_si128(reinterpret_cast<const __m128i*>(p))}; }
    void store(int32_t* p) const { _mm_store_si128(reinterpret_cast<__m128i*>(p), v); }
};
struct Float4 {
    __m128 v;
    static Float4 splat(float x) { return {_mm_set1_ps(x)}; }
    static Float4 loadSplat(const float* p) { return {_mm_load1_ps(p)}; }
    float first() const { return _mm_cvtss_f32(v); }
    static Float4 load(const float* p) { return {_mm_load_ps(p)}; }  // 16-byte aligned
    static Float4 loadUnaligned(const float* p) { return {_mm_loadu_ps(p)}; }
    void store(float* p) const { _mm_store_ps(p, v); }
    void storeUnaligned(float* p) const { _mm_storeu_ps(p, v); }
};
inline Float4 operator+(Float4 a, Float4 b) { return {_mm_add_ps(a.v, b.v)}; }
inline Float4 operator-(Float4 a, Float4 b) { return {_mm_sub_ps(a.v, b.v)}; }
inline Float4 operator*(Float4 a, Float4 b) { return {_mm_mul_ps(a.v, b.v)}; }
inline Float4 operator/(Float4 a, Float4 b) { return {_mm_div_ps(a.v, b.v)}; }
inline Mask4 operator>(Float4 a, Float4 b) { return {_mm_cmpgt_ps(a.v, b.v)}; }
inline Mask4 operator<(Float4 a, Float4 b) { return {_mm_cmplt_ps(a.v, b.v)}; }
inline Mask4 operator>=(Float4 a, Float4 b) { return {_mm_cmpge_ps(a.v, b.v)}; }
inline Mask4 operator&(Mask4 a, Mask4 b) { return {_mm_and_ps(a.m, b.m)}; }
// Lanes of `yes` where the mask is set, of `no` elsewhere.
inline Float4 select(Mask4 k, Float4 yes, Float4 no) {
    return {_mm_or_ps(_mm_and_ps(k.m, yes.v), _mm_andnot_ps(k.m, no.v))};
}
// x > hi ? hi : x, a select: MINPS would be the same ternary but for a
// subnormal operand, which it hands on flushed when the engine flushes them.
inline Float4 atMost(Float4 x, Float4 hi) { return select(x > hi, hi, x); }
inline bool all(Mask4 k) { return _mm_movemask_ps(k.m) == 15; }
inline bool anyOfLowPair(Mask4 k) { return (_mm_movemask_ps(k.m) & 3) != 0; }
// |x|: the sign bit cleared, as std::fabs.
inline Float4 abs(Float4 a) { return {_mm_andnot_ps(_mm_set1_ps(-0.0f), a.v)}; }
// 1 with the sign of x, as std::copysign(1.0f, x).
inline Float4 signedOne(Float4 a) { return {_mm_or_ps(_mm_and_ps(_mm_set1_ps(-0.0f), a.v), _mm_set1_ps(1.0f))}; }
// Lane moves for recurrences that share a vector (no arithmetic).
// [a2, a3, p[0], p[1]] (p[2] and p[3] may be read too)
inline Float4 highPairThen(Float4 a, const float* p) {
    return {_mm_loadh_pi(_mm_movehl_ps(a.v, a.v), reinterpret_cast<const __m64*>(p))};
}
// p[0] = a0, p[1] = a1; p[2] and p[3] may take a2 and a3 (one vector store
// where the target has it; the caller's next store goes there).
inline void storeLowPairSpilling(Float4 a, float* p) { _mm_storeu_ps(p, a.v); }
// p[0] = a0, p[1] = a1
inline void storeLowPair(Float4 a, float* p) { _mm_storel_pi(reinterpret_cast<__m64*>(p), a.v); }
// [a0, a2, b0, b2] and [a1, a3, b1, b3]: pairs back into two streams.
inline Float4 evenLanes(Float4 a, Float4 b) { return {_mm_shuffle_ps(a.v, b.v, _MM_SHUFFLE(2, 0, 2, 0))}; }
inline Float4 oddLanes(Float4 a, Float4 b) { return {_mm_shuffle_ps(a.v, b.v, _MM_SHUFFLE(3, 1, 3, 1))}; }
// Lanes 0 and 1 of `yes`, 2 and 3 of `no`.
inline Float4 lowPairOf(Float4 yes, Float4 no) { return {_mm_shuffle_ps(yes.v, no.v, _MM_SHUFFLE(3, 2, 1, 0))}; }
// [a0, b0, a1, b1] and [a2, b2, a3, b3]: two streams into pairs.
inline Float4 zipLow(Float4 a, Float4 b) { return {_mm_unpacklo_ps(a.v, b.v)}; }
inline Float4 zipHigh(Float4 a, Float4 b) { return {_mm_unpackhi_ps(a.v, b.v)}; }
inline Float4 lowHalves(Float4 a, Float4 b) { return {_mm_movelh_ps(a.v, b.v)}; }
inline Float4 highHalves(Float4 a, Float4 b) { return {_mm_movehl_ps(b.v, a.v)}; }

// Conversion towards zero, as static_cast<int32_t> (cvttps2dq, like cvttss2si).
inline Int4 truncateToInt(Float4 a) { return {_mm_cvttps_epi32(a.v)}; }
inline Float4 toFloat(Int4 a) { return {_mm_cvtepi32_ps(a.v)}; }
// Lane-wise a < b ? a : b, as the scalar ternary.
inline Int4 minimum(Int4 a, Int4 b) {
    const __m128i less = _mm_cmplt_epi32(a.v, b.v);
    return {_mm_or_si128(_mm_and_si128(less, a.v), _mm_andnot_si128(less, b.v))};
}
// The four integers from p (any alignment) all equal.
inline bool fourEqual(const int32_t* p) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return _mm_movemask_epi8(_mm_cmpeq_epi32(a, _mm_shuffle_epi32(a, _MM_SHUFFLE(0, 0, 0, 0)))) == 0xFFFF;
}
// The least lane: the halves' minimum, then the pairs'.
inline int32_t leastLane(Int4 a) {
    const Int4 m = minimum(a, Int4{_mm_shuffle_epi32(a.v, _MM_SHUFFLE(1, 0, 3, 2))});
    return _mm_cvtsi128_si32(minimum(m, Int4{_mm_shuffle_epi32(m.v, _MM_SHUFFLE(2, 3, 0, 1))}).v);
}

#elif defined(BREVOLT_FLOAT4_NEON)

struct Mask4 {
    uint32x4_t m;
};
struct Int4 {
    int32x4_t v;
    static Int4 load(const int32_t* p) { return {vld1q_s32(p)}; }
    void store(int32_t* p) const { vst1q_s32(p, v); }
};
struct Float4 {
    float32x4_t v;
    static Float4 splat(float x) { return {vdupq_n_f32(x)}; }
    static Float4 loadSplat(const float* p) { return {vld1q_dup_f32(p)}; }
    float first() const { return vgetq_lane_f32(v, 0); }
    void storeFirst(float* p) const { vst1q_lane_f32(p, v, 0); }
    static Float4 load(const float* p) { return {vld1q_f32(p)}; }
    static Float4 loadUnaligned(const float* p) { return {vld1q_f32(p)}; }
    void store(float* p) const { vst1q_f32(p, v); }
    void storeUnaligned(float* p) const { vst1q_f32(p, v); }
};
inline Float4 operator+(Float4 a, Float4 b) { return {vaddq_f32(a.v, b.v)}; }
inline Float4 operator-(Float4 a, Float4 b) { return {vsubq_f32(a.v, b.v)}; }
inline Float4 operator*(Float4 a, Float4 b) { return {vmulq_f32(a.v, b.v)}; }
#if defined(__aarch64__)
inline Float4 operator/(Float4 a, Float4 b) { return {vdivq_f32(a.v, b.v)}; }
#else
// ARMv7 NEON has no divide and its reciprocal steps are not exact: each
// lane divides in VFP, correctly rounded (and flushed as NEON would flush),
// on the single registers s0-s7 that overlay q0 and q1.
inline Float4 operator/(Float4 a, Float4 b) {
    register float32x4_t quotient asm("q0") = a.v;
    register float32x4_t divisor asm("q1") = b.v;
    asm("vdiv.f32 s0, s0, s4\n\tvdiv.f32 s1, s1, s5\n\tvdiv.f32 s2, s2, s6\n\tvdiv.f32 s3, s3, s7"
        : "+w"(quotient)
        : "w"(divisor));
    return {quotient};
}
#endif
#if defined(__aarch64__)
inline Mask4 operator>(Float4 a, Float4 b) { return {vcgtq_f32(a.v, b.v)}; }
inline Mask4 operator<(Float4 a, Float4 b) { return {vcltq_f32(a.v, b.v)}; }
inline Mask4 operator>=(Float4 a, Float4 b) { return {vcgeq_f32(a.v, b.v)}; }
#else
// GCC expands ARMv7's vector float comparisons lane by lane in VFP unless
// unsafe maths is allowed (NEON's flush of subnormals); the engine flushes
// them anyway (FPSCR.FZ), so the NEON instructions give the same answers.
inline Mask4 operator>(Float4 a, Float4 b) {
    uint32x4_t r;
    asm("vcgt.f32 %q0, %q1, %q2" : "=w"(r) : "w"(a.v), "w"(b.v));
    return {r};
}
inline Mask4 operator<(Float4 a, Float4 b) { return b > a; }
inline Mask4 operator>=(Float4 a, Float4 b) {
    uint32x4_t r;
    asm("vcge.f32 %q0, %q1, %q2" : "=w"(r) : "w"(a.v), "w"(b.v));
    return {r};
}
#endif
inline Mask4 operator&(Mask4 a, Mask4 b) { return {vandq_u32(a.m, b.m)}; }
inline Float4 select(Mask4 k, Float4 yes, Float4 no) { return {vbslq_f32(k.m, yes.v, no.v)}; }
// x > hi ? hi : x (NEON's min returns NaN for a NaN operand and orders the
// zeros, so it is not this).
inline Float4 atMost(Float4 x, Float4 hi) { return select(x > hi, hi, x); }
inline bool anyOfLowPair(Mask4 k) {
    const uint32x2_t low = vget_low_u32(k.m);
    return (vget_lane_u32(low, 0) | vget_lane_u32(low, 1)) != 0;
}
inline bool all(Mask4 k) {
#if defined(__aarch64__)
    return vminvq_u32(k.m) != 0;
#else
    const uint32x2_t folded = vand_u32(vget_low_u32(k.m), vget_high_u32(k.m));
    return (vget_lane_u32(folded, 0) & vget_lane_u32(folded, 1)) != 0;
#endif
}
// The sign bit cleared or set by integer operations, which never flush.
inline Float4 abs(Float4 a) {
    return {vreinterpretq_f32_u32(vbicq_u32(vreinterpretq_u32_f32(a.v), vdupq_n_u32(0x80000000u)))};
}
inline Float4 signedOne(Float4 a) {
    const uint32x4_t sign = vandq_u32(vreinterpretq_u32_f32(a.v), vdupq_n_u32(0x80000000u));
    return {vreinterpretq_f32_u32(vorrq_u32(sign, vdupq_n_u32(0x3f800000u)))};
}
inline Float4 highPairThen(Float4 a, const float* p) { return {vextq_f32(a.v, vld1q_f32(p), 2)}; }
inline void storeLowPairSpilling(Float4 a, float* p) { vst1q_f32(p, a.v); }
inline void storeLowPair(Float4 a, float* p) { vst1_f32(p, vget_low_f32(a.v)); }
#if defined(__aarch64__)
inline Float4 evenLanes(Float4 a, Float4 b) { return {vuzp1q_f32(a.v, b.v)}; }
inline Float4 zipLow(Float4 a, Float4 b) { return {vzip1q_f32(a.v, b.v)}; }
inline Float4 zipHigh(Float4 a, Float4 b) { return {vzip2q_f32(a.v, b.v)}; }
inline Float4 oddLanes(Float4 a, Float4 b) { return {vuzp2q_f32(a.v, b.v)}; }
#else
inline Float4 evenLanes(Float4 a, Float4 b) { return {vuzpq_f32(a.v, b.v).val[0]}; }
inline Float4 zipLow(Float4 a, Float4 b) { return {vzipq_f32(a.v, b.v).val[0]}; }
inline Float4 zipHigh(Float4 a, Float4 b) { return {vzipq_f32(a.v, b.v).val[1]}; }
inline Float4 oddLanes(Float4 a, Float4 b) { return {vuzpq_f32(a.v, b.v).val[1]}; }
#endif
inline Float4 lowPairOf(Float4 yes, Float4 no) { return {vcombine_f32(vget_low_f32(yes.v), vget_high_f32(no.v))}; }
inline Float4 lowHalves(Float4 a, Float4 b) { return {vcombine_f32(vget_low_f32(a.v), vget_low_f32(b.v))}; }
inline Float4 highHalves(Float4 a, Float4 b) { return {vcombine_f32(vget_high_f32(a.v), vget_high_f32(b.v))}; }

// Towards zero, saturating, NaN to 0: as VFP's and AArch64's scalar conversion.
inline Int4 truncateToInt(Float4 a) { return {vcvtq_s32_f32(a.v)}; }
inline Float4 toFloat(Int4 a) { return {vcvtq_f32_s32(a.v)}; }
inline Int4 minimum(Int4 a, Int4 b) { return {vbslq_s32(vcltq_s32(a.v, b.v), a.v, b.v)}; }
inline bool fourEqual(const int32_t* p) { return all(Mask4{vceqq_s32(vld1q_s32(p), vld1q_dup_s32(p))}); }
inline int32_t leastLane(Int4 a) {
#if defined(__aarch64__)
    return vminvq_s32(a.v);
#else
    const int32x2_t pairs = vpmin_s32(vget_low_s32(a.v), vget_high_s32(a.v));
    return vget_lane_s32(vpmin_s32(pairs, pairs), 0);
#endif
}

#else  // plain floats

struct Mask4 {
    bool m[4];
};
struct Int4 {
    int32_t v[4];
    static Int4 load(const int32_t* p) {
        Int4 r;
        for (int i = 0; i < 4; ++i) r.v[i] = p[i];
        return r;
    }
    void store(int32_t* p) const {
        for (int i = 0; i < 4; ++i) p[i] = v[i];
    }
};
struct Float4 {
    float v[4];
    static Float4 splat(float x) { return {{x, x, x, x}}; }
    static Float4 loadSplat(const float* p) { return splat(*p); }
    float first() const { return v[0]; }
    static Float4 load(const float* p) { return {{p[0], p[1], p[2], p[3]}}; }
    static Float4 loadUnaligned(const float* p) { return load(p); }
    void store(float* p) const {
        for (int i = 0; i < 4; ++i) p[i] = v[i];
    }
    void storeUnaligned(float* p) const { store(p); }
};
inline Float4 operator+(Float4 a, Float4 b) {
    return {{a.v[0] + b.v[0], a.v[1] + b.v[1], a.v[2] + b.v[2], a.v[3] + b.v[3]}};
}
inline Float4 operator-(Float4 a, Float4 b) {
    return {{a.v[0] - b.v[0], a.v[1] - b.v[1], a.v[2] - b.v[2], a.v[3] - b.v[3]}};
}
inline Float4 operator*(Float4 a, Float4 b) {
    return {{a.v[0] * b.v[0], a.v[1] * b.v[1], a.v[2] * b.v[2], a.v[3] * b.v[3]}};
}
inline Float4 operator/(Float4 a, Float4 b) {
    return {{a.v[0] / b.v[0], a.v[1] / b.v[1], a.v[2] / b.v[2], a.v[3] / b.v[3]}};
}
inline Mask4 operator>(Float4 a, Float4 b) {
    return {{a.v[0] > b.v[0], a.v[1] > b.v[1], a.v[2] > b.v[2], a.v[3] > b.v[3]}};
}
inline Mask4 operator<(Float4 a, Float4 b) {
    return {{a.v[0] < b.v[0], a.v[1] < b.v[1], a.v[2] < b.v[2], a.v[3] < b.v[3]}};
}
inline Mask4 operator>=(Float4 a, Float4 b) {
    return {{a.v[0] >= b.v[0], a.v[1] >= b.v[1], a.v[2] >= b.v[2], a.v[3] >= b.v[3]}};
}
inline Mask4 operator&(Mask4 a, Mask4 b) {
    return {{a.m[0] && b.m[0], a.m[1] && b.m[1], a.m[2] && b.m[2], a.m[3] && b.m[3]}};
}
inline Float4 select(Mask4 k, Float4 yes, Float4 no) {
    return {{k.m[0] ? yes.v[0] : no.v[0], k.m[1] ? yes.v[1] : no.v[1], k.m[2] ? yes.v[2] : no.v[2],
             k.m[3] ? yes.v[3] : no.v[3]}};
}
inline Float4 atMost(Float4 x, Float4 hi) {
    return {{x.v[0] > hi.v[0] ? hi.v[0] : x.v[0], x.v[1] > hi.v[1] ? hi.v[1] : x.v[1],
             x.v[2] > hi.v[2] ? hi.v[2] : x.v[2], x.v[3] > hi.v[3] ? hi.v[3] : x.v[3]}};
}
inline bool all(Mask4 k) { return k.m[0] && k.m[1] && k.m[2] && k.m[3]; }
inline bool anyOfLowPair(Mask4 k) { return k.m[0] || k.m[1]; }
inline float absOf(float x) { return __builtin_fabsf(x); }
inline Float4 abs(Float4 a) { return {{absOf(a.v[0]), absOf(a.v[1]), absOf(a.v[2]), absOf(a.v[3])}}; }
inline Float4 signedOne(Float4 a) {
    return {{__builtin_copysignf(1.0f, a.v[0]), __builtin_copysignf(1.0f, a.v[1]), __builtin_copysignf(1.0f, a.v[2]),
             __builtin_copysignf(1.0f, a.v[3])}};
}
inline Float4 highPairThen(Float4 a, const float* p) { return {{a.v[2], a.v[3], p[0], p[1]}}; }
inline void storeLowPairSpilling(Float4 a, float* p) { p[0] = a.v[0], p[1] = a.v[1]; }
inline void storeLowPair(Float4 a, float* p) { p[0] = a.v[0], p[1] = a.v[1]; }
inline Float4 evenLanes(Float4 a, Float4 b) { return {{a.v[0], a.v[2], b.v[0], b.v[2]}}; }
inline Float4 oddLanes(Float4 a, Float4 b) { return {{a.v[1], a.v[3], b.v[1], b.v[3]}}; }
inline Float4 lowPairOf(Float4 yes, Float4 no) { return {{yes.v[0], yes.v[1], no.v[2], no.v[3]}}; }
inline Float4 zipLow(Float4 a, Float4 b) { return {{a.v[0], b.v[0], a.v[1], b.v[1]}}; }
inline Float4 lowHalves(Float4 a, Float4 b) { return {{a.v[0], a.v[1], b.v[0], b.v[1]}}; }
inline Float4 highHalves(Float4 a, Float4 b) { return {{a.v[2], a.v[3], b.v[2], b.v[3]}}; }
inline Float4 zipHigh(Float4 a, Float4 b) { return {{a.v[2], b.v[2], a.v[3], b.v[3]}}; }
inline Int4 truncateToInt(Float4 a) {
    return {{static_cast<int32_t>(a.v[0]), static_cast<int32_t>(a.v[1]), static_cast<int32_t>(a.v[2]),
             static_cast<int32_t>(a.v[3])}};
}
inline Float4 toFloat(Int4 a) {
    return {{static_cast<float>(a.v[0]), static_cast<float>(a.v[1]), static_cast<float>(a.v[2]),
             static_cast<float>(a.v[3])}};
}
inline Int4 minimum(Int4 a, Int4 b) {
    return {{a.v[0] < b.v[0] ? a.v[0] : b.v[0], a.v[1] < b.v[1] ? a.v[1] : b.v[1], a.v[2] < b.v[2] ? a.v[2] : b.v[2],
             a.v[3] < b.v[3] ? a.v[3] : b.v[3]}};
}
// Each test loads its own integer, the cheaper form on VFP.
inline bool fourEqual(const int32_t* p) { return p[1] == p[0] && p[2] == p[0] && p[3] == p[0]; }
inline int32_t leastLane(Int4 a) {
    int32_t least = a.v[0];
    for (int i = 1; i < 4; ++i) least = a.v[i] < least ? a.v[i] : least;
    return least;
}

#endif

// Four floats from their lanes (set-up, not for inner loops): built as a
// vector on x86-64 and AArch64, through an array on ARMv7, the cheaper form
// on each.
inline Float4 lanes(float a, float b, float c, float d) {
#if defined(BREVOLT_FLOAT4_SSE2)
    return {_mm_setr_ps(a, b, c, d)};
#elif defined(BREVOLT_FLOAT4_NEON) && defined(__aarch64__)
    return {float32x4_t{a, b, c, d}};
#else
    alignas(16) const float values[4] = {a, b, c, d};
    return Float4::load(values);
#endif
}

// Four floats from four places, and back: a block's engine state into a
// vector and out again (not for inner loops). ARMv7 NEON loads and stores
// each lane where it lies (lanes() goes through an array on the stack there);
// elsewhere lanes() is the cheaper form.
inline Float4 loadLanes(const float& a, const float& b, const float& c, const float& d) {
#if defined(BREVOLT_FLOAT4_NEON) && !defined(__aarch64__)
    float32x4_t v = vld1q_dup_f32(&a);
    v = vld1q_lane_f32(&b, v, 1);
    v = vld1q_lane_f32(&c, v, 2);
    return {vld1q_lane_f32(&d, v, 3)};
#else
    return lanes(a, b, c, d);
#endif
}
inline void storeLanes(Float4 x, float& a, float& b, float& c, float& d) {
#if defined(BREVOLT_FLOAT4_NEON) && !defined(__aarch64__)
    vst1q_lane_f32(&a, x.v, 0);
    vst1q_lane_f32(&b, x.v, 1);
    vst1q_lane_f32(&c, x.v, 2);
    vst1q_lane_f32(&d, x.v, 3);
#else
    alignas(16) float values[4];
    x.store(values);
    a = values[0], b = values[1], c = values[2], d = values[3];
#endif
}

inline Float4 operator+(Float4 a, float b) { return a + Float4::splat(b); }
inline Float4 operator+(float a, Float4 b) { return Float4::splat(a) + b; }
inline Float4 operator-(Float4 a, float b) { return a - Float4::splat(b); }
inline Float4 operator-(float a, Float4 b) { return Float4::splat(a) - b; }
inline Float4 operator*(Float4 a, float b) { return a * Float4::splat(b); }
inline Float4 operator*(float a, Float4 b) { return Float4::splat(a) * b; }

// x limited to [lo, hi] exactly as clamp() in echo_dsp.h: two comparisons, two selects.
inline Float4 clamp4(Float4 x, Float4 lo, Float4 hi) { return select(x < lo, lo, atMost(x, hi)); }

// Lanes that hold a finite number (std::isfinite): |x| below infinity.
inline Mask4 finite(Float4 x) { return abs(x) < Float4::splat(__builtin_inff()); }

}  // namespace BREVOLT_FLOAT4_FORM
}  // namespace brevolt
