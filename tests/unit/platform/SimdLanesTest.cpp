#include "SimdLanes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

TEST (SimdLanes, SixteenBitFloatsRoundToNearestEvenAndConvertBackExactly)
{
    const struct { float value; std::uint16_t half; } cases[] = {
        { 1.0f, 0x3c00 }, { -2.0f, 0xc000 }, { 0.0f, 0x0000 }, { -0.0f, 0x8000 },
        { 65504.0f, 0x7bff }, { 65519.0f, 0x7bff }, { 65520.0f, 0x7c00 }, { 1e10f, 0x7c00 },
        { std::ldexp (1.0f, -24), 0x0001 }, { std::ldexp (1.0f, -26), 0x0000 }, { std::ldexp (1.0f, -14), 0x0400 },
        { 1.0f + std::ldexp (1.0f, -11), 0x3c00 },     // a tie goes to the even neighbour
        { 1.0f + 3.0f * std::ldexp (1.0f, -11), 0x3c02 },
        { std::numeric_limits<float>::infinity(), 0x7c00 }, { -std::numeric_limits<float>::infinity(), 0xfc00 },
    };
    for (const auto& c : cases)
    {
        std::uint16_t h = 0;
        Simd::toHalf (&c.value, &h, 1);
        EXPECT_EQ (h, c.half) << c.value;
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::uint16_t h = 0;
    Simd::toHalf (&nan, &h, 1);
    EXPECT_TRUE (std::isnan (Simd::fromHalf (h)));

    // Every 16-bit float but the NaNs converts to float32 and back to itself.
    for (std::uint32_t bits = 0; bits < 0x10000u; ++bits)
    {
        const auto half = (std::uint16_t) bits;
        if ((half & 0x7c00u) == 0x7c00u && (half & 0x3ffu) != 0)
            continue;
        const float f = Simd::fromHalf (half);
        std::uint16_t back = 0;
        Simd::toHalf (&f, &back, 1);
        ASSERT_EQ (back, half) << std::hex << bits;
    }
}

namespace
{
// Every 16-bit float, eight at a time, through the lane conversion `convert`; false at the
// first lane whose bits differ from the scalar conversion (a NaN only has to stay a NaN: the
// conversion instruction quiets signalling ones).
template <typename Convert>
bool lanesMatchScalar (Convert convert)
{
    for (std::uint32_t first = 0; first < 0x10000u; first += 8)
    {
        std::uint16_t halves[8];
        for (std::uint32_t l = 0; l < 8; ++l)
            halves[l] = (std::uint16_t) (first + l);
        const Simd::Lane8 lanes = convert (halves);
        for (int l = 0; l < 8; ++l)
        {
            const float want = Simd::fromHalf (halves[l]);
            const float got = lanes[l];
            if (std::isnan (want) ? ! std::isnan (got) : std::memcmp (&want, &got, sizeof (float)) != 0)
            {
                ADD_FAILURE() << std::hex << halves[l];
                return false;
            }
        }
    }
    return true;
}

#if LUMENFOLD_SIMD_X86
LUMENFOLD_TARGET_AVX2 bool f16cLanesMatchScalar()
{
    return lanesMatchScalar ([] (const std::uint16_t* p) LUMENFOLD_TARGET_AVX2 { return Simd::halfLanesF16c (p); });
}
#endif
} // namespace

TEST (SimdLanes, SixteenBitFloatsBecomeLanesExactlyOnEveryInstructionSet)
{
    EXPECT_TRUE (lanesMatchScalar ([] (const std::uint16_t* p) { return Simd::halfLanes (p); }));
#if LUMENFOLD_SIMD_X86
    if (Simd::bestInstructionSet() == Simd::InstructionSet::avx2)
    {
        EXPECT_TRUE (f16cLanesMatchScalar());
    }
#endif
}
