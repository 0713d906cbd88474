/*
 * Detects once which instruction set the processor runs and keeps the set the kernels use in an
 * atomic that tests may narrow but never widen beyond it. It also rounds float32 arrays to
 * binary16.
 */
#include "SimdLanes.h"

#include <atomic>
#include <cmath>

namespace
{
Simd::InstructionSet detect() noexcept
{
#if LUMENFOLD_SIMD_X86
    __builtin_cpu_init();
    // A processor missing any one of the three features gets sse2.
    if (__builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma") && __builtin_cpu_supports ("f16c"))
        return Simd::InstructionSet::avx2;
    return Simd::InstructionSet::sse2;
#else
    return Simd::InstructionSet::portable;
#endif
}

// Function statics, so that kernels called while other files' statics are built find the
// choice made.
std::atomic<Simd::InstructionSet>& activeSet() noexcept
{
    static std::atomic<Simd::InstructionSet> active { Simd::bestInstructionSet() };
    return active;
}
} // namespace

Simd::InstructionSet Simd::bestInstructionSet() noexcept
{
    static const InstructionSet best = detect();
    return best;
}

Simd::InstructionSet Simd::activeInstructionSet() noexcept
{
    return activeSet().load (std::memory_order_relaxed);
}

void Simd::useInstructionSet (InstructionSet set) noexcept
{
    // Clamps by enum order: asking for avx2 where the best set is sse2 stores sse2.
    activeSet().store ((int) set <= (int) bestInstructionSet() ? set : bestInstructionSet(), std::memory_order_relaxed);
}

void Simd::toHalf (const float* in, std::uint16_t* out, std::size_t n) noexcept
{
    for (std::size_t i = 0; i < n; ++i)
    {
        std::uint32_t f;
        std::memcpy (&f, &in[i], 4);
        const std::uint32_t sign = (f >> 16) & 0x8000u;
        const std::uint32_t magnitude = f & 0x7fffffffu;
        std::uint32_t h;
        if (magnitude >= 0x7f800000u)                 // infinity or NaN (kept quiet)
            h = 0x7c00u | (magnitude > 0x7f800000u ? 0x200u : 0u);
        else if (magnitude >= 0x477ff000u)            // rounds to beyond 65504: infinity
            h = 0x7c00u;
        else if (magnitude >= 0x38800000u)            // normal half
        {
            // Adding 0xfff plus the lowest kept bit rounds the 13 dropped bits to nearest, ties to
            // even; a carry out of the mantissa raises the exponent.
            const std::uint32_t rounded = magnitude + 0xfffu + ((magnitude >> 13) & 1u);
            // Subtracting 112 << 23 rebiases the exponent from 127 to 15: 1.0f (0x3f800000) gives
            // 0x3c00.
            h = (rounded - 0x38000000u) >> 13;
        }
        else                                          // subnormal half or zero
        {
            float v;
            const std::uint32_t bits = magnitude;
            std::memcpy (&v, &bits, 4);
            // Scaled by 2^24, one unit is the half's subnormal step; nearbyint rounds ties to even
            // in the default rounding mode.
            h = (std::uint32_t) std::nearbyint (v * 16777216.0f); // in units of 2^-24
        }
        out[i] = (std::uint16_t) (sign | h);
    }
}
