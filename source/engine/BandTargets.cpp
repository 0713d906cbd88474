// Band targets: once per hop the networks' band values, extended above 15.6 kHz by the
// high-frequency activity, pass the strength curve and become bell gains through the inverse
// band response matrix; the cascade then glides towards them over the next hop.

#include "LiteralProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace
{
// Bell gains beyond +-60 dB are never meant: they only come from an ill-conditioned solve,
// and past a few hundred dB the coefficients overflow.
constexpr float bellGainLimitDb = 60.0f;

bool allFinite (const float* values, std::size_t count) noexcept
{
    float sum = 0.0f;
    for (std::size_t i = 0; i < count; ++i)
        sum += values[i] * 0.0f; // NaN for any non-finite value
    return sum == 0.0f;
}
} // namespace

void LiteralProcessor::updateBandTargets()
{
    using namespace EngineState;
    const auto bands = get<std::uint32_t> (bandCount);
    if (bands == 0)
        return;

    const float* spectrumBins = slot<float> (spectrum);
    const float* frequencies = slot<float> (bandFrequencies);
    float* values = slot<float> (bandValues);
    float* gains = slot<float> (bandGains);
    float* gainsDb = slot<float> (bandGainsDb);
    float* bellDb = slot<float> (bellGainsDb);
    const float* inverse = slot<float> (responseInverse);
    if (! spectrumBins || ! frequencies || ! values || ! gains || ! gainsDb || ! bellDb || ! inverse || ! slot<double> (bellQ)
        || ! slot<float> (bellG) || ! slot<float> (bellRampRate) || ! slot<float> (hfActivity) || ! slot<float> (hfActivitySmoothed)
        || ! bellSet().complete())
        throw std::runtime_error ("FUN_005232c0 called before literal setup is complete");
    if (get<std::uint32_t> (extensionBandCount) > 0
        && (! slot<float> (extensionValues) || ! slot<float> (extensionFraction) || ! slot<std::int32_t> (extensionIndex)))
        throw std::runtime_error ("FUN_005232c0 missing high-frequency extension tables");

    // Network input: 513 scaled bins, real parts then imaginary parts.
    const float scale = get<float> (networkInputScale);
    float* input = inBlock<float> (networkInput, networkInputs);
    for (int k = 0; k < featureBins; ++k)
    {
        input[k] = scale * spectrumBins[2 * k];
        input[featureBins + k] = scale * spectrumBins[2 * k + 1];
    }

    if (bandValueOverride != nullptr)
        std::memcpy (values, bandValueOverride, baseBands * sizeof (float));
    else
        runNetworks (input, values);

    // Magnitudes weighted by the band values interpolated at each bin.
    const float w = get<float> (workingRate);
    const float invN = 1.0f / (float) get<std::uint32_t> (fftLength);
    // The bin frequencies rise with k, so the band above each bin is found by walking on from
    // the previous bin's (the first band frequency above fk, as a binary search would find it).
    float weighted = 0.0f;
    std::size_t j = 1;
    for (int k = 0; k < featureBins; ++k)
    {
        const float fk = ((float) k * w) * invN;
        float weight;
        if (fk <= frequencies[0])
            weight = values[0];
        else if (fk >= frequencies[bands - 1])
            weight = values[bands - 1];
        else
        {
            while (frequencies[j] <= fk)
                ++j;
            weight = values[j - 1] + (values[j] - values[j - 1]) * (fk - frequencies[j - 1]) / (frequencies[j] - frequencies[j - 1]);
        }
        weighted += binMagnitude (spectrumBins[2 * k], spectrumBins[2 * k + 1]) * weight;
    }

    updateHighFrequencyActivity (spectrumBins, weighted);
    extendBands (values);

    // Strength curve and blend into linear band gains (never below -30 dB).
    const float* curve = inBlock<float> (strengthCurve, curvePoints + 1);
    const float step = get<float> (strengthCurveStep);
    const float blend = get<float> (strengthBlend);
    const float floorGain = get<float> (bandGainFloor);
    float meanDb = 0.0f;
    for (std::uint32_t b = 0; b < bands; ++b)
    {
        // Band values below 0 become 0 where they are kept: the extension values carry into the
        // next hop's weighted sum. (A NaN stays, for the check below; it counts as 0 here.)
        if (values[b] < 0.0f)
            values[b] = 0.0f;
        const float x = values[b] > 0.0f ? values[b] : 0.0f;
        float t;
        if (x > 1.0f)
            t = 1.0f;
        else
        {
            const int i = std::min ((int) (x / step), curvePoints - 1);
            const float lo = (float) i * step;
            t = curve[i] + (curve[i + 1] - curve[i]) * (x - lo) / ((float) (i + 1) * step - lo);
        }
        gains[b] = std::max (t + (1.0f - t) * blend, floorGain);
        gainsDb[b] = 20.0f * std::log10 (gains[b]);
        meanDb += gainsDb[b];
    }
    meanDb /= (float) bands;
    const float outputTarget = std::pow (10.0f, 0.05f * meanDb);
    for (std::uint32_t b = 0; b < bands; ++b)
        gainsDb[b] -= meanDb;

    if (! matrixVectorMultiply (101, 111, (int) bands, (int) bands, 1.0f, inverse, (int) bands, gainsDb, 1, 0.0f, bellDb, 1))
    {
        matrixCallFailed.store (true);
        std::fill_n (bellDb, bands, 0.0f);
    }

    if (! allFinite (values, bands) || ! allFinite (bellDb, bands) || ! std::isfinite (outputTarget))
    {
        recoverFromNonFiniteState();
        return;
    }

    glideTowardsTargets (bellDb, outputTarget);

    // The cascade itself must stay finite whatever the input did to it.
    const auto bell = bellSet();
    if (! allFinite (bell.state1, 2 * (std::size_t) bands) || ! allFinite (bell.state2, 2 * (std::size_t) bands)
        || ! allFinite (bell.m, bands) || ! allFinite (bell.a1, bands) || ! allFinite (bell.a2, bands) || ! allFinite (bell.a3, bands)
        || ! std::isfinite (get<float> (outputGain)))
        recoverFromNonFiniteState();
}

// Activity of bins 512..512+n: rises while a bin stands above 5 x the band-weighted mean
// magnitude, falls otherwise; smoothed over 9 bins, normalised by its maximum and inverted.
void LiteralProcessor::updateHighFrequencyActivity (const float* spectrumBins, float weightedSum)
{
    using namespace EngineState;
    const auto n = get<std::uint32_t> (hfBinCount);
    if (n < 10)
        return;

    float* activity = slot<float> (hfActivity);
    float* smoothed = slot<float> (hfActivitySmoothed);
    const float threshold = (5.0f / 513.0f) * weightedSum;
    for (std::uint32_t j = 0; j <= n; ++j)
    {
        const float mag = binMagnitude (spectrumBins[2 * (512 + j)], spectrumBins[2 * (512 + j) + 1]);
        float a = activity[j] + (threshold >= mag ? -0.01f : 0.01f);
        a = a > 0.0f ? a : 0.0f;
        activity[j] = a > 1.0f ? 1.0f : a;
    }

    static const float inverseCount[10] = { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.2f, 0.16666667f, 0.14285715f, 0.125f, 0.11111111f };
    float running = 0.0f;
    for (std::uint32_t j = 0; j <= std::min<std::uint32_t> (4, n); ++j)
        running += activity[j];
    float largest = 0.0f;
    for (std::uint32_t i = 0; i <= n; ++i)
    {
        if (i >= 1 && i + 4 <= n)
            running += activity[i + 4];
        if (i >= 5)
            running -= activity[i - 5];
        const std::uint32_t lo = i >= 4 ? i - 4 : 0;
        const std::uint32_t hi = std::min (i + 4, n);
        smoothed[i] = running * inverseCount[hi - lo + 1];
        largest = std::max (largest, smoothed[i]);
    }
    const float s = largest > 1.1920929e-07f ? 1.0f / largest : 1.0f;
    for (std::uint32_t i = 0; i <= n; ++i)
        smoothed[i] = 1.0f - s * smoothed[i];
}

// The extension bands take the smoothed activity at their frequency, scaled by the mean of
// the top three network outputs.
void LiteralProcessor::extendBands (float* values)
{
    using namespace EngineState;
    const auto extensionCount = get<std::uint32_t> (extensionBandCount);
    if (extensionCount == 0)
        return;

    const auto n = get<std::uint32_t> (hfBinCount);
    const float* smoothed = slot<float> (hfActivitySmoothed);
    const auto* index = slot<std::int32_t> (extensionIndex);
    const float* fraction = slot<float> (extensionFraction);
    float* extension = slot<float> (extensionValues);
    const float top = (values[126] + values[125] + values[127]) * 0.33333334f;
    for (std::uint32_t e = 0; e < extensionCount; ++e)
    {
        const std::int32_t i = index[e];
        float v;
        if (i == -1)
            v = smoothed[0];
        else if (i == -2)
            v = smoothed[n];
        else
            v = smoothed[i - 1] + (smoothed[i] - smoothed[i - 1]) * fraction[e];
        extension[e] = v;
        values[baseBands + e] = top * v;
    }
}

void LiteralProcessor::glideTowardsTargets (const float* bellDb, float outputTarget)
{
    using namespace EngineState;
    const auto bands = get<std::uint32_t> (bandCount);

    float gain = get<float> (outputGain);
    if (! (gain >= 1.1920929e-07f))
    {
        gain = 0.0f;
        put (outputGain, gain);
    }
    put (outputGainStep, (outputTarget - gain) * get<float> (outputGainRate));

    const auto bell = bellSet();
    float* m = bell.m;
    float* a1 = bell.a1;
    float* a2 = bell.a2;
    float* a3 = bell.a3;
    const double* q = slot<double> (bellQ);
    const float* g = slot<float> (bellG);
    const float* rate = slot<float> (bellRampRate);
    for (std::uint32_t b = 0; b < bands; ++b)
    {
        const float db = std::min (std::max (bellDb[b], -bellGainLimitDb), bellGainLimitDb);
        const float a = std::pow (10.0f, 0.05f * db);
        for (float* c : { &m[b], &a1[b], &a2[b], &a3[b] })
            if (! (std::fabs (*c) >= 1e-32f))
                *c = 0.0f;
        const float k = (float) (1.0 / ((double) std::sqrt (a) * q[b]));
        const float mTarget = k * a - k;
        const float a1Target = 1.0f / ((k + g[b]) * g[b] + 1.0f);
        const float a2Target = a1Target * g[b];
        const float a3Target = a2Target * g[b];
        bell.mStep[b] = (mTarget - m[b]) * rate[b];
        bell.a1Step[b] = (a1Target - a1[b]) * rate[b];
        bell.a2Step[b] = (a2Target - a2[b]) * rate[b];
        bell.a3Step[b] = (a3Target - a3[b]) * rate[b];
    }
}
