#include "dsp/chain/PolynomialMath.h"
#include "dsp/chain/VocalChainState.h"

#include <algorithm>
#include <cmath>

void VocalChainState::prepareSslBuss()
{
    const double sr = sampleRate;
    resetSslBussState();
    sslAttack = (float) std::exp (-100.0 / sr);        // 10 ms
    sslRelease = (float) std::exp (-10.0 / sr);        // 100 ms
    sslDetectorCoeff = (float) std::exp (-100.0 / sr); // 10 ms mean square
}

void VocalChainState::resetSslBussState() noexcept
{
    sslGain = 1.0f;
    sslEnv = 0.0f;
    sslSwitch.running = true;
}

float VocalChainState::processSslBuss (float in, float thresholdDb, float ratio, float makeupDb, bool autoMakeup,
                                       bool enabled, float& meterDb)
{
    if (sslSwitch.switchedOn (enabled))
        resetSslBussState();

    float v = in;

    if (enabled)
    {
        const float c = sslDetectorCoeff;
        sslEnv = v * v * (1.0f - c) + sslEnv * c;
        const float level = polynomial::decibelsOfPower (std::max (sslEnv, 1.0e-8f));
        const float over = level - thresholdDb;
        const float R = ratio;

        // Static curve with a 12 dB soft knee centred on the threshold.
        float gr = 0.0f;
        if (over >= 6.0f)
        {
            gr = over - over / R;
        }
        else if (over > -6.0f)
        {
            const float p = over * 0.083333336f + 0.5f;
            gr = over - over / ((R - 1.0f) * p * p + 1.0f);
        }

        const float target = polynomial::gainOfDecibels (-gr);
        sslGain = target >= sslGain ? (1.0f - sslRelease) * target + sslRelease * sslGain
                                    : (1.0f - sslAttack) * target + sslAttack * sslGain;

        // Automatic makeup: half, in dB, of the static reduction at a 0 dBFS level.
        // (Its value changes only with the knobs, so it is kept until they move.)
        if (thresholdDb != sslMakeupThreshold || R != sslMakeupRatio || makeupDb != sslMakeupDb || autoMakeup != sslMakeupAuto)
        {
            const float t = std::abs (thresholdDb);
            sslMakeup = autoMakeup ? std::pow (10.0f, (t - t / R) * 0.025f) : std::pow (10.0f, makeupDb / 20.0f);
            sslMakeupThreshold = thresholdDb;
            sslMakeupRatio = R;
            sslMakeupDb = makeupDb;
            sslMakeupAuto = autoMakeup;
        }
        const float makeup = sslMakeup;

        v = polynomial::tanh (sslGain * v * makeup * 0.95f) * 1.0526316f;
    }

    // Shown also while switched off: the gain at which the compressor stopped.
    meterDb = polynomial::decibelsOfAmplitude (std::max (sslGain, 0.001f));
    return v;
}
