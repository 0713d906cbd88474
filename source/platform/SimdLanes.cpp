#include "SimdLanes.h"

#include <atomic>

namespace
{
Simd::InstructionSet detect() noexcept
{
#if LUMENFOLD_SIMD_X86
    __builtin_cpu_init();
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
    activeSet().store ((int) set <= (int) bestInstructionSet() ? set : bestInstructionSet(), std::memory_order_relaxed);
}
