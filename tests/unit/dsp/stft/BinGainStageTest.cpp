#include "dsp/stft/BinGainStage.h"
#include "BinGeometryFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr int fftSize = 1024;
constexpr int numBins = 513;
constexpr float rate = 48000.0f;

std::vector<float> flatSpectrumWithPeak (int peakBin, float peakMagnitude, float floorMagnitude = 0.001f)
{
    std::vector<float> s (2 * fftSize, 0.0f);
    for (int k = 0; k < numBins; ++k)
        s[(size_t) (2 * k)] = (k == peakBin ? peakMagnitude : floorMagnitude) * fftSize;
    return s;
}

SpectralChannelState preparedChannel()
{
    SpectralChannelState ch;
    ch.prepare (fftSize, 48000.0);
    return ch;
}

float gainAt (const std::vector<float>& before, const std::vector<float>& after, int k)
{
    return after[(size_t) (2 * k)] / before[(size_t) (2 * k)];
}
} // namespace

TEST (SpectralGainStage, VenueBandsAreLogSpacedFromTwentyHertzToTwentyKilohertz)
{
    // Centres are 20 Hz x 1000^(i / 39): each frequency belongs to the nearest centre on a log scale.
    for (int i = 0; i < 40; ++i)
    {
        const float centre = 20.0f * std::pow (1000.0f, (float) i / 39.0f);
        EXPECT_EQ (venueBandOfFrequency (centre), i);
        EXPECT_EQ (venueBandOfFrequency (centre * 1.08f), i); // a half band is a factor of 1.093
    }
    EXPECT_EQ (venueBandOfFrequency (5.0f), 0);
    EXPECT_EQ (venueBandOfFrequency (24000.0f), 39);
}

TEST (SpectralGainStage, EverythingOffLeavesTheSpectrumAlone)
{
    auto ch = preparedChannel();
    SpectralGainSettings s;
    s.tavoOn = false;
    auto spectrum = flatSpectrumWithPeak (100, 0.5f);
    const auto before = spectrum;
    ReductionFigures figures;
    applySpectralGains (ch, spectrum.data(), geometry1024(), s, &figures);
    EXPECT_EQ (spectrum, before);
    EXPECT_TRUE (figures.valid);
    EXPECT_FLOAT_EQ (figures.core, 0.0f);
    EXPECT_FLOAT_EQ (figures.tail, 0.0f);
}

TEST (SpectralGainStage, ModuleGainsFollowTheirZones)
{
    const struct
    {
        const char* what;
        float frequency;
        SpectralGainSettings settings;
        float mask; // both network masks
        float expectedGain;
    } cases[] = {
        // De-reverb: 1 - a^1.2 (1 - mask) x zone weight.
        { "morvin 3 kHz", 3000.0f, { 0, false, false, false, false, 0, 0, true, 1.0f }, 0.0f, 0.0f },
        { "morvin 1 kHz", 1000.0f, { 0, false, false, false, false, 0, 0, true, 0.5f }, 0.5f, 1.0f - std::pow (0.5f, 1.2f) * 0.5f * 0.8f },
        { "morvin 100 Hz", 93.75f, { 0, false, false, false, false, 0, 0, true, 1.0f }, 0.0f, 0.7f },
        { "morvin off", 3000.0f, { 0, false, false, false, false, 0, 0, false, 1.0f }, 0.0f, 1.0f },
        // De-bleed without its network: min (factor x depth, 0.28) x amount^1.05.
        { "bleed voice", 1000.0f, { 0, false, false, false, false, 0, 0, false, 0, true, 1.0f, false }, 1.0f, 1.0f - 0.38f * 0.025f },
        { "bleed low", 93.75f, { 0, false, false, false, false, 0, 0, false, 0, true, 0.5f, false }, 1.0f, 1.0f - 0.14f * std::pow (0.5f, 1.05f) },
        // With the network: (r x factor + depth x voice weight) x p, capped.
        { "bleed net 10 kHz", 10031.25f, { 0, false, false, false, false, 0, 0, false, 0, true, 1.0f, true }, 0.05f, 1.0f - 0.84f },
        { "bleed net 1 kHz", 1000.0f, { 0, false, false, false, false, 0, 0, false, 0, true, 1.0f, true }, 0.5f, 1.0f - (0.5f * 0.38f + 0.025f * 0.28f) },
        { "bleed amount 0", 1000.0f, { 0, false, false, false, false, 0, 0, false, 0, true, 0.0f, true }, 0.05f, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto ch = preparedChannel();
        std::fill (ch.morvinBinMask.begin(), ch.morvinBinMask.end(), c.mask);
        std::fill (ch.bleedBinMask.begin(), ch.bleedBinMask.end(), c.mask);
        auto settings = c.settings;
        settings.tavoOn = false;
        const int k = (int) std::lround (c.frequency * fftSize / rate);
        auto spectrum = flatSpectrumWithPeak (k, 0.5f);
        const auto before = spectrum;
        applySpectralGains (ch, spectrum.data(), geometry1024(), settings, nullptr);
        EXPECT_NEAR (gainAt (before, spectrum, k), c.expectedGain, 1e-5f);
    }
}

TEST (SpectralGainStage, CoreGainsAreInterpolatedBetweenBandCentresAndScaledByStrength)
{
    auto ch = preparedChannel();
    for (int b = 0; b < 22; ++b)
        ch.coreBandGains[(size_t) b] = 0.2f + 0.03f * (float) b;
    SpectralGainSettings s;
    s.tavoOn = true;
    s.strength = 0.5f;
    auto spectrum = flatSpectrumWithPeak (0, 0.1f, 0.1f);
    const auto before = spectrum;
    applySpectralGains (ch, spectrum.data(), geometry1024(), s, nullptr);

    // Band 12 covers bins 46 .. 55, centre 50.5: bin 50 takes the band's gain itself;
    // bin 53 lies 2.5 of the 11 bins towards band 13 (bins 56 .. 67, centre 61.5).
    const auto expected = [&] (float coreGain) { return 1.0f - (1.0f - coreGain) * 0.5f; };
    EXPECT_NEAR (gainAt (before, spectrum, 50), expected (ch.coreBandGains[12]), 1e-6f);
    const float g53 = ch.coreBandGains[12] + (ch.coreBandGains[13] - ch.coreBandGains[12]) * (2.5f / 11.0f);
    EXPECT_NEAR (gainAt (before, spectrum, 53), expected (g53), 1e-6f);
    EXPECT_NEAR (gainAt (before, spectrum, 0), expected (ch.coreBandGains[0]), 1e-6f);
    EXPECT_NEAR (gainAt (before, spectrum, 512), expected (ch.coreBandGains[21]), 1e-6f);
}

TEST (SpectralGainStage, AStrongSteadyPeakAboveNineHundredHertzIsNotchedAndCountedAsAHit)
{
    auto ch = preparedChannel();
    SpectralGainSettings s;
    s.tavoOn = true;
    const int k = 21; // 984.4 Hz
    const auto spectrum = flatSpectrumWithPeak (k, 1.0f);
    float estimates[40] = {};
    VenueHitList hits;
    detectTonalLocks (ch, spectrum.data(), geometry1024(), estimates, s, hits);

    EXPECT_FLOAT_EQ (ch.binTargetGain[(size_t) k], 0.0001f);
    EXPECT_FLOAT_EQ (ch.binTargetGain[(size_t) k + 1], 1.0f);
    ASSERT_EQ (hits.count, 1);
    EXPECT_EQ (hits.hits[0].band, venueBandOfFrequency (k * rate / fftSize));
    // Peak ratio 1000 over a threshold of 20: severity 1, sharpness 1, no hold:
    // score 6 + 16 + 6 = 28, z = 28 x 0.025.
    EXPECT_NEAR (hits.hits[0].z, 0.7f, 1e-6f);

    // The notch closes at 0.05 per hop.
    auto spectrum2 = spectrum;
    applySpectralGains (ch, spectrum2.data(), geometry1024(), s, nullptr);
    EXPECT_NEAR (ch.binGain[(size_t) k], 1.0f - 0.05f * (1.0f - 0.0001f), 1e-6f);
}

TEST (SpectralGainStage, LearnedVenueDangerActsInTheLogBandThatHoldsTheBin)
{
    // A moderate peak (ratio 10) at 1.5 kHz with the tonal lock on. A learned danger of 1 in
    // the venue band around 1.5 kHz lowers the lock threshold and the hold builds up fully;
    // the same danger in a band far away (here band 2, around 24 Hz, where a linear reading of
    // the 40 estimates would wrongly look for 1.5 kHz) changes nothing.
    const int k = 32; // 1500 Hz
    const auto spectrum = flatSpectrumWithPeak (k, 0.010f);
    SpectralGainSettings s;
    s.tavoOn = true;
    s.tonalLockOn = true;

    const auto holdAfterTwentyHops = [&] (int riskyBand) {
        auto ch = preparedChannel();
        float estimates[40] = {};
        if (riskyBand >= 0)
            estimates[riskyBand] = 1.0f;
        VenueHitList hits;
        for (int hop = 0; hop < 20; ++hop)
            detectTonalLocks (ch, spectrum.data(), geometry1024(), estimates, s, hits);
        return ch.binLockHold[(size_t) k];
    };

    // Lock threshold 13 - 7 x 0.45 - 3 x 0.55 = 8.2; with the venue factor 0.5 it becomes
    // 8.2 x 0.62. The hold approaches depth x clamp ((10 - thr) / (0.65 thr)).
    const float calm = 0.55f * (10.0f - 8.2f) / (0.65f * 8.2f);
    EXPECT_NEAR (holdAfterTwentyHops (-1), calm, 0.01f);
    EXPECT_NEAR (holdAfterTwentyHops (2), calm, 0.01f);
    EXPECT_NEAR (holdAfterTwentyHops (venueBandOfFrequency (1500.0f)), 0.55f, 0.01f);
}

TEST (SpectralGainStage, ReductionMetersWeighByPower)
{
    auto ch = preparedChannel();
    SpectralGainSettings s;
    s.tavoOn = false;
    s.morvinOn = true;
    s.morvinAmount = 1.0f;
    std::fill (ch.morvinBinMask.begin(), ch.morvinBinMask.end(), 0.5f);
    // All power in one 3 kHz bin (zone weight 1): gain 0.5, a 6.02 dB reduction everywhere.
    auto spectrum = flatSpectrumWithPeak (64, 1.0f, 0.0f);
    ReductionFigures f;
    applySpectralGains (ch, spectrum.data(), geometry1024(), s, &f);
    ASSERT_TRUE (f.valid);
    EXPECT_NEAR (f.morvin, 6.0206f, 1e-3f);
    EXPECT_NEAR (f.tail, 6.0206f, 1e-3f);
    EXPECT_NEAR (f.core, 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ (followReductionMeter (0.0f, 10.0f), 2.4f);
    EXPECT_FLOAT_EQ (followReductionMeter (10.0f, 0.0f), 9.2f);
}
