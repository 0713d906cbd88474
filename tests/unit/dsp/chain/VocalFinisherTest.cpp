#include "SignalTools.h"
#include "dsp/chain/VocalChainState.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
std::unique_ptr<VocalChainState> preparedState (double sr = 48000.0)
{
    auto st = std::make_unique<VocalChainState>();
    st->prepare (sr, 256);
    return st;
}

// The drive stage alone: tanh (p (g)) / k with g = k x, k = 1 + 4 drive and
// p (g) = g - 0.15 drive g^2 - 0.03 drive g^3, g held between the turning points of p.
double driveStage (double x, double drive)
{
    if (drive <= 0.0)
        return x;
    const double k = 1.0 + 4.0 * drive, a = 0.15 * drive, b = 0.03 * drive;
    // p'(g) = 1 - 2 a g - 3 b g^2 = 0
    const double disc = std::sqrt (4.0 * a * a + 12.0 * b);
    const double lower = (-2.0 * a - disc) / (6.0 * b);
    const double upper = (-2.0 * a + disc) / (6.0 * b);
    const double g = std::max (lower, std::min (upper, k * x));
    return std::tanh (g - a * g * g - b * g * g * g) / k;
}

double softClip (double v) { return std::tanh (0.98 * v) / 0.98; }
} // namespace

TEST (VocalFinisher, DriveTransferCurve)
{
    for (float drive : { 0.0f, 0.25f, 0.5f, 1.0f })
    {
        for (float x : { -4.0f, -2.0f, -0.5f, -0.1f, -0.01f, 0.0f, 0.01f, 0.1f, 0.3f, 0.5f, 1.0f, 4.0f })
        {
            SCOPED_TRACE (testing::Message() << "drive " << drive << " in " << x);
            auto st = preparedState();
            float gain = 0.0f;
            const float y = st->processFinisher (x, drive, 0.0f, 0.0f, true, gain);
            EXPECT_NEAR (y, softClip (driveStage (x, drive)), 2e-6);
            EXPECT_EQ (gain, 1.0f);
        }
    }
}

TEST (VocalFinisher, DriveIsMonotonicKeepsPolarityAndSaturates)
{
    // Unlimited, the polynomial folds back: at drive 1 an input of 1 would come out negative.
    for (float drive : { 0.05f, 0.3f, 0.7f, 1.0f })
    {
        SCOPED_TRACE (drive);
        auto st = preparedState();
        float gain = 0.0f, previous = -2.0f;
        for (int i = -10000; i <= 10000; ++i)
        {
            const float x = (float) i * 0.002f;
            const float y = st->processFinisher (x, drive, 0.0f, 0.0f, true, gain);
            ASSERT_GE (y, previous) << "at " << x;
            ASSERT_TRUE (x == 0.0f ? y == 0.0f : (y > 0.0f) == (x > 0.0f)) << "at " << x;
            previous = y;
        }

        // Beyond the turning points the output stays at its extreme.
        const float top = st->processFinisher (100.0f, drive, 0.0f, 0.0f, true, gain);
        EXPECT_EQ (st->processFinisher (1000.0f, drive, 0.0f, 0.0f, true, gain), top);
        EXPECT_NEAR (top, softClip (driveStage (1000.0, drive)), 2e-6);
    }
}

TEST (VocalFinisher, OptoStaticCurve)
{
    // Detector settles at the mean square; L = 10 log10 (ms + 1e-6), threshold T = -10 - 30 opto,
    // ratio 3 (1 + opto): gain = 10^((L - T)(1/ratio - 1) / 20) above T, with a makeup of
    // |T| (1 - 1/ratio) x opto / 50 in log10 units.
    struct OptoCase { float opto; float level; };
    const OptoCase cases[] = { { 0.5f, 0.5f }, { 1.0f, 0.5f }, { 0.2f, 0.1f }, { 0.5f, 0.01f }, { 1.0f, 0.2f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "opto " << c.opto << " level " << c.level);
        const double L = 10.0 * std::log10 ((double) c.level * c.level + 1e-6);
        const double T = -10.0 - 30.0 * c.opto;
        const double q = 1.0 / (3.0 * (1.0 + c.opto));
        const double expectedGain = L > T ? std::pow (10.0, 0.05 * (L - T) * (q - 1.0)) : 1.0;
        const double makeup = std::pow (10.0, std::abs (T) * (1.0 - q) * 0.02 * c.opto);

        auto st = preparedState();
        float y = 0.0f, gain = 0.0f;
        for (int i = 0; i < 48000; ++i)
            y = st->processFinisher (c.level, 0.0f, c.opto, 0.0f, true, gain);
        EXPECT_NEAR (signals::toDb (gain), signals::toDb (expectedGain), 0.01);
        EXPECT_NEAR (y, softClip (makeup * expectedGain * c.level), 1e-4);
    }
}

TEST (VocalFinisher, AirShelfGain)
{
    // High shelf (Q 1) at min (0.45 sr, 16 kHz) reaching 15 x air dB; half of it at its corner.
    struct AirCase { double sr; float air; double probeHz; double cornerHz; };
    const AirCase cases[] = {
        { 48000.0, 1.0f, 16000.0, 16000.0 }, { 48000.0, 1.0f, 200.0, 16000.0 }, { 48000.0, 0.4f, 20000.0, 16000.0 },
        { 48000.0, 0.5f, 8000.0, 16000.0 },  { 22050.0, 1.0f, 9922.5, 9922.5 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "sr " << c.sr << " air " << c.air << " at " << c.probeHz);
        auto st = preparedState (c.sr);
        const int n = 2 * (int) c.sr;
        const auto x = signals::sine (c.probeHz, c.sr, n, 0.001);
        std::vector<float> y (x.size());
        float gain = 0.0f;
        for (size_t i = 0; i < x.size(); ++i)
            y[i] = st->processFinisher (x[i], 0.0f, 0.0f, c.air, true, gain);
        const double expected = std::abs (signals::analogue::highShelf (c.probeHz, c.cornerHz, c.sr, 1.0, 15.0 * c.air));
        EXPECT_NEAR (signals::toDb (signals::toneAmplitude (y, n / 2, n / 2, c.probeHz, c.sr) / 0.001), signals::toDb (expected), 0.02);
    }
}
