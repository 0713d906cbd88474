#pragma once

#include "dsp/stft/BinGeometry.h"

#include <array>

// Analysis of one forward spectrum of the Studio path. A spectrum is JUCE's interleaved
// layout: bin k has its real part at [2k] and its imaginary part at [2k + 1]; bins
// 0 .. numBins - 1 are read (numBins = fftSize / 2 + 1).

namespace spectral
{
constexpr int numFeatureBands = 22;
constexpr int numBleedBands = 44;
constexpr int numBleedInputs = 46;
constexpr int numMelBands = 80;
constexpr int numMorvinInputs = 82;

inline float power (const float* spectrum, int k) noexcept
{
    const float re = spectrum[2 * k];
    const float im = spectrum[2 * k + 1];
    return re * re + im * im;
}

// The power of every bin of one spectrum, and the natural logarithm of max (power, 1e-12),
// computed once per frame for every analysis that reads them.
struct FramePower
{
    static constexpr float logFloor = 1e-12f;

    std::array<float, BinGeometry::maxBins> power {};
    std::array<float, BinGeometry::maxBins> logPower {};
    int numBins = 0;

    void compute (const float* spectrum, int bins) noexcept;
};

// Feedback risk and spectral flatness of the 70 Hz .. 16 kHz region, smoothed from hop to
// hop. `peakPosition` is the smoothed position of the strongest bin.
struct FeedbackRiskEstimate
{
    float risk = 0.0f;
    float flatness = 1.0f;
    float peakPosition = 0.0f;

    void update (const FramePower& frame, int fftSize, float sampleRate) noexcept;
};

// 22 log band levels for the anti-feedback core: log10 (band magnitude) x 0.4 + 1.
void computeBandFeatures (const FramePower& frame, int fftSize, const int* bandEdges, float* features) noexcept;

// Running normalisation of network inputs: value -> about 0.5 +- 0.5, from a running mean
// and a running mean absolute deviation.
struct RunningNormaliser
{
    static float step (float value, float& mean, float& deviation) noexcept;
};

// Bin index of a BLEED band edge given on a 0 .. 256 scale.
int bleedBinEdge (int edgeValue, int numBins) noexcept;

// Bin index of the lower edge of BLEED band `band` (0 .. 44; 44 is the top edge).
int bleedBandEdgeBin (int band, int numBins) noexcept;

// The 46 BLEED inputs: 44 normalised band levels, tonality, peak stability.
struct BleedInputState
{
    float* input;      // 46
    float* levels;     // 44
    float* mean;       // 44
    float* deviation;  // 44
    bool* normReady;
    float* peakPosition;
};
void computeBleedInput (const FramePower& frame, int fftSize, const BleedInputState& state) noexcept;

// Spreads the 44 BLEED band mask values over the bins, interpolating between band edges.
void bleedMaskPerBin (const float* bandMask, const BinGeometry& geometry, float* binMask) noexcept;

// The 82 MORVIN inputs: 80 normalised log mel energies, tonality, peak stability.
// `melRanges`, when given, holds for each filter the first bin and one past the last bin
// where its weights may be non-zero (2 x 80 values); bins outside are skipped.
struct MorvinInputState
{
    float* input;      // 82
    float* levels;     // 80
    float* mean;       // 80
    float* deviation;  // 80
    bool* normReady;
    float* peakPosition;
};
void computeMorvinInput (const FramePower& frame, const float* melFilterbank, const MorvinInputState& state,
                         const int* melRanges = nullptr) noexcept;

// Spreads the 80 MORVIN mel mask values over the bins on the mel scale; bins above the
// filterbank's top take the last band's value.
void morvinMaskPerBin (const float* melMask, const BinGeometry& geometry, float* binMask) noexcept;

// Top of the mel filterbank on the log scale: log10 (min (rate / 2, 12 kHz) / 700 + 1).
float melTop (float sampleRate) noexcept;

// Weight of the de-reverb reduction by frequency.
float morvinZoneWeight (float frequency) noexcept;
} // namespace spectral
