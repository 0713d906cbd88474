#include "SignalTools.h"
#include "dsp/chain/VocalChainState.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
constexpr double rate = 48000.0;

std::unique_ptr<VocalChainState> preparedState (double sr = rate)
{
    auto st = std::make_unique<VocalChainState>();
    st->prepare (sr, 256);
    return st;
}

//==============================================================================
struct ExpanseCase
{
    float thresholdDb, depthDb, levelDb;
    double expectedGainDb; // 2 dB down per dB below the threshold, no deeper than the depth
};

const ExpanseCase expanseCases[] = {
    { -40.0f, -24.0f, -30.0f, 0.0 },   // above the threshold
    { -40.0f, -24.0f, -40.0f, 0.0 },   // at the threshold
    { -40.0f, -24.0f, -41.0f, -2.0 },
    { -40.0f, -24.0f, -45.0f, -10.0 },
    { -40.0f, -24.0f, -60.0f, -24.0 }, // 40 dB asked, the depth stops it
    { -40.0f, -6.0f, -45.0f, -6.0 },
    { -20.0f, -12.0f, -23.0f, -6.0 },
    { -40.0f, 0.0f, -60.0f, 0.0 },     // depth 0: never acts
};
} // namespace

TEST (Expanse, StaticCurveOnSteadyLevels)
{
    for (const auto& c : expanseCases)
    {
        SCOPED_TRACE (testing::Message() << "threshold " << c.thresholdDb << " depth " << c.depthDb << " level " << c.levelDb);
        auto st = preparedState();
        // A steady (DC) level: its mean square is exactly the level.
        const float a = (float) signals::fromDb (c.levelDb);
        float out = 0.0f, meter = 0.0f;
        for (int i = 0; i < 3 * (int) rate; ++i)
            out = st->processExpanse (a, c.thresholdDb, c.depthDb, 0.0f, true, meter);

        EXPECT_NEAR (signals::toDb (out / a), c.expectedGainDb, 0.01);
        EXPECT_NEAR (meter, c.expectedGainDb, 0.01);
    }
}

TEST (Expanse, HoldsTheGainOpenFor20msAfterTheLevelFallsBelowTheThreshold)
{
    for (double sr : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (sr);
        auto st = preparedState (sr);
        const float thr = -20.0f, loud = 0.5f, quiet = 0.001f;
        float meter = 0.0f;
        for (int i = 0; i < (int) sr; ++i)
            st->processExpanse (loud, thr, -24.0f, 0.0f, true, meter);

        // After the step the 5 ms mean square decays as quiet^2 + (loud^2 - quiet^2) c^n. The
        // gain first wants to close (g < 0.99) once the level is 0.0436 dB below the threshold;
        // the hold then keeps it at 1 for floor (0.02 sr) more samples.
        const double c = std::exp (-200.0 / sr);
        const double closeBelowDb = -signals::toDb (0.99) / 2.0;
        int wantsToClose = -1;
        for (int n = 0; wantsToClose < 0; ++n)
        {
            const double env = (double) quiet * quiet + ((double) loud * loud - (double) quiet * quiet) * std::pow (c, n + 1);
            if (10.0 * std::log10 (env) < thr - closeBelowDb)
                wantsToClose = n;
        }
        const int expectedFirstReduction = wantsToClose + (int) (sr * 0.02);

        int firstReduction = -1;
        for (int n = 0; n < (int) sr && firstReduction < 0; ++n)
        {
            const float out = st->processExpanse (quiet, thr, -24.0f, 0.0f, true, meter);
            if (out < 0.999f * quiet)
                firstReduction = n;
        }
        EXPECT_NEAR (firstReduction, expectedFirstReduction, 1);
    }
}

TEST (Expanse, SpeedSetsTheClosingAndOpeningTimes)
{
    // Speed 0..1 picks one of 64 steps (rounded, 31.5 -> 32): closing 2 ms + i x 0.2857 ms,
    // opening 50 ms + i x 15.08 ms.
    struct SpeedCase { float time; bool closing; double seconds; };
    const SpeedCase cases[] = {
        { 0.0f, true, 0.002 },           { 1.0f, true, 0.020 },
        { 0.5f, true, 0.002 + 32 * 0.0002857143 }, { 0.49f, true, 0.002 + 31 * 0.0002857143 },
        { 0.0f, false, 0.050 },          { 1.0f, false, 1.0 },
    };

    for (const auto& sc : cases)
    {
        SCOPED_TRACE (testing::Message() << "speed " << sc.time << (sc.closing ? " closing" : " opening"));
        auto st = preparedState();
        const float thr = -10.0f, depth = -12.0f;
        const float high = 1.0f, low = 0.01f; // low sits 30 dB under the threshold: full depth
        const double g = signals::fromDb (depth);
        float meter = 0.0f;

        // The detector is set to its settled value for the new level and the hold is over, so
        // the target is constant and the gain moves as a one-pole: gain - target = (start - target) c^n.
        const float level = sc.closing ? low : high;
        st->expanseEnv = level * level;
        st->expanseHold = 0;
        st->expanseGain = sc.closing ? 1.0f : (float) g;
        const double target = sc.closing ? g : 1.0;
        const double start = st->expanseGain;
        const int tau = (int) std::lround (sc.seconds * rate);
        for (int i = 0; i < tau; ++i)
            st->processExpanse (level, thr, depth, sc.time, true, meter);

        EXPECT_NEAR ((st->expanseGain - target) / (start - target), std::exp (-1.0), 0.004);
    }
}

//==============================================================================
namespace
{
struct SslCase
{
    float thresholdDb, ratio, levelDb;
    bool autoMakeup;
    float makeupDb;
    double expectedGrDb;    // static gain reduction from the knee curve
    double expectedMakeupDb;
};

// Knee of 12 dB: GR = 0 for over <= -6, over - over / R for over >= 6, and in between
// over - over / ((R - 1) p^2 + 1) with p = over / 12 + 1/2.
const SslCase sslCases[] = {
    { -18.0f, 4.0f, -30.0f, false, 0.0f, 0.0, 0.0 },           // over -12
    { -18.0f, 4.0f, -24.0f, false, 0.0f, 0.0, 0.0 },           // over -6, knee start
    { -18.0f, 4.0f, -21.0f, false, 0.0f, -0.4736842, 0.0 },    // over -3: p = 1/4, slightly above unity
    { -18.0f, 4.0f, -18.0f, false, 0.0f, 0.0, 0.0 },           // over 0
    { -18.0f, 4.0f, -15.0f, false, 0.0f, 1.8837209, 0.0 },     // over 3: p = 3/4
    { -18.0f, 4.0f, -12.0f, false, 0.0f, 4.5, 0.0 },           // over 6, knee end
    { -18.0f, 4.0f, -6.0f, false, 0.0f, 9.0, 0.0 },            // over 12
    { -30.0f, 10.0f, -10.0f, false, 0.0f, 18.0, 0.0 },         // over 20, ratio 10
    { -20.0f, 2.0f, -10.0f, false, 6.0f, 5.0, 6.0 },           // manual makeup
    { -18.0f, 4.0f, -6.0f, true, 0.0f, 9.0, 6.75 },            // auto: (18 - 4.5) / 2
    { -40.0f, 10.0f, -20.0f, true, 0.0f, 18.0, 18.0 },         // auto: (40 - 4) / 2
};
} // namespace

TEST (SslBuss, StaticCurveWithKneeAndMakeup)
{
    for (const auto& c : sslCases)
    {
        SCOPED_TRACE (testing::Message() << "threshold " << c.thresholdDb << " ratio " << c.ratio << " level " << c.levelDb
                                         << " auto " << c.autoMakeup);
        auto st = preparedState();
        const float a = (float) signals::fromDb (c.levelDb);
        float out = 0.0f, meter = 0.0f;
        for (int i = 0; i < 3 * (int) rate; ++i)
            out = st->processSslBuss (a, c.thresholdDb, c.ratio, c.makeupDb, c.autoMakeup, true, meter);

        EXPECT_NEAR (meter, -c.expectedGrDb, 0.01);
        const double expectedOut = std::tanh (signals::fromDb (-c.expectedGrDb + c.expectedMakeupDb) * a * 0.95) / 0.95;
        EXPECT_NEAR (out, expectedOut, 1e-3 * expectedOut);
    }
}

TEST (SslBuss, AttackAndReleaseFollowTheirTimeConstants)
{
    // Reduction comes in with 10 ms and goes with 100 ms (one-pole on the linear gain). The
    // detector is set to its settled value for the new level so that the target is constant.
    struct Step { float level; float startGain; double target; double seconds; };
    const float thr = -30.0f, ratio = 4.0f;
    const Step steps[] = {
        { 1.0f, 1.0f, signals::fromDb (-22.5), 0.010 },              // over 30 dB: GR 22.5 dB
        { 0.0f, (float) signals::fromDb (-22.5), 1.0, 0.100 },       // silence: back to unity
        { 0.1f, 1.0f, signals::fromDb (-7.5), 0.010 },               // over 10 dB: GR 7.5 dB
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.level);
        auto st = preparedState();
        st->sslEnv = step.level * step.level;
        st->sslGain = step.startGain;
        float meter = 0.0f;
        const int n = (int) std::lround (step.seconds * rate);
        for (int i = 0; i < n; ++i)
            st->processSslBuss (step.level, thr, ratio, 0.0f, false, true, meter);
        EXPECT_NEAR ((signals::fromDb (meter) - step.target) / (step.startGain - step.target), std::exp (-1.0), 0.002);
    }
}

TEST (SslBuss, SwitchedOffPassesTheSignalAndFreezesTheReduction)
{
    auto st = preparedState();
    float meter = 0.0f;
    for (int i = 0; i < (int) rate; ++i)
        st->processSslBuss (0.5f, -30.0f, 4.0f, 0.0f, false, true, meter);
    const float frozen = meter;
    ASSERT_LT (frozen, -10.0f);

    const auto x = signals::whiteNoise (4800, 0.9, 3);
    for (float v : x)
    {
        ASSERT_EQ (st->processSslBuss (v, -30.0f, 4.0f, 0.0f, false, false, meter), v);
        ASSERT_EQ (meter, frozen);
    }
}

TEST (SslBuss, OutputStaysWithinTheSoftClipBound)
{
    auto st = preparedState();
    float meter = 0.0f;
    const auto x = signals::whiteNoise (48000, 4.0, 5);
    for (float v : x)
    {
        const float y = st->processSslBuss (v, 0.0f, 2.0f, 18.0f, false, true, meter);
        ASSERT_LE (std::abs (y), 1.0526316f * 1.000001f);
    }
}
