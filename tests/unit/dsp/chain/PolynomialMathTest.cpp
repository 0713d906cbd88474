/*
 * Checks the polynomial versions of log, exp, tanh and the decibel conversions against
 * double-precision library results. The first test sweeps each function over its range, keeps the
 * worst error measured in float epsilons relative to the true value, and compares it with a bound.
 * The second test pins exact results at the ends of the ranges and on NaN.
 */
#include "dsp/chain/PolynomialMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// Distance in units of float precision at the size of the true value.
double ulps (float got, double want)
{
    // The 1e-30 floor on the divisor keeps a reference of exactly 0 from dividing by zero. A
    // result of 1.0 means one float epsilon of relative error.
    return std::abs ((double) got - want) / std::max (std::abs (want), 1e-30) / (double) std::numeric_limits<float>::epsilon();
}
} // namespace

TEST (PolynomialMath, EachFunctionStaysWithinAFewUnitsInTheLastPlace)
{
    double worstLog = 0.0, worstExp = 0.0, worstGain = 0.0, worstDb = 0.0, worstTanh = 0.0;
    // Geometric sweep over the positive normal floats, from just above the smallest normal to near
    // the float maximum, each step 0.731 percent larger.
    for (double v = 1.2e-38; v < 3e38; v *= 1.00731)
    {
        const float x = (float) v;
        const double want = std::log ((double) x);
        if (std::abs (want) > 1e-3) // near 1 the absolute error matters: checked below
            worstLog = std::max (worstLog, ulps (polynomial::log (x), want));
        // The decibel error is relative to the true dB value but never divided by less than 1.
        // Within 1 dB of 0 it is therefore an absolute error in dB.
        worstDb = std::max (worstDb, std::abs (polynomial::decibelsOfPower (x) - 10.0 * std::log10 ((double) x)) / std::max (std::abs (10.0 * std::log10 ((double) x)), 1.0));
    }
    // Steps of 1e-6 around 1, where log crosses 0. The bound is relative, about 1.7 float
    // epsilons, plus 1e-10 so that a true value of 0 needs only absolute agreement.
    for (float x = 0.999f; x < 1.001f; x += 1e-6f)
        EXPECT_NEAR (polynomial::log (x), std::log ((double) x), 2e-7 * std::abs (std::log ((double) x)) + 1e-10) << x;

    // Limits chosen so that exp stays inside the normal floats: exp(-87) is about 1.6e-38 and
    // exp(88.5) about 2.7e38.
    for (float x = -87.0f; x < 88.5f; x += 0.00731f)
        worstExp = std::max (worstExp, ulps (polynomial::exp (x), std::exp ((double) x)));
    for (float db = -120.0f; db < 120.0f; db += 0.0173f)
        worstGain = std::max (worstGain, ulps (polynomial::gainOfDecibels (db), std::pow (10.0, db / 20.0)));
    for (float x = -12.0f; x < 12.0f; x += 0.000731f)
        if (std::abs (std::tanh ((double) x)) > 1e-30)
            worstTanh = std::max (worstTanh, ulps (polynomial::tanh (x), std::tanh ((double) x)));

    EXPECT_LT (worstLog, 3.0);
    EXPECT_LT (worstExp, 3.0);
    EXPECT_LT (worstGain, 3.0);
    EXPECT_LT (worstTanh, 4.0);
    EXPECT_LT (worstDb, 4.0 * std::numeric_limits<float>::epsilon());
}

TEST (PolynomialMath, EdgesOfTheRanges)
{
    // Below the float range exp must give exactly 0 and above it infinity, while NaN passes
    // through.
    EXPECT_EQ (polynomial::exp (-200.0f), 0.0f);
    EXPECT_EQ (polynomial::exp (200.0f), INFINITY);
    EXPECT_TRUE (std::isnan (polynomial::exp (NAN)));
    EXPECT_EQ (polynomial::tanh (0.0f), 0.0f);
    EXPECT_EQ (polynomial::tanh (50.0f), 1.0f);
    EXPECT_EQ (polynomial::tanh (-50.0f), -1.0f);
    EXPECT_TRUE (std::isnan (polynomial::tanh (NAN)));
    EXPECT_FLOAT_EQ (polynomial::gainOfDecibels (0.0f), 1.0f);
    EXPECT_FLOAT_EQ (polynomial::decibelsOfAmplitude (1.0f), 0.0f);
    // Amplitude uses 20 log10, so 0.001 gives 20 x -3 = -60.
    EXPECT_FLOAT_EQ (polynomial::decibelsOfAmplitude (0.001f), -60.0f);
}
