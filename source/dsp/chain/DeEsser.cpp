#include "dsp/chain/BlockRuns.h"
#include "dsp/chain/SecondOrderSection.h"
#include "dsp/chain/PolynomialMath.h"
#include "dsp/chain/VocalChainState.h"

#include <algorithm>
#include <cmath>

void VocalChainState::prepareDeEss()
{
    const double sr = sampleRate;
    deEssDetectorCoeff = (float) std::exp (-1999.9999 / sr); // 0.5 ms
    deEssRelease = (float) std::exp (-66.66667 / sr);        // 15 ms
    deEssAttack = (float) std::exp (-25.0 / sr);             // 40 ms
    deEssDeepAttack = (float) std::exp (-12.5 / sr);         // 80 ms
    resetDeEssState();
    deEssCachedFreq = deEssCachedSharpness = deEssCachedHighFreq = -1.0f;
}

void VocalChainState::resetDeEssState() noexcept
{
    deEssGainDb = 0.0f;
    deEssBandPower = deEssHighPower = 1.0e-12f;
    sos::clearState (deEssBandState);
    sos::clearState (deEssHighState);
    sos::clearState (deEssBellState);
    sos::clearState (deEssHighState2);
    sos::clearState (deEssLowState1);
    sos::clearState (deEssLowState2);
    deEssSwitch.running = true;
}

namespace
{
// One sample through the Spectral mode's peaking bell at fc, whose centre gain is the smoothed
// gain, recomputed every sample.
float spectralBell (float in, float gainDb, float alpha, float minusTwoCos, float* state) noexcept
{
    const float A = polynomial::gainOfDecibels (gainDb * 0.5f);
    const float a0 = 1.0f + alpha / A;
    const float bell[5] = { (1.0f + alpha * A) / a0, minusTwoCos / a0, (1.0f - alpha * A) / a0, minusTwoCos / a0,
                            (1.0f - alpha / A) / a0 };
    return sos::process (bell, state, in);
}
} // namespace

void VocalChainState::processDeEssBlock (float* x, int n, float thresholdDb, float rangeDb, float frequency, float sharpness,
                                         int mode, bool enabled, bool listen, float& reductionDb)
{
    if (deEssSwitch.switchedOn (enabled))
        resetDeEssState();

    if (! enabled)
    {
        reductionDb = 0.0f;
        return;
    }

    const double sr = sampleRate;
    // 1500 Hz .. min (0.45 sr, 14 kHz); the upper bound wins should they cross.
    const double fc = std::min (std::max ((double) frequency, 1500.0), std::min (0.45 * sr, 14000.0));
    const double w0 = 2.0 * juce::MathConstants<double>::pi * fc / sr;

    if (frequency != deEssCachedFreq || sharpness != deEssCachedSharpness)
    {
        const double q = 1.2 + 8.8 * (double) sharpness;
        sos::designBandPass (deEssBandCoeffs, w0, std::sin (w0) / (2.0 * q));
        deEssW0 = (float) w0;
        deEssBellQ = (float) (0.6 * q);
        deEssBellSin = std::sin (deEssW0);
        deEssBellCos = std::cos (deEssW0);
        deEssCachedFreq = frequency;
        deEssCachedSharpness = sharpness;
    }

    if (frequency != deEssCachedHighFreq)
    {
        // Butterworth pair at the split frequency (Q = 1 / sqrt 2): the high-pass feeds the
        // detector; cascaded twice, each gives the Linkwitz-Riley bands of Split-Band mode.
        const double alpha = 0.70711356 * std::sin (w0);
        sos::designHighPass (deEssHighCoeffs, w0, alpha);
        sos::designLowPass (deEssLowCoeffs, w0, alpha);
        deEssCachedHighFreq = frequency;
    }

    const float c = deEssDetectorCoeff;
    const float oneMinusC = 1.0f - c;
    const float focusScale = 1.8f - 1.2f * sharpness;
    const float releaseStep = 1.0f - deEssRelease;
    const float bellAlpha = deEssBellSin / (2.0f * deEssBellQ);
    const float bellCos = -2.0f * deEssBellCos;

    float bandPower = deEssBandPower, highPower = deEssHighPower, gainDb = deEssGainDb;
    sos::Running detector (deEssBandCoeffs, deEssBandState), split (deEssHighCoeffs, deEssHighState);
    sos::Running high2 (deEssHighCoeffs, deEssHighState2), low1 (deEssLowCoeffs, deEssLowState1), low2 (deEssLowCoeffs, deEssLowState2);
    blockRuns::forEachRun (n, [&] (int start, int m) {
        float* v = x + start;
        float bp[blockRuns::length], hp[blockRuns::length], target[blockRuns::length], focus[blockRuns::length];

        // Detector: power in the band around fc, and power above the split.
        for (int i = 0; i < m; ++i)
        {
            bp[i] = detector.process (v[i]);
            bandPower = bp[i] * bp[i] * oneMinusC + c * bandPower;
            target[i] = bandPower;
            hp[i] = split.process (v[i]);
            highPower = hp[i] * hp[i] * oneMinusC + c * highPower;
            focus[i] = highPower;
        }

        // Target gain of each sample, and how much of the high-band energy sits in the
        // detector band.
        for (int i = 0; i < m; ++i)
        {
            const float band = target[i], high = focus[i];
            const float level = polynomial::decibelsOfPower (std::max (band, 1.0e-12f));
            const float f = high > 1.0e-12f ? blockRuns::limit (0.0f, 1.0f, band / high * focusScale) : 0.0f;
            const float over = level - thresholdDb;
            const float knee = blockRuns::limit (0.0f, 1.0f, over / 3.0f + 1.0f);
            target[i] = over > -3.0f ? -std::min (over * knee * f, rangeDb) : 0.0f;
            focus[i] = f;
        }

        // Smoothed gain in dB, one sample after the other.
        float gainDbs[blockRuns::length];
        for (int i = 0; i < m; ++i)
        {
            float k;
            if (target[i] > gainDb)
                k = 1.0f - releaseStep * focus[i]; // recovery slows to a halt as focus falls to 0
            else
                k = target[i] >= -6.0f ? deEssAttack : deEssDeepAttack;
            gainDb = (1.0f - k) * target[i] + k * gainDb;
            gainDbs[i] = gainDb;
        }

        float* const gain = target; // reused: the targets are no longer needed
        if (mode == deEssSplitBand)
        {
            for (int i = 0; i < m; ++i)
                gain[i] = polynomial::gainOfDecibels (gainDbs[i]);

            // Linkwitz-Riley bands are in phase at every frequency and their magnitudes add up
            // to 1, so low + gain x high never rises above the input for a gain below 1.
            for (int i = 0; i < m; ++i)
            {
                const float high = high2.process (hp[i]);
                const float low = low2.process (low1.process (v[i]));
                v[i] = low + gain[i] * high;
            }
        }
        else if (mode == deEssSpectral)
        {
            float state[2] = { deEssBellState[0], deEssBellState[1] };
            for (int i = 0; i < m; ++i)
                v[i] = spectralBell (v[i], gainDbs[i], bellAlpha, bellCos, state);
            deEssBellState[0] = state[0];
            deEssBellState[1] = state[1];
        }
        else
        {
            for (int i = 0; i < m; ++i)
                v[i] = polynomial::gainOfDecibels (gainDbs[i]) * v[i];
        }

        // Listening gives the detector band itself; the filters of the mode still run above
        // and keep their states.
        if (listen)
            std::copy (bp, bp + m, v);
    });
    detector.save (deEssBandState);
    split.save (deEssHighState);
    high2.save (deEssHighState2);
    low1.save (deEssLowState1);
    low2.save (deEssLowState2);
    deEssBandPower = bandPower;
    deEssHighPower = highPower;
    deEssGainDb = gainDb;
    reductionDb = gainDb;
}

float VocalChainState::processDeEss (float in, float thresholdDb, float rangeDb, float frequency, float sharpness,
                                     int mode, bool enabled, bool listen, float& reductionDb)
{
    processDeEssBlock (&in, 1, thresholdDb, rangeDb, frequency, sharpness, mode, enabled, listen, reductionDb);
    return in;
}
