#include "EachInstructionSet.h"

#include "VectorMath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
// |got - want| in units of float's epsilon relative to want.
double relativeError (double got, double want)
{
    return std::abs (got - want) / std::max (std::abs (want), 1e-30) / (double) std::numeric_limits<float>::epsilon();
}
} // namespace

// Within a few units of std::tanh, and the same bits on every instruction set (the clean
// engine's output must not depend on the processor).
TEST (VectorMath, TanhStaysWithinAFewUnitsInTheLastPlaceWithTheSameBitsOnEveryInstructionSet)
{
    EachInstructionSet scope;
    std::vector<float> in;
    for (float v = -87.0f; v <= 88.0f; v += 0.01231f)
        in.push_back (v);
    // Densely around 0 and around the limit of the polynomial (0.625), and where tanh reaches 1.
    for (float v = -1.0f; v <= 1.0f; v += 0.000377f)
        in.push_back (v);
    for (float v : { 0.6249999f, 0.625f, 0.6250001f, -0.625f, 1e-30f, -1e-30f, 9.0f, 9.01f, 9.1f })
        in.push_back (v);
    in.push_back (0.3f); // a tail of n % 8 values
    std::vector<float> out (in.size()), first;

    for (auto set : scope.sets())
    {
        Simd::useInstructionSet (set);
        VectorMath::hyperbolicTangent (in.data(), out.data(), (int) in.size());
        double worst = 0.0;
        for (size_t i = 0; i < in.size(); ++i)
            worst = std::max (worst, relativeError (out[i], std::tanh ((double) in[i])));
        EXPECT_LT (worst, 3.0) << EachInstructionSet::nameOf (set);

        if (first.empty())
            first = out;
        EXPECT_EQ (std::memcmp (first.data(), out.data(), out.size() * sizeof (float)), 0) << EachInstructionSet::nameOf (set);
    }
}

TEST (VectorMath, TanhHandlesTheEdgesOfTheFloatRange)
{
    EachInstructionSet scope;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Eight values so that the vector paths see them, not the scalar tails.
    const std::vector<float> in { nan, inf, -inf, -100.0f, 100.0f, 1000.0f, -1000.0f, 0.0f };
    const std::vector<float> negativeZeros (8, -0.0f);
    std::vector<float> out (8);

    for (auto set : scope.sets())
    {
        Simd::useInstructionSet (set);
        VectorMath::hyperbolicTangent (in.data(), out.data(), 8);
        EXPECT_TRUE (std::isnan (out[0])) << EachInstructionSet::nameOf (set) << ": NaN stays NaN";
        EXPECT_EQ (std::vector<float> (out.begin() + 1, out.end()), (std::vector<float> { 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, -1.0f, 0.0f }))
            << EachInstructionSet::nameOf (set);

        VectorMath::hyperbolicTangent (negativeZeros.data(), out.data(), 8);
        EXPECT_TRUE (out[0] == 0.0f && std::signbit (out[0])) << EachInstructionSet::nameOf (set) << ": tanh (-0) = -0";

        // In place, as the networks call it.
        std::vector<float> values { -2.0f, -0.5f, 0.25f, 3.0f, 0.0f, 1.0f, -1.0f, 0.625f, 0.1f };
        VectorMath::hyperbolicTangent (values.data(), values.data(), (int) values.size());
        EXPECT_NEAR (values[0], std::tanh (-2.0), 2e-7) << EachInstructionSet::nameOf (set);
        EXPECT_NEAR (values[8], std::tanh (0.1), 2e-8) << EachInstructionSet::nameOf (set) << ": the scalar tail";
    }
}
