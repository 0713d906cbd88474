/*
 * Checks RealTransform against a double-precision DFT computed from its definition, using random
 * signals of size 16, 512 and 1024. The forward transform reads timeData() and writes interleaved
 * real and imaginary pairs for bins 0 to size/2 into a caller buffer of size + 2 floats. The
 * inverse reads such a spectrum and writes back size times the signal, without normalising. A
 * second test covers calls made before prepare and preparing again at a new size.
 */
#include "dsp/stft/RealTransform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

namespace
{
// The DFT by its definition, in double precision.
std::vector<std::complex<double>> slowDft (const std::vector<float>& x)
{
    const int n = (int) x.size();
    // Only bins 0 to n/2 are kept because a real signal's spectrum is conjugate-symmetric; for n =
    // 16 that is 9 bins.
    std::vector<std::complex<double>> X ((size_t) (n / 2 + 1));
    for (int k = 0; k <= n / 2; ++k)
        for (int i = 0; i < n; ++i)
            X[(size_t) k] += (double) x[(size_t) i] * std::polar (1.0, -2.0 * M_PI * (double) k * i / n);
    return X;
}
} // namespace

TEST (RealTransform, ForwardMatchesTheDftAndInverseReturnsSizeTimesTheSignal)
{
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);

    for (int size : { 16, 512, 1024 })
    {
        RealTransform t;
        t.prepare (size);
        ASSERT_EQ (t.size(), size);

        std::vector<float> x ((size_t) size);
        for (auto& v : x)
            v = uniform (rng);
        std::copy (x.begin(), x.end(), t.timeData());

        std::vector<float> spectrum ((size_t) (size + 2));
        t.forward (spectrum.data());
        const auto expected = slowDft (x);
        for (int k = 0; k <= size / 2; ++k)
        {
            // The tolerance grows with the square root of the size because rounding error
            // accumulates; for 1024 it is 1e-5 x 32 x 4 = 0.00128.
            const double tolerance = 1e-5 * std::sqrt ((double) size) * 4.0;
            EXPECT_NEAR (spectrum[(size_t) (2 * k)], expected[(size_t) k].real(), tolerance) << size << " bin " << k;
            EXPECT_NEAR (spectrum[(size_t) (2 * k + 1)], expected[(size_t) k].imag(), tolerance) << size << " bin " << k;
        }

        // Clearing the buffer first shows that the inverse writes every sample rather than adding
        // to what was there.
        std::fill (t.timeData(), t.timeData() + size, 0.0f);
        t.inverse (spectrum.data());
        for (int i = 0; i < size; ++i)
            EXPECT_NEAR (t.timeData()[i], (float) size * x[(size_t) i], 1e-5f * (float) size) << size << " sample " << i;
        // The spectrum handed to the inverse is left as it was.
        for (int k = 0; k <= size / 2; ++k)
            EXPECT_NEAR (spectrum[(size_t) (2 * k)], expected[(size_t) k].real(), 1e-5 * std::sqrt ((double) size) * 4.0) << size;
    }
}

TEST (RealTransform, PreparingAgainForAnotherSizeReplansAndUnpreparedTransformsDoNothing)
{
    RealTransform t;
    float spectrum[34] = {};
    t.forward (spectrum); // not prepared: no effect, no crash
    t.inverse (spectrum);
    EXPECT_EQ (t.size(), 0);

    t.prepare (32);
    // The second prepare must replan, so a 16-point transform uses only 18 of the 34 floats.
    t.prepare (16);
    ASSERT_EQ (t.size(), 16);
    std::fill (t.timeData(), t.timeData() + 16, 0.0f);
    t.timeData()[0] = 1.0f; // an impulse has a flat spectrum
    t.forward (spectrum);
    for (int k = 0; k <= 8; ++k)
    {
        EXPECT_FLOAT_EQ (spectrum[2 * k], 1.0f);
        EXPECT_FLOAT_EQ (spectrum[2 * k + 1], 0.0f);
    }
}
