/*
 * Computes one gain per bin of an interleaved STFT frame, reading every per-bin lookup (feature
 * band, venue band, core interpolation pair, de-reverb zone weight, de-bleed zone) from a prebuilt
 * BinGeometry. detectTonalLocks finds narrow local peaks, smooths lock levels and holds in
 * SpectralChannelState, appends venue hits and lowers binTargetGain; applySpectralGains eases
 * binGain towards those targets and scales each bin by the product of core, de-reverb and de-bleed
 * gains. For the meters it keeps each term per bin and converts them to dB in batched logarithm
 * passes after the spectrum is scaled.
 */
#include "dsp/stft/BinGainStage.h"

#include "dsp/networks/DenseKernels.h"
#include "dsp/stft/FrameFeatures.h"

#include <algorithm>
#include <cmath>

namespace
{
// Notch floors by distance from the peak bin: the gentler row for the low lock's hold.
constexpr float lowLockFloors[4] = { 0.018f, 0.36f, 0.72f, 0.9f };
// Indexed by |m - k| over bins k - 3 .. k + 3: the peak bin drops to 0.0001 while bins three away
// keep 0.82.
constexpr float lockFloors[4] = { 0.0001f, 0.18f, 0.52f, 0.82f };

// -20 log10 (max (v, 1e-6)) of n values, from one vectorised logarithm.
void reductionsDb (const float* v, float* out, int n) noexcept
{
    for (int k = 0; k < n; ++k)
        out[k] = std::max (v[k], 1e-6f);
    DenseKernels::logarithm (out, out, n);
    constexpr float minusTwentyOverLn10 = -8.6858896f;
    for (int k = 0; k < n; ++k)
        out[k] *= minusTwentyOverLn10;
}
} // namespace

int venueBandOfFrequency (float frequency) noexcept
{
    const float f = std::clamp (frequency, 20.0f, 20000.0f);
    // The + 0.5 rounds to the nearest band and the outer clamp keeps the index within 0 .. 39.
    return std::clamp ((int) ((std::log (f) - 2.9957323f) * 5.6458287f + 0.5f), 0, 39);
}

void detectTonalLocks (SpectralChannelState& ch, const float* spectrum, const BinGeometry& geometry,
                       const float* venueEstimates, const SpectralGainSettings& s, VenueHitList& hits) noexcept
{
    const int numBins = geometry.numBins;
    const float scale = 1.0f / (float) geometry.fftSize;
    const float binHz = geometry.binHz;
    const float lockSens = s.tonalLockOn ? 0.45f + 0.55f * s.resonanceSens : 0.0f;
    const float lockDepth = s.tonalLockOn ? 0.55f + 0.45f * s.resonanceDepth : 0.0f;
    // Starting at bin 2 or 5 keeps mag[k - 1] valid, and the scan stops 14 bins below the top so
    // mag[k + 1] stays valid.
    const int startBin = s.lowTonalLockOn ? 2 : 5;
    const bool turbo = s.turbo && s.tavoOn;
    // Strength 0.5 gives 12.5, or 7.5 in turbo, which counts only while tavoOn is also set.
    const float baseThr = (20.0f - 15.0f * s.strength) * (turbo ? 0.6f : 1.0f);
    const float minRatio = turbo ? 90.0f : 120.0f;

    // Magnitudes |X(k)| / fftSize, once per frame.
    float mag[SpectralChannelState::maxBins];
    for (int k = 0; k < numBins; ++k)
        mag[k] = std::sqrt (spectral::power (spectrum, k)) * scale;

    for (int k = startBin; k <= numBins - 14; ++k)
    {
        const float f = (float) k * binHz;

        // The geometry must be built for the same transform size and rate as this spectrum, or
        // these lookups point at the wrong bands.
        const int l = geometry.featureBand[(size_t) k];
        const float lockTarget = ch.coreBandGains[(size_t) l] > 1.25f - s.resonanceSens ? 1.0f : 0.0f;
        auto& level = ch.bandLockLevel[(size_t) l];
        // The level steps once per scanned bin in its band, rising at 0.4 and falling at 0.15, so
        // wide bands move faster per frame.
        level += (lockTarget - level) * (lockTarget > level ? 0.4f : 0.15f);

        float neighbourSum = 0.0f;
        int neighbourCount = 0;
        // Up to eight bins at distances 2 .. 4, skipping the peak's direct neighbours so a
        // three-bin-wide peak is judged against its surroundings.
        for (int m = std::max (startBin, k - 4); m <= std::min (k + 4, numBins - 1); ++m)
        {
            if (m >= k - 1 && m <= k + 1)
                continue;
            neighbourSum += mag[m];
            ++neighbourCount;
        }
        const float neighbour = neighbourCount > 0 ? neighbourSum / (float) neighbourCount : 0.0001f;

        const float mk = mag[k];
        const float peakRatio = mk / std::max (neighbour, 0.00001f);
        const float left = mag[k - 1];
        const float right = mag[k + 1];
        // Two equal top bins count as one peak, at the left one.
        const bool isPeak = mk > left && mk >= right;
        const float nbRatio = mk / std::max ((left + right) * 0.5f, 0.00001f);

        // The venue estimate of the log-spaced band that contains this bin.
        const float venueFactor = 1.0f - 0.5f * venueEstimates[geometry.venueBand[(size_t) k]];
        // A venue estimate of 1 halves the threshold; the factor is floored at 0.4 here and 0.62
        // for the lock threshold.
        const float thr = baseThr * std::max (venueFactor, 0.4f);

        // The regions overlap at 700 .. 760 Hz, where the high-lock settings are used.
        const bool highLock = s.tonalLockOn && isPeak && f > 700.0f;
        const bool lowLock = s.lowTonalLockOn && isPeak && f >= 430.0f && f < 760.0f;
        float lockAmount = 0.0f;
        if (highLock || lowLock)
        {
            float sens, depth, lockThr, needed;
            if (highLock)
            {
                sens = lockSens;
                depth = lockDepth;
                // With resonanceSens and resonanceDepth at 0.5, sens 0.725 and depth 0.775 give
                // lockThr = 5.6 and needed ≈ 1.30.
                lockThr = 13.0f - 7.0f * sens - 3.0f * depth;
                needed = 1.58f - 0.38f * sens;
            }
            else
            {
                sens = 0.5f + 0.35f * s.strength;
                depth = 0.38f + 0.32f * s.strength;
                lockThr = 15.0f - 4.2f * sens - 2.4f * depth;
                needed = 1.68f - 0.18f * sens;
            }
            if (s.turbo)
                lockThr *= 0.82f;
            lockThr *= std::max (venueFactor, 0.62f);
            if (peakRatio > lockThr && nbRatio > needed)
                lockAmount = depth * std::clamp ((peakRatio - lockThr) / std::max (0.65f * lockThr, 1.0f), 0.0f, 1.0f);
        }

        auto& hold = ch.binLockHold[(size_t) k];
        // Fast attack and slow release let a lock outlast its peak for several frames; above 0.16
        // it counts as held.
        hold += (lockAmount - hold) * (lockAmount > hold ? 0.26f : 0.055f);

        const bool inLowRegion = f >= 430.0f && f < 760.0f;
        const bool lowHold = s.lowTonalLockOn && inLowRegion && hold > 0.16f;
        const bool holdActive = ((s.tonalLockOn && f > 700.0f) || lowHold) && hold > 0.16f;

        if (! ((peakRatio > thr || holdActive) && isPeak))
            continue;

        const float den = left - 2.0f * mk + right;
        // Parabolic vertex: left 1, peak 2, right 1.5 give den = -1.5 and an offset of about +0.17
        // bin.
        const float fPeak = den != 0.0f ? ((float) k + 0.5f * (left - right) / den) * binHz : (float) k * binHz;

        // Without hold, a peak must beat 120 (90 in turbo) and either sit in an unlocked band or
        // lie at 900 Hz or above.
        if (! (holdActive || (peakRatio > minRatio && (level <= 0.5f || fPeak >= 900.0f))))
            continue;

        const float severity = std::clamp ((peakRatio - thr) / std::max (1.5f * thr, 1.0f), 0.0f, 1.0f);
        const float sharpness = std::clamp ((nbRatio - 1.0f) * 0.33333334f, 0.0f, 1.0f);
        const float holdTerm = holdActive ? std::clamp (hold, 0.0f, 1.0f) : 0.0f;
        // The score spans 6 .. 38, so z spans 0.15 .. 0.95 after the 0.025 scale.
        const float score = holdTerm * (lowHold ? 6.0f : 10.0f) + 6.0f * sharpness + 16.0f * severity + 6.0f;

        if (fPeak > 0.0f && fPeak <= 22000.0f)
            hits.add (venueBandOfFrequency (fPeak), std::clamp (std::abs (score) * 0.025f, 0.0f, 1.0f));

        if (holdActive)
        {
            const float* floors = lowHold ? lowLockFloors : lockFloors;
            // Overlapping notches take the minimum, so the deeper floor wins.
            for (int m = std::max (k - 3, 0); m <= std::min (k + 3, numBins - 1); ++m)
                ch.binTargetGain[(size_t) m] = std::min (ch.binTargetGain[(size_t) m], floors[std::abs (m - k)]);
        }
        else
        {
            // An unheld peak cuts only its own bin, to -80 dB.
            ch.binTargetGain[(size_t) k] = 0.0001f;
        }
    }
}

void applySpectralGains (SpectralChannelState& ch, float* spectrum, const BinGeometry& geometry,
                         const SpectralGainSettings& s, ReductionFigures* figures) noexcept
{
    const int numBins = geometry.numBins;
    const float binHz = geometry.binHz;
    const float morvinAmount = s.morvinOn ? std::clamp (s.morvinAmount, 0.0f, 1.0f) : 0.0f;
    const float morvinPower = std::pow (morvinAmount, 1.2f);
    // Turbo boosts the core strength by 1.8, capped at 1.
    const float coreStrength = (s.turbo && s.tavoOn) ? std::min (1.8f * s.strength, 1.0f) : s.strength;
    const bool bleedActive = s.bleedOn && s.bleedAmount > 0.0f;
    const float bleedPower = bleedActive ? std::pow (s.bleedAmount, 1.05f) : 0.0f;
    const float* coreGains = ch.coreBandGains.data();

    // Per bin: the core term, the de-reverb gain, the de-bleed gain and their product (the
    // meters take the logarithms of all four afterwards, in one pass each).
    float terms[4][BinGeometry::maxBins];
    float* coreTerms = terms[0];
    float* morvinGains = terms[1];
    float* bleedGains = terms[2];
    float* tailGains = terms[3];

    // The frame's power per bin, kept for the meters before the gains change the spectrum.
    double framePower[BinGeometry::maxBins];
    // framePower is filled only when figures is given; without figures the function returns before
    // reading it.
    if (figures != nullptr)
        for (int k = 0; k < numBins; ++k)
        {
            const double re = spectrum[2 * k], im = spectrum[2 * k + 1];
            framePower[k] = std::max (re * re + im * im, 1e-16);
        }

    for (int k = 0; k < numBins; ++k)
    {
        auto& binGain = ch.binGain[(size_t) k];
        const float target = ch.binTargetGain[(size_t) k];
        // Cuts engage at 0.05 per frame but release at 0.01, so a notch recedes about five times
        // slower than it forms.
        binGain += (target - binGain) * (target >= binGain ? 0.01f : 0.05f);

        const float morvinGain = 1.0f - morvinPower * (1.0f - ch.morvinBinMask[(size_t) k]) * geometry.morvinZone[(size_t) k];

        float coreTerm = 1.0f;
        if (s.tavoOn)
        {
            const float low = coreGains[geometry.coreLow[(size_t) k]];
            // Interpolates between the geometry's two band indices; at band centres and outer
            // edges both indices match, so t has no effect.
            const float coreGain = low + (coreGains[geometry.coreHigh[(size_t) k]] - low) * geometry.coreT[(size_t) k];
            // The scaled core cut is capped by the smoothed lock gain, so a tonal notch can only
            // deepen it.
            coreTerm = std::min (1.0f - (1.0f - coreGain) * coreStrength, binGain);
        }

        float bleedGain = 1.0f;
        if (bleedActive)
        {
            const auto& zone = geometry.bleedZone[(size_t) k];
            float reduction;
            if (s.bleedLoaded)
            {
                const float m = std::clamp (ch.bleedBinMask[(size_t) k], 0.05f, 1.0f);
                const float r = std::clamp (1.0f - m, 0.0f, 0.95f);
                // Mask 0.5 in a voice zone gives r = 0.5 and reduction = (0.19 + 0.0224) ×
                // bleedPower, under the 0.24 cap.
                reduction = std::min ((r * zone.factor + zone.depth * (zone.voice ? 0.28f : 1.0f)) * bleedPower, zone.cap);
            }
            else
            {
                reduction = std::min (zone.factor * zone.depth, 0.28f) * bleedPower;
            }
            bleedGain = std::clamp (1.0f - reduction, 1.0f - zone.cap, 1.0f);
        }

        const float g = coreTerm * morvinGain * bleedGain;
        coreTerms[k] = coreTerm;
        morvinGains[k] = morvinGain;
        bleedGains[k] = bleedGain;
        // The tail meter leaves the core term out, so it reports only de-reverb and de-bleed.
        tailGains[k] = morvinGain * bleedGain;

        spectrum[2 * k] *= g;
        spectrum[2 * k + 1] *= g;
    }

    if (figures == nullptr)
        return;

    // Power-weighted mean reductions of the frame, weighted by the power before the gains.
    float totalGains[BinGeometry::maxBins];
    // Built from the raw gains before the next loop converts the term arrays to dB in place.
    for (int k = 0; k < numBins; ++k)
        totalGains[k] = coreTerms[k] * morvinGains[k] * bleedGains[k];
    // After this loop each array holds reductions in dB, not gains.
    for (auto* values : { coreTerms, morvinGains, bleedGains, tailGains, totalGains })
        reductionsDb (values, values, numBins);

    double coreSum = 0.0, morvinSum = 0.0, bleedSum = 0.0, totalSum = 0.0, sumP = 0.0, tailSum = 0.0, tailWeight = 0.0;
    for (int k = 0; k < numBins; ++k)
    {
        const float f = (float) k * binHz;
        const double p = framePower[k];
        coreSum += p * coreTerms[k];
        morvinSum += p * morvinGains[k];
        bleedSum += p * bleedGains[k];
        totalSum += p * totalGains[k];
        sumP += p;
        if (f >= 180.0f && f <= 12000.0f)
        {
            // The weight rises from 0.2 at 180 Hz to 1 at 2380 Hz and stays there up to 12 kHz.
            const double w = std::clamp ((f - 180.0f) * 0.00045454546f, 0.2f, 1.0f);
            tailSum += w * p * tailGains[k];
            tailWeight += w * p;
        }
    }

    // The 1e-16 power floor makes sumP positive whenever numBins is positive.
    figures->valid = sumP > 0.0;
    if (figures->valid)
    {
        figures->core = (float) (coreSum / sumP);
        figures->morvin = (float) (morvinSum / sumP);
        figures->bleed = (float) (bleedSum / sumP);
        // Falls back to the total reduction when no bin lies within 180 Hz .. 12 kHz.
        figures->tail = (float) (tailWeight > 0.0 ? tailSum / tailWeight : totalSum / sumP);
    }
}

float followReductionMeter (float old, float value) noexcept
{
    // From 0 towards 10 dB the meter reads 2.4; from 10 down towards 0 it reads 9.2.
    return old + (value - old) * (value > old ? 0.24f : 0.08f);
}
