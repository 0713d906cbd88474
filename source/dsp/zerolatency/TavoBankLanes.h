#pragma once

// The per-sample work of the zero-latency TAVO filter bank, all bands at once: 24 lanes
// (the 21 bands and three silent ones) in vectors of eight. On x86 it runs with AVX2 when the
// processor has it and with SSE2 otherwise, chosen at run time with the network kernels'
// instruction set (DenseKernels). Every lane computes exactly what the one-band formulas give
// (no fused multiply-adds); only the sums over the bands are added in another order.
namespace TavoBankLanes
{
constexpr int lanes = 24;

// The bank's arrays, `lanes` floats each, 32-byte aligned.
struct Bank
{
    const float *b0, *b1, *b2, *a1, *a2;
    float *z1, *z2;   // filter states
    float *out;       // this sample's band outputs
    float *env, *slow; // fast and slow band envelopes
    float *gain;      // band gains
};

struct Followers
{
    float bandAttack, bandRelease, slowRise, slowFall, gainAttack, gainRelease;
};

// Per-sample values shared by every band.
struct Shape
{
    float inverseSum, inverseWide, focus, levelGate, drive, maxDepth, strength, voiceWeight;
};

// Runs `in` through every band-pass and moves both envelopes of every band; returns the sum
// and the largest of the fast envelopes.
void filter (const Bank& bank, const Followers& followers, float in, float& envelopeSum, float& envelopePeak) noexcept;

// Moves every band gain towards its target depth; returns the sum over the bands of gain x
// band output, and the sum and the largest of the gains.
float updateGains (const Bank& bank, const Followers& followers, const Shape& shape, float& gainSum, float& gainMax) noexcept;
} // namespace TavoBankLanes
