#include "dsp/chain/BlockRuns.h"
#include "dsp/chain/SecondOrderSection.h"
#include "dsp/chain/PolynomialMath.h"
#include "dsp/chain/VocalChainState.h"

#include <algorithm>
#include <cmath>

void VocalChainState::prepareFinisher()
{
    resetFinisherState();
    optoAttack = (float) std::exp (-100.0 / sampleRate); // 10 ms
    optoRelease = (float) std::exp (-10.0 / sampleRate); // 100 ms
    airCachedDb = -999.0f;
}

void VocalChainState::resetFinisherState() noexcept
{
    optoEnv = 0.0f;
    optoGain = 1.0f;
    sos::clearState (airState);
    finisherSwitch.running = true;
}

void VocalChainState::processFinisherBlock (float* x, int n, float drive, float opto, float air, bool enabled, float& gainOut)
{
    if (finisherSwitch.switchedOn (enabled))
        resetFinisherState();

    gainOut = 1.0f;
    if (! enabled)
        return;

    // The stages run one after the other over the whole block; each sample passes them in
    // the same order as alone.
    if (drive > 0.0f)
    {
        // Asymmetric saturation: tanh of p (g) = g - a g^2 - b g^3 with a = 0.15 drive and
        // b = 0.03 drive. p rises only between its two turning points, the roots of
        // p'(g) = 1 - 2 a g - 3 b g^2; beyond them it would fold back and flip the polarity,
        // so g is held inside them and large inputs saturate at p's extreme values.
        // (The curve changes only with the knob, so it is kept until the knob moves.)
        if (drive != finisherCachedDrive)
        {
            const float a = 0.15f * drive;
            const float b = 0.03f * drive;
            const float root = std::sqrt (4.0f * a * a + 12.0f * b);
            finisherCurve[0] = 1.0f + 4.0f * drive;
            finisherCurve[1] = a;
            finisherCurve[2] = b;
            finisherCurve[3] = 2.0f / (2.0f * a - root);
            finisherCurve[4] = 2.0f / (2.0f * a + root);
            finisherCachedDrive = drive;
        }
        const float k = finisherCurve[0];
        const float a = finisherCurve[1];
        const float b = finisherCurve[2];
        const float lowest = finisherCurve[3], highest = finisherCurve[4];
        for (int i = 0; i < n; ++i)
        {
            const float g = blockRuns::limit (lowest, highest, k * x[i]);
            x[i] = polynomial::tanh (g - a * g * g - b * g * g * g) / k;
        }
    }

    if (opto > 0.0f)
    {
        // Opto compressor: fixed per-sample detector weight, threshold -10 .. -40 dB,
        // ratio 3:1 .. 6:1, with makeup.
        const float T = -10.0f - 30.0f * opto;
        const float q = 1.0f / (3.0f * (1.0f + opto));
        const float slope = q - 1.0f;
        if (opto != finisherCachedOpto)
        {
            finisherOptoMakeup = std::pow (10.0f, std::abs (T) * (1.0f - q) * 0.02f * opto);
            finisherCachedOpto = opto;
        }
        const float makeup = finisherOptoMakeup;
        float env = optoEnv, gain = optoGain;
        blockRuns::forEachRun (n, [&] (int start, int m) {
            float* v = x + start;
            float target[blockRuns::length];
            for (int i = 0; i < m; ++i)
            {
                env = 0.01f * v[i] * v[i] + 0.99f * env;
                target[i] = env + 1.0e-6f;
            }

            // Computed either way and selected: no branch on the level crossing the threshold.
            for (int i = 0; i < m; ++i)
            {
                const float L = polynomial::decibelsOfPower (target[i]);
                const float reduced = polynomial::gainOfDecibels ((L - T) * slope);
                target[i] = L > T ? reduced : 1.0f;
            }

            for (int i = 0; i < m; ++i)
            {
                gain = target[i] >= gain ? (1.0f - optoRelease) * target[i] + optoRelease * gain
                                         : (1.0f - optoAttack) * target[i] + optoAttack * gain;
                v[i] = makeup * gain * v[i];
            }
        });
        optoEnv = env;
        optoGain = gain;
        gainOut = gain;
    }

    if (air > 0.0f)
    {
        // Air: high shelf (Q 1) at 16 kHz, up to +15 dB.
        const float gainDb = 15.0f * air;
        if (gainDb != airCachedDb)
        {
            const double sr = sampleRate;
            const double w0 = 2.0 * juce::MathConstants<double>::pi * std::min (0.45 * sr, 16000.0) / sr;
            const double A = std::pow (10.0, gainDb / 40.0);
            sos::designHighShelf (airCoeffs, w0, A, std::sqrt (A) * std::sin (w0));
            airCachedDb = gainDb;
        }
        sos::Running shelf (airCoeffs, airState);
        for (int i = 0; i < n; ++i)
            x[i] = shelf.process (x[i]);
        shelf.save (airState);
    }

    for (int i = 0; i < n; ++i)
        x[i] = polynomial::tanh (0.98f * x[i]) * 1.0204082f;
}

float VocalChainState::processFinisher (float in, float drive, float opto, float air, bool enabled, float& gainOut)
{
    processFinisherBlock (&in, 1, drive, opto, air, enabled, gainOut);
    return in;
}
