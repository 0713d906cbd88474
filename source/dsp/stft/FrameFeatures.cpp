/*
 * Computes per-hop features from one forward spectrum. FramePower::compute turns the interleaved
 * spectrum into per-bin power and log power once, and every other routine here reads that
 * FramePower, so it must run first in each hop. FeedbackRiskEstimate::update smooths a feedback
 * risk from level, peak share, crest, flatness and peak stability. The BLEED and MORVIN input
 * builders normalise band levels through RunningNormaliser, with the state held by the caller. The
 * two per-bin mask functions spread band values back over the bins using interpolation tables
 * prepared in BinGeometry.
 */
#include "dsp/stft/FrameFeatures.h"

#include "dsp/networks/DenseKernels.h"

#include <algorithm>
#include <cmath>

namespace spectral
{
namespace
{
// BLEED band edges on a 0 .. 256 scale (45 values, 44 bands).
constexpr int bleedEdges[numBleedBands + 1] = { 0, 3, 5, 8, 10, 12, 15, 18, 20, 23, 26, 28, 31, 34, 37, 41, 44, 48, 51, 55, 59, 63, 68,
                                                72, 77, 82, 88, 94, 100, 106, 113, 120, 127, 135, 143, 152, 161, 171, 181, 192, 203,
                                                215, 228, 242, 256 };

// The cubic 3x² − 2x³, which is only a smoothstep for x already in 0 .. 1; every caller passes a
// clamp01 result. At x = 0.5 it gives 0.5.
float smoothstepOfClamped (float x) noexcept
{
    return x * x * (3.0f - 2.0f * x);
}

float clamp01 (float x) noexcept
{
    return std::clamp (x, 0.0f, 1.0f);
}
} // namespace

// Bins are capped at maxBins so the 513-entry arrays never overrun. logPower is floored at
// logFloor before the batched in-place logarithm, so no bin takes the log of zero.
void FramePower::compute (const float* spectrum, int bins) noexcept
{
    numBins = std::min (bins, BinGeometry::maxBins);
    for (int k = 0; k < numBins; ++k)
    {
        power[(size_t) k] = spectral::power (spectrum, k);
        logPower[(size_t) k] = std::max (power[(size_t) k], logFloor);
    }
    DenseKernels::logarithm (logPower.data(), logPower.data(), numBins);
}

void FeedbackRiskEstimate::update (const FramePower& frame, int fftSize, float sampleRate) noexcept
{
    const int numBins = frame.numBins;
    // Example: fftSize 1024 at 48 kHz gives lo = floor(1.49) = 1 and hi = ceil(341.3) = 342. The
    // floor of 1 always skips DC.
    const int lo = std::max ((int) std::floor ((float) fftSize * 70.0f / sampleRate), 1);
    const int hi = std::min ((int) std::ceil ((float) fftSize * 16000.0f / sampleRate), numBins - 1);
    // A range left empty by a very small numBins leaves every smoothed value as it was.
    if (lo > hi)
        return;

    const int m = hi - lo + 1;
    // Dividing by fftSize² makes the levels and thresholds independent of the transform size.
    const float norm = 1.0f / ((float) fftSize * (float) fftSize);
    const float logNorm = std::log (norm);
    const float logLowest = std::log (1e-14f);
    double sumLog = 0.0, sumP = 0.0;
    float maxP = 0.0f;
    int peakBin = lo;

    for (int k = lo; k <= hi; ++k)
    {
        // log (p) = log (power) + log (norm); p >= 1e-14 means a power far above the log floor.
        const float p = frame.power[(size_t) k] * norm;
        // Reusing the cached log saves one log per bin. Bins under 1e-14 count as log(1e-14),
        // which matches the floor used for the level.
        sumLog += p > 1e-14f ? frame.logPower[(size_t) k] + logNorm : logLowest;
        sumP += p;
        if (p > maxP)
        {
            maxP = p;
            peakBin = k;
        }
    }

    // Mean power in dB. Below −88 dB the frame is treated as silence: flatness and risk decay by
    // 0.88 and 0.92 per hop, and peakPosition is left alone.
    const float level = 10.0f * std::log10 (std::max ((float) sumP / (float) m, 1e-14f));
    if (level < -88.0f)
    {
        flatness *= 0.88f;
        risk *= 0.92f;
        return;
    }

    const double mean = sumP / m;
    // Geometric over arithmetic mean: near 1 for flat noise, near 0 for a lone tone.
    const float frameFlatness = clamp01 ((float) (std::exp (sumLog / m) / std::max (mean, 1e-14)));
    flatness += (frameFlatness - flatness) * 0.18f;

    const float share = sumP > 0.0 ? clamp01 ((float) (maxP / sumP)) : 0.0f;
    const float crest = std::log10 (std::max ((float) (maxP / std::max (mean, 1e-14)), 1e-6f));

    // With numBins 513, stability reaches 0 when the peak is 17.96 bins (3.5 %) from its smoothed
    // position. The divisor is never less than 1 bin.
    peakPosition = (float) peakBin * 0.12f + peakPosition * 0.88f;
    const float stability = 1.0f - clamp01 (std::abs ((float) peakBin - peakPosition) / std::max ((float) numBins * 0.035f, 1.0f));

    // a ramps from share 0.08 to 0.34. b ramps from crest 0.7 to 2.2, that is a peak about 5 to
    // 158 times the mean. tonal takes the stronger of the two.
    const float a = clamp01 ((share - 0.08f) * 3.846154f);
    const float b = clamp01 (crest * 0.6666667f - 0.4666667f);
    const float tonal = std::max (smoothstepOfClamped (a), smoothstepOfClamped (b));

    // l ramps from −82 dB to −48 dB. The target weights tonality and non-flatness by l² and a
    // blend of stability and level.
    const float l = clamp01 ((level + 82.0f) * 0.029411765f);
    const float s = stability;
    const float l2 = l * l;
    const float target = clamp01 (l2 * tonal * (0.93599993f * s + 0.50399995f - (0.336f * l + 0.62399995f * s * l))
                                  + l2 * (1.0f - frameFlatness) * (1.0139999f * s + 0.54599994f - (0.364f * l + 0.67599994f * s * l)));

    // Risk rises four times faster than it falls (0.22 against 0.055 per hop).
    risk += (target - risk) * (target > risk ? 0.22f : 0.055f);

    // A frame whose power overflowed must not leave the estimate undefined for good.
    if (! std::isfinite (risk) || ! std::isfinite (flatness) || ! std::isfinite (peakPosition))
        *this = { 0.0f, 1.0f, 0.0f };
}

// Band b sums bins edge[b] up to, but not including, edge[b + 1], clipped to numBins. A band that
// is empty or silent is floored at 1e-5, which gives the feature −1; a magnitude of 1 gives 1.
void computeBandFeatures (const FramePower& frame, int fftSize, const int* bandEdges, float* features) noexcept
{
    const float scale = 1.0f / (float) fftSize;
    for (int b = 0; b < numFeatureBands; ++b)
    {
        const int lo = bandEdges[b];
        const int hi = std::min (bandEdges[b + 1], frame.numBins);
        float e = 0.0f;
        for (int k = lo; k < hi; ++k)
            e += frame.power[(size_t) k] * (scale * scale);
        features[b] = std::log10 (std::max (std::sqrt (e), 1e-5f)) * 0.39999998f + 1.0f;
    }
}

// Example: mean 0, deviation 1, value 10 gives mean 1, d = 9, deviation 1.8 and d / deviation = 5,
// clamped to 3, so the output is 1.0. The 1e-5 floor keeps the division defined.
float RunningNormaliser::step (float value, float& mean, float& deviation) noexcept
{
    // A level that overflowed says nothing and must not poison the running statistics.
    if (! std::isfinite (value))
        return 0.5f;

    mean = 0.1f * value + 0.9f * mean;
    const float d = value - mean;
    deviation = std::max (0.1f * std::abs (d) + 0.9f * deviation, 1e-5f);
    if (! std::isfinite (mean) || ! std::isfinite (deviation))
    {
        mean = value;
        deviation = 1.0f;
        return 0.5f;
    }
    return std::clamp (d / deviation, -3.0f, 3.0f) * 0.16666667f + 0.5f;
}

// 0.00390625 is 1/256. With 513 bins, edge 3 maps to bin 6 and edge 256 to bin 512.
int bleedBinEdge (int edgeValue, int numBins) noexcept
{
    return std::clamp ((int) std::round ((float) edgeValue * (float) (numBins - 1) * 0.00390625f), 0, numBins - 1);
}

int bleedBandEdgeBin (int band, int numBins) noexcept
{
    return bleedBinEdge (bleedEdges[std::clamp (band, 0, numBleedBands)], numBins);
}

// Levels are dB of band magnitude with power scaled by 1/fftSize². The first call seeds each mean
// with its current level and each deviation with 1, so the first inputs sit near 0.5.
void computeBleedInput (const FramePower& frame, int fftSize, const BleedInputState& s) noexcept
{
    const int numBins = frame.numBins;
    const float norm = 1.0f / ((float) fftSize * (float) fftSize);
    const float logNorm = std::log (norm);
    const float logLowest = std::log (1e-12f);

    for (int b = 0; b < numBleedBands; ++b)
    {
        const int lo = bleedBinEdge (bleedEdges[b], numBins);
        // Two edges can round to the same bin: with 65 bins, edges 10 and 12 both give bin 3. The
        // band still reads bin 3 here.
        const int hi = std::min (std::max (bleedBinEdge (bleedEdges[b + 1], numBins), lo + 1), numBins);
        float e = 0.0f;
        for (int k = lo; k < hi; ++k)
            e += frame.power[(size_t) k] * norm;
        s.levels[b] = 20.0f * std::log10 (std::max (std::sqrt (e), 1e-5f));
    }

    if (! *s.normReady)
    {
        std::copy (s.levels, s.levels + numBleedBands, s.mean);
        std::fill (s.deviation, s.deviation + numBleedBands, 1.0f);
        *s.normReady = true;
    }

    for (int b = 0; b < numBleedBands; ++b)
        s.input[b] = RunningNormaliser::step (s.levels[b], s.mean[b], s.deviation[b]);

    float sumLog = 0.0f, sumQ = 0.0f, maxQ = 0.0f;
    int peakBin = 0;
    for (int k = 1; k < numBins; ++k)
    {
        const float scaled = frame.power[(size_t) k] * norm;
        const float q = std::max (scaled, 1e-12f);
        sumLog += scaled > 1e-12f ? frame.logPower[(size_t) k] + logNorm : logLowest;
        sumQ += q;
        if (q > maxQ)
        {
            maxQ = q;
            peakBin = k;
        }
    }

    const int count = numBins - 1;
    // With numBins ≤ 1 no bins are summed, so flatness defaults to 1 and the tonality input is 0.
    const float flatness = count > 0 ? clamp01 (std::exp (sumLog / (float) count) / std::max (sumQ / (float) count, 1e-12f)) : 1.0f;
    s.input[44] = 1.0f - flatness;

    *s.peakPosition = (float) peakBin * 0.2f + *s.peakPosition * 0.8f;
    // The peak is smoothed at 0.2 per hop, and its distance is scaled by the whole bin count.
    s.input[45] = 1.0f - clamp01 (std::abs ((float) peakBin - *s.peakPosition) / (float) numBins);
}

// binMask must hold g.numBins values. bleedLow and bleedHigh index the 44 band values.
void bleedMaskPerBin (const float* bandMask, const BinGeometry& g, float* binMask) noexcept
{
    for (int k = 0; k < g.numBins; ++k)
    {
        const float t = g.bleedT[(size_t) k];
        binMask[k] = (1.0f - t) * bandMask[g.bleedLow[(size_t) k]] + t * bandMask[g.bleedHigh[(size_t) k]];
    }
}

// 0.0014285714 is 1/700. At 48 kHz: min(24000, 12000) / 700 + 1 = 18.14, whose log10 is 1.259.
float melTop (float sampleRate) noexcept
{
    return std::log10 (std::min (sampleRate * 0.5f, 12000.0f) * 0.0014285714f + 1.0f);
}

// Flatness here uses unscaled power and the floored log power. Each mel energy is the dot product
// of a filter row with the bin powers, always skipping bin 0, and is floored at 1e-8 before log1p.
void computeMorvinInput (const FramePower& frame, const float* melFilterbank, const MorvinInputState& s,
                         const int* melRanges) noexcept
{
    const int numBins = frame.numBins;
    float sumLog = 0.0f, sumQ = 0.0f, maxQ = 0.0f;
    int count = 0;
    int peakBin = 0;

    for (int k = 1; k < numBins; ++k)
    {
        const float q = std::max (frame.power[(size_t) k], FramePower::logFloor);
        sumLog += frame.logPower[(size_t) k];
        sumQ += q;
        ++count;
        if (q > maxQ)
        {
            maxQ = q;
            peakBin = k;
        }
    }

    for (int j = 0; j < numMelBands; ++j)
    {
        // Rows lie one after another, numBins floats each, so the filterbank must match the
        // current numBins.
        const float* row = melFilterbank + (size_t) j * (size_t) numBins;
        const int first = melRanges != nullptr ? std::max (melRanges[2 * j], 1) : 1;
        const int end = melRanges != nullptr ? std::min (melRanges[2 * j + 1], numBins) : numBins;
        float energy = 0.0f;
        for (int k = first; k < end; ++k)
            energy += frame.power[(size_t) k] * row[k];
        s.levels[j] = std::log1p (std::max (energy, 1e-8f));
    }

    if (! *s.normReady)
    {
        std::copy (s.levels, s.levels + numMelBands, s.mean);
        std::fill (s.deviation, s.deviation + numMelBands, 1.0f);
        *s.normReady = true;
    }

    for (int j = 0; j < numMelBands; ++j)
        s.input[j] = RunningNormaliser::step (s.levels[j], s.mean[j], s.deviation[j]);

    const float flatness = count > 0 ? clamp01 (std::exp (sumLog / (float) count) / std::max (sumQ / (float) count, 1e-12f)) : 1.0f;
    s.input[80] = 1.0f - flatness;
    *s.peakPosition = (float) peakBin * 0.2f + *s.peakPosition * 0.8f;
    s.input[81] = 1.0f - clamp01 (std::abs ((float) peakBin - *s.peakPosition) / (float) numBins);
}

void morvinMaskPerBin (const float* melMask, const BinGeometry& g, float* binMask) noexcept
{
    for (int k = 0; k < g.numBins; ++k)
    {
        const int i = g.melLow[(size_t) k];
        const float t = g.melT[(size_t) k];
        // Reads melMask[i + 1], so melLow must stay below the last mel index.
        binMask[k] = (1.0f - t) * melMask[i] + t * melMask[i + 1];
    }
}

// Example: 3 kHz gets full weight 1.0; 100 Hz gets 0.3.
float morvinZoneWeight (float f) noexcept
{
    if (f < 200.0f)  return 0.3f;
    if (f < 800.0f)  return 0.6f;
    if (f < 2000.0f) return 0.8f;
    if (f < 5000.0f) return 1.0f;
    if (f < 8000.0f) return 0.85f;
    return 0.5f;
}
} // namespace spectral
