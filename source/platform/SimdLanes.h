#pragma once

// The one SIMD layer of the engine kernels, the zero-latency TAVO bank and the networks' dense
// kernels: eight floats as one value, and the choice of instruction set at run time.
//
// Lane8 arithmetic is element-wise, so a lane computes exactly what a scalar loop would; the
// GNU vector operators compile to one AVX register or to pairs of SSE registers, depending on
// the function they are inlined into. Kernels that must give the same bits on every
// instruction set are built once for the base set and once with LUMENFOLD_TARGET_AVX2 (no
// fused multiply-adds) and choose between them with avx2Active(). The networks' dense kernels
// and the clean engine's network kernels use fused multiply-adds in their AVX2 variant
// (LUMENFOLD_TARGET_AVX2_FMA) and differ from their base variant in the last bits.

// Lane8 values pass only between functions inlined into one instruction-set variant, so the
// calling convention of 32-byte vectors never matters.
#pragma GCC diagnostic ignored "-Wpsabi"

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
 #include <immintrin.h>
 #define LUMENFOLD_SIMD_X86 1
 // AVX2 and the half-float conversions, without fused multiply-adds: the same bits as SSE2.
 #define LUMENFOLD_TARGET_AVX2 __attribute__ ((target ("avx2,f16c")))
 #define LUMENFOLD_TARGET_AVX2_FMA __attribute__ ((target ("avx2,fma,f16c")))
#else
 #define LUMENFOLD_SIMD_X86 0
 #define LUMENFOLD_TARGET_AVX2
 #define LUMENFOLD_TARGET_AVX2_FMA
#endif
#define LUMENFOLD_ALWAYS_INLINE __attribute__ ((always_inline)) inline

namespace Simd
{
typedef float Lane8 __attribute__ ((vector_size (32)));
typedef int Mask8 __attribute__ ((vector_size (32)));

// Unaligned loads and stores.
LUMENFOLD_ALWAYS_INLINE Lane8 load8 (const float* p) noexcept
{
    Lane8 v;
    std::memcpy (&v, p, sizeof (v));
    return v;
}

LUMENFOLD_ALWAYS_INLINE void store8 (float* p, Lane8 v) noexcept
{
    std::memcpy (p, &v, sizeof (v));
}

LUMENFOLD_ALWAYS_INLINE Lane8 splat (float v) noexcept
{
    return Lane8 { v, v, v, v, v, v, v, v };
}

LUMENFOLD_ALWAYS_INLINE Lane8 absolute (Lane8 v) noexcept
{
    return (Lane8) ((Mask8) v & 0x7fffffff);
}

// std::max (a, b) and std::min (a, b) lane by lane, NaN cases included.
LUMENFOLD_ALWAYS_INLINE Lane8 maxOf (Lane8 a, Lane8 b) noexcept
{
    return a < b ? b : a;
}

LUMENFOLD_ALWAYS_INLINE Lane8 minOf (Lane8 a, Lane8 b) noexcept
{
    return b < a ? b : a;
}

// 16-bit floats (IEEE binary16): n float32 values rounded to nearest (even on ties; beyond the
// largest half, 65504, to infinity), and one back to float32, exactly.
void toHalf (const float* in, std::uint16_t* out, std::size_t n) noexcept;

inline float fromHalf (std::uint16_t h) noexcept
{
    const std::uint32_t sign = (std::uint32_t) (h & 0x8000u) << 16;
    const std::uint32_t exponent = (h >> 10) & 0x1fu;
    const std::uint32_t mantissa = h & 0x3ffu;
    std::uint32_t bits;
    if (exponent == 0)
    {
        const float v = (float) mantissa * (1.0f / 16777216.0f); // subnormal or zero, exact
        std::memcpy (&bits, &v, 4);
        bits |= sign;
    }
    else if (exponent == 31)
        bits = sign | 0x7f800000u | (mantissa << 13);
    else
        bits = sign | ((exponent + 112u) << 23) | (mantissa << 13);
    float f;
    std::memcpy (&f, &bits, 4);
    return f;
}

// Eight 16-bit floats as lanes, exactly as fromHalf gives them, in any variant.
LUMENFOLD_ALWAYS_INLINE Lane8 halfLanes (const std::uint16_t* p) noexcept
{
    const Mask8 h = { p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7] };
    const Mask8 sign = (h & 0x8000) << 16;
    const Mask8 exponent = (h >> 10) & 0x1f;
    const Mask8 mantissa = h & 0x3ff;
    const Mask8 normal = sign | ((exponent + 112) << 23) | (mantissa << 13);
    const Mask8 special = sign | 0x7f800000 | (mantissa << 13);
    const Mask8 tiny = (Mask8) (__builtin_convertvector (mantissa, Lane8) * (1.0f / 16777216.0f)) | sign; // subnormal or zero
    return (Lane8) (exponent == 0 ? tiny : (exponent == 31 ? special : normal));
}

#if LUMENFOLD_SIMD_X86
// The same with the conversion instruction; only for LUMENFOLD_TARGET_AVX2 code.
LUMENFOLD_TARGET_AVX2 LUMENFOLD_ALWAYS_INLINE Lane8 halfLanesF16c (const std::uint16_t* p) noexcept
{
    return (Lane8) _mm256_cvtph_ps (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (p)));
}
#endif

// The instruction sets the kernels are built for. On x86 "avx2" needs AVX2, FMA and F16C.
enum class InstructionSet
{
    portable,
    sse2,
    avx2
};

// The widest set this processor runs.
InstructionSet bestInstructionSet() noexcept;

// The set the kernels use now: the best one unless useInstructionSet chose a narrower one.
InstructionSet activeInstructionSet() noexcept;

// Chooses the instruction set of every kernel (never a wider one than the processor has).
// For tests, which run each kernel on every set; not while a kernel runs on another thread.
void useInstructionSet (InstructionSet set) noexcept;

// True when the AVX2 variants run.
inline bool avx2Active() noexcept
{
    return activeInstructionSet() == InstructionSet::avx2;
}
} // namespace Simd

// Returns the AVX2 variant's result when the AVX2 variants run (the base variant follows).
#if LUMENFOLD_SIMD_X86
 #define LUMENFOLD_DISPATCH(avx2Call) \
     if (Simd::avx2Active())          \
         return avx2Call;
#else
 #define LUMENFOLD_DISPATCH(avx2Call)
#endif
