#pragma once

#include <array>
#include <cstdint>

// Everything about the bins of the Studio spectrum that depends only on the transform size,
// the rate and the feature bands: which band each bin belongs to, the interpolation of band
// values over the bins, and the weights by frequency. Built once per preparation or geometry
// change (no allocation), read by every hop.
struct BleedZone
{
    float depth;
    bool voice;
    float factor;
    float cap;
};

// The de-bleed reduction zone of a frequency.
BleedZone bleedZoneOf (float frequency) noexcept;

struct BinGeometry
{
    static constexpr int maxBins = 513;
    static constexpr int numFeatureBands = 22;

    int fftSize = 0;
    int numBins = 0;
    float sampleRate = 0.0f;
    float binHz = 0.0f;
    std::array<int, numFeatureBands + 1> featureEdges {};

    // Per bin k < numBins.
    std::array<std::uint8_t, maxBins> featureBand {}; // the feature band holding the bin (0 when none)
    std::array<std::uint8_t, maxBins> venueBand {};   // venueBandOfFrequency (k x binHz)
    // Core band gains between band centres: g[coreLow] + (g[coreHigh] - g[coreLow]) x coreT.
    std::array<std::uint8_t, maxBins> coreLow {}, coreHigh {};
    std::array<float, maxBins> coreT {};
    std::array<float, maxBins> morvinZone {};          // morvinZoneWeight (k x binHz)
    std::array<BleedZone, maxBins> bleedZone {};        // bleedZoneOf (k x binHz)
    // The 44 de-bleed band values over the bins: m[bleedLow] (1 - bleedT) + m[bleedHigh] bleedT.
    std::array<std::uint8_t, maxBins> bleedLow {}, bleedHigh {};
    std::array<float, maxBins> bleedT {};
    // The 80 mel mask values over the bins: m[melLow] (1 - melT) + m[melLow + 1] melT.
    std::array<std::uint8_t, maxBins> melLow {};
    std::array<float, maxBins> melT {};

    // `featureBandEdges` holds 23 bin indices: band b covers edge[b] up to edge[b + 1].
    void build (int transformSize, float rate, const int* featureBandEdges) noexcept;
};
