#pragma once

// Dense products and element-wise functions of the network steps. None of them allocates.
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

// out[i] = exp (in[i]) for i < n; `out` may equal `in`. Within two units in the last place of
// std::exp over the float range; exp of a NaN is NaN, below -87.4 it is 0, above 88.7 infinity.
void exponential (const float* in, float* out, int n) noexcept;

// True when none of the n values is infinite or NaN.
bool allFinite (const float* values, int n) noexcept;
} // namespace DenseKernels
