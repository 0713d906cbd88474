/*
 * A resonant high-pass for the bottom of the voice. The frequency and amount knobs glide over 5 ms
 * ramps, and the coefficients are redesigned on any sample where a ramped value or the mode
 * differs from the cached design. Mode 1 cascades a second Butterworth section at the same corner.
 * Filter states carry across blocks and are cleared each time the switch turns on.
 */
#include "dsp/chain/SecondOrderSection.h"
#include "dsp/chain/VocalChainState.h"

#include <algorithm>
#include <cmath>

void VocalChainState::prepareBody()
{
    bodyFreqSmoother.reset (sampleRate, 0.005);
    bodyAmountSmoother.reset (sampleRate, 0.005);
    bodyFreqSmoother.setCurrentAndTargetValue (60.0f);
    bodyAmountSmoother.setCurrentAndTargetValue (0.0f);
    // With the caches at -1, the first enabled sample always designs the coefficients, because no
    // valid mode equals -1.
    bodyCachedFreq = bodyCachedAmount = -1.0f;
    bodyCachedMode = -1;
    resetBodyState();
}

void VocalChainState::resetBodyState() noexcept
{
    sos::clearState (bodyStage1State);
    sos::clearState (bodyStage2State);
    bodySwitch.running = true;
}

void VocalChainState::processBodyBlock (float* x, int n, float freq, float amount, int mode, bool enabled)
{
    bodyFreqSmoother.setTargetValue (freq);
    bodyAmountSmoother.setTargetValue (amount);

    if (bodySwitch.switchedOn (enabled))
        resetBodyState();

    if (! enabled)
    {
        // The knobs keep moving so that switching on starts from their current values (one
        // step per sample: a ramp moved by a block at once would round differently).
        for (int i = 0; i < n && (bodyFreqSmoother.isSmoothing() || bodyAmountSmoother.isSmoothing()); ++i)
        {
            bodyFreqSmoother.skip (1);
            bodyAmountSmoother.skip (1);
        }
        return;
    }

    sos::Running stage1 (bodyStage1Coeffs, bodyStage1State), stage2 (bodyStage2Coeffs, bodyStage2State);
    for (int i = 0; i < n; ++i)
    {
        const float h = bodyFreqSmoother.getNextValue();
        const float m = bodyAmountSmoother.getNextValue();

        if (h != bodyCachedFreq || m != bodyCachedAmount || mode != bodyCachedMode)
        {
            const double sr = sampleRate;
            // The upper bound wins if the two bounds cross. At 48 kHz the corner lies in 10 ..
            // 23900 Hz.
            const double fc = std::min (std::max ((double) h, 10.0), 0.5 * sr - 100.0);
            const double w0 = 2.0 * juce::MathConstants<double>::pi * fc / sr;
            // Amount 0 gives Q 0.707, a flat Butterworth corner. Amount 1 gives Q 4.207, a peak
            // just above the corner.
            const double q = 0.707 + 3.5 * (double) m; // the amount makes the corner resonant
            sos::designHighPass (bodyStage1Coeffs, w0, std::sin (w0) / (2.0 * q));
            // In mode 1, alpha is 0.7072 sin w0, which is Q of about 0.707. In other modes stage 2
            // keeps its old coefficients and its output is never used.
            if (mode == 1)
                sos::designHighPass (bodyStage2Coeffs, w0, 0.7072136 * std::sin (w0));
            bodyCachedFreq = h;
            bodyCachedAmount = m;
            bodyCachedMode = mode;
            stage1.setCoefficients (bodyStage1Coeffs);
            stage2.setCoefficients (bodyStage2Coeffs);
        }

        float y = stage1.process (x[i]);
        if (mode == 1)
            y = stage2.process (y);
        x[i] = y;
    }
    stage1.save (bodyStage1State);
    stage2.save (bodyStage2State);
}

float VocalChainState::processBody (float in, float freq, float amount, int mode, bool enabled)
{
    processBodyBlock (&in, 1, freq, amount, mode, enabled);
    return in;
}
