#include "VectorMath.h"

#include "SimdLanes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace VectorMath
{
namespace
{
using Simd::Lane8;
using Simd::Mask8;
using Simd::splat;

// exp (x) = 2^m exp (r), m = floor (x log2 e + 0.5), r = x - m ln 2 in two parts.
LUMENFOLD_ALWAYS_INLINE Lane8 exponentialLanes (Lane8 x) noexcept
{
    const Lane8 lowest = splat (expLowest), highest = splat (expHighest);
    const Lane8 xc = x > highest ? highest : (x >= lowest ? x : lowest); // a NaN becomes the lowest

    const Lane8 fx0 = xc * splat (1.44269504088896341f) + splat (0.5f);
    const Lane8 truncated = __builtin_convertvector (__builtin_convertvector (fx0, Mask8), Lane8);
    const Lane8 fx = truncated > fx0 ? truncated - splat (1.0f) : truncated; // floor

    Lane8 r = xc - fx * splat (ln2High);
    r = r - fx * splat (ln2Low);

    Lane8 p = splat (expP[0]);
    for (int i = 1; i < 6; ++i)
        p = p * r + splat (expP[i]);
    p = (p * (r * r) + r) + splat (1.0f);

    const Mask8 exponent = (__builtin_convertvector (fx, Mask8) + 127) << 23;
    Lane8 result = p * (Lane8) exponent;

    result = x < lowest ? splat (0.0f) : result;
    result = x > highest ? splat (INFINITY) : result;
    return x != x ? x : result;
}

// tanh (|x|) = 1 - 2 / (exp (2 |x|) + 1) from 0.625 on (1 once the exponential overflows), the
// polynomial below; then the sign of x (so -0 stays -0 and a NaN stays NaN).
LUMENFOLD_ALWAYS_INLINE Lane8 tanhLanes (Lane8 x) noexcept
{
    const Lane8 magnitude = Simd::absolute (x);
    const Lane8 z = x * x;
    Lane8 p = splat (tanhP[0]);
    for (int i = 1; i < 5; ++i)
        p = p * z + splat (tanhP[i]);
    const Lane8 nearZero = magnitude + (magnitude * z) * p;

    const Lane8 e = exponentialLanes (magnitude + magnitude);
    const Lane8 far = splat (1.0f) - splat (2.0f) / (e + splat (1.0f));
    const Lane8 result = magnitude < splat (tanhPolynomialLimit) ? nearZero : far;
    return (Lane8) ((Mask8) result | ((Mask8) x & (int) 0x80000000u));
}

// The last n % 8 values go through the lanes too, so every value gets the same arithmetic.
LUMENFOLD_ALWAYS_INLINE void tanhOfArray (const float* in, float* out, int n) noexcept
{
    int i = 0;
    for (; i + 8 <= n; i += 8)
        Simd::store8 (out + i, tanhLanes (Simd::load8 (in + i)));
    if (i < n)
    {
        float rest[8] = {};
        std::copy (in + i, in + n, rest);
        Simd::store8 (rest, tanhLanes (Simd::load8 (rest)));
        std::copy (rest, rest + (n - i), out + i);
    }
}

void tanhBase (const float* in, float* out, int n) noexcept
{
    tanhOfArray (in, out, n);
}

#if LUMENFOLD_SIMD_X86
LUMENFOLD_TARGET_AVX2 void tanhAvx2 (const float* in, float* out, int n) noexcept
{
    tanhOfArray (in, out, n);
}
#endif
} // namespace

void hyperbolicTangent (const float* in, float* out, int n) noexcept
{
#if LUMENFOLD_SIMD_X86
    if (Simd::avx2Active())
        return tanhAvx2 (in, out, n);
#endif
    tanhBase (in, out, n);
}
} // namespace VectorMath
