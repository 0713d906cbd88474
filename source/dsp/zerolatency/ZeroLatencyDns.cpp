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

void VocalChainState::updateDnsFloorGains (float b, float att) noexcept
{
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
}

void VocalChainState::spreadDnsGains (const float* gains) noexcept
{
    for (int k = 0; k < numDnsBands; ++k)
        for (int f = dnsFeatureBandStart[k]; f < dnsFeatureBandStart[k + 1]; ++f)
            dnsBandGain[f] = gains[k];
}

void VocalChainState::processDnsZeroLatencyBlock (float* x, int n, float bias, float attenuationDb, bool enabled)
{
    const float att = std::min (std::abs (attenuationDb), 30.0f);
    const bool running = enabled && att > 0.01f;
    if (dnsZeroLatencySwitch.switchedOn (running))
        resetZeroLatencyDnsState();
    if (! running)
        return;

    const float b = clamp01 (bias);
    const float openFactor = 2.4f * b + 1.08f;
    constexpr int run = 64;
    constexpr int K = numDnsBands;

    for (int start = 0; start < n;)
    {
        float* const in = x + start;
        const int m = std::min (run, n - start);
        updateDnsFloorGains (b, att);

        // Complementary split: the five bands add up to the input.
        float band[K][run];
        for (int i = 0; i < m; ++i)
        {
            float rest = in[i];
            for (int k = 0; k < K - 1; ++k)
            {
                dnsSplitState[k] += dnsSplitCoeff[k] * (rest - dnsSplitState[k]);
                band[k][i] = dnsSplitState[k];
                rest -= band[k][i];
            }
            band[K - 1][i] = rest;
        }

        // Envelope and noise floor of each band, one sample after the other.
        float env[K][run], floor[K][run];
        for (int k = 0; k < K; ++k)
        {
            float e = dnsEnv[k], f = dnsFloor[k];
            for (int i = 0; i < m; ++i)
            {
                const float a = std::abs (band[k][i]);
                e = a > e ? (1.0f - dnsEnvAttack) * a + dnsEnvAttack * e : (1.0f - dnsEnvRelease) * a + dnsEnvRelease * e;
                f = e > f ? (1.0f - dnsFloorRise) * e + dnsFloorRise * f : (1.0f - dnsFloorFall) * e + dnsFloorFall * f;
                env[k][i] = e;
                floor[k][i] = f;
            }
            dnsEnv[k] = e;
            dnsFloor[k] = f;
        }

        // Gate gain of each band and sample: 1 above the opening level, down to the band's
        // deepest gain at its floor (computed either way and selected).
        float gate[K][run];
        for (int k = 0; k < K; ++k)
        {
            const float deepest = dnsFloorGain[k];
            const bool cubic = k == 0 || k == K - 1;
            for (int i = 0; i < m; ++i)
            {
                const float e = env[k][i];
                const float F = std::max (floor[k][i], 1.0e-7f);
                const float open = openFactor * F + 2.0e-6f;
                const float t = clamp01 ((e - F) / std::max (open - F, 1.0e-7f));
                const float shape = cubic ? t * t * t : t * t * std::sqrt (t);
                gate[k][i] = e < open ? deepest + (1.0f - deepest) * shape : 1.0f;
            }
        }

        // Smoothed gains, one sample after the other, and the sum of the gated bands.
        for (int k = 0; k < K; ++k)
        {
            float g = dnsGain[k];
            for (int i = 0; i < m; ++i)
            {
                const float target = gate[k][i];
                g = target >= g ? (1.0f - dnsGainRise) * target + dnsGainRise * g : (1.0f - dnsGainFall) * target + dnsGainFall * g;
                gate[k][i] = g;
            }
            dnsGain[k] = g;
        }
        float out[run];
        for (int i = 0; i < m; ++i)
        {
            float o = 0.0f;
            for (int k = 0; k < K; ++k)
                o += gate[k][i] * band[k][i];
            out[i] = o;
        }

        int done = m;
        for (int i = 0; i < m; ++i)
        {
            if (! std::isfinite (out[i]))
            {
                // Only a damaged or overflowing input gets here; start again from the prepared
                // state instead of carrying a poisoned split or floor, from the next sample on.
                // The feature bands keep the gains of the last sample that passed.
                if (i > 0)
                {
                    const float last[K] = { gate[0][i - 1], gate[1][i - 1], gate[2][i - 1], gate[3][i - 1], gate[4][i - 1] };
                    spreadDnsGains (last);
                }
                resetZeroLatencyDnsState();
                in[i] = std::isfinite (in[i]) ? in[i] : 0.0f;
                done = i + 1;
                break;
            }
            in[i] = out[i];
        }
        if (done == m && std::isfinite (out[m - 1]))
            spreadDnsGains (dnsGain);
        start += done;
    }
}

float VocalChainState::processDnsZeroLatency (float in, float bias, float attenuationDb, bool enabled)
{
    processDnsZeroLatencyBlock (&in, 1, bias, attenuationDb, enabled);
    return in;
}
