#pragma once

// Eight floats in one value for the clean engine's kernels (one AVX register, two SSE
// registers). The arithmetic is element-wise, so a lane computes exactly what a scalar loop
// would, whichever instruction set the kernel is built for. Kernels are built for the base
// instruction set and, with LUMENFOLD_AVX2_VARIANT, once more for AVX2 without FMA, chosen at
// run time (avx2InUse).

// Lane8 values pass only between functions inlined into one instruction-set variant, so the
// calling convention of 32-byte vectors never matters.
#pragma GCC diagnostic ignored "-Wpsabi"

#include <atomic>

#if defined(__GNUC__) && defined(__x86_64__)
 #define LUMENFOLD_ENGINE_AVX2 1
 #define LUMENFOLD_AVX2_VARIANT __attribute__ ((target ("avx2")))
#else
 #define LUMENFOLD_ENGINE_AVX2 0
#endif
#define LUMENFOLD_ALWAYS_INLINE __attribute__ ((always_inline)) inline

namespace SimdLanes
{
typedef float Lane8 __attribute__ ((vector_size (32), aligned (4)));
typedef int Mask8 __attribute__ ((vector_size (32)));

LUMENFOLD_ALWAYS_INLINE Lane8 load8 (const float* p) noexcept
{
    return *reinterpret_cast<const Lane8*> (p);
}

LUMENFOLD_ALWAYS_INLINE void store8 (float* p, Lane8 v) noexcept
{
    *reinterpret_cast<Lane8*> (p) = v;
}

inline std::atomic<bool>& avx2Allowed() noexcept
{
    static std::atomic<bool> allowed { true };
    return allowed;
}

// True when the AVX2 variants run: the processor has AVX2 and useAvx2 did not turn them off.
inline bool avx2InUse() noexcept
{
#if LUMENFOLD_ENGINE_AVX2
    static const bool hasAvx2 = []
    {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx2") != 0;
    }();
    return hasAvx2 && avx2Allowed().load (std::memory_order_relaxed);
#else
    return false;
#endif
}

// For tests: run the base variants even where AVX2 is available (false), or the best again.
inline void useAvx2 (bool allowed) noexcept
{
    avx2Allowed().store (allowed);
}

#if LUMENFOLD_ENGINE_AVX2
 #define LUMENFOLD_DISPATCH(avx2Call) \
     if (SimdLanes::avx2InUse())       \
         return avx2Call;
#else
 #define LUMENFOLD_DISPATCH(avx2Call)
#endif
} // namespace SimdLanes
