#include "BellCascade.h"

#include "SimdLanes.h"

#include <algorithm>
#include <cstddef>

namespace
{
using Simd::Lane8;
using Simd::Mask8;

constexpr int lanes = 8;

// values[first .. first + used) in the first `used` lanes, zeros after them. Always inlined,
// like everything that passes lanes, so that no call crosses between the instruction sets.
LUMENFOLD_ALWAYS_INLINE Lane8 gather (const float* values, std::uint32_t first, int used) noexcept
{
    Lane8 v = {};
    for (int l = 0; l < used; ++l)
        v[l] = values[first + (std::uint32_t) l];
    return v;
}

// A group of up to eight neighbouring bells, bell l of the group in lane l. At step s lane l
// works on sample s - l: it takes the sample that lane l - 1 finished one step before (lane 0
// takes the next sample of the run), so each bell sees exactly the sequence of inputs, states
// and coefficients it sees sample by sample. Lanes before their first or after their last
// sample keep their coefficients and states. `y` holds the run's samples on entry to the
// group and its outputs on exit.
LUMENFOLD_ALWAYS_INLINE void runGroupKernel (const BellCascade::Bells& bells, std::uint32_t first, float* const* y, int channels,
                                             int samples) noexcept
{
    const int used = (int) std::min<std::uint32_t> (lanes, bells.count - first);
    Lane8 m = gather (bells.m, first, used), a1 = gather (bells.a1, first, used), a2 = gather (bells.a2, first, used),
          a3 = gather (bells.a3, first, used);
    const Lane8 mStep = gather (bells.mStep, first, used), a1Step = gather (bells.a1Step, first, used),
                a2Step = gather (bells.a2Step, first, used), a3Step = gather (bells.a3Step, first, used);
    Lane8 s1[2], s2[2], carried[2] = {};
    for (int c = 0; c < channels; ++c)
    {
        s1[c] = gather (bells.state1 + (std::size_t) c * bells.count, first, used);
        s2[c] = gather (bells.state2 + (std::size_t) c * bells.count, first, used);
    }

    const Mask8 laneIndex = { 0, 1, 2, 3, 4, 5, 6, 7 };
    const Mask8 takeFromBefore = { 8, 0, 1, 2, 3, 4, 5, 6 };
    const int last = used - 1;
    for (int s = 0; s < samples + last; ++s)
    {
        const Mask8 active = (laneIndex <= s) & (laneIndex > s - samples);
        m = active ? m + mStep : m;
        a1 = active ? a1 + a1Step : a1;
        a2 = active ? a2 + a2Step : a2;
        a3 = active ? a3 + a3Step : a3;
        const Lane8 through = 1.0f + m * a2;
        for (int c = 0; c < channels; ++c)
        {
            const Lane8 fresh = { s < samples ? y[c][s] : 0.0f };
            const Lane8 in = __builtin_shuffle (carried[c], fresh, takeFromBefore);
            const Lane8 v1 = s1[c], v2 = s2[c];
            const Lane8 rest = a1 * v1 - a2 * v2;
            const Lane8 out = in * through + m * rest;
            const Lane8 d = in - v2;
            const Lane8 bp = rest + a2 * in;
            s1[c] = active ? 2.0f * bp - v1 : v1;
            s2[c] = active ? v2 + 2.0f * a2 * v1 + 2.0f * a3 * d : v2;
            carried[c] = out;
            if (s >= last)
                y[c][s - last] = out[last];
        }
    }

    for (int l = 0; l < used; ++l)
    {
        const auto j = first + (std::uint32_t) l;
        bells.m[j] = m[l];
        bells.a1[j] = a1[l];
        bells.a2[j] = a2[l];
        bells.a3[j] = a3[l];
        for (int c = 0; c < channels; ++c)
        {
            bells.state1[j + (std::size_t) c * bells.count] = s1[c][l];
            bells.state2[j + (std::size_t) c * bells.count] = s2[c][l];
        }
    }
}

LUMENFOLD_ALWAYS_INLINE void runKernel (const BellCascade::Bells& bells, float* const* y, int channels, int samples) noexcept
{
    for (std::uint32_t first = 0; first < bells.count; first += lanes)
        runGroupKernel (bells, first, y, channels, samples);
}

#if LUMENFOLD_SIMD_X86
LUMENFOLD_TARGET_AVX2 void runAvx2 (const BellCascade::Bells& bells, float* const* y, int channels, int samples) noexcept
{
    runKernel (bells, y, channels, samples);
}
#endif
} // namespace

void BellCascade::run (const Bells& bells, float* const* y, int channels, int samples) noexcept
{
    if (samples <= 0)
        return;
    LUMENFOLD_DISPATCH (runAvx2 (bells, y, channels, samples))
    runKernel (bells, y, channels, samples);
}
