#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <string>

// One learned band of a venue profile: how prone the band is to feedback (0 harmless,
// upwards to 1), the variance of that estimate, the matching attenuation figure in dB
// (always -9 x estimate) and the number of feedback hits counted in it.
struct VenueBand
{
    float estimate = 0.0f;
    float uncertainty = 1.0f;
    float gainDB = 0.0f;
    std::int32_t hitCount = 0;
};

constexpr int numVenueBands = 40;
using VenueBands = std::array<VenueBand, numVenueBands>;

// A stored venue profile.
struct VenueRecord
{
    std::string name;
    VenueBands bands {};
    double sampleRate = 48000.0;
    std::int32_t totalHits = 0;
};

// The 40 bands are spaced logarithmically from 20 Hz to 20 kHz: centre i is
// e^(ln 20 + i x ln 1000 / 39). Band i reaches from the geometric mean of its centre and the
// centre below (20 Hz for band 0) to the geometric mean with the centre above (20 kHz for
// band 39), both edges inclusive. Everything in single precision.
namespace venue_bands
{
constexpr float logLowest = 2.9957323f;  // ln 20
constexpr float logStep = 0.17712192f;   // ln 1000 / 39

inline float centre (int i) { return std::exp (logLowest + logStep * (float) i); }

inline float lowerEdge (int i)
{
    return i == 0 ? 20.0f : std::sqrt (centre (i - 1) * centre (i));
}

inline float upperEdge (int i)
{
    return i == numVenueBands - 1 ? 20000.0f : std::sqrt (centre (i) * centre (i + 1));
}

// Numbers read from files and state blocks: a non-finite estimate or uncertainty takes its
// default, the estimate stays within 0..1, the uncertainty within a small positive range,
// the hit count is not negative and gainDB follows the estimate.
inline void sanitise (VenueBand& band)
{
    if (! std::isfinite (band.estimate))
        band.estimate = 0.0f;
    band.estimate = std::fmin (std::fmax (band.estimate, 0.0f), 1.0f);

    if (! std::isfinite (band.uncertainty))
        band.uncertainty = 1.0f;
    band.uncertainty = std::fmin (std::fmax (band.uncertainty, 1.0e-6f), 1.0f);

    if (band.hitCount < 0)
        band.hitCount = 0;

    band.gainDB = -9.0f * band.estimate + 0.0f; // +0 dB for a zero estimate
}

inline double sanitiseSampleRate (double rate)
{
    return std::isfinite (rate) && rate >= 1000.0 && rate <= 1.0e6 ? rate : 48000.0;
}
} // namespace venue_bands

// Sets all 40 accumulators to `value`.
inline void fillBandAccumulators (float* accumulators, const float& value)
{
    for (int i = 0; i < numVenueBands; ++i)
        accumulators[i] = value;
}

// Sets all 40 bands to `value`.
inline void fillVenueBands (VenueBand* bands, const VenueBand& value)
{
    for (int i = 0; i < numVenueBands; ++i)
        bands[i] = value;
}
