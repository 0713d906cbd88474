#include "dsp/zerolatency/TavoBankLanes.h"

#include "dsp/chain/VocalChainState.h"
#include "dsp/networks/DenseKernels.h"

#include <cstring>

namespace TavoBankLanes
{
namespace
{
// Eight floats as one value; the operators compile to AVX2 or to pairs of SSE2 instructions,
// depending on the function they are inlined into. No fused multiply-adds are allowed in
// either, so both give the same bits.
typedef float Lanes8 __attribute__ ((vector_size (32)));
typedef int Mask8 __attribute__ ((vector_size (32)));

constexpr int groups = lanes / 8;
static_assert (lanes % 8 == 0 && lanes >= VocalChainState::numTavoBands);

#define LANES_INLINE inline __attribute__ ((always_inline))

LANES_INLINE Lanes8 load (const float* p) noexcept
{
    Lanes8 v;
    std::memcpy (&v, p, sizeof (v));
    return v;
}

LANES_INLINE void store (float* p, Lanes8 v) noexcept { std::memcpy (p, &v, sizeof (v)); }

LANES_INLINE Lanes8 splat (float v) noexcept { return Lanes8 { v, v, v, v, v, v, v, v }; }

LANES_INLINE Lanes8 absolute (Lanes8 v) noexcept { return (Lanes8) ((Mask8) v & 0x7fffffff); }

// std::max (a, b) and std::min (a, b), NaN cases included.
LANES_INLINE Lanes8 maxOf (Lanes8 a, Lanes8 b) noexcept { return a < b ? b : a; }
LANES_INLINE Lanes8 minOf (Lanes8 a, Lanes8 b) noexcept { return b < a ? b : a; }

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

LANES_INLINE void filterLanes (const Bank& b, const Followers& f, float in, float& envelopeSum, float& envelopePeak) noexcept
{
    const Lanes8 x = splat (in);
    Lanes8 sum = splat (0.0f), peak = splat (0.0f);
    for (int g = 0; g < groups; ++g)
    {
        const int o = 8 * g;
        const Lanes8 y = load (b.b0 + o) * x + load (b.z1 + o);
        store (b.z1 + o, flush (load (b.b1 + o) * x - load (b.a1 + o) * y + load (b.z2 + o)));
        store (b.z2 + o, flush (load (b.b2 + o) * x - load (b.a2 + o) * y));
        store (b.out + o, y);

        const Lanes8 env = follow (load (b.env + o), absolute (y), f.bandAttack, f.bandRelease);
        store (b.env + o, env);
        store (b.slow + o, follow (load (b.slow + o), maxOf (env, splat (1.0e-7f)), f.slowRise, f.slowFall));
        sum += env;
        peak = maxOf (peak, env);
    }
    envelopeSum = sumOf (sum);
    envelopePeak = maxOfLanes (peak);
}

LANES_INLINE float updateGainLanes (const Bank& b, const Followers& f, const Shape& s, float& gainSum, float& gainMax) noexcept
{
    Lanes8 removed = splat (0.0f), gains = splat (0.0f), largest = splat (0.0f);
    for (int g = 0; g < groups; ++g)
    {
        const int o = 8 * g;
        const Mask8 voice = voiceMasks.group[g];

        const Lanes8 env = load (b.env + o);
        const Lanes8 share = clamp01 (env * s.inverseSum);
        const Lanes8 A = clamp01 ((env * s.inverseWide - 0.3f) * 2.0833335f);
        const Lanes8 C = clamp01 ((share - 0.06f) * 8.0f);
        const Lanes8 B = clamp01 ((share - 0.035f) * 14.285716f);
        const Lanes8 w = clamp01 ((env / maxOf (load (b.slow + o), splat (1.0e-7f)) - 1.2f) * 0.7142858f);

        const Lanes8 voiceGrowth = w * w * (2.7f - 1.8f * w) - s.strength * w * w * (0.54f - 0.36f * w);
        const Lanes8 T = voice ? voiceGrowth : smoothstep (w);
        const Lanes8 W = voice ? splat (s.voiceWeight) : splat (0.72f);

        const Lanes8 D = maxOf (smoothstep (C), A * A * (2.1f - 1.4f * A));
        const Lanes8 r = clamp01 ((B * B * (1.14f - 0.76f * B) * T + D * W) * s.focus * s.levelGate);
        const Lanes8 d = minOf (maxOf (r * s.drive, splat (0.0f)), splat (s.maxDepth));
        const Lanes8 gain = follow (load (b.gain + o), d, f.gainAttack, f.gainRelease);
        store (b.gain + o, gain);

        removed += gain * load (b.out + o);
        gains += gain;
        largest = maxOf (largest, gain);
    }
    gainSum = sumOf (gains);
    gainMax = maxOfLanes (largest);
    return sumOf (removed);
}

#undef LANES_INLINE

#if defined(__x86_64__) || defined(__i386__)
 #define LANES_AVX2 __attribute__ ((target ("avx2")))
#else
 #define LANES_AVX2
#endif

LANES_AVX2 void filterAvx2 (const Bank& b, const Followers& f, float in, float& sum, float& peak) noexcept
{
    filterLanes (b, f, in, sum, peak);
}

LANES_AVX2 float updateGainsAvx2 (const Bank& b, const Followers& f, const Shape& s, float& gainSum, float& gainMax) noexcept
{
    return updateGainLanes (b, f, s, gainSum, gainMax);
}

bool useAvx2() noexcept
{
    return DenseKernels::activeInstructionSet() == DenseKernels::InstructionSet::avx2;
}
} // namespace

void filter (const Bank& bank, const Followers& followers, float in, float& envelopeSum, float& envelopePeak) noexcept
{
    if (useAvx2())
        filterAvx2 (bank, followers, in, envelopeSum, envelopePeak);
    else
        filterLanes (bank, followers, in, envelopeSum, envelopePeak);
}

float updateGains (const Bank& bank, const Followers& followers, const Shape& shape, float& gainSum, float& gainMax) noexcept
{
    if (useAvx2())
        return updateGainsAvx2 (bank, followers, shape, gainSum, gainMax);
    return updateGainLanes (bank, followers, shape, gainSum, gainMax);
}
} // namespace TavoBankLanes
