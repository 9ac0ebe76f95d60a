// The tape saturator on four values at once (the voicing's rational tanh):
// never beyond 1 in magnitude, which is what keeps the feedback loop bounded.
// Beyond the knee either way the result is 1 with the sign of x, chosen by
// one comparison of |x| and a select (a clipped value's rational part is
// worked out and dropped); NaN fails the comparison and comes back as the
// rational part gives it. Include it after effect/float4.h is set up for the
// instruction set at hand.
#pragma once

#include "effect/float4.h"
#include "effect/voicing.h"

namespace brevolt {
inline namespace BREVOLT_FLOAT4_FORM {

inline Float4 saturate4(Float4 x) {
    const Float4 s = x * x;
    const Float4 shaped = (x * (kSaturatorN0 + s * (kSaturatorN1 + s * (kSaturatorN2 + s)))) /
                          (kSaturatorN0 + s * (kSaturatorD1 + s * (kSaturatorD2 + kSaturatorD3 * s)));
    return select(abs(x) > Float4::splat(kSaturatorKnee), signedOne(x), shaped);
}

}  // namespace BREVOLT_FLOAT4_FORM
}  // namespace brevolt
