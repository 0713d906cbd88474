#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

// Per-sample transcendental functions of the vocal chain as short polynomials, within a few
// units in the last place of the standard library's results (the chain's detectors and gain
// computers only need float precision). Branch-light and inline, so that a sample's chain
// costs no library calls.
namespace polynomial
{
// Natural logarithm of a positive normal float (zero, negative and subnormal inputs are the
// caller's to avoid).
inline float log (float x) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, 4);
    int e = (int) (bits >> 23) - 126;
    bits = (bits & 0x007fffffu) | 0x3f000000u; // mantissa in [0.5, 1)
    // A mantissa below sqrt (1/2) (0x3f3504f3 is the float 0.70710678) is doubled, exactly,
    // through its exponent bits: an integer select instead of a branch that the signal's
    // mantissas would make unpredictable.
    const std::uint32_t low = bits < 0x3f3504f3u ? 1u : 0u;
    bits += low << 23;
    e -= (int) low;
    float m;
    std::memcpy (&m, &bits, 4);
    const float t = m - 1.0f;
    const float z = t * t;
    float p = 7.0376836292e-2f;
    p = p * t - 1.1514610310e-1f;
    p = p * t + 1.1676998740e-1f;
    p = p * t - 1.2420140846e-1f;
    p = p * t + 1.4249322787e-1f;
    p = p * t - 1.6668057665e-1f;
    p = p * t + 2.0000714765e-1f;
    p = p * t - 2.4999993993e-1f;
    p = p * t + 3.3333331174e-1f;
    float y = t * z * p;
    const float fe = (float) e;
    y += -2.12194440e-4f * fe;
    y += -0.5f * z;
    return t + y + 0.693359375f * fe;
}

// e^(2^n x) pieces: 2^n as a float for -126 <= n <= 127.
inline float powerOfTwo (int n) noexcept
{
    const std::uint32_t bits = (std::uint32_t) (n + 127) << 23;
    float f;
    std::memcpy (&f, &bits, 4);
    return f;
}

// exp (r) for |r| <= ln 2 / 2.
inline float expReduced (float r) noexcept
{
    float p = 1.9875691500e-4f;
    p = p * r + 1.3981999507e-3f;
    p = p * r + 8.3334519073e-3f;
    p = p * r + 4.1665795894e-2f;
    p = p * r + 1.6666665459e-1f;
    p = p * r + 5.0000001201e-1f;
    return p * (r * r) + r + 1.0f;
}

// e^t for a double argument, to float precision: 0 below -87.3, infinity above 88.7. Free of
// branches (the ends are selected), so that loops over it vectorise.
inline float expOfDouble (double t) noexcept
{
    constexpr double lowest = -87.33654, highest = 88.72283;
    const double inRange = t > highest ? highest : (t > lowest ? t : lowest);
    // n = t / ln 2 rounded (half away from zero): one conversion instruction, no library call.
    const double scaled = inRange * 1.4426950408889634;
    const int n = (int) (scaled + std::copysign (0.5, scaled));
    const float r = (float) (inRange - (double) n * 0.6931471805599453);
    // 2^n in two steps so that n = -126 .. 128 all stay normal on the way.
    const int half = n / 2;
    const float e = expReduced (r) * powerOfTwo (half) * powerOfTwo (n - half);
    const float below = t != t ? (float) t : 0.0f;
    return t > highest ? INFINITY : (t > lowest ? e : below);
}

inline float exp (float x) noexcept { return expOfDouble ((double) x); }

// 10^(dB / 20): the amplitude gain of a level in dB.
inline float gainOfDecibels (float db) noexcept { return expOfDouble ((double) db * 0.11512925464970229); }

// 20 log10 (a) and 10 log10 (p) of positive normal values.
inline float decibelsOfAmplitude (float a) noexcept { return (float) ((double) log (a) * 8.685889638065037); }
inline float decibelsOfPower (float p) noexcept { return (float) ((double) log (p) * 4.3429448190325175); }

// Hyperbolic tangent. Both forms are computed and one is selected, so that a signal moving
// across |x| = 0.625 costs no mispredicted branches.
inline float tanh (float x) noexcept
{
    const float a = std::abs (x);
    const float z = 1.0f - 2.0f / (exp (2.0f * a) + 1.0f);
    const float large = x < 0.0f ? -z : z;
    const float s = x * x;
    float p = -5.70498872745e-3f;
    p = p * s + 2.06390887954e-2f;
    p = p * s - 5.37397155531e-2f;
    p = p * s + 1.33314422036e-1f;
    p = p * s - 3.33332819422e-1f;
    const float small = x + x * s * p;
    return a > 0.625f ? large : small;
}
} // namespace polynomial
