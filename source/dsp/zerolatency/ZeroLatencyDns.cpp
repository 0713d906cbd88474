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

// Bands 0 to 3 run side by side in the lanes of one vector and band 4 beside them as a plain
// float; one template gives both the same formulas (no fused multiply-adds, so every lane
// computes exactly what a single band would).
typedef float Four __attribute__ ((vector_size (16)));
typedef int FourMask __attribute__ ((vector_size (16)));

inline float splat (float v, float) noexcept { return v; }
inline Four splat (float v, Four) noexcept { return Four { v, v, v, v }; }
inline float magnitude (float v) noexcept { return std::abs (v); }
inline Four magnitude (Four v) noexcept { return (Four) ((FourMask) v & 0x7fffffff); }
inline float root (float v) noexcept { return std::sqrt (v); }
inline Four root (Four v) noexcept { return Four { std::sqrt (v[0]), std::sqrt (v[1]), std::sqrt (v[2]), std::sqrt (v[3]) }; }

// The per-band constants of one block.
template <typename T>
struct GateSettings
{
    T deepest;       // deepest gain (linear)
    T cubic;         // t x t x t where this is 1, else t x t x sqrt (t) (0)
    float openFactor;
    float envAttack, envRelease, floorRise, floorFall, gainRise, gainFall;
};

// One sample of one band (or of four bands at once): envelope, noise floor, gate and smoothed
// gain; returns the gated band.
template <typename T>
inline T gateBand (T v, T& env, T& floor, T& gain, const GateSettings<T>& s) noexcept
{
    const T a = magnitude (v);
    const T ce = a > env ? splat (s.envAttack, v) : splat (s.envRelease, v);
    env = (1.0f - ce) * a + ce * env;
    const T cf = env > floor ? splat (s.floorRise, v) : splat (s.floorFall, v);
    floor = (1.0f - cf) * env + cf * floor;

    const T tiny = splat (1.0e-7f, v);
    const T F = floor < tiny ? tiny : floor;
    const T open = s.openFactor * F + 2.0e-6f;
    const T width = open - F;
    const T ratio = (env - F) / (width < tiny ? tiny : width);
    const T t = ratio < 0.0f ? splat (0.0f, v) : (ratio > 1.0f ? splat (1.0f, v) : ratio);
    const T shape = s.cubic != 0.0f ? t * t * t : t * t * root (t);
    const T target = env < open ? s.deepest + (1.0f - s.deepest) * shape : splat (1.0f, v);

    const T cg = target >= gain ? splat (s.gainRise, v) : splat (s.gainFall, v);
    gain = (1.0f - cg) * target + cg * gain;
    return gain * v;
}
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
    updateDnsFloorGains (b, att);

    GateSettings<Four> low { {}, Four { 1.0f, 0.0f, 0.0f, 0.0f }, 2.4f * b + 1.08f, dnsEnvAttack, dnsEnvRelease,
                             dnsFloorRise, dnsFloorFall, dnsGainRise, dnsGainFall };
    GateSettings<float> high { 0.0f, 1.0f, low.openFactor, dnsEnvAttack, dnsEnvRelease,
                               dnsFloorRise, dnsFloorFall, dnsGainRise, dnsGainFall };
    Four env, floor, gain;
    float env4, floor4, gain4;
    auto load = [&] {
        low.deepest = Four { dnsFloorGain[0], dnsFloorGain[1], dnsFloorGain[2], dnsFloorGain[3] };
        high.deepest = dnsFloorGain[4];
        env = Four { dnsEnv[0], dnsEnv[1], dnsEnv[2], dnsEnv[3] };
        floor = Four { dnsFloor[0], dnsFloor[1], dnsFloor[2], dnsFloor[3] };
        gain = Four { dnsGain[0], dnsGain[1], dnsGain[2], dnsGain[3] };
        env4 = dnsEnv[4];
        floor4 = dnsFloor[4];
        gain4 = dnsGain[4];
    };
    auto save = [&] {
        for (int k = 0; k < 4; ++k)
        {
            dnsEnv[k] = env[k];
            dnsFloor[k] = floor[k];
            dnsGain[k] = gain[k];
        }
        dnsEnv[4] = env4;
        dnsFloor[4] = floor4;
        dnsGain[4] = gain4;
    };
    load();

    float split[numDnsBands - 1];
    std::copy (std::begin (dnsSplitState), std::end (dnsSplitState), split);
    bool passed = false; // a sample of this block passed since the start or the last restart
    for (int i = 0; i < n; ++i)
    {
        // Complementary split: the five bands add up to the input.
        float rest = x[i];
        Four bands;
        for (int k = 0; k < numDnsBands - 1; ++k)
        {
            split[k] += dnsSplitCoeff[k] * (rest - split[k]);
            bands[k] = split[k];
            rest -= split[k];
        }

        const Four lastGain = gain;
        const float lastGain4 = gain4;
        const Four gated = gateBand (bands, env, floor, gain, low);
        const float gated4 = gateBand (rest, env4, floor4, gain4, high);
        float out = 0.0f;
        out += gated[0];
        out += gated[1];
        out += gated[2];
        out += gated[3];
        out += gated4;

        if (! std::isfinite (out))
        {
            // Only a damaged or overflowing input gets here; start again from the prepared
            // state instead of carrying a poisoned split or floor. The feature bands keep the
            // gains of the last sample that passed.
            if (passed)
            {
                const float last[numDnsBands] = { lastGain[0], lastGain[1], lastGain[2], lastGain[3], lastGain4 };
                spreadDnsGains (last);
            }
            resetZeroLatencyDnsState();
            updateDnsFloorGains (b, att);
            load();
            std::copy (std::begin (dnsSplitState), std::end (dnsSplitState), split);
            passed = false;
            x[i] = std::isfinite (x[i]) ? x[i] : 0.0f;
            continue;
        }

        x[i] = out;
        passed = true;
    }
    save();
    std::copy (split, split + numDnsBands - 1, dnsSplitState);
    if (passed)
        spreadDnsGains (dnsGain);
}

float VocalChainState::processDnsZeroLatency (float in, float bias, float attenuationDb, bool enabled)
{
    processDnsZeroLatencyBlock (&in, 1, bias, attenuationDb, enabled);
    return in;
}
