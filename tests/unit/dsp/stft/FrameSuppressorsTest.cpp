#include "dsp/chain/VocalChainState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace
{
constexpr int fftSize = 1024;
constexpr int numBins = 513;
constexpr float rate = 48000.0f;

VocalChainState preparedState()
{
    VocalChainState st;
    st.prepare (rate, 256);
    return st;
}
} // namespace

TEST (SpectralDns, DisabledOrWithoutAttenuationLeavesTheBandGainsAlone)
{
    float features[22], gains[22];
    for (int b = 0; b < 22; ++b)
    {
        features[b] = 0.1f;
        gains[b] = 0.9f;
    }

    auto st = preparedState();
    st.processSpectralDns (features, gains, 0.5f, 72.0f, false);
    for (int b = 0; b < 22; ++b)
    {
        EXPECT_EQ (gains[b], 0.9f);
        EXPECT_EQ (st.dnsBandFloor[b], 0.3f);
    }

    // Attenuation 0: every target is 1, the gains stay, the floors keep tracking.
    for (int hop = 0; hop < 10; ++hop)
        st.processSpectralDns (features, gains, 0.5f, 0.0f, true);
    for (int b = 0; b < 22; ++b)
    {
        EXPECT_FLOAT_EQ (gains[b], 0.9f);
        EXPECT_LT (st.dnsBandFloor[b], 0.3f);
    }
}

TEST (SpectralDns, StationaryNoiseSettlesAtTheFloorGainOfEachBandKind)
{
    // A band held at a constant level becomes its own noise floor; it then sits below
    // floor + opening, at r = 0, so its gain goes to the floor gain m = 10^(-depth / 20).
    const struct { int band; float coreGain; float attenuationDb; float expectedDepthDb; } cases[] = {
        { 0, 1.0f, 72.0f, 30.0f },   // edge band: min (att, 30)
        { 21, 1.0f, 20.0f, 20.0f },  // edge band limited by the attenuation
        { 8, 1.0f, 72.0f, 12.0f },   // voice band: (2 - e) x 12
        { 8, 0.5f, 72.0f, 18.0f },
        { 19, 0.5f, 72.0f, 23.0f },  // upper bands: (1 - e) x 10 + 18
        { 19, 1.0f, 10.0f, 10.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.band);
        auto st = preparedState();
        float features[22], gains[22];
        for (int hop = 0; hop < 3000; ++hop)
        {
            for (int b = 0; b < 22; ++b)
            {
                features[b] = -0.5f;
                gains[b] = c.coreGain;
            }
            st.processSpectralDns (features, gains, 0.5f, c.attenuationDb, true);
        }
        const float m = std::pow (10.0f, -c.expectedDepthDb / 20.0f);
        EXPECT_NEAR (st.dnsBandGain[c.band], m, 1e-3f);
        EXPECT_NEAR (gains[c.band], c.coreGain * m, 1e-3f);
    }
}

TEST (SpectralDns, ALevelWellAboveTheFloorOpensTheBand)
{
    auto st = preparedState();
    float features[22], gains[22];
    for (int hop = 0; hop < 400; ++hop)
    {
        for (int b = 0; b < 22; ++b)
        {
            features[b] = hop < 300 ? -0.5f : 1.0f; // noise, then a loud voice
            gains[b] = 1.0f;
        }
        st.processSpectralDns (features, gains, 0.5f, 72.0f, true);
    }
    for (int b = 0; b < 22; ++b)
        EXPECT_GT (st.dnsBandGain[b], 0.99f) << b;
}

TEST (ResonanceSuppressor, FlatSpectrumIsLeftAloneAndDepthZeroAppliesNothing)
{
    auto st = preparedState();
    std::vector<std::complex<float>> bins (numBins, { 3.0f, 4.0f });
    const auto before = bins;
    float activity = 0.0f;
    for (int hop = 0; hop < 5; ++hop)
        activity = st.suppressResonances (bins.data(), numBins, rate, fftSize, 1.0f, 1.0f, true);
    EXPECT_EQ (activity, 0.0f);
    EXPECT_EQ (bins, before);

    bins[200] = { 300.0f, 400.0f };
    const auto peaked = bins;
    activity = st.suppressResonances (bins.data(), numBins, rate, fftSize, 1.0f, 0.0f, true);
    EXPECT_EQ (activity, 0.0f);
    EXPECT_EQ (bins, peaked);
    EXPECT_LT (st.resGain[200], 0.5f); // the gains track although nothing is applied
}

TEST (ResonanceSuppressor, AStandingToneIsTurnedDownByDepthDownToItsZoneFloor)
{
    // Sensitivity 0.5: base threshold 1.85 - 0.36 = 1.49, raised or lowered by zone. The tone
    // stands 1000 times above its neighbours, so its gain goes to (g / 1000)^0.72 and the
    // applied gain is 1 - (1 - that) x depth, but never below the zone's floor.
    const struct { float frequency; float depth; float threshold; float floor; } cases[] = {
        { 1500.0f, 0.3f, 1.61f, 0.46f },
        { 1500.0f, 1.0f, 1.61f, 0.46f },
        { 100.0f, 1.0f, 2.34f, 0.62f },
        { 500.0f, 1.0f, 1.96f, 0.4f },
        { 5000.0f, 1.0f, 1.49f, 0.34f },
        { 10000.0f, 1.0f, 1.41f, 0.24f },
        { 10000.0f, 0.5f, 1.41f, 0.24f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.frequency);
        auto st = preparedState();
        const int k = (int) std::lround (c.frequency * fftSize / rate);
        std::vector<std::complex<float>> bins;
        for (int hop = 0; hop < 20; ++hop)
        {
            bins.assign (numBins, { 0.01f, 0.0f });
            bins[(size_t) k] = { 10.0f, 0.0f };
            st.suppressResonances (bins.data(), numBins, rate, fftSize, 0.5f, c.depth, true);
        }
        const float gain = std::pow (c.threshold / 1000.0f, 0.72f);
        const float expected = std::max (1.0f - (1.0f - gain) * c.depth, c.floor);
        EXPECT_NEAR (bins[(size_t) k].real() / 10.0f, expected, 1e-4f);
        EXPECT_FLOAT_EQ (bins[(size_t) k + 20].real(), 0.01f);
    }
}
