#pragma once

// Element functions over arrays in the SIMD layer's lanes (SimdLanes.h), for the networks and
// the clean engine. They use no fused multiply-adds, so every instruction set gives the same
// bits, as the clean engine requires. The exponential's constants also serve the networks'
// dense kernels, whose own exponential runs inside their loops with fused multiply-adds.

namespace VectorMath
{
// Limits of the exponential: below the lower one the result is 0, above the upper one
// infinity (std::exp gives a subnormal or a value within 40 % of the float maximum there).
constexpr float expLowest = -87.33654f;
constexpr float expHighest = 88.37626f;

// Coefficients of exp (r) on |r| <= ln 2 / 2, and ln 2 in two parts.
constexpr float expP[6] = { 1.9875691500e-4f, 1.3981999507e-3f, 8.3334519073e-3f, 4.1665795894e-2f, 1.6666665459e-1f, 5.0000001201e-1f };
constexpr float ln2High = 0.693359375f;
constexpr float ln2Low = -2.12194440e-4f;

// tanh (x) = x + x^3 P (x^2) on |x| < 0.625 (within one unit in the last place there).
constexpr float tanhP[5] = { -5.70498872745e-3f, 2.06390887954e-2f, -5.37397155531e-2f, 1.33314422036e-1f, -3.33332819422e-1f };
constexpr float tanhPolynomialLimit = 0.625f;

// out[i] = tanh (in[i]), within three units in the last place of std::tanh; +-1 for infinite
// inputs and NaN for a NaN. `out` may equal `in`.
void hyperbolicTangent (const float* in, float* out, int n) noexcept;
} // namespace VectorMath
