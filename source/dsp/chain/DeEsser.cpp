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
    for (int i = 0; i < n; ++i)
    {
        const float in = x[i];

        // Detector: power in the band around fc, and power above the split.
        const float bp = sos::process (deEssBandCoeffs, deEssBandState, in);
        bandPower = bp * bp * oneMinusC + c * bandPower;
        const float level = polynomial::decibelsOfPower (std::max (bandPower, 1.0e-12f));

        const float hp = sos::process (deEssHighCoeffs, deEssHighState, in);
        highPower = hp * hp * oneMinusC + c * highPower;

        // How much of the high-band energy sits in the detector band.
        const float focus = highPower > 1.0e-12f ? juce::jlimit (0.0f, 1.0f, bandPower / highPower * focusScale) : 0.0f;

        const float over = level - thresholdDb;
        const float knee = juce::jlimit (0.0f, 1.0f, over / 3.0f + 1.0f);
        const float target = over > -3.0f ? -std::min (over * knee * focus, rangeDb) : 0.0f;

        float k;
        if (target > gainDb)
            k = 1.0f - releaseStep * focus; // recovery slows to a halt as focus falls to 0
        else
            k = target >= -6.0f ? deEssAttack : deEssDeepAttack;
        gainDb = (1.0f - k) * target + k * gainDb;
        const float gain = polynomial::gainOfDecibels (gainDb);

        float out;
        if (mode == deEssSplitBand)
        {
            // Linkwitz-Riley bands are in phase at every frequency and their magnitudes add up
            // to 1, so low + gain x high never rises above the input for a gain below 1.
            const float high = sos::process (deEssHighCoeffs, deEssHighState2, hp);
            const float low = sos::process (deEssLowCoeffs, deEssLowState2, sos::process (deEssLowCoeffs, deEssLowState1, in));
            out = low + gain * high;
        }
        else if (mode == deEssSpectral)
        {
            // Peaking bell at fc whose centre gain is the smoothed gain, recomputed every sample.
            const float A = polynomial::gainOfDecibels (gainDb * 0.5f);
            const float a0 = 1.0f + bellAlpha / A;
            const float bell[5] = { (1.0f + bellAlpha * A) / a0, bellCos / a0, (1.0f - bellAlpha * A) / a0,
                                    bellCos / a0, (1.0f - bellAlpha / A) / a0 };
            out = sos::process (bell, deEssBellState, in);
        }
        else
        {
            out = gain * in;
        }

        x[i] = listen ? bp : out;
    }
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
