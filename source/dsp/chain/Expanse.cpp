/*
 * A downward expander with hold. A 5 ms mean-square detector gives a level in dB for each sample.
 * Each dB below the threshold asks for 2 dB of reduction, up to the depth. The gain follows that
 * target at opening and closing rates that one speed knob picks together. The detector, gain and
 * hold counter carry across blocks and go back to silence, unity gain and no hold when the switch
 * turns on.
 */
#include "dsp/chain/BlockRuns.h"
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
        // Index 63 gives 2 + 63 x 0.2857 = 20 ms closing and 50 + 63 x 15.08 = 1000 ms opening.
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

void VocalChainState::processExpanseBlock (float* x, int n, float thresholdDb, float depthDb, float time, bool enabled,
                                           float& meterDb)
{
    if (expanseSwitch.switchedOn (enabled))
        resetExpanseState();

    if (! enabled)
    {
        meterDb = 0.0f;
        return;
    }

    const float c = expanseDetectorCoeff;
    // The depth's sign is ignored: -12 and 12 both allow 12 dB.
    const float depth = std::abs (depthDb);
    const int holdLength = (int) (sampleRate * 0.02);
    // Index 0 .. 63 for time 0 .. 1. For example, 0.5 rounds 31.5 to index 32.
    const int idx = juce::jlimit (0, numExpanseSpeeds - 1, (int) std::round (time * (float) (numExpanseSpeeds - 1)));
    const float openK = expanseOpenCoeffs[idx], closeK = expanseCloseCoeffs[idx];

    float env = expanseEnv, gain = expanseGain;
    int hold = expanseHold;
    blockRuns::forEachRun (n, [&] (int start, int m) {
        float* v = x + start;
        float g[blockRuns::length];
        blockRuns::meanSquareLevels (v, m, c, env, g);

        // Static gain of each sample: 2 dB of reduction per dB below the threshold, down to
        // the depth (computed either way and selected).
        for (int i = 0; i < m; ++i)
        {
            const float level = g[i];
            // With threshold -40 dB and level -45 dB, the reduction is 10 dB (gain 0.316). A depth
            // of 6 caps it at 6 dB (gain 0.501).
            const float below = polynomial::gainOfDecibels (-std::min (depth, 2.0f * (thresholdDb - level)));
            g[i] = level < thresholdDb ? below : 1.0f;
        }

        for (int i = 0; i < m; ++i)
        {
            // Hold: the gain stays open for 20 ms after the level was last at the threshold.
            float target = g[i];
            // Targets of 0.99 or more count as open and restart the hold. This includes levels
            // within about 0.044 dB below the threshold.
            if (target >= 0.99f)
            {
                hold = holdLength;
            }
            else if (hold > 0)
            {
                --hold;
                target = 1.0f;
            }

            // A rising or equal target moves at the opening rate; a falling one moves at the
            // closing rate.
            const float k = target >= gain ? openK : closeK;
            gain = (1.0f - k) * target + k * gain;
            v[i] *= gain;
        }
    });
    expanseEnv = env;
    expanseGain = gain;
    expanseHold = hold;

    // The meter shows the gain after the block's last sample, floored at -60 dB.
    meterDb = polynomial::decibelsOfAmplitude (std::max (gain, 0.001f));
}

float VocalChainState::processExpanse (float in, float thresholdDb, float depthDb, float time, bool enabled, float& meterDb)
{
    processExpanseBlock (&in, 1, thresholdDb, depthDb, time, enabled, meterDb);
    return in;
}
