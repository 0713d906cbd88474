/*
 * Precomputes per-bin lookups for one transform size and rate so the gain stage reads tables
 * instead of searching bands each frame. build walks every bin once, storing its feature band,
 * venue band, core interpolation pair and weight, de-reverb zone weight, de-bleed zone, de-bleed
 * band pair and weight, and a mel position split into an index and fraction.
 */
#include "dsp/stft/BinGeometry.h"

#include "dsp/stft/BinGainStage.h"
#include "dsp/stft/FrameFeatures.h"

#include <algorithm>
#include <cmath>

BleedZone bleedZoneOf (float f) noexcept
{
    // Zones are tested in ascending order; bounds at 160, 220 and 450 Hz are exclusive, those from
    // 4200 to 9000 Hz inclusive.
    if (f < 160.0f)  return { 0.14f, false, 1.0f, 0.84f };
    if (f < 220.0f)  return { 0.08f, false, 1.0f, 0.84f };
    if (f < 450.0f)  return { 0.08f, true, 0.38f, 0.24f };
    if (f <= 4200.0f) return { 0.025f, true, 0.38f, 0.24f };
    if (f <= 5200.0f) return { 0.025f, false, 0.55f, 0.38f };
    if (f <= 6500.0f) return { 0.075f, false, 0.55f, 0.38f };
    if (f <= 9000.0f) return { 0.075f, false, 1.0f, 0.84f };
    return { 0.13f, false, 1.0f, 0.84f };
}

namespace
{
int featureBandOf (const int* edges, int k) noexcept
{
    // A bin outside every edge range falls back to band 0.
    for (int b = 0; b < BinGeometry::numFeatureBands; ++b)
        if (edges[b] <= k && k < edges[b + 1])
            return b;
    return 0;
}

// Core band gains interpolated linearly between band centres, as the pair of bands and the
// weight of the second.
void coreInterpolation (const int* edges, int k, int& low, int& high, float& t) noexcept
{
    constexpr int last = BinGeometry::numFeatureBands - 1;
    const auto centre = [edges] (int b) { return (float) (edges[b] + edges[b + 1] - 1) * 0.5f; };
    const int b = featureBandOf (edges, k);
    const float cb = centre (b);
    // Defaults to the band itself with weight 0, which band centres and the outer halves of the
    // first and last bands keep.
    low = high = b;
    t = 0.0f;

    if (k == (int) cb)
        return;

    if ((float) k < cb)
    {
        if (b == 0)
            return;
        const float ca = centre (b - 1);
        low = b - 1;
        t = ((float) k - ca) / (cb - ca);
        return;
    }

    if (b == last)
        return;
    const float cc = centre (b + 1);
    high = b + 1;
    t = ((float) k - cb) / (cc - cb);
}
} // namespace

void BinGeometry::build (int transformSize, float rate, const int* featureBandEdges) noexcept
{
    fftSize = transformSize;
    // numBins is capped at maxBins, so larger transforms lose their top bins from every table.
    numBins = std::min (transformSize / 2 + 1, maxBins);
    sampleRate = rate;
    binHz = rate / (float) transformSize;
    std::copy (featureBandEdges, featureBandEdges + numFeatureBands + 1, featureEdges.begin());

    const float top = spectral::melTop (rate);
    int bleedBand = 0;
    for (int k = 0; k < numBins; ++k)
    {
        const float f = (float) k * binHz;
        // Indices are narrowed to bytes, so every band count must stay below 256.
        featureBand[(size_t) k] = (std::uint8_t) featureBandOf (featureEdges.data(), k);
        venueBand[(size_t) k] = (std::uint8_t) venueBandOfFrequency (f);

        int low, high;
        float t;
        coreInterpolation (featureEdges.data(), k, low, high, t);
        coreLow[(size_t) k] = (std::uint8_t) low;
        coreHigh[(size_t) k] = (std::uint8_t) high;
        coreT[(size_t) k] = t;

        morvinZone[(size_t) k] = spectral::morvinZoneWeight (f);
        bleedZone[(size_t) k] = bleedZoneOf (f);

        // The first de-bleed band whose upper edge lies above k (the last band when none).
        while (bleedBand < spectral::numBleedBands - 1 && k >= spectral::bleedBandEdgeBin (bleedBand + 1, numBins))
            ++bleedBand;
        const int next = std::min (bleedBand + 1, spectral::numBleedBands - 1);
        const int lo = spectral::bleedBandEdgeBin (bleedBand, numBins);
        // Forcing hi above lo avoids a zero divisor when two edges coincide or when the last band
        // pairs with itself.
        const int hi = std::max (spectral::bleedBandEdgeBin (next, numBins), lo + 1);
        bleedLow[(size_t) k] = (std::uint8_t) bleedBand;
        bleedHigh[(size_t) k] = (std::uint8_t) next;
        bleedT[(size_t) k] = std::clamp ((float) (k - lo) / (float) (hi - lo), 0.0f, 1.0f);

        // A position at or above 79 ends as index 78 with fraction 1 after the clamps; bin 0 gives
        // index 0, fraction 0.
        const float pos = std::log10 (f * 0.0014285714f + 1.0f) / top * 79.0f;
        const int i = std::clamp ((int) pos, 0, 78);
        melLow[(size_t) k] = (std::uint8_t) i;
        melT[(size_t) k] = std::clamp (pos - (float) i, 0.0f, 1.0f);
    }
}
