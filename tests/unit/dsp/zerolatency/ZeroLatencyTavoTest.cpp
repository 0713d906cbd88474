#include "EachInstructionSet.h"
#include "ProcessorHarness.h"
#include "SignalTools.h"
#include "dsp/chain/VocalChainState.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>

namespace
{
const double centres[21] = { 82, 108, 142, 187, 246, 323, 425, 559, 735, 966, 1270,
                             1670, 2196, 2888, 3798, 4995, 6568, 8637, 11358, 14935, 18400 };

std::unique_ptr<VocalChainState> preparedState (double sr)
{
    auto st = std::make_unique<VocalChainState>();
    st->prepare (sr, 256);
    return st;
}

double smoothstep (double t) { return t * t * (3.0 - 2.0 * t); }
double clamp01 (double t) { return std::max (0.0, std::min (1.0, t)); }

// Steady state of the suppressor for a steady tone of frequency f, worked out in the
// frequency domain: every band envelope settles at the band's gain |H_i (f)| times the tone
// level (the wideband envelope at 1 in the same units), the slow envelopes have caught up so
// the growth terms are 0, and each band depth sits at its target. Bands centred above
// 0.45 x the rate do not run. Gives the tone's gain in dB and the reduction meter's value.
struct TavoSteadyState
{
    double toneGainDb = 0.0;
    double meterDb = 0.0;
    double maxDepth = 0.0;
};

TavoSteadyState steadyState (double f, double sr, double strength, bool turbo)
{
    std::complex<double> H[21];
    double mag[21] = {}, sum = 0.0, peak = 0.0;
    int bands = 0;
    for (int i = 0; i < 21 && centres[i] <= 0.45 * sr; ++i, ++bands)
    {
        const double q = centres[i] < 300.0 ? 4.6 : (centres[i] < 1800.0 ? 5.6 : 7.0);
        H[i] = signals::analogue::bandPass (f, centres[i], sr, q);
        mag[i] = std::abs (H[i]);
        sum += mag[i];
        peak = std::max (peak, mag[i]);
    }

    const double s = strength;
    const double u = clamp01 ((peak / sum - 0.125) / 0.13);
    const double focus = 0.74 + 0.52 * smoothstep (u);
    const double drive = std::pow (s, 0.74) * (turbo ? 1.08 : 0.86);
    const double cap = turbo ? 0.88 : 0.78;

    std::complex<double> subtracted = 0.0;
    double depthSum = 0.0, depthMax = 0.0;
    for (int i = 0; i < bands; ++i)
    {
        const double share = mag[i] / sum;
        const double A = clamp01 ((mag[i] - 0.3) / 0.48);
        const double C = clamp01 ((share - 0.06) * 8.0);
        const double dominance = std::max (smoothstep (C), 0.7 * smoothstep (A));
        const bool voice = i >= 6 && i <= 14;
        const double weight = voice ? 0.72 * (0.9 - 0.18 * s) : 0.72;
        const double d = std::min (clamp01 (dominance * weight * focus) * drive, cap);
        subtracted += d * H[i];
        depthSum += d;
        depthMax = std::max (depthMax, d);
    }

    TavoSteadyState r;
    r.toneGainDb = signals::toDb (std::abs (1.0 - subtracted));
    r.meterDb = signals::toDb (1.0 - std::min (0.95, std::max (2.0 * depthSum / 21.0, depthMax)));
    r.maxDepth = depthMax;
    return r;
}

struct RunResult
{
    std::vector<float> out;
    double meanMeterDb = 0.0; // over the samples from `meterFrom` on
    float lowestMeterDb = 0.0f;
};

RunResult runTavo (VocalChainState& st, const std::vector<float>& x, float strength, bool turbo, size_t meterFrom = 0)
{
    RunResult r;
    r.out.resize (x.size());
    double meterSum = 0.0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        float db = 0.0f;
        r.out[i] = st.processTavoZeroLatency (x[i], strength, true, turbo, db);
        if (i >= meterFrom)
            meterSum += db;
        r.lowestMeterDb = std::min (r.lowestMeterDb, db);
    }
    r.meanMeterDb = meterSum / (double) (x.size() - meterFrom);
    return r;
}
} // namespace

TEST (ZeroLatencyTavo, SteadyToneReductionInAndOutOfTheVoiceBands)
{
    struct ToneCase { double sr; double hz; float strength; bool turbo; };
    const ToneCase cases[] = {
        { 48000.0, 8637.0, 1.0f, false },  // outer band centre
        { 48000.0, 8637.0, 1.0f, true },
        { 48000.0, 246.0, 0.5f, false },
        { 48000.0, 1670.0, 1.0f, false },  // voice band centre: gentler
        { 48000.0, 1670.0, 1.0f, true },
        { 48000.0, 966.0, 0.5f, true },
        { 48000.0, 2500.0, 1.0f, true },   // between two voice bands
        { 44100.0, 4995.0, 0.8f, false },
        { 22050.0, 8637.0, 1.0f, true },   // the top three bands are off at this rate
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "sr " << c.sr << " tone " << c.hz << " strength " << c.strength << " turbo " << c.turbo);
        const auto expected = steadyState (c.hz, c.sr, c.strength, c.turbo);

        // 8 s: the slow envelopes need about 5 s to come within 1/1.2 of the band envelopes.
        auto st = preparedState (c.sr);
        const int n = 8 * (int) c.sr;
        const auto x = signals::sine (c.hz, c.sr, n, 0.1);
        const auto r = runTavo (*st, x, c.strength, c.turbo, (size_t) (n - (int) c.sr));

        const double gainDb = signals::toDb (signals::toneAmplitude (r.out, n - (int) c.sr, (int) c.sr, c.hz, c.sr) / 0.1);
        EXPECT_NEAR (gainDb, expected.toneGainDb, 0.05);
        EXPECT_LT (expected.toneGainDb, -2.0); // a steady tone is what the suppressor is for

        EXPECT_NEAR (r.meanMeterDb, expected.meterDb, 0.05);

        for (float g : st->tavoBandGain)
            EXPECT_LE (g, c.turbo ? 0.88f : 0.78f);
    }
}

TEST (ZeroLatencyTavo, BroadbandNoiseIsBarelyTouched)
{
    // Pink noise spreads its envelope evenly over the bank: no band holds much more than 1/21
    // of it, so the dominance terms stay near 0, unlike a tone, which takes a band's whole share.
    for (bool turbo : { false, true })
    {
        SCOPED_TRACE (turbo);
        auto st = preparedState (48000.0);
        const int n = 8 * 48000;
        const auto x = signals::pinkNoise (n, 0.1, 11);
        const auto r = runTavo (*st, x, 1.0f, turbo, (size_t) (n / 2));
        const double changeDb = signals::toDb (signals::rms (r.out, n / 2, n / 2) / signals::rms (x, n / 2, n / 2));
        EXPECT_GT (changeDb, -0.5);
        EXPECT_LT (changeDb, 0.1);
        EXPECT_GT (r.meanMeterDb, -2.5);
    }
}

TEST (ZeroLatencyTavo, NoToneIsBoostedAtAnyRate)
{
    // Each band subtracts d x H (f) with Re H = |H|^2, which cannot raise a tone for d < 2;
    // only bands stacked on one frequency could. Bands centred above 0.45 x the rate are
    // therefore switched off rather than moved down to it.
    for (double sr : { 22050.0, 32000.0, 44100.0, 48000.0 })
    {
        auto st0 = preparedState (sr);
        for (int i = 0; i < 21; ++i)
        {
            if (centres[i] > 0.45 * sr)
            {
                EXPECT_EQ (st0->tavoB0[i], 0.0f) << "band " << i << " at " << sr;
            }
        }

        for (double fraction : { 0.30, 0.36, 0.40, 0.43, 0.45, 0.47, 0.49 })
        {
            const double hz = fraction * sr;
            SCOPED_TRACE (testing::Message() << "sr " << sr << " tone " << hz);
            auto st = preparedState (sr);
            const int n = 3 * (int) sr / 2;
            const auto x = signals::sine (hz, sr, n, 0.2);
            const auto r = runTavo (*st, x, 1.0f, true);
            const double gainDb = signals::toDb (signals::toneAmplitude (r.out, n / 2, n / 2, hz, sr) / 0.2);
            EXPECT_LE (gainDb, 0.05);
            for (int i = 0; i < 21; ++i)
            {
                if (centres[i] > 0.45 * sr)
                {
                    EXPECT_EQ (st->tavoBandGain[i], 0.0f) << "band " << i;
                }
            }
        }
    }
}

TEST (ZeroLatencyTavo, DepthAndMeterStayWithinTheirLimits)
{
    // Loud tones on every band, one after another, then full-scale noise.
    for (bool turbo : { false, true })
    {
        auto st = preparedState (48000.0);
        float lowest = 0.0f;
        for (double hz : centres)
        {
            const auto r = runTavo (*st, signals::sine (hz, 48000.0, 24000, 0.9), 1.0f, turbo);
            lowest = std::min (lowest, r.lowestMeterDb);
            for (float g : st->tavoBandGain)
                ASSERT_LE (g, turbo ? 0.88f : 0.78f);
        }
        const auto r = runTavo (*st, signals::whiteNoise (48000, 1.0, 2), 1.0f, turbo);
        for (float v : r.out)
            ASSERT_LE (std::abs (v), 4.0f);
        lowest = std::min (lowest, r.lowestMeterDb);
        EXPECT_GE (lowest, signals::toDb (0.05) - 1e-3);
    }
}

TEST (ZeroLatencyTavo, AnImpulseAnswersOnTheSameSample)
{
    auto st = preparedState (48000.0);
    std::vector<float> x (4800, 0.0f);
    x[1000] = 0.5f;
    const auto r = runTavo (*st, x, 1.0f, true);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ (r.out[(size_t) i], 0.0f);
    // Depths start at 0 and move by at most 1 - exp (-1250 / sr) per sample, so the first
    // output sample is the impulse itself less a few percent.
    EXPECT_NEAR (r.out[1000], 0.5f, 0.02f);

    // The processor in Zero Latency mode reports no latency and answers on the same sample.
    ProcessorHarness h;
    h.set (Param::latencyMode, 1.0f);
    h.set (Param::autoGainOn, 0.0f);
    h.set (Param::strength, 1.0f);
    h.set (Param::turboMode, 1.0f);
    h.prepare (48000.0, 256);
    EXPECT_EQ (h.processor->getLatencySamples(), 0);
    const auto out = h.run ({ x, x }, 256);
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_EQ (out[(size_t) c][999], 0.0f);
        EXPECT_NEAR (out[(size_t) c][1000], 0.5f, 0.02f);
    }
    EXPECT_LT (h.processor->coreReductionDb.load(), 0.0f);
}

TEST (ZeroLatencyTavo, OffOrZeroStrengthPassesTheSignalAndKeepsTheState)
{
    struct OffCase { bool enabled; float strength; };
    const OffCase cases[] = { { false, 1.0f }, { true, 0.0f }, { true, 0.001f }, { true, -1.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "enabled " << c.enabled << " strength " << c.strength);
        auto st = preparedState (48000.0);
        runTavo (*st, signals::sine (1000.0, 48000.0, 4800, 0.3), 1.0f, false);
        const VocalChainState before = *st;

        const auto x = signals::whiteNoise (4800, 0.9, 4);
        for (float v : x)
        {
            float db = 1.0f;
            ASSERT_EQ (st->processTavoZeroLatency (v, c.strength, c.enabled, true, db), v);
            ASSERT_EQ (db, 0.0f);
        }
        EXPECT_EQ (std::memcmp (st->tavoZ1, before.tavoZ1, sizeof (before.tavoZ1)), 0);
        EXPECT_EQ (std::memcmp (st->tavoBandEnv, before.tavoBandEnv, sizeof (before.tavoBandEnv)), 0);
        EXPECT_EQ (std::memcmp (st->tavoBandGain, before.tavoBandGain, sizeof (before.tavoBandGain)), 0);
        EXPECT_EQ (st->tavoWideEnv, before.tavoWideEnv);
    }
}

TEST (ZeroLatencyTavo, RecoversCompletelyFromANonFiniteSample)
{
    // The suppressor clears itself, envelopes included, and continues exactly as a freshly
    // prepared one would.
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };
    for (float b : bad)
    {
        SCOPED_TRACE (b);
        const auto x = signals::sine (1670.0, 48000.0, 48000, 0.3);
        auto st = preparedState (48000.0);
        runTavo (*st, x, 1.0f, true);

        float db = 0.0f;
        const float y = st->processTavoZeroLatency (b, 1.0f, true, true, db);
        EXPECT_EQ (y, 0.0f);
        EXPECT_EQ (db, 0.0f);

        auto fresh = preparedState (48000.0);
        const auto after = runTavo (*st, x, 1.0f, true);
        const auto reference = runTavo (*fresh, x, 1.0f, true);
        EXPECT_EQ (after.out, reference.out);
        EXPECT_EQ (after.meanMeterDb, reference.meanMeterDb);
    }
}

TEST (ZeroLatencyTavo, EveryInstructionSetGivesTheSameBits)
{
    // The bands run as vectors (AVX2 or SSE2, or plain loops elsewhere) without fused
    // multiply-adds, so the output does not depend on the processor it runs on.
    std::vector<float> x (24000);
    std::uint32_t noise = 7;
    for (size_t i = 0; i < x.size(); ++i)
    {
        noise = noise * 1664525u + 1013904223u;
        x[i] = 0.3f * (float) std::sin (0.0571 * (double) i) + 0.05f * ((float) (noise >> 8) / 8388608.0f - 1.0f);
    }

    std::vector<std::vector<float>> outputs;
    EachInstructionSet scope;
    for (auto set : scope.sets())
    {
        Simd::useInstructionSet (set);
        auto st = preparedState (48000.0);
        outputs.push_back (runTavo (*st, x, 0.8f, false).out);
    }

    ASSERT_GE (outputs.size(), 1u);
    for (size_t s = 1; s < outputs.size(); ++s)
        EXPECT_EQ (0, std::memcmp (outputs[0].data(), outputs[s].data(), x.size() * sizeof (float))) << "instruction set " << s;
}
