#pragma once

#include "RuntimeLayout.h"

#include <cstdint>

// The clean engine's numeric kernels in single precision. Each is built twice, for the base
// instruction set and for AVX2 with fused multiply-adds, and chosen at run time. Both builds sum
// every output element in the same order; the AVX2 build fuses each product into its sum (one
// rounding instead of two), so the builds differ in the last bits, and each gives the same
// bits on every processor that runs it.
namespace EngineKernels
{
// Two-slope activation: v x negativeScale for v < 0, otherwise v x positiveScale (a NaN stays
// NaN). A select, not a branch, so that the loops over positions vectorise.
inline float twoSlope (float v, float negativeScale, float positiveScale) noexcept
{
    return v * (v < 0.0f ? negativeScale : positiveScale);
}

// y[i incy] = alpha dot(row i of a, x) + beta y[i incy] (beta 0: y is only written) for m rows
// of n, each dot product summed in eight interleaved partial sums (p mod 8), added pairwise,
// then the tail in order. The rows may be stored as 16-bit floats: they are converted exactly
// and summed the same way.
void multiplyVector (int m, int n, float alpha, const float* a, int lda, const float* x, float beta, float* y, int incy) noexcept;
void multiplyVectorHalf (int m, int n, float alpha, const std::uint16_t* a, int lda, const float* x, float beta, float* y,
                         int incy) noexcept;

// C = alpha A B + beta C for few columns of B (n x k at most 4096, else false and C unchanged):
// each element is the dot product of a row of A with a column of B, summed as multiplyVector
// sums it; A is read once for up to four columns.
bool multiplyFewColumns (int m, int n, int k, float alpha, const float* a, int lda, const float* b, int ldb, float beta, float* c,
                         int ldc) noexcept;
bool multiplyFewColumnsHalf (int m, int n, int k, float alpha, const std::uint16_t* a, int lda, const float* b, int ldb, float beta,
                             float* c, int ldc) noexcept;

// C = alpha A B + beta C (beta 0: C is only written); every element summed over k in index
// order, starting from 0.
void multiplyRows (int m, int n, int k, float alpha, const float* a, int lda, const float* b, int ldb, float beta, float* c,
                   int ldc) noexcept;

// The streaming layers: five delay stages per layer.
constexpr int stageCount = RuntimeLayout::stageCount;

// The activation of the convolution before a layer, applied to a channel's row of the layer
// input: act(row + bias) + offset with `activate`, else row + bias.
struct Conditioning
{
    float bias, negativeScale, positiveScale, offset;
    bool activate;
};

// One delay stage of a channel: its six taps (delayed left, centre, right, then current left,
// centre, right), bias, activation slopes and offset.
struct StageParameters
{
    const float* taps;
    float bias, negativeScale, positiveScale, offset;
};

// One channel of a streaming layer on its row of n positions (at least 2), positions outside
// the row counting as 0: the row is conditioned into slots[0], then runs through the five delay
// stages, stage k reading its input x from slots[k] and giving y = act(current taps over x +
// look-back + bias) + x + offset into slots[k + 1] (the last one into `scratch`, n floats), the
// look-back being the delayed taps over past[k], its input of d hops before. The last stage's
// output is unfolded for the convolution after the layer: unfolded[t m + j] = y[stride j + t].
// No slot may overlap another or `past`.
void layerChannel (const float* row, int n, const Conditioning& before, const StageParameters* stages, float* const* slots,
                   const float* const* past, float* scratch, float* unfolded, int m, int stride) noexcept;
} // namespace EngineKernels
