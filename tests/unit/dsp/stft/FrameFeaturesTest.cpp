#include "dsp/stft/GhostOscillator.h"
#include "dsp/stft/FrameFeatures.h"
#include "BinGeometryFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
constexpr int fftSize = 1024;
constexpr int numBins = 513;

// An interleaved spectrum whose bins have the given magnitude |X(k)| / fftSize (phase 0).
std::vector<float> spectrumWithMagnitudes (const std::function<float (int)>& magnitude)
{
    std::vector<float> s (2 * fftSize, 0.0f);
    for (int k = 0; k < numBins; ++k)
        s[(size_t) (2 * k)] = magnitude (k) * fftSize;
    return s;
}

std::vector<float> whiteNoiseSpectrum (unsigned seed, float level)
{
    std::mt19937 rng (seed);
    std::normal_distribution<float> d (0.0f, level * fftSize);
    std::vector<float> s (2 * fftSize, 0.0f);
    for (int k = 0; k < numBins; ++k)
    {
        s[(size_t) (2 * k)] = d (rng);
        s[(size_t) (2 * k + 1)] = d (rng);
    }
    return s;
}

} // namespace

TEST (SpectralFeatures, BandFeatureIsAScaledLogOfTheBandMagnitude)
{
    // Band 10 covers bins 31 .. 37. Two bins of magnitude 0.06 and 0.08 give a band
    // magnitude of 0.1: log10 (0.1) x 0.4 + 1 = 0.6. Silent bands sit at the -100 dB floor.
    const auto s = spectrumWithMagnitudes ([] (int k) { return k == 31 ? 0.06f : k == 37 ? 0.08f : 0.0f; });
    float features[22];
    spectral::computeBandFeatures (powerOf (s), fftSize, studioFeatureEdges1024, features);
    EXPECT_NEAR (features[10], 0.6f, 1e-5f);
    EXPECT_NEAR (features[0], std::log10 (1e-5f) * 0.4f + 1.0f, 1e-5f);
    EXPECT_NEAR (features[21], -1.0f, 1e-5f);
}

TEST (SpectralFeatures, FlatnessSeparatesNoiseFromATone)
{
    spectral::FeedbackRiskEstimate noise, tone;
    const auto noiseSpectrum = whiteNoiseSpectrum (1, 0.01f);
    const auto toneSpectrum = spectrumWithMagnitudes ([] (int k) { return k == 100 ? 0.3f : 1e-5f; });
    for (int hop = 0; hop < 60; ++hop)
    {
        noise.update (powerOf (noiseSpectrum), fftSize, 48000.0f);
        tone.update (powerOf (toneSpectrum), fftSize, 48000.0f);
    }
    // Complex Gaussian noise has an exponentially distributed power: geometric over
    // arithmetic mean = exp (-Euler's gamma) = 0.56.
    EXPECT_NEAR (noise.flatness, 0.5615f, 0.03f);
    EXPECT_LT (tone.flatness, 0.01f);
    EXPECT_GT (tone.risk, 0.9f);
    EXPECT_LT (noise.risk, 0.4f);
    EXPECT_NEAR (tone.peakPosition, 100.0f, 0.1f);
}

TEST (SpectralFeatures, RiskAndFlatnessDecayOnSilence)
{
    spectral::FeedbackRiskEstimate e;
    e.risk = 0.5f;
    e.flatness = 0.8f;
    const std::vector<float> silence (2 * fftSize, 0.0f);
    e.update (powerOf (silence), fftSize, 48000.0f);
    EXPECT_FLOAT_EQ (e.risk, 0.5f * 0.92f);
    EXPECT_FLOAT_EQ (e.flatness, 0.8f * 0.88f);
}

TEST (SpectralFeatures, RunningNormaliserCentresAndScales)
{
    float mean = 10.0f, deviation = 1.0f;
    // A steady value settles at the centre.
    for (int i = 0; i < 200; ++i)
        spectral::RunningNormaliser::step (10.0f, mean, deviation);
    EXPECT_NEAR (spectral::RunningNormaliser::step (10.0f, mean, deviation), 0.5f, 1e-6f);
    // A jump far above the running statistics saturates at +3 deviations: 0.5 + 3/6 = 1.
    EXPECT_NEAR (spectral::RunningNormaliser::step (1000.0f, mean, deviation), 1.0f, 1e-6f);
}

TEST (SpectralFeatures, BleedInputsOfASteadySpectrumSitAtTheCentre)
{
    std::vector<float> input (46), levels (44), mean (44), deviation (44);
    bool ready = false;
    float peak = 0.0f;
    const spectral::BleedInputState state { input.data(), levels.data(), mean.data(), deviation.data(), &ready, &peak };
    const auto s = spectrumWithMagnitudes ([] (int k) { return k == 200 ? 0.5f : 0.001f; });
    for (int hop = 0; hop < 10; ++hop)
        spectral::computeBleedInput (powerOf (s), fftSize, state);

    EXPECT_TRUE (ready);
    for (int b = 0; b < 44; ++b)
        EXPECT_NEAR (input[(size_t) b], 0.5f, 1e-4f) << b;
    EXPECT_GT (input[44], 0.9f);          // one strong bin: far from flat
    // The smoothed peak position closes 20 % of its distance to bin 200 per hop.
    EXPECT_NEAR (input[45], 1.0f - 200.0f * std::pow (0.8f, 10.0f) / numBins, 1e-4f);
    // Band levels in dB of the band magnitude: the band holding bin 200 is dominated by it.
    EXPECT_NEAR (*std::max_element (levels.begin(), levels.end()), 20.0f * std::log10 (0.5f), 0.1f);
}

TEST (SpectralFeatures, MaskSpreadingStaysWithinTheBandValuesAndHitsThemAtEdges)
{
    float bandMask[44];
    for (int b = 0; b < 44; ++b)
        bandMask[b] = 0.05f + 0.9f * (float) ((b * 7) % 11) / 10.0f;
    float binMask[513];
    spectral::bleedMaskPerBin (bandMask, geometry1024(), binMask);
    for (int k = 0; k < numBins; ++k)
    {
        EXPECT_GE (binMask[k], 0.05f - 1e-6f);
        EXPECT_LE (binMask[k], 0.95f + 1e-6f);
    }
    // Band 10 starts at 26 on the 0..256 scale: bin round (26 x 512 / 256) = 52.
    EXPECT_FLOAT_EQ (binMask[spectral::bleedBinEdge (26, numBins)], bandMask[10]);

    float melMask[80];
    for (int j = 0; j < 80; ++j)
        melMask[j] = j < 79 ? 0.3f + 0.005f * (float) j : 0.9f;
    spectral::morvinMaskPerBin (melMask, geometry1024(), binMask);
    EXPECT_FLOAT_EQ (binMask[0], melMask[0]);
    for (int k = 0; k < numBins; ++k)
    {
        const float f = (float) k * 48000.0f / fftSize;
        if (f > 12000.0f)
            EXPECT_FLOAT_EQ (binMask[k], 0.9f) << "bin above the filterbank takes the last band";
    }
}

TEST (SpectralFeatures, MorvinInputsSeedOnTheFirstFrame)
{
    std::vector<float> filterbank (80 * numBins, 0.0f);
    for (int j = 0; j < 80; ++j)
        filterbank[(size_t) (j * numBins + 1 + j)] = 1.0f; // each band looks at one bin
    std::vector<float> input (82), levels (80), mean (80), deviation (80, 1.0f);
    bool ready = false;
    float peak = 0.0f;
    const spectral::MorvinInputState state { input.data(), levels.data(), mean.data(), deviation.data(), &ready, &peak };
    const auto s = spectrumWithMagnitudes ([] (int k) { return k == 5 ? 0.01f : 0.0f; });
    spectral::computeMorvinInput (powerOf (s), filterbank.data(), state);
    // Raw power of bin 5 is (0.01 x 1024)^2; band 4 looks at bin 5.
    EXPECT_NEAR (levels[4], std::log1p (std::pow (0.01f * fftSize, 2.0f)), 1e-4f);
    EXPECT_NEAR (levels[0], std::log1p (1e-8f), 1e-9f);
    EXPECT_TRUE (ready);
    for (int j = 0; j < 80; ++j)
        EXPECT_NEAR (input[(size_t) j], 0.5f, 1e-6f); // seeded: no deviation yet
}

TEST (GhostOscillator, RotatesOnlyTheMiddleBinsAndKeepsMagnitudes)
{
    GhostOscillator ghost;
    for (int hop = 0; hop < 400; ++hop)
        ghost.advanceHop (256);
    EXPECT_NE (ghost.ghostOutY, 0.0f);

    auto s = whiteNoiseSpectrum (3, 0.1f);
    const auto before = s;
    ghost.rotatePhases (s.data(), numBins, fftSize);
    for (int k = 0; k < numBins; ++k)
    {
        const float m0 = std::hypot (before[(size_t) (2 * k)], before[(size_t) (2 * k + 1)]);
        const float m1 = std::hypot (s[(size_t) (2 * k)], s[(size_t) (2 * k + 1)]);
        EXPECT_NEAR (m1, m0, 1e-3f * m0 + 1e-6f);
        if (k < 5 || k > numBins - 14)
        {
            EXPECT_EQ (s[(size_t) (2 * k)], before[(size_t) (2 * k)]) << k;
            EXPECT_EQ (s[(size_t) (2 * k + 1)], before[(size_t) (2 * k + 1)]) << k;
        }
    }
}
