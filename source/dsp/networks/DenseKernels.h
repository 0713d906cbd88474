#pragma once

#include <cstddef>
#include <cstdint>

// Dense products and vector functions of the network steps. None of them allocates or locks.
//
// On x86 the kernels use AVX2 with fused multiply-adds when the processor has them and SSE2
// otherwise (the choice of the SIMD layer, SimdLanes.h); elsewhere they are plain loops. The two
// instruction sets differ in the last bits of their results; within one instruction set every
// kernel is deterministic.
namespace DenseKernels
{
// y[r] = bias[r] + sum over k < cols of weights[r * cols + k] * x[k], for r < rows.
// A null weight matrix counts as all zeros and a null bias as zero.
// `y` must not overlap `x`.
void product (const float* weights, const float* bias, const float* x, float* y, int rows, int cols) noexcept;

// The same product for two input vectors, reading each weight once. Each result is
// bit-identical to what `product` gives for that input alone.
void productPair (const float* weights, const float* bias,
                  const float* x0, const float* x1, float* y0, float* y1, int rows, int cols) noexcept;

// The same two products with the weights stored as IEEE 16-bit floats (half the memory to
// read; Simd::toHalf makes them), converted to float32 for the arithmetic. Fast with AVX2 (and F16C); plain loops
// otherwise.
void productHalf (const std::uint16_t* weights, const float* bias, const float* x, float* y, int rows, int cols) noexcept;
void productPairHalf (const std::uint16_t* weights, const float* bias,
                      const float* x0, const float* x1, float* y0, float* y1, int rows, int cols) noexcept;

// `product` and `productPair` reading the 16-bit copy of the weights when there is one
// (`halfWeights` not null), else the float32 weights.
inline void productStored (const float* weights, const std::uint16_t* halfWeights, const float* bias, const float* x, float* y,
                           int rows, int cols) noexcept
{
    if (halfWeights != nullptr)
        productHalf (halfWeights, bias, x, y, rows, cols);
    else
        product (weights, bias, x, y, rows, cols);
}

inline void productPairStored (const float* weights, const std::uint16_t* halfWeights, const float* bias, const float* x0,
                               const float* x1, float* y0, float* y1, int rows, int cols) noexcept
{
    if (halfWeights != nullptr)
        productPairHalf (halfWeights, bias, x0, x1, y0, y1, rows, cols);
    else
        productPair (weights, bias, x0, x1, y0, y1, rows, cols);
}

// Whether this processor runs the 16-bit weight products at full speed (AVX2 with F16C).
bool halfWeightsAreFast() noexcept;

// out[i] = exp (in[i]) for i < n; `out` may equal `in`. Within two units in the last place
// of std::exp for inputs from -87.3 to 88.3; below that range 0, above it infinity, and the
// exponential of a NaN is NaN.
void exponential (const float* in, float* out, int n) noexcept;

// out[i] = log (in[i]) (natural) for positive normal in[i], within two units in the last
// place of std::log; `out` may equal `in`. Callers clamp zeros and negative values first.
void logarithm (const float* in, float* out, int n) noexcept;

// out[i] = in[i] / (1 + exp (-in[i])) (SiLU); `out` may equal `in`.
void silu (const float* in, float* out, int n) noexcept;

// Step sizes of the selective scan: out[i] = in[i] when it is above 20, else
// softplus (in[i]) = log (1 + exp (in[i])); a NaN stays NaN. `out` may equal `in`.
void stepSize (const float* in, float* out, int n) noexcept;

// Selective scan of `channels` channels with `states` states each (a multiple of 8):
// for channel c and state j, s = exp (delta[c] x a[c][j]) x s + (delta[c] x b[j]) x u[c], stored
// back into state[c][j]; y[c] = sum over j of s x cv[j]. A null `a` counts as all zeros.
void selectiveScan (const float* delta, const float* u, const float* a, const float* b, const float* cv,
                    float* state, float* y, int channels, int states) noexcept;

// True when none of the n values is infinite or NaN.
bool allFinite (const float* values, int n) noexcept;
} // namespace DenseKernels
