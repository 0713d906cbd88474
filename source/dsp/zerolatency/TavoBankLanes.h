#pragma once

// The per-sample work of the zero-latency TAVO filter bank, all bands at once: 24 lanes
// (the 21 bands and three silent ones) in vectors of eight, over runs of up to `maxRun`
// samples. The filters and envelopes run first over the whole run, then the gains: each of
// the two loops carries only short recurrences from one sample to the next, so consecutive
// samples overlap in the processor. On x86 it runs with AVX2 when the processor has it and
// with SSE2 otherwise, chosen at run time by the SIMD layer (SimdLanes.h). Every lane
// computes exactly what the one-band formulas give (no fused multiply-adds); only the sums
// over the bands are added in another order.
namespace TavoBankLanes
{
constexpr int lanes = 24;
constexpr int maxRun = 32;

// The bank's arrays, `lanes` floats each, 32-byte aligned.
struct Bank
{
    const float *b0, *b1, *b2, *a1, *a2;
    float *z1, *z2;   // filter states
    float *env, *slow; // fast and slow band envelopes
    float *gain;      // band gains
};

struct Followers
{
    float bandAttack, bandRelease, slowRise, slowFall, gainAttack, gainRelease;
};

// Values of one sample shared by every band.
struct Shape
{
    float inverseSum, inverseWide, focus, levelGate;
};

// Values of the whole run shared by every band.
struct Depth
{
    float drive, maxDepth, strength, voiceWeight;
};

// Band outputs and both envelopes of every band after each sample of a run.
struct RunHistory
{
    alignas (32) float out[maxRun][lanes];
    alignas (32) float env[maxRun][lanes];
    alignas (32) float slow[maxRun][lanes];
};

// Runs `n` (1 .. maxRun) samples through every band-pass and moves both envelopes of every
// band; keeps them in `history` and gives, per sample, the sum and the largest of the fast
// envelopes.
void filter (const Bank& bank, const Followers& followers, const float* in, int n, RunHistory& history,
             float* envelopeSum, float* envelopePeak) noexcept;

// Moves every band gain towards its target depth, sample by sample over the run that
// `history` holds; gives, per sample, the sum over the bands of gain x band output, and the
// sum and the largest of the gains.
void updateGains (const Bank& bank, const Followers& followers, const Depth& depth, const Shape* shapes,
                  const RunHistory& history, int n, float* removed, float* gainSum, float* gainMax) noexcept;
} // namespace TavoBankLanes
