#include "dsp/chain/PolynomialMath.h"
#include "dsp/chain/VocalChainState.h"

#include <algorithm>
#include <cmath>

void VocalChainState::prepareExpanse()
{
    const double sr = sampleRate;
    expanseDetectorCoeff = (float) std::exp (-200.0 / sr); // 5 ms mean square
    resetExpanseState();

    // Speed index 0 .. 63: closing 2 ms .. 20 ms, opening 50 ms .. 1 s.
    for (int i = 0; i < numExpanseSpeeds; ++i)
    {
        expanseCloseCoeffs[i] = (float) std::exp (-1.0 / ((0.002 + i * 0.0002857143) * sr));
        expanseOpenCoeffs[i] = (float) std::exp (-1.0 / ((0.05 + i * 0.015079366) * sr));
    }
}

void VocalChainState::resetExpanseState() noexcept
{
    expanseEnv = 0.0f;
    expanseGain = 1.0f;
    expanseHold = 0;
    expanseSwitch.running = true;
}

float VocalChainState::processExpanse (float in, float thresholdDb, float depthDb, float time, bool enabled, float& meterDb)
{
    if (expanseSwitch.switchedOn (enabled))
        resetExpanseState();

    if (! enabled)
    {
        meterDb = 0.0f;
        return in;
    }

    const float c = expanseDetectorCoeff;
    expanseEnv = in * in * (1.0f - c) + expanseEnv * c;
    const float level = polynomial::decibelsOfPower (std::max (expanseEnv, 1.0e-8f));

    // 2 dB of reduction per dB below the threshold, down to the depth.
    float g = 1.0f;
    if (level < thresholdDb)
        g = polynomial::gainOfDecibels (-std::min (std::abs (depthDb), 2.0f * (thresholdDb - level)));

    // Hold: the gain stays open for 20 ms after the level was last at the threshold.
    if (g >= 0.99f)
    {
        expanseHold = (int) (sampleRate * 0.02);
    }
    else if (expanseHold > 0)
    {
        --expanseHold;
        g = 1.0f;
    }

    const int idx = juce::jlimit (0, numExpanseSpeeds - 1, (int) std::round (time * (float) (numExpanseSpeeds - 1)));
    const float k = g >= expanseGain ? expanseOpenCoeffs[idx] : expanseCloseCoeffs[idx];
    expanseGain = (1.0f - k) * g + k * expanseGain;

    meterDb = polynomial::decibelsOfAmplitude (std::max (expanseGain, 0.001f));
    return in * expanseGain;
}
