#include "dsp/chain/PolynomialMath.h"
#include "dsp/chain/SecondOrderSection.h"
#include "dsp/chain/VocalChainState.h"
#include "dsp/zerolatency/TavoBankLanes.h"

#include <algorithm>
#include <cmath>

namespace
{
inline float clamp01 (float v) noexcept { return std::min (std::max (v, 0.0f), 1.0f); }
inline float smoothstep (float t) noexcept { return t * t * (3.0f - 2.0f * t); }

// Moves `state` toward `target` with `up` when the target is above, else with `down`.
inline float follow (float state, float target, float up, float down) noexcept
{
    const float c = target > state ? up : down;
    return (1.0f - c) * target + c * state;
}
} // namespace

void VocalChainState::prepareZeroLatencyTavo()
{
    const double sr = sampleRate;

    // A band centred above 0.45 x the rate is switched off rather than moved: moved bands
    // would pile up on one frequency and their subtractions would add into a boost. The
    // centres rise with the index, so the bands that run are a prefix of the table.
    tavoActiveBands = 0;
    for (int i = 0; i < numTavoBands; ++i)
    {
        const double f = tavoBandCentres[i];
        if (f > 0.45 * sr)
        {
            tavoB0[i] = tavoB1[i] = tavoB2[i] = tavoA1[i] = tavoA2[i] = 0.0f;
            continue;
        }

        const double q = f < 300.0 ? 4.6 : (f < 1800.0 ? 5.6 : 7.0);
        const double w0 = 2.0 * juce::MathConstants<double>::pi * f / sr;
        float c[sos::numCoefficients];
        sos::designBandPass (c, w0, std::sin (w0) / (2.0 * q));
        tavoB0[i] = c[0];
        tavoB1[i] = c[1];
        tavoB2[i] = c[2];
        tavoA1[i] = c[3];
        tavoA2[i] = c[4];
        tavoActiveBands = i + 1;
    }

    resetZeroLatencyTavoState();

    tavoWideAttack = (float) std::exp (-1111.1111 / sr);  // 0.9 ms
    tavoWideRelease = (float) std::exp (-20.0 / sr);      // 50 ms
    tavoBandAttack = (float) std::exp (-1538.4615 / sr);  // 0.65 ms
    tavoBandRelease = (float) std::exp (-11.111111 / sr); // 90 ms
    tavoGainAttack = (float) std::exp (-1250.0 / sr);     // 0.8 ms
    tavoGainRelease = (float) std::exp (-8.695652 / sr);  // 115 ms
    tavoSlowRise = (float) std::exp (-0.35714287 / sr);   // 2.8 s
    tavoSlowFall = (float) std::exp (-22.222221 / sr);    // 45 ms
}

void VocalChainState::resetZeroLatencyTavoState()
{
    tavoWideEnv = 0.0f;
    std::fill (std::begin (tavoBandEnv), std::end (tavoBandEnv), 0.0f);
    std::fill (std::begin (tavoSlowEnv), std::end (tavoSlowEnv), 1.0e-5f);
    std::fill (std::begin (tavoBandGain), std::end (tavoBandGain), 0.0f);
    std::fill (std::begin (tavoBandOut), std::end (tavoBandOut), 0.0f);
    std::fill (std::begin (tavoZ1), std::end (tavoZ1), 0.0f);
    std::fill (std::begin (tavoZ2), std::end (tavoZ2), 0.0f);
    tavoZeroLatencySwitch.running = true;
}

float VocalChainState::processTavoZeroLatency (float in, float strength, bool enabled, bool turbo, float& reductionDb)
{
    reductionDb = 0.0f;
    const float s = clamp01 (strength);
    const bool running = enabled && s > 0.001f;
    if (tavoZeroLatencySwitch.switchedOn (running))
        resetZeroLatencyTavoState();
    if (! running)
        return in;

    // Wideband envelope and the level gate, which opens over 1/224.7 above 5e-5.
    tavoWideEnv = follow (tavoWideEnv, std::abs (in), tavoWideAttack, tavoWideRelease);
    const float E = tavoWideEnv;
    const float levelGate = smoothstep (clamp01 ((E - 0.00005f) * 224.7191f));
    if (s != tavoCachedStrength)
    {
        const float p = std::pow (s, 0.74f);
        tavoCachedDrive[0] = p * 0.86f;
        tavoCachedDrive[1] = p * 1.08f;
        tavoCachedStrength = s;
    }
    const float drive = tavoCachedDrive[turbo ? 1 : 0];

    // Band filters with their fast and slow envelopes, all bands at once. Lanes past the
    // active bands have zero coefficients: their envelopes and gains stay at 0.
    const TavoBankLanes::Bank bank { tavoB0, tavoB1, tavoB2, tavoA1, tavoA2, tavoZ1, tavoZ2,
                                     tavoBandOut, tavoBandEnv, tavoSlowEnv, tavoBandGain };
    const TavoBankLanes::Followers followers { tavoBandAttack, tavoBandRelease, tavoSlowRise, tavoSlowFall,
                                               tavoGainAttack, tavoGainRelease };
    float sum = 0.0f, peak = 0.0f;
    TavoBankLanes::filter (bank, followers, in, sum, peak);

    // How much one band dominates the bank: focus runs from 0.74 to 1.26.
    const float inv = 1.0f / std::max (sum, 1.0e-8f);
    const float u = clamp01 ((clamp01 (peak * inv) - 0.125f) * 7.692308f);
    const float focus = 0.74f + u * u * (1.56f - 1.04f * u);
    const float invWide = 1.0f / std::max (E, 1.0e-7f);
    const float maxDepth = turbo ? 0.88f : 0.78f;

    // Voice bands are treated more gently, the more so the higher the strength.
    const float voiceWeight = 0.648f - 0.1296f * s;

    // Target depth of each band from its share of the bank (dominance) and from how far its
    // envelope stands above its slow envelope (growth); the bands are subtracted by their gains.
    const TavoBankLanes::Shape shape { inv, invWide, focus, levelGate, drive, maxDepth, s, voiceWeight };
    float gainSum = 0.0f, gainMax = 0.0f;
    float out = in - TavoBankLanes::updateGains (bank, followers, shape, gainSum, gainMax);

    if (! std::isfinite (out))
    {
        // A non-finite result clears the whole suppressor, envelopes included, so that it
        // works again from the next sample on; this sample passes dry (silent if the input
        // itself was not finite).
        resetZeroLatencyTavoState();
        out = std::isfinite (in) ? in : 0.0f;
        gainSum = gainMax = 0.0f;
    }

    const float v = juce::jlimit (0.0f, 0.95f, std::max (2.0f * gainSum / (float) numTavoBands, gainMax));
    reductionDb = polynomial::decibelsOfAmplitude (std::max (1.0f - v, 0.001f));
    return juce::jlimit (-4.0f, 4.0f, out);
}
