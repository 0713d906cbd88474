#include "dsp/chain/VocalChainState.h"

#include <algorithm>
#include <cmath>

namespace
{
// Crossovers of the four one-pole splitters, in Hz.
constexpr float dnsSplitFrequencies[4] = { 180.0f, 650.0f, 2200.0f, 6500.0f };

// First feature band of each of the five DNS bands, and one past the last.
constexpr int dnsFeatureBandStart[6] = { 0, 3, 8, 15, 19, 22 };

inline float clamp01 (float v) noexcept { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }
} // namespace

void VocalChainState::prepareZeroLatencyDns()
{
    const double sr = sampleRate;
    resetZeroLatencyDnsState();

    for (int k = 0; k < numDnsBands - 1; ++k)
        dnsSplitCoeff[k] = (float) (1.0 - std::exp (-2.0 * juce::MathConstants<double>::pi
                                                    * std::min (0.45 * sr, (double) dnsSplitFrequencies[k]) / sr));

    dnsEnvAttack = (float) std::exp (-400.0 / sr);      // 2.5 ms
    dnsEnvRelease = (float) std::exp (-18.181818 / sr); // 55 ms
    dnsGainFall = (float) std::exp (-166.66667 / sr);   // 6 ms
    dnsGainRise = (float) std::exp (-7.142857 / sr);    // 140 ms
    dnsFloorRise = (float) std::exp (-0.4 / sr);        // 2.5 s
    dnsFloorFall = (float) std::exp (-11.764706 / sr);  // 85 ms
}

void VocalChainState::resetZeroLatencyDnsState()
{
    std::fill (std::begin (dnsFloor), std::end (dnsFloor), 1.0e-4f);
    std::fill (std::begin (dnsGain), std::end (dnsGain), 1.0f);
    std::fill (std::begin (dnsFloorGain), std::end (dnsFloorGain), 1.0f);
    std::fill (std::begin (dnsEnv), std::end (dnsEnv), 0.0f);
    std::fill (std::begin (dnsSplitState), std::end (dnsSplitState), 0.0f);
    dnsCachedBias = dnsCachedAttenuation = -1.0f;
    dnsZeroLatencySwitch.running = true;
}

float VocalChainState::processDnsZeroLatency (float in, float bias, float attenuationDb, bool enabled)
{
    const float att = std::min (std::abs (attenuationDb), 30.0f);
    const bool running = enabled && att > 0.01f;
    if (dnsZeroLatencySwitch.switchedOn (running))
        resetZeroLatencyDnsState();
    if (! running)
        return in;

    const float b = clamp01 (bias);
    if (std::abs (b - dnsCachedBias) > 1.0e-4f || std::abs (att - dnsCachedAttenuation) > 1.0e-4f)
    {
        // Deepest gain per band: the outer bands go deeper, the voice bands by the bias.
        const float voiceWeight = 0.58f - 0.22f * b;
        const float depth[numDnsBands] = { std::min (att, 24.0f), std::min (6.0f * b + 14.0f, att),
                                           std::min (6.0f * b + 10.0f, att), std::min (8.0f * b + 14.0f, att),
                                           std::min (att, 22.0f) };
        const float weight[numDnsBands] = { 1.0f, voiceWeight, voiceWeight, voiceWeight, 1.0f };
        for (int k = 0; k < numDnsBands; ++k)
            dnsFloorGain[k] = std::pow (10.0f, -0.05f * depth[k] * weight[k]);
        dnsCachedBias = b;
        dnsCachedAttenuation = att;
    }

    // Complementary split: the five bands add up to the input.
    float band[numDnsBands];
    float rest = in;
    for (int k = 0; k < numDnsBands - 1; ++k)
    {
        dnsSplitState[k] += dnsSplitCoeff[k] * (rest - dnsSplitState[k]);
        band[k] = dnsSplitState[k];
        rest -= band[k];
    }
    band[numDnsBands - 1] = rest;

    const float openFactor = 2.4f * b + 1.08f;
    float out = 0.0f;
    for (int k = 0; k < numDnsBands; ++k)
    {
        const float v = band[k];
        const float a = std::abs (v);
        dnsEnv[k] = a > dnsEnv[k] ? (1.0f - dnsEnvAttack) * a + dnsEnvAttack * dnsEnv[k]
                                  : (1.0f - dnsEnvRelease) * a + dnsEnvRelease * dnsEnv[k];
        const float env = dnsEnv[k];
        dnsFloor[k] = env > dnsFloor[k] ? (1.0f - dnsFloorRise) * env + dnsFloorRise * dnsFloor[k]
                                        : (1.0f - dnsFloorFall) * env + dnsFloorFall * dnsFloor[k];

        const float F = std::max (dnsFloor[k], 1.0e-7f);
        const float open = openFactor * F + 2.0e-6f;
        float g = 1.0f;
        if (env < open)
        {
            const float t = clamp01 ((env - F) / std::max (open - F, 1.0e-7f));
            const float shape = (k == 0 || k == numDnsBands - 1) ? t * t * t : t * t * std::sqrt (t);
            g = dnsFloorGain[k] + (1.0f - dnsFloorGain[k]) * shape;
        }

        dnsGain[k] = g >= dnsGain[k] ? (1.0f - dnsGainRise) * g + dnsGainRise * dnsGain[k]
                                     : (1.0f - dnsGainFall) * g + dnsGainFall * dnsGain[k];
        out += dnsGain[k] * v;
    }

    if (! std::isfinite (out))
    {
        // Only a damaged or overflowing input gets here; start again from the prepared state
        // instead of carrying a poisoned split or floor.
        resetZeroLatencyDnsState();
        return std::isfinite (in) ? in : 0.0f;
    }

    for (int k = 0; k < numDnsBands; ++k)
        for (int f = dnsFeatureBandStart[k]; f < dnsFeatureBandStart[k + 1]; ++f)
            dnsBandGain[f] = dnsGain[k];

    return out;
}
