#include "SignalTools.h"
#include "dsp/chain/VocalChainState.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
constexpr double rate = 48000.0;
constexpr float thresholdDb = -30.0f;
constexpr float rangeDb = 12.0f;
constexpr float sharpness = 0.3f;
constexpr float splitHz = 6000.0f;

const char* modeName (int mode) { return mode == 0 ? "Wideband" : (mode == 1 ? "Split-Band" : "Spectral"); }

std::unique_ptr<VocalChainState> preparedState (double sr = rate)
{
    auto st = std::make_unique<VocalChainState>();
    st->prepare (sr, 256);
    return st;
}

std::vector<float> run (VocalChainState& st, const std::vector<float>& x, int mode, bool listen, float frequency,
                        float* lastReduction = nullptr)
{
    std::vector<float> y (x.size());
    float reduction = 0.0f;
    for (size_t i = 0; i < x.size(); ++i)
        y[i] = st.processDeEss (x[i], thresholdDb, rangeDb, frequency, sharpness, mode, true, listen, reduction);
    if (lastReduction != nullptr)
        *lastReduction = reduction;
    return y;
}
} // namespace

TEST (DeEsser, ReductionAgainstLevelAtItsFrequencyInEveryMode)
{
    // A tone at the de-esser frequency passes the 0 dB detector band-pass whole and the
    // Butterworth split high-pass at -3 dB, so the band holds twice the high-band power and
    // focus is 1. The level is the tone's mean square in dB; over = level - threshold, and
    // the reduction is min (over x k, range) with k = clamp (over / 3 + 1) inside the knee.
    struct LevelCase { double levelDb; double expectedGainDb; };
    const LevelCase levels[] = {
        { -40.0, 0.0 },   // over -10
        { -31.5, 0.75 },  // over -1.5: the knee's small lift, 1.5 x 0.5
        { -27.0, -3.0 },  // over 3
        { -24.0, -6.0 },
        { -20.0, -10.0 },
        { -10.0, -12.0 }, // over 20, held at the range
    };

    for (int mode = 0; mode < 3; ++mode)
    {
        for (const auto& lc : levels)
        {
            SCOPED_TRACE (testing::Message() << modeName (mode) << " level " << lc.levelDb);
            auto st = preparedState();
            const double amplitude = std::sqrt (2.0) * signals::fromDb (lc.levelDb);
            const auto x = signals::sine (splitHz, rate, 2 * (int) rate, amplitude);
            float reduction = 0.0f;
            const auto y = run (*st, x, mode, false, splitHz, &reduction);

            EXPECT_NEAR (reduction, lc.expectedGainDb, 0.15);

            // At the split frequency: Wideband and the Spectral bell's centre apply the gain
            // itself; the Linkwitz-Riley bands are each -6 dB there and in phase.
            const double g = signals::fromDb (lc.expectedGainDb);
            const double expected = mode == 1 ? 0.5 * (1.0 + g) : g;
            const double measured = signals::toneAmplitude (y, (int) rate, (int) rate, splitHz, rate) / amplitude;
            EXPECT_NEAR (signals::toDb (measured), signals::toDb (expected), 0.15);
        }
    }
}

TEST (DeEsser, SplitBandReductionNeverBoostsAnyFrequency)
{
    // A loud tone at the split frequency holds the gain g at -12 dB; a small probe elsewhere
    // sees low + g x high of a Linkwitz-Riley pair. The two bands are in phase with magnitudes
    // 1 / (1 + W^4) and W^4 / (1 + W^4) (W the warped frequency over the split), so the probe
    // gain is (1 + g W^4) / (1 + W^4): never above 1.
    const double g = signals::fromDb (-12.0);
    for (double hz : { 300.0, 1500.0, 3000.0, 4000.0, 5000.0, 5500.0, 6500.0, 7000.0, 9000.0, 12000.0, 18000.0 })
    {
        SCOPED_TRACE (hz);
        auto st = preparedState();
        const int n = 3 * (int) rate;
        auto x = signals::sine (splitHz, rate, n, 0.45);
        const auto probe = signals::sine (hz, rate, n, 0.003, 0.3);
        for (int i = 0; i < n; ++i)
            x[(size_t) i] += probe[(size_t) i];

        float reduction = 0.0f;
        const auto y = run (*st, x, 1, false, splitHz, &reduction);
        ASSERT_NEAR (reduction, -12.0, 0.05);

        const double w4 = std::pow (std::abs (signals::analogue::s (hz, splitHz, rate)), 4.0);
        const double expectedDb = signals::toDb ((1.0 + g * w4) / (1.0 + w4));
        const double gainDb = signals::toDb (signals::toneAmplitude (y, 2 * (int) rate, (int) rate, hz, rate) / 0.003);
        EXPECT_NEAR (gainDb, expectedDb, 0.1);
        EXPECT_LE (gainDb, 0.01);
    }
}

TEST (DeEsser, ListenReturnsTheDetectorBandInEveryMode)
{
    // The detector is a 0 dB band-pass at the limited frequency with Q = 1.2 + 8.8 x sharpness;
    // the frequency is held within 1500 Hz .. min (0.45 sr, 14 kHz).
    struct ListenCase { double sr; float frequency; double probeHz; double centreHz; };
    const ListenCase cases[] = {
        { 48000.0, 6000.0f, 6000.0, 6000.0 },
        { 48000.0, 6000.0f, 12000.0, 6000.0 },
        { 48000.0, 6000.0f, 2000.0, 6000.0 },
        { 44100.0, 14000.0f, 14000.0, 14000.0 },
        { 22050.0, 14000.0f, 9922.5, 9922.5 },  // 0.45 x 22050
        { 48000.0, 800.0f, 1500.0, 1500.0 },    // below the lowest frequency
    };
    const double q = 1.2 + 8.8 * sharpness;

    for (int mode = 0; mode < 3; ++mode)
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << modeName (mode) << " sr " << c.sr << " probe " << c.probeHz);
            auto st = preparedState (c.sr);
            const int n = 2 * (int) c.sr;
            const auto x = signals::sine (c.probeHz, c.sr, n, 0.01);
            const auto y = run (*st, x, mode, true, c.frequency);
            const double expected = std::abs (signals::analogue::bandPass (c.probeHz, c.centreHz, c.sr, q));
            const double measured = signals::toneAmplitude (y, n / 2, n / 2, c.probeHz, c.sr) / 0.01;
            EXPECT_NEAR (signals::toDb (measured), signals::toDb (expected), 0.05);
        }
    }
}

TEST (DeEsser, WithoutHighBandEnergyTheGainHoldsWhereItWas)
{
    // Focus 0 stops the recovery: after a loud sibilant the gain stays put in silence.
    auto st = preparedState();
    float reduction = 0.0f;
    run (*st, signals::sine (splitHz, rate, (int) rate, 0.45), 0, false, splitHz, &reduction);
    ASSERT_NEAR (reduction, -12.0, 0.05);

    // While the detector powers decay the gain still recovers; once the high band holds no
    // more than 1e-12 it stops.
    for (int i = 0; i < 24000; ++i)
        st->processDeEss (0.0f, thresholdDb, rangeDb, splitHz, sharpness, 0, true, false, reduction);
    const float held = reduction;
    EXPECT_LT (held, -1.0f);
    for (int i = 0; i < 24000; ++i)
        ASSERT_EQ (st->processDeEss (0.0f, thresholdDb, rangeDb, splitHz, sharpness, 0, true, false, reduction), 0.0f);
    EXPECT_EQ (reduction, held);
}

TEST (DeEsser, AfterASibilantTheGainRecoversAtTheReleaseRateInEveryMode)
{
    // A burst at the de-esser frequency pulls the gain down to g0; a quiet tone at the same
    // frequency follows (far below the threshold, focus 1). Once the 0.5 ms detector has let
    // go of the burst (at most a few ms), the gain returns as g(t) = g0 exp (-t / 15 ms). At
    // that frequency Wideband and the Spectral bell's centre pass the tone at g, the
    // Linkwitz-Riley bands of Split-Band at (1 + g) / 2; the tone is back within 1 dB once
    // that is. A slower release leaves the high end ducked after every "s"; a faster one pumps.
    constexpr double releaseSeconds = 0.015, detectorAllowance = 0.003, windowSeconds = 0.001;
    const double withinOneDb = signals::fromDb (-1.0);
    struct RecoveryCase { double sr; double burstLevelDb; double startGainDb; };
    const RecoveryCase cases[] = {
        { 48000.0, -10.0, -12.0 }, // held at the range
        { 48000.0, -24.0, -6.0 },
        { 96000.0, -10.0, -12.0 },
        { 22050.0, -10.0, -12.0 },
    };

    for (int mode = 0; mode < 3; ++mode)
    {
        // The gain g (in dB) at which the tone is back within 1 dB.
        const double recoveredGainDb = signals::toDb (mode == 1 ? 2.0 * withinOneDb - 1.0 : withinOneDb);
        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << modeName (mode) << " sr " << c.sr << " burst " << c.burstLevelDb << " dB");
            auto st = preparedState (c.sr);
            const auto burst = signals::sine (splitHz, c.sr, (int) c.sr, std::sqrt (2.0) * signals::fromDb (c.burstLevelDb));
            const double quietAmplitude = std::sqrt (2.0) * signals::fromDb (-60.0);
            const auto quiet = signals::sine (splitHz, c.sr, (int) (0.2 * c.sr), quietAmplitude);

            float reduction = 0.0f;
            for (const float v : burst)
                st->processDeEss (v, thresholdDb, rangeDb, splitHz, sharpness, mode, true, false, reduction);
            ASSERT_NEAR (reduction, c.startGainDb, 0.15);
            const auto y = run (*st, quiet, mode, false, splitHz);

            // From the end of which 1 ms window on the tone stays within 1 dB (the burst's own
            // tail in the filters comes first, louder).
            const int window = (int) std::lround (windowSeconds * c.sr);
            int recovered = 0;
            for (int end = window; end <= (int) y.size(); ++end)
                if (std::abs (signals::toDb (signals::rms (y, end - window, window) * std::sqrt (2.0) / quietAmplitude)) > 1.0)
                    recovered = end + 1;

            const double expected = releaseSeconds * std::log (c.startGainDb / recoveredGainDb);
            const double seconds = recovered / c.sr;
            EXPECT_GE (seconds, expected);
            EXPECT_LE (seconds, expected + detectorAllowance + windowSeconds);
        }
    }
}
