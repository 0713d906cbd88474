#pragma once

#include <algorithm>

// The clean engine's numeric kernels in single precision. Each is built twice, for the base
// instruction set and for AVX2 without FMA, and chosen at run time; every output element is
// summed in the same order in both builds, so both give the same bits.
namespace EngineKernels
{
// Two-slope activation: v x positiveScale for v >= 0, otherwise v x negativeScale (a NaN stays
// NaN). Written without a branch so that the loops over positions vectorise.
inline float twoSlope (float v, float negativeScale, float positiveScale) noexcept
{
    return std::max (v, 0.0f) * positiveScale + std::min (v, 0.0f) * negativeScale;
}

// Sum of a[p] b[p] in eight interleaved partial sums, added pairwise, then the tail.
float dot (const float* a, const float* b, int n) noexcept;

// y[i incy] = alpha dot(row i of a, x) + beta y[i incy] (beta 0: y is only written) for m rows
// of n; every element summed exactly as `dot` sums it.
void multiplyVector (int m, int n, float alpha, const float* a, int lda, const float* x, float beta, float* y, int incy) noexcept;

// C = alpha A B + beta C (beta 0: C is only written); every element summed over k in index
// order, starting from 0.
void multiplyRows (int m, int n, int k, float alpha, const float* a, int lda, const float* b, int ldb, float beta, float* c,
                   int ldc) noexcept;

// One delay stage of one channel on x[0..n), n >= 2, positions outside the row counting as 0:
// y = act(current taps over x + look-back + bias) + x + offset, where the look-back is the
// delayed taps over `past`, the stage input of d hops before. `taps` holds the channel's six:
// delayed left, centre, right, then current left, centre, right. x and y must not overlap.
void delayStage (const float* x, const float* past, float* y, int n, const float* taps, float bias, float negativeScale,
                 float positiveScale, float offset) noexcept;
} // namespace EngineKernels
