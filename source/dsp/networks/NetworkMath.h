#pragma once

#include <cmath>

// Element functions of the network steps.
namespace NetworkMath
{
inline float silu (float v) noexcept { return v / (1.0f + std::exp (-v)); }

inline float logistic (float v) noexcept { return 1.0f / (1.0f + std::exp (-v)); }

inline float softplus (float v) noexcept { return std::log1p (std::exp (v)); }

// Step size of the selective scan: the pre-activation itself above 20, its softplus
// otherwise (a NaN takes the softplus branch).
inline float stepSize (float v) noexcept { return v > 20.0f ? v : softplus (v); }

// Mask values stay within [0.05, 1]; a NaN becomes 0.05.
inline float clampMask (float s) noexcept { return s > 1.0f ? 1.0f : (s >= 0.05f ? s : 0.05f); }

// Control outputs: 0.95 tanh, within [-0.95, 0.95].
inline float control (float v) noexcept { return 0.95f * std::tanh (v); }
} // namespace NetworkMath
