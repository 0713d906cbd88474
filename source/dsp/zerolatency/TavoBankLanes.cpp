#include "dsp/zerolatency/TavoBankLanes.h"

#include "SimdLanes.h"
#include "dsp/chain/VocalChainState.h"

namespace TavoBankLanes
{
namespace
{
// Eight bands as one value (the SIMD layer's lanes); no fused multiply-adds are allowed in
// either instruction set, so both give the same bits.
using Lanes8 = Simd::Lane8;
using Simd::Mask8;
using Simd::absolute;
using Simd::maxOf;
using Simd::minOf;
using Simd::splat;
using Simd::load8;
using Simd::store8;

constexpr int groups = lanes / 8;
static_assert (lanes % 8 == 0 && lanes >= VocalChainState::numTavoBands);

#define LANES_INLINE LUMENFOLD_ALWAYS_INLINE

LANES_INLINE Lanes8 clamp01 (Lanes8 v) noexcept { return minOf (maxOf (v, splat (0.0f)), splat (1.0f)); }

LANES_INLINE Lanes8 smoothstep (Lanes8 t) noexcept { return t * t * (splat (3.0f) - splat (2.0f) * t); }

LANES_INLINE Lanes8 follow (Lanes8 state, Lanes8 target, float up, float down) noexcept
{
    const Lanes8 c = target > state ? splat (up) : splat (down);
    return (splat (1.0f) - c) * target + c * state;
}

// Filter states whose magnitude falls below 1e-30 become 0.
LANES_INLINE Lanes8 flush (Lanes8 z) noexcept { return absolute (z) >= splat (1.0e-30f) ? z : splat (0.0f); }

LANES_INLINE float sumOf (Lanes8 v) noexcept
{
    return ((v[0] + v[1]) + (v[2] + v[3])) + ((v[4] + v[5]) + (v[6] + v[7]));
}

LANES_INLINE float maxOfLanes (Lanes8 v) noexcept
{
    float m = v[0];
    for (int i = 1; i < 8; ++i)
        m = m < v[i] ? v[i] : m;
    return m;
}

// Per-sample sums (or maxima) of the lanes of v[0 .. n), eight samples at a time as a
// transposed tree: the sums pair up the lanes in exactly the order of sumOf, so every sample
// gets the same bits. (Maxima are exact in any order.) Everything here is inlined into the
// AVX2 and the SSE2 kernels alike: no call may pass these vectors between the two.
struct Sums
{
    LANES_INLINE static Lanes8 combine (Lanes8 a, Lanes8 b) noexcept { return a + b; }
    LANES_INLINE static float single (Lanes8 v) noexcept { return sumOf (v); }
};

struct Maxima
{
    LANES_INLINE static Lanes8 combine (Lanes8 a, Lanes8 b) noexcept { return maxOf (a, b); }
    LANES_INLINE static float single (Lanes8 v) noexcept { return maxOfLanes (v); }
};

// [a l01, a l23, b l01, b l23, a l45, a l67, b l45, b l67] of two samples' lanes.
template <typename Op>
LANES_INLINE Lanes8 pairLanes (Lanes8 a, Lanes8 b) noexcept
{
    return Op::combine (__builtin_shuffle (a, b, Mask8 { 0, 2, 8, 10, 4, 6, 12, 14 }),
                        __builtin_shuffle (a, b, Mask8 { 1, 3, 9, 11, 5, 7, 13, 15 }));
}

template <typename Op>
LANES_INLINE void reduceLanes (const Lanes8* v, int n, float* out) noexcept
{
    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        // q0 = [s0..s3 of lanes 0-3, s0..s3 of lanes 4-7]; q1 likewise for s4..s7.
        const Lanes8 q0 = pairLanes<Op> (pairLanes<Op> (v[i], v[i + 1]), pairLanes<Op> (v[i + 2], v[i + 3]));
        const Lanes8 q1 = pairLanes<Op> (pairLanes<Op> (v[i + 4], v[i + 5]), pairLanes<Op> (v[i + 6], v[i + 7]));
        store8 (out + i, Op::combine (__builtin_shuffle (q0, q1, Mask8 { 0, 1, 2, 3, 8, 9, 10, 11 }),
                                     __builtin_shuffle (q0, q1, Mask8 { 4, 5, 6, 7, 12, 13, 14, 15 })));
    }
    for (; i < n; ++i)
        out[i] = Op::single (v[i]);
}

// The voice bands (firstTavoVoiceBand .. lastTavoVoiceBand) as lane masks, group by group.
struct VoiceMasks
{
    Mask8 group[groups];

    VoiceMasks() noexcept
    {
        for (int g = 0; g < groups; ++g)
            for (int i = 0; i < 8; ++i)
            {
                const int band = 8 * g + i;
                group[g][i] = band >= VocalChainState::firstTavoVoiceBand && band <= VocalChainState::lastTavoVoiceBand ? -1 : 0;
            }
    }
};

const VoiceMasks voiceMasks;

LANES_INLINE void filterLanes (const Bank& b, const Followers& f, const float* in, int n, RunHistory& h, float* envelopeSum,
                               float* envelopePeak) noexcept
{
    Lanes8 z1[groups], z2[groups], env[groups], slow[groups];
    for (int g = 0; g < groups; ++g)
    {
        z1[g] = load8 (b.z1 + 8 * g);
        z2[g] = load8 (b.z2 + 8 * g);
        env[g] = load8 (b.env + 8 * g);
        slow[g] = load8 (b.slow + 8 * g);
    }

    Lanes8 sums[maxRun], peaks[maxRun];
    for (int i = 0; i < n; ++i)
    {
        const Lanes8 x = splat (in[i]);
        Lanes8 sum = splat (0.0f), peak = splat (0.0f);
        for (int g = 0; g < groups; ++g)
        {
            const int o = 8 * g;
            const Lanes8 y = load8 (b.b0 + o) * x + z1[g];
            z1[g] = flush (load8 (b.b1 + o) * x - load8 (b.a1 + o) * y + z2[g]);
            z2[g] = flush (load8 (b.b2 + o) * x - load8 (b.a2 + o) * y);
            store8 (h.out[i] + o, y);

            env[g] = follow (env[g], absolute (y), f.bandAttack, f.bandRelease);
            slow[g] = follow (slow[g], maxOf (env[g], splat (1.0e-7f)), f.slowRise, f.slowFall);
            store8 (h.env[i] + o, env[g]);
            store8 (h.slow[i] + o, slow[g]);
            sum += env[g];
            peak = maxOf (peak, env[g]);
        }
        sums[i] = sum;
        peaks[i] = peak;
    }
    reduceLanes<Sums> (sums, n, envelopeSum);
    reduceLanes<Maxima> (peaks, n, envelopePeak);

    for (int g = 0; g < groups; ++g)
    {
        store8 (b.z1 + 8 * g, z1[g]);
        store8 (b.z2 + 8 * g, z2[g]);
        store8 (b.env + 8 * g, env[g]);
        store8 (b.slow + 8 * g, slow[g]);
    }
}

// The target depth of the eight bands of group `g` for one sample. Only groups that hold
// voice bands compute the gentler voice curve.
template <int g>
LANES_INLINE Lanes8 targetDepth (const Depth& d, const Shape& s, Lanes8 env, Lanes8 slow) noexcept
{
    const Lanes8 share = clamp01 (env * s.inverseSum);
    const Lanes8 A = clamp01 ((env * s.inverseWide - 0.3f) * 2.0833335f);
    const Lanes8 C = clamp01 ((share - 0.06f) * 8.0f);
    const Lanes8 B = clamp01 ((share - 0.035f) * 14.285716f);
    const Lanes8 w = clamp01 ((env / maxOf (slow, splat (1.0e-7f)) - 1.2f) * 0.7142858f);

    Lanes8 T, W;
    if constexpr (8 * g <= VocalChainState::lastTavoVoiceBand && 8 * g + 7 >= VocalChainState::firstTavoVoiceBand)
    {
        const Mask8 voice = voiceMasks.group[g];
        const Lanes8 voiceGrowth = w * w * (2.7f - 1.8f * w) - d.strength * w * w * (0.54f - 0.36f * w);
        T = voice ? voiceGrowth : smoothstep (w);
        W = voice ? splat (d.voiceWeight) : splat (0.72f);
    }
    else
    {
        T = smoothstep (w);
        W = splat (0.72f);
    }

    const Lanes8 D = maxOf (smoothstep (C), A * A * (2.1f - 1.4f * A));
    const Lanes8 r = clamp01 ((B * B * (1.14f - 0.76f * B) * T + D * W) * s.focus * s.levelGate);
    return minOf (maxOf (r * d.drive, splat (0.0f)), splat (d.maxDepth));
}

LANES_INLINE void updateGainLanes (const Bank& b, const Followers& f, const Depth& d, const Shape* shapes, const RunHistory& h,
                                   int n, float* removedOut, float* gainSumOut, float* gainMaxOut) noexcept
{
    static_assert (groups == 3);
    Lanes8 gain0 = load8 (b.gain), gain1 = load8 (b.gain + 8), gain2 = load8 (b.gain + 16);
    Lanes8 removedLanes[maxRun], gainLanes[maxRun], largestLanes[maxRun];

    for (int i = 0; i < n; ++i)
    {
        const Shape& s = shapes[i];
        gain0 = follow (gain0, targetDepth<0> (d, s, load8 (h.env[i]), load8 (h.slow[i])), f.gainAttack, f.gainRelease);
        gain1 = follow (gain1, targetDepth<1> (d, s, load8 (h.env[i] + 8), load8 (h.slow[i] + 8)), f.gainAttack, f.gainRelease);
        gain2 = follow (gain2, targetDepth<2> (d, s, load8 (h.env[i] + 16), load8 (h.slow[i] + 16)), f.gainAttack, f.gainRelease);

        // Summed group by group in band order, as one band after another would.
        Lanes8 removed = splat (0.0f), gains = splat (0.0f), largest = splat (0.0f);
        removed += gain0 * load8 (h.out[i]);
        removed += gain1 * load8 (h.out[i] + 8);
        removed += gain2 * load8 (h.out[i] + 16);
        gains += gain0;
        gains += gain1;
        gains += gain2;
        largest = maxOf (maxOf (maxOf (largest, gain0), gain1), gain2);

        removedLanes[i] = removed;
        gainLanes[i] = gains;
        largestLanes[i] = largest;
    }
    reduceLanes<Sums> (removedLanes, n, removedOut);
    reduceLanes<Sums> (gainLanes, n, gainSumOut);
    reduceLanes<Maxima> (largestLanes, n, gainMaxOut);

    store8 (b.gain, gain0);
    store8 (b.gain + 8, gain1);
    store8 (b.gain + 16, gain2);
}

#undef LANES_INLINE

LUMENFOLD_TARGET_AVX2 void filterAvx2 (const Bank& b, const Followers& f, const float* in, int n, RunHistory& h, float* sum,
                                       float* peak) noexcept
{
    filterLanes (b, f, in, n, h, sum, peak);
}

LUMENFOLD_TARGET_AVX2 void updateGainsAvx2 (const Bank& b, const Followers& f, const Depth& d, const Shape* shapes,
                                            const RunHistory& h, int n, float* removed, float* gainSum, float* gainMax) noexcept
{
    updateGainLanes (b, f, d, shapes, h, n, removed, gainSum, gainMax);
}
} // namespace

void filter (const Bank& bank, const Followers& followers, const float* in, int n, RunHistory& history, float* envelopeSum,
             float* envelopePeak) noexcept
{
    if (Simd::avx2Active())
        filterAvx2 (bank, followers, in, n, history, envelopeSum, envelopePeak);
    else
        filterLanes (bank, followers, in, n, history, envelopeSum, envelopePeak);
}

void updateGains (const Bank& bank, const Followers& followers, const Depth& depth, const Shape* shapes,
                  const RunHistory& history, int n, float* removed, float* gainSum, float* gainMax) noexcept
{
    if (Simd::avx2Active())
        updateGainsAvx2 (bank, followers, depth, shapes, history, n, removed, gainSum, gainMax);
    else
        updateGainLanes (bank, followers, depth, shapes, history, n, removed, gainSum, gainMax);
}
} // namespace TavoBankLanes
