/*
 * Computes one gain per bin of an interleaved spectrum frame in two passes over one
 * SpectralChannelState. detectTonalLocks finds narrow local peaks, smooths per-band lock levels
 * and per-bin holds, appends a venue hit for each accepted peak and lowers binTargetGain around
 * it. applySpectralGains reads the targets it last wrote, eases binGain towards them and scales
 * each bin by the product of the core term, the de-reverb gain and the de-bleed gain. Band lookups
 * and frequency zones are worked out from edges, fftSize and sampleRate on every call.
 */
#include "dsp/spectral/BinGainStage.h"

#include "dsp/spectral/FrameFeatures.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int numBands = SpectralChannelState::numFeatureBands;

float magnitudeOf (const float* spectrum, int k, float scale) noexcept
{
    return std::sqrt (spectral::power (spectrum, k)) * scale;
}

// Feature band containing bin k (0 when none does).
int featureBandOf (const int* edges, int k) noexcept
{
    // Linear search over half-open ranges [edges[b], edges[b + 1]), so edges needs numBands + 1
    // entries; a bin below the first edge or at or above the last falls back to band 0, not to the
    // nearest band.
    for (int b = 0; b < numBands; ++b)
        if (edges[b] <= k && k < edges[b + 1])
            return b;
    return 0;
}

// Notch floors by distance from the peak bin: the gentler row for the low lock's hold.
constexpr float lowLockFloors[4] = { 0.018f, 0.36f, 0.72f, 0.9f };
// Indexed by |m - k| over the seven bins k - 3 .. k + 3: the peak bin drops to 0.0001 while bins
// three away keep 0.82 of their level.
constexpr float lockFloors[4] = { 0.0001f, 0.18f, 0.52f, 0.82f };

// depth is a fixed reduction, factor scales the mask-driven part, cap bounds the total reduction,
// and voice cuts the fixed depth to 0.28 of itself when a bleed mask is loaded.
struct BleedZone
{
    float depth;
    bool voice;
    float factor;
    float cap;
};

// Zones are tested in ascending order, so f takes the first range it fits: bounds at 160, 220 and
// 450 Hz are exclusive, those from 4200 to 9000 Hz inclusive; 300 Hz gives depth 0.08, voice,
// factor 0.38, cap 0.24.
BleedZone bleedZone (float f) noexcept
{
    if (f < 160.0f)  return { 0.14f, false, 1.0f, 0.84f };
    if (f < 220.0f)  return { 0.08f, false, 1.0f, 0.84f };
    if (f < 450.0f)  return { 0.08f, true, 0.38f, 0.24f };
    if (f <= 4200.0f) return { 0.025f, true, 0.38f, 0.24f };
    if (f <= 5200.0f) return { 0.025f, false, 0.55f, 0.38f };
    if (f <= 6500.0f) return { 0.075f, false, 0.55f, 0.38f };
    if (f <= 9000.0f) return { 0.075f, false, 1.0f, 0.84f };
    return { 0.13f, false, 1.0f, 0.84f };
}

// Core band gains interpolated linearly between band centres.
float interpolatedCoreGain (const float* g, const int* edges, int k) noexcept
{
    // A band's centre is the midpoint of its first and last bin: edges 10 and 20 give (10 + 19) /
    // 2 = 14.5.
    const auto centre = [edges] (int b) { return (float) (edges[b] + edges[b + 1] - 1) * 0.5f; };
    const int b = featureBandOf (edges, k);
    const float cb = centre (b);

    // Only the bin at the truncated centre takes the band gain exactly; with centre 14.5 that is
    // bin 14.
    if (k == (int) cb)
        return g[b];

    if ((float) k < cb)
    {
        // Band 0 has no centre below it, so its lower bins hold g[0] flat.
        if (b == 0)
            return g[0];
        const float ca = centre (b - 1);
        const float t = ((float) k - ca) / (cb - ca);
        return g[b - 1] + (g[b] - g[b - 1]) * t;
    }

    // The last band has no centre above it, so its upper bins hold its own gain.
    if (b == numBands - 1)
        return g[numBands - 1];
    const float cc = centre (b + 1);
    // With centres 14.5 and 24.5, bin 17 gets t = 2.5 / 10 = 0.25, a quarter of the way from g[b]
    // to g[b + 1].
    const float t = ((float) k - cb) / (cc - cb);
    return g[b] + (g[b + 1] - g[b]) * t;
}

float reductionDb (float v) noexcept
{
    // The 1e-6 floor makes a zero gain read 120 dB rather than infinity; a gain of 0.5 reads about
    // 6.02 dB and 1 reads 0.
    return -20.0f * std::log10 (std::max (v, 1e-6f));
}
} // namespace

int venueBandOfFrequency (float frequency) noexcept
{
    const float f = std::clamp (frequency, 20.0f, 20000.0f);
    // The + 0.5 rounds the scaled log frequency to the nearest band, and the outer clamp keeps the
    // index within 0 .. 39 for the venue arrays.
    return std::clamp ((int) ((std::log (f) - 2.9957323f) * 5.6458287f + 0.5f), 0, 39);
}

void detectTonalLocks (SpectralChannelState& ch, const float* spectrum, int numBins, int fftSize, float sampleRate,
                       const int* edges, const float* venueEstimates, const SpectralGainSettings& s, VenueHitList& hits) noexcept
{
    const float scale = 1.0f / (float) fftSize;
    const float binHz = sampleRate / (float) fftSize;
    // Both lock controls drop to 0 when tonal lock is off; with resonanceSens and resonanceDepth
    // at 0.5 they are 0.725 and 0.775.
    const float lockSens = s.tonalLockOn ? 0.45f + 0.55f * s.resonanceSens : 0.0f;
    const float lockDepth = s.tonalLockOn ? 0.55f + 0.45f * s.resonanceDepth : 0.0f;
    const int startBin = s.lowTonalLockOn ? 2 : 5;
    const bool turbo = s.turbo && s.tavoOn;
    // Strength 0.5 gives a threshold of 12.5, or 7.5 in turbo, which counts only while tavoOn is
    // also set.
    const float baseThr = (20.0f - 15.0f * s.strength) * (turbo ? 0.6f : 1.0f);
    const float minRatio = turbo ? 90.0f : 120.0f;

    // Magnitudes |X(k)| / fftSize, once per frame.
    float mag[SpectralChannelState::maxBins];
    // The stack array holds maxBins values, so numBins must not exceed
    // SpectralChannelState::maxBins.
    for (int k = 0; k < numBins; ++k)
        mag[k] = magnitudeOf (spectrum, k, scale);

    // Starting at bin 2 or 5 keeps mag[k - 1] valid, and stopping 14 bins below the top keeps
    // mag[k + 1] valid.
    for (int k = startBin; k <= numBins - 14; ++k)
    {
        const float f = (float) k * binHz;

        const int l = featureBandOf (edges, k);
        const float lockTarget = ch.coreBandGains[(size_t) l] > 1.25f - s.resonanceSens ? 1.0f : 0.0f;
        auto& level = ch.bandLockLevel[(size_t) l];
        // The band's lock level rises at 0.4 and falls at 0.15 per step, and it steps once for
        // each scanned bin in the band, so a wide band moves faster per frame than a narrow one.
        level += (lockTarget - level) * (lockTarget > level ? 0.4f : 0.15f);

        float neighbourSum = 0.0f;
        int neighbourCount = 0;
        // Averages up to eight bins at distances 2 .. 4, skipping the peak and its direct
        // neighbours so a peak three bins wide is still compared with the floor around it.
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
        // Strict on the left and non-strict on the right, so two equal top bins count once, at the
        // left one.
        const bool isPeak = mk > left && mk >= right;
        const float nbRatio = mk / std::max ((left + right) * 0.5f, 0.00001f);

        // The venue estimate of the log-spaced band that contains this bin.
        const float venueFactor = 1.0f - 0.5f * venueEstimates[venueBandOfFrequency (f)];
        // A venue estimate of 1 halves the threshold; the factor is floored at 0.4 here and at
        // 0.62 for the lock threshold.
        const float thr = baseThr * std::max (venueFactor, 0.4f);

        // The two lock regions overlap at 700 .. 760 Hz, where the high-lock settings are used.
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
                // With the 0.725 and 0.775 above, lockThr = 13 - 5.075 - 2.325 = 5.6 and needed ≈
                // 1.30.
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
        // The hold follows lockAmount up at 0.26 but lets go at 0.055, so a lock outlasts its peak
        // for several frames; above 0.16 it counts as held.
        hold += (lockAmount - hold) * (lockAmount > hold ? 0.26f : 0.055f);

        const bool inLowRegion = f >= 430.0f && f < 760.0f;
        const bool lowHold = s.lowTonalLockOn && inLowRegion && hold > 0.16f;
        const bool holdActive = ((s.tonalLockOn && f > 700.0f) || lowHold) && hold > 0.16f;

        // Every later step needs a local peak; a held bin skips the threshold test.
        if (! ((peakRatio > thr || holdActive) && isPeak))
            continue;

        const float den = left - 2.0f * mk + right;
        // Vertex of the parabola through the three magnitudes: left 1, peak 2, right 1.5 give den
        // = -1.5 and an offset of about +0.17 bin.
        const float fPeak = den != 0.0f ? ((float) k + 0.5f * (left - right) / den) * binHz : (float) k * binHz;

        // Without hold, a peak must beat 120 (90 in turbo) and either sit in an unlocked band or
        // lie at 900 Hz or above.
        if (! (holdActive || (peakRatio > minRatio && (level <= 0.5f || fPeak >= 900.0f))))
            continue;

        const float severity = std::clamp ((peakRatio - thr) / std::max (1.5f * thr, 1.0f), 0.0f, 1.0f);
        const float sharpness = std::clamp ((nbRatio - 1.0f) * 0.33333334f, 0.0f, 1.0f);
        const float holdTerm = holdActive ? std::clamp (hold, 0.0f, 1.0f) : 0.0f;
        // The score runs from 6 up to 28 without hold, plus up to 10 for a full high hold or 6 for
        // a low hold, so z ranges from 0.15 to 0.95.
        const float score = holdTerm * (lowHold ? 6.0f : 10.0f) + 6.0f * sharpness + 16.0f * severity + 6.0f;

        if (fPeak > 0.0f && fPeak <= 22000.0f)
            hits.add (venueBandOfFrequency (fPeak), std::clamp (std::abs (score) * 0.025f, 0.0f, 1.0f));

        if (holdActive)
        {
            const float* floors = lowHold ? lowLockFloors : lockFloors;
            // Overlapping notches take the minimum, so the deeper floor wins where two peaks are
            // within six bins.
            for (int m = std::max (k - 3, 0); m <= std::min (k + 3, numBins - 1); ++m)
                ch.binTargetGain[(size_t) m] = std::min (ch.binTargetGain[(size_t) m], floors[std::abs (m - k)]);
        }
        else
        {
            // An unheld peak cuts only its own bin, to 0.0001 (-80 dB).
            ch.binTargetGain[(size_t) k] = 0.0001f;
        }
    }
}

void applySpectralGains (SpectralChannelState& ch, float* spectrum, int numBins, int fftSize, float sampleRate,
                         const int* edges, const SpectralGainSettings& s, ReductionFigures* figures) noexcept
{
    const float binHz = sampleRate / (float) fftSize;
    const float morvinAmount = s.morvinOn ? std::clamp (s.morvinAmount, 0.0f, 1.0f) : 0.0f;
    // The exponent softens small settings: an amount of 0.5 becomes about 0.435.
    const float morvinPower = std::pow (morvinAmount, 1.2f);
    const float coreStrength = (s.turbo && s.tavoOn) ? std::min (1.8f * s.strength, 1.0f) : s.strength;
    const bool bleedActive = s.bleedOn && s.bleedAmount > 0.0f;
    const float bleedPower = bleedActive ? std::pow (s.bleedAmount, 1.05f) : 0.0f;

    double coreSum = 0.0, morvinSum = 0.0, bleedSum = 0.0, totalSum = 0.0, sumP = 0.0, tailSum = 0.0, tailWeight = 0.0;

    for (int k = 0; k < numBins; ++k)
    {
        const float f = (float) k * binHz;

        auto& binGain = ch.binGain[(size_t) k];
        const float target = ch.binTargetGain[(size_t) k];
        // Cuts engage at 0.05 per frame but release at only 0.01, so a notch recedes about five
        // times slower than it forms.
        binGain += (target - binGain) * (target >= binGain ? 0.01f : 0.05f);

        const float morvinGain = 1.0f - morvinPower * (1.0f - ch.morvinBinMask[(size_t) k]) * spectral::morvinZoneWeight (f);

        float coreTerm = 1.0f;
        if (s.tavoOn)
        {
            const float coreGain = interpolatedCoreGain (ch.coreBandGains.data(), edges, k);
            // The band gain's cut is scaled by coreStrength (gain 0.6 at strength 0.5 gives 0.8),
            // then capped by the smoothed lock gain so a tonal notch can only deepen it.
            coreTerm = std::min (1.0f - (1.0f - coreGain) * coreStrength, binGain);
        }

        float bleedGain = 1.0f;
        if (bleedActive)
        {
            const auto zone = bleedZone (f);
            float reduction;
            if (s.bleedLoaded)
            {
                const float m = std::clamp (ch.bleedBinMask[(size_t) k], 0.05f, 1.0f);
                const float r = std::clamp (1.0f - m, 0.0f, 0.95f);
                // Loaded mask example at 300 Hz: mask 0.5 gives r = 0.5, so reduction = (0.19 +
                // 0.0224) × bleedPower, which is 0.2124 when bleedPower is 1, under the 0.24 cap.
                reduction = std::min ((r * zone.factor + zone.depth * (zone.voice ? 0.28f : 1.0f)) * bleedPower, zone.cap);
            }
            else
            {
                reduction = std::min (zone.factor * zone.depth, 0.28f) * bleedPower;
            }
            // The clamp keeps the gain at or above 1 - cap, which is 0.76 in the voice zones.
            bleedGain = std::clamp (1.0f - reduction, 1.0f - zone.cap, 1.0f);
        }

        const float g = coreTerm * morvinGain * bleedGain;

        if (figures != nullptr)
        {
            const double re = spectrum[2 * k], im = spectrum[2 * k + 1];
            // Power is read before the bin is scaled below; the 1e-16 floor keeps every bin in the
            // mean, so sumP is positive whenever numBins is positive.
            const double p = std::max (re * re + im * im, 1e-16);
            coreSum += p * reductionDb (coreTerm);
            morvinSum += p * reductionDb (morvinGain);
            bleedSum += p * reductionDb (bleedGain);
            totalSum += p * reductionDb (g);
            sumP += p;
            if (f >= 180.0f && f <= 12000.0f)
            {
                // The weight rises from 0.2 at 180 Hz (clamped) to 1 at 2380 Hz and stays there up
                // to 12 kHz.
                const double w = std::clamp ((f - 180.0f) * 0.00045454546f, 0.2f, 1.0f);
                tailSum += w * p * reductionDb (morvinGain * bleedGain);
                tailWeight += w * p;
            }
        }

        spectrum[2 * k] *= g;
        spectrum[2 * k + 1] *= g;
    }

    if (figures != nullptr)
    {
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
}

float followReductionMeter (float old, float value) noexcept
{
    // Rises at 0.24 and falls at 0.08: from 0 towards 10 dB the meter reads 2.4, and from 10 down
    // towards 0 it reads 9.2.
    return old + (value - old) * (value > old ? 0.24f : 0.08f);
}
