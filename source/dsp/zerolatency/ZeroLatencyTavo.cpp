#include "dsp/chain/BlockRuns.h"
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
    std::fill (std::begin (tavoZ1), std::end (tavoZ1), 0.0f);
    std::fill (std::begin (tavoZ2), std::end (tavoZ2), 0.0f);
    tavoZeroLatencySwitch.running = true;
}

void VocalChainState::processTavoZeroLatencyBlock (float* x, int n, float strength, bool enabled, bool turbo, float* reductionDb)
{
    const float s = clamp01 (strength);
    const bool running = enabled && s > 0.001f;
    if (tavoZeroLatencySwitch.switchedOn (running))
        resetZeroLatencyTavoState();
    if (! running)
    {
        std::fill (reductionDb, reductionDb + std::max (n, 0), 0.0f);
        return;
    }

    if (s != tavoCachedStrength)
    {
        const float p = std::pow (s, 0.74f);
        tavoCachedDrive[0] = p * 0.86f;
        tavoCachedDrive[1] = p * 1.08f;
        tavoCachedStrength = s;
    }

    // Voice bands are treated more gently, the more so the higher the strength.
    const TavoBankLanes::Depth depth { tavoCachedDrive[turbo ? 1 : 0], turbo ? 0.88f : 0.78f, s, 0.648f - 0.1296f * s };

    // Lanes past the active bands have zero coefficients: their envelopes and gains stay at 0.
    const TavoBankLanes::Bank bank { tavoB0, tavoB1, tavoB2, tavoA1, tavoA2, tavoZ1, tavoZ2, tavoBandEnv, tavoSlowEnv, tavoBandGain };
    const TavoBankLanes::Followers followers { tavoBandAttack, tavoBandRelease, tavoSlowRise, tavoSlowFall,
                                               tavoGainAttack, tavoGainRelease };
    TavoBankLanes::RunHistory history;
    TavoBankLanes::Shape shapes[TavoBankLanes::maxRun];
    float sum[TavoBankLanes::maxRun], peak[TavoBankLanes::maxRun];
    float removed[TavoBankLanes::maxRun], gainSum[TavoBankLanes::maxRun], gainMax[TavoBankLanes::maxRun];

    for (int start = 0; start < n;)
    {
        float* const in = x + start;
        const int m = std::min (TavoBankLanes::maxRun, n - start);

        // Wideband envelope and the level gate, which opens over 1/224.7 above 5e-5.
        float wide = tavoWideEnv;
        for (int i = 0; i < m; ++i)
        {
            wide = follow (wide, std::abs (in[i]), tavoWideAttack, tavoWideRelease);
            shapes[i].levelGate = smoothstep (clamp01 ((wide - 0.00005f) * 224.7191f));
            shapes[i].inverseWide = 1.0f / std::max (wide, 1.0e-7f);
        }
        tavoWideEnv = wide;

        // Band filters with their fast and slow envelopes, all bands at once.
        TavoBankLanes::filter (bank, followers, in, m, history, sum, peak);

        // How much one band dominates the bank: focus runs from 0.74 to 1.26.
        for (int i = 0; i < m; ++i)
        {
            const float inv = 1.0f / std::max (sum[i], 1.0e-8f);
            const float u = clamp01 ((clamp01 (peak[i] * inv) - 0.125f) * 7.692308f);
            shapes[i].inverseSum = inv;
            shapes[i].focus = 0.74f + u * u * (1.56f - 1.04f * u);
        }

        // Target depth of each band from its share of the bank (dominance) and from how far
        // its envelope stands above its slow envelope (growth); the bands are subtracted by
        // their gains.
        TavoBankLanes::updateGains (bank, followers, depth, shapes, history, m, removed, gainSum, gainMax);

        int done = m;
        for (int i = 0; i < m; ++i)
        {
            float out = in[i] - removed[i];
            float gains = gainSum[i], largest = gainMax[i];
            if (! std::isfinite (out))
            {
                // A non-finite result clears the whole suppressor, envelopes included, so that
                // it works again from the next sample on; this sample passes dry (silent if the
                // input itself was not finite). The rest of the run starts again from there.
                resetZeroLatencyTavoState();
                out = std::isfinite (in[i]) ? in[i] : 0.0f;
                gains = largest = 0.0f;
                done = i + 1;
            }

            const float v = blockRuns::limit (0.0f, 0.95f, std::max (2.0f * gains / (float) numTavoBands, largest));
            reductionDb[start + i] = polynomial::decibelsOfAmplitude (std::max (1.0f - v, 0.001f));
            in[i] = blockRuns::limit (-4.0f, 4.0f, out);
            if (done == i + 1)
                break;
        }
        start += done;
    }
}

float VocalChainState::processTavoZeroLatency (float in, float strength, bool enabled, bool turbo, float& reductionDb)
{
    processTavoZeroLatencyBlock (&in, 1, strength, enabled, turbo, &reductionDb);
    return in;
}
