#include "dsp/chain/BlockRuns.h"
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

void VocalChainState::processSslBussBlock (float* x, int n, float thresholdDb, float ratio, float makeupDb, bool autoMakeup,
                                           bool enabled, float& meterDb)
{
    if (sslSwitch.switchedOn (enabled))
        resetSslBussState();

    if (enabled)
    {
        const float R = ratio;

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

        const float c = sslDetectorCoeff;
        const float kneeSlope = R - 1.0f;
        float env = sslEnv, gain = sslGain;
        blockRuns::forEachRun (n, [&] (int start, int m) {
            float* v = x + start;
            float t[blockRuns::length];
            blockRuns::meanSquareLevels (v, m, c, env, t);

            // Static curve with a 12 dB soft knee centred on the threshold; both pieces are
            // computed and one selected.
            for (int i = 0; i < m; ++i)
            {
                const float over = t[i] - thresholdDb;
                const float p = over * 0.083333336f + 0.5f;
                const float knee = over - over / (kneeSlope * p * p + 1.0f);
                const float straight = over - over / R;
                const float gr = over >= 6.0f ? straight : (over > -6.0f ? knee : 0.0f);
                t[i] = polynomial::gainOfDecibels (-gr);
            }

            for (int i = 0; i < m; ++i)
            {
                gain = t[i] >= gain ? (1.0f - sslRelease) * t[i] + sslRelease * gain
                                    : (1.0f - sslAttack) * t[i] + sslAttack * gain;
                v[i] = gain * v[i] * makeup * 0.95f;
            }

            for (int i = 0; i < m; ++i)
                v[i] = polynomial::tanh (v[i]) * 1.0526316f;
        });
        sslEnv = env;
        sslGain = gain;
    }

    // Shown also while switched off: the gain at which the compressor stopped.
    meterDb = polynomial::decibelsOfAmplitude (std::max (sslGain, 0.001f));
}

float VocalChainState::processSslBuss (float in, float thresholdDb, float ratio, float makeupDb, bool autoMakeup,
                                       bool enabled, float& meterDb)
{
    processSslBussBlock (&in, 1, thresholdDb, ratio, makeupDb, autoMakeup, enabled, meterDb);
    return in;
}
