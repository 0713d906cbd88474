#include "dsp/chain/VocalChainState.h"

#include <algorithm>
#include <cmath>

// Spectral noise suppression: per feature band, a noise floor that rises slowly and falls
// fast; a band near its floor is turned down towards a depth that depends on the band and
// on how strongly the core keeps it.
void VocalChainState::processSpectralDns (const float* bandFeatures, float* coreBandGains, float bias, float attenuationDb, bool enabled)
{
    if (! enabled)
        return;

    const float att = std::min (std::abs (attenuationDb), 36.0f);
    const float thr = 0.8f * bias;

    for (int b = 0; b < 22; ++b)
    {
        const float c = bandFeatures[b];
        const float e = std::clamp (coreBandGains[b], 0.0f, 1.0f);
        const bool voiceBand = b >= 3 && b <= 17;

        float depth;
        if (voiceBand)
            depth = std::min ((2.0f - e) * 12.0f, att);
        else if (b >= 18 && b <= 20)
            depth = std::min ((1.0f - e) * 10.0f + 18.0f, att);
        else
            depth = std::min (att, 30.0f);
        const float m = std::pow (10.0f, -depth / 20.0f);

        float& floor = dnsBandFloor[b];
        if (c > floor)
        {
            float u = dnsFloorRiseHop;
            if (voiceBand && e > 0.78f)
                u = std::max (u, 0.996f);
            floor = (1.0f - u) * c + u * floor;
        }
        else
        {
            floor = (1.0f - dnsFloorFallHop) * c + dnsFloorFallHop * floor;
        }

        // An overflowing frame must not leave a floor that no later frame can bring down.
        if (! std::isfinite (floor))
            floor = 0.3f;

        const float open = thr * (voiceBand ? 0.45f * e + 0.35f : 1.0f);
        float target = 1.0f;
        if (c < open + floor)
        {
            const float r = std::clamp ((c - floor) / std::max (open, 0.001f), 0.0f, 1.0f);
            target = std::pow (r, voiceBand ? 2.4f : 3.2f) * (1.0f - m) + m;
        }

        float& gain = dnsBandGain[b];
        const float w = target >= gain ? 0.92f : 0.78f;
        gain = (1.0f - w) * target + w * gain;
        if (! std::isfinite (gain))
            gain = 1.0f;
        coreBandGains[b] *= gain;
    }
}

// Resonance suppression: a bin that stands out of its neighbourhood by more than a
// frequency-dependent threshold is turned down, fast, and released slowly, never below a
// floor that protects the low end and the top.
float VocalChainState::suppressResonances (std::complex<float>* bins, int numBins, float rate, int fftSize, float sens, float depth, bool enabled)
{
    if (! enabled || numBins <= 0)
        return 0.0f;

    if ((int) resGain.size() != numBins)
        resGain.assign ((size_t) numBins, 1.0f);
    if ((int) resMagnitude.size() != numBins)
        resMagnitude.assign ((size_t) numBins, 0.0f);

    for (int i = 0; i < numBins; ++i)
        resMagnitude[(size_t) i] = std::sqrt (std::norm (bins[i]));

    const float base = 1.85f - 0.72f * sens;
    float activity = 0.0f;

    for (int i = 0; i < numBins; ++i)
    {
        const float f = (float) i * rate / (float) fftSize;
        const int hw = f < 800.0f ? 3 : (f < 5000.0f ? 7 : 11);
        const int hc = f < 1200.0f ? 1 : 2;
        const int lo = std::max (i - hw, 0);
        const int hi = std::min (i + hw, numBins - 1);

        // The neighbours outside the centre i - hc .. i + hc, lower side first.
        const float* magnitude = resMagnitude.data();
        const int belowEnd = std::min (i - hc - 1, hi);
        const int aboveStart = std::max (i + hc + 1, lo);
        float sum = 0.0f;
        for (int j = lo; j <= belowEnd; ++j)
            sum += magnitude[j];
        for (int j = aboveStart; j <= hi; ++j)
            sum += magnitude[j];
        int count = std::max (belowEnd - lo + 1, 0) + std::max (hi - aboveStart + 1, 0);
        if (count == 0)
        {
            for (int j = lo; j <= hi; ++j)
                sum += resMagnitude[(size_t) j];
            count = hi - lo + 1;
        }
        const float mean = sum / (float) std::max (count, 1);

        float g;
        if (f < 160.0f)
        {
            g = base + 0.85f;
        }
        else
        {
            g = base;
            if (f < 800.0f)
                g += 0.35f;
            if (f >= 220.0f && f <= 4200.0f)
                g += 0.12f;
            else if (f > 8500.0f)
                g -= 0.08f;
        }

        const float ratio = resMagnitude[(size_t) i] / (mean + 1e-8f);
        const float target = ratio > g ? std::pow (g / ratio, 0.72f) : 1.0f;

        float rel = resReleaseHop;
        if (f < 800.0f)
            rel = 1.0f - (1.0f - rel) * 0.45f;
        else if (f < 4200.0f)
            rel = 1.0f - (1.0f - rel) * 0.75f;

        float& gain = resGain[(size_t) i];
        const float coefficient = target >= gain ? rel : resAttackHop;
        gain = (1.0f - coefficient) * target + coefficient * gain;

        const float floor = f < 160.0f ? 0.62f : f < 800.0f ? 0.4f : f <= 4200.0f ? 0.46f : f <= 6500.0f ? 0.34f : 0.24f;
        const float applied = std::max (1.0f - (1.0f - gain) * depth, floor);
        bins[i] *= applied;
        activity += 1.0f - applied;
    }

    return activity / (float) numBins;
}
