#include "SignalTools.h"
#include "dsp/chain/VocalChainState.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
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

// DNS band of each of the 22 feature bands.
int dnsBandOfFeatureBand (int b) { return b < 3 ? 0 : (b < 8 ? 1 : (b < 15 ? 2 : (b < 19 ? 3 : 4))); }
} // namespace

TEST (ZeroLatencyDns, StationaryNoiseSettlesAtTheFloorGains)
{
    // Deepest gain of band k: 10^(-depth_k x weight_k / 20) with att = min (attenuation, 30),
    // depths min (att, 24), min (6b + 14, att), min (6b + 10, att), min (8b + 14, att),
    // min (att, 22) and weights 1, 0.58 - 0.22 b (three voice bands), 1.
    struct FloorCase { float bias; float attenuationDb; double floorDb[5]; };
    const FloorCase cases[] = {
        { 0.5f, 18.0f, { -18.0, -7.99, -6.11, -8.46, -18.0 } },
        { 1.0f, 30.0f, { -24.0, -7.2, -5.76, -7.92, -22.0 } },
        { 1.0f, 6.0f, { -6.0, -2.16, -2.16, -2.16, -6.0 } },
        { 0.75f, 72.0f, { -24.0, -7.6775, -6.0175, -8.3, -22.0 } }, // the parameter's top, held at 30 dB
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "bias " << c.bias << " attenuation " << c.attenuationDb);
        auto st = preparedState();
        const int n = 30 * (int) rate;
        const auto x = signals::whiteNoise (n, 0.1, 21);
        double gainDbSum[5] = {};
        int counted = 0;
        for (int i = 0; i < n; ++i)
        {
            st->processDnsZeroLatency (x[(size_t) i], c.bias, c.attenuationDb, true);
            if (i >= n - 5 * (int) rate)
            {
                for (int k = 0; k < 5; ++k)
                    gainDbSum[k] += signals::toDb (st->dnsGain[k]);
                ++counted;
            }
        }

        for (int k = 0; k < 5; ++k)
        {
            const double meanDb = gainDbSum[k] / counted;
            EXPECT_NEAR (signals::toDb (st->dnsFloorGain[k]), c.floorDb[k], 0.01) << "band " << k;
            EXPECT_GE (meanDb, c.floorDb[k] - 0.01) << "band " << k;
            EXPECT_LE (meanDb, c.floorDb[k] + 0.15) << "band " << k;
        }

        // Every feature band carries the gain of its DNS band.
        for (int b = 0; b < 22; ++b)
            EXPECT_EQ (st->dnsBandGain[b], st->dnsGain[dnsBandOfFeatureBand (b)]) << "feature band " << b;
    }
}

TEST (ZeroLatencyDns, SignalWellAboveTheFloorPassesUnchanged)
{
    // After quiet noise the floors sit 54 dB down; loud noise then opens every band, the gains
    // return to 1 and the five bands add back up to the input. (In float the 140 ms rise stops
    // within 2e-4 of 1, where one step falls below half a unit in the last place.)
    auto st = preparedState();
    for (float v : signals::whiteNoise (3 * (int) rate, 0.001, 5))
        st->processDnsZeroLatency (v, 0.0f, 24.0f, true);
    ASSERT_LT (st->dnsGain[0], 0.5f);

    const auto loud = signals::whiteNoise (2 * (int) rate, 0.5, 6);
    float worst = 0.0f;
    for (size_t i = 0; i < loud.size(); ++i)
    {
        const float y = st->processDnsZeroLatency (loud[i], 0.0f, 24.0f, true);
        if (i >= loud.size() - loud.size() / 8)
            worst = std::max (worst, std::abs (y - loud[i]) / std::max (std::abs (loud[i]), 1e-3f));
    }
    for (int k = 0; k < 5; ++k)
        EXPECT_GT (st->dnsGain[k], 0.99975f) << "band " << k;
    EXPECT_LT (worst, 2.5e-4f);
}

TEST (ZeroLatencyDns, OffOrNoAttenuationPassesTheSignalAndKeepsTheState)
{
    struct OffCase { bool enabled; float attenuationDb; };
    const OffCase cases[] = { { false, 30.0f }, { true, 0.0f }, { true, 0.01f }, { true, -0.005f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "enabled " << c.enabled << " attenuation " << c.attenuationDb);
        auto st = preparedState();
        for (float v : signals::whiteNoise (48000, 0.01, 7))
            st->processDnsZeroLatency (v, 0.5f, 18.0f, true);
        const VocalChainState before = *st;

        for (float v : signals::whiteNoise (4800, 0.9, 8))
            ASSERT_EQ (st->processDnsZeroLatency (v, 0.5f, c.attenuationDb, c.enabled), v);
        EXPECT_EQ (std::memcmp (st->dnsBandGain, before.dnsBandGain, sizeof (before.dnsBandGain)), 0);
        EXPECT_EQ (std::memcmp (st->dnsSplitState, before.dnsSplitState, sizeof (before.dnsSplitState)), 0);
        EXPECT_EQ (std::memcmp (st->dnsFloor, before.dnsFloor, sizeof (before.dnsFloor)), 0);
        EXPECT_EQ (std::memcmp (st->dnsGain, before.dnsGain, sizeof (before.dnsGain)), 0);
    }
}

TEST (ZeroLatencyDns, FloorGainsFollowBiasAndAttenuationChangesAboveTheirTolerance)
{
    auto st = preparedState();
    st->processDnsZeroLatency (0.1f, 0.5f, 18.0f, true);
    const float before = st->dnsFloorGain[1];

    st->processDnsZeroLatency (0.1f, 0.50005f, 18.00005f, true); // within 1e-4: kept
    EXPECT_EQ (st->dnsFloorGain[1], before);

    st->processDnsZeroLatency (0.1f, 1.0f, 18.0f, true);         // bias 1: 18 x 0.36 dB
    EXPECT_NEAR (signals::toDb (st->dnsFloorGain[1]), -6.48, 0.001);
}

TEST (ZeroLatencyDns, RecoversCompletelyFromANonFiniteSample)
{
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };
    for (float b : bad)
    {
        SCOPED_TRACE (b);
        const auto x = signals::whiteNoise (48000, 0.05, 9);
        auto st = preparedState();
        for (float v : x)
            st->processDnsZeroLatency (v, 0.5f, 18.0f, true);

        const float y = st->processDnsZeroLatency (b, 0.5f, 18.0f, true);
        EXPECT_TRUE (std::isfinite (y));

        auto fresh = preparedState();
        for (float v : x)
        {
            const float a = st->processDnsZeroLatency (v, 0.5f, 18.0f, true);
            ASSERT_EQ (a, fresh->processDnsZeroLatency (v, 0.5f, 18.0f, true));
        }
    }
}
