#pragma once

#include "dsp/chain/PolynomialMath.h"

#include <algorithm>

// The chain modules process a block in runs of at most `length` samples, one stage after the
// other over the run: stages that carry a state from sample to sample (filters, envelopes,
// gain followers) run as short scalar loops, and the stages in between, which work on each
// sample alone (levels in dB, gain curves, saturators), run as loops that the compiler turns
// into vector code. Every sample gets exactly the operations it would get alone.
namespace blockRuns
{
constexpr int length = 64;

// Calls `run (start, count)` for consecutive runs covering 0 .. n - 1.
template <typename Run>
inline void forEachRun (int n, Run&& run)
{
    for (int start = 0; start < n; start += length)
        run (start, std::min (length, n - start));
}

// v limited to [lower, upper], NaN passed through (as juce::jlimit, without its assertion,
// which would keep the loop from vectorising).
inline float limit (float lower, float upper, float v) noexcept
{
    return v < lower ? lower : (upper < v ? upper : v);
}
// The level in dB of a running mean square (new = v^2 (1 - c) + old c, the state `power`
// carried on) after each sample of v[0 .. m), the power floored at 1e-8 (-80 dB).
inline void meanSquareLevels (const float* v, int m, float c, float& power, float* levelDb) noexcept
{
    const float oneMinusC = 1.0f - c;
    for (int i = 0; i < m; ++i)
    {
        power = v[i] * v[i] * oneMinusC + power * c;
        levelDb[i] = std::max (power, 1.0e-8f);
    }
    for (int i = 0; i < m; ++i)
        levelDb[i] = polynomial::decibelsOfPower (levelDb[i]);
}
} // namespace blockRuns
