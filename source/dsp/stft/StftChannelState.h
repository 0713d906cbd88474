#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <vector>

// The spectral path's working buffers of one channel. Sizes and start values are set by
// `prepare`; the 513-entry buffers keep 513 entries in both geometries, and the rings and
// the transform buffer reserve room for the larger transform so that a geometry switch
// while playing never allocates.
struct SpectralChannelState
{
    static constexpr int maxFftSize = 1024;
    static constexpr int maxBins = maxFftSize / 2 + 1;
    static constexpr int numFeatureBands = 22;
    static constexpr int numCoreSlots = 16;

    std::vector<float> analysisRing;  // last fftSize input samples
    std::vector<float> overlapRing;   // overlap-add output ring
    std::vector<float> fftBuffer;     // windowed frame, then its spectrum (2 x fftSize)
    std::vector<float> bandFeatures;  // 22
    std::vector<float> coreBandGains; // 22
    std::vector<float> coreOutputs;   // 16
    std::array<juce::SmoothedValue<float>, numCoreSlots> coreSlots;
    std::vector<float> latticeState;  // 16
    float riskPeakPosition = 0.0f;

    std::vector<float> bleedInput;     // 46
    std::vector<float> bleedLevels;    // 44
    std::vector<float> bleedMean;      // 44
    std::vector<float> bleedDeviation; // 44
    bool bleedNormReady = false;
    float bleedPeakPosition = 0.0f;
    std::vector<float> bleedMask;      // 44
    std::vector<float> bleedBinMask;   // 513
    std::vector<float> bleedAux;       // 16

    std::vector<float> morvinInput;     // 82
    std::vector<float> morvinLevels;    // 80
    std::vector<float> morvinMean;      // 80
    std::vector<float> morvinDeviation; // 80
    bool morvinNormReady = false;
    float morvinPeakPosition = 0.0f;
    std::vector<float> morvinMask;      // 80
    std::vector<float> morvinBinMask;   // 513

    std::vector<float> bandLockLevel; // 22
    std::vector<float> binLockHold;   // 513
    std::vector<float> binTargetGain; // 513
    std::vector<float> binGain;       // 513

    // Gives every buffer its size for this geometry and its start value in every element.
    void prepare (int fftSize, double hostSampleRate);

    // Brings the rings and the transform buffer to a new transform size without
    // allocating, and clears the history that depends on the geometry.
    void switchGeometry (int fftSize);

    // The de-bleed and de-reverb inputs start again: running statistics, masks and peak
    // positions as after `prepare`. Does not allocate.
    void resetBleedInput() noexcept;
    void resetMorvinInput() noexcept;

    // Sets every coefficient slot to 0 with no ramp pending.
    void clearCoreSlots();
};
