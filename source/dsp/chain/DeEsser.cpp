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

float VocalChainState::processDeEss (float in, float thresholdDb, float rangeDb, float frequency, float sharpness,
                                     int mode, bool enabled, bool listen, float& reductionDb)
{
    if (deEssSwitch.switchedOn (enabled))
        resetDeEssState();

    if (! enabled)
    {
        reductionDb = 0.0f;
        return in;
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

    // Detector: power in the band around fc, and power above the split.
    const float c = deEssDetectorCoeff;
    const float bp = sos::process (deEssBandCoeffs, deEssBandState, in);
    deEssBandPower = bp * bp * (1.0f - c) + c * deEssBandPower;
    const float level = polynomial::decibelsOfPower (std::max (deEssBandPower, 1.0e-12f));

    const float hp = sos::process (deEssHighCoeffs, deEssHighState, in);
    deEssHighPower = hp * hp * (1.0f - c) + c * deEssHighPower;

    // How much of the high-band energy sits in the detector band.
    const float focus = deEssHighPower > 1.0e-12f
                          ? juce::jlimit (0.0f, 1.0f, deEssBandPower / deEssHighPower * (1.8f - 1.2f * sharpness))
                          : 0.0f;

    const float over = level - thresholdDb;
    float target = 0.0f;
    if (over > -3.0f)
    {
        const float k = juce::jlimit (0.0f, 1.0f, over / 3.0f + 1.0f);
        target = -std::min (over * k * focus, rangeDb);
    }

    float k;
    if (target > deEssGainDb)
        k = 1.0f - (1.0f - deEssRelease) * focus; // recovery slows to a halt as focus falls to 0
    else
        k = target >= -6.0f ? deEssAttack : deEssDeepAttack;
    deEssGainDb = (1.0f - k) * target + k * deEssGainDb;
    reductionDb = deEssGainDb;
    const float gain = polynomial::gainOfDecibels (deEssGainDb);

    float out;
    if (mode == deEssSplitBand)
    {
        // Linkwitz-Riley bands are in phase at every frequency and their magnitudes add up to
        // 1, so low + gain x high never rises above the input for a gain below 1.
        const float high = sos::process (deEssHighCoeffs, deEssHighState2, hp);
        const float low = sos::process (deEssLowCoeffs, deEssLowState2, sos::process (deEssLowCoeffs, deEssLowState1, in));
        out = low + gain * high;
    }
    else if (mode == deEssSpectral)
    {
        // Peaking bell at fc whose centre gain is the smoothed gain, recomputed every sample.
        const float A = polynomial::gainOfDecibels (deEssGainDb * 0.5f);
        const float alpha = deEssBellSin / (2.0f * deEssBellQ);
        const float a0 = 1.0f + alpha / A;
        const float bell[5] = { (1.0f + alpha * A) / a0, -2.0f * deEssBellCos / a0, (1.0f - alpha * A) / a0,
                                -2.0f * deEssBellCos / a0, (1.0f - alpha / A) / a0 };
        out = sos::process (bell, deEssBellState, in);
    }
    else
    {
        out = gain * in;
    }

    return listen ? bp : out;
}
