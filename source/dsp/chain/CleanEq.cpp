/*
 * A two-band corrective EQ: a peaking Focus band and a high-shelf Clarity band. Each band sits at
 * one of four table frequencies picked by a mode index and is driven by a bipolar knob ramped over
 * 60 ms. A knob sets its band's gain in dB and also mixes the filtered signal into the dry input
 * by its magnitude, so a knob at 0 leaves the input as it is. Coefficients are redesigned only
 * when a frequency or a dB value changes, and a cubic soft clip follows.
 */
#include "dsp/chain/BlockRuns.h"
#include "dsp/chain/SecondOrderSection.h"
#include "dsp/chain/VocalChainState.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// Knob position -1 .. 1 to dB: 18 |x|^1.5 with the sign of x (+-18 dB at the ends).
inline float knobToDb (float x) noexcept
{
    // For example, 0.5 gives 18 x 0.5 x 0.707 = 6.36 dB, and -1 gives -18 dB.
    const float a = std::abs (x);
    const float db = 18.0f * a * std::sqrt (a);
    return x >= 0.0f ? db : -db;
}
} // namespace

void VocalChainState::prepareClean()
{
    cleanFocusSmoother.reset (sampleRate, 0.06);
    cleanClaritySmoother.reset (sampleRate, 0.06);
    // 0 dB in both bands: a flat pair until the first knob value redesigns them.
    updateCleanCoefficients (800.0f, 0.0f, 5000.0f, 0.0f);
    // For knobs within -1 .. 1, knobToDb never returns -999 dB, so the first enabled sample checks
    // and designs the coefficients.
    cleanCachedFocusFreq = cleanCachedClarityFreq = -1.0f;
    cleanCachedFocusDb = cleanCachedClarityDb = -999.0f;
    sos::clearState (cleanPeakState);
    sos::clearState (cleanShelfState);
    cleanSwitch.running = true;
}

void VocalChainState::resetCleanState() noexcept
{
    sos::clearState (cleanPeakState);
    sos::clearState (cleanShelfState);
    // The ramps snap to their targets so that switching on does not glide from stale positions.
    cleanFocusSmoother.setCurrentAndTargetValue (cleanFocusSmoother.getTargetValue());
    cleanClaritySmoother.setCurrentAndTargetValue (cleanClaritySmoother.getTargetValue());
    cleanSwitch.running = true;
}

void VocalChainState::updateCleanCoefficients (float focusFreq, float focusDb, float clarityFreq, float clarityDb)
{
    const double sr = sampleRate;
    // Corners stop 500 Hz below Nyquist, which is 23500 Hz at 48 kHz.
    const double fmax = 0.5 * sr - 500.0;
    const double twoPi = 2.0 * juce::MathConstants<double>::pi;

    // Focus: peaking filter, Q 0.4.
    const double w1 = twoPi * std::min (fmax, (double) focusFreq) / sr;
    // alpha is 1.25 sin w = sin w / (2 x 0.4), and A = 10^(dB/40), so +6 dB gives A of about 1.41.
    sos::designPeaking (cleanPeakCoeffs, w1, 1.25 * std::sin (w1), std::pow (10.0, focusDb / 40.0));

    // Clarity: high shelf, Q 0.5.
    const double A = std::pow (10.0, clarityDb / 40.0);
    const double w2 = twoPi * std::min (fmax, (double) clarityFreq) / sr;
    // This is 2 sqrt(A) times alpha, with alpha = sin w / (2 x 0.5) = sin w.
    sos::designHighShelf (cleanShelfCoeffs, w2, A, 2.0 * std::sqrt (A) * std::sin (w2));
}

void VocalChainState::processCleanBlock (float* x, int n, int focusMode, float focusGain, int clarityMode, float clarityGain,
                                         bool enabled)
{
    if (cleanSwitch.switchedOn (enabled))
    {
        // Switched on: the filters start empty and the knobs at their current positions.
        resetCleanState();
        cleanFocusSmoother.setCurrentAndTargetValue (focusGain);
        cleanClaritySmoother.setCurrentAndTargetValue (clarityGain);
    }

    // When disabled, x is untouched and the ramps stay where they are. The switch-on branch above
    // snaps them to the knobs.
    if (! enabled)
        return;

    cleanFocusSmoother.setTargetValue (focusGain);
    cleanClaritySmoother.setTargetValue (clarityGain);
    // Mode indices outside 0 .. 3 are clamped to the ends of the frequency tables.
    const float focusFreq = cleanFocusFrequencies[juce::jlimit (0, 3, focusMode)];
    const float clarityFreq = cleanClarityFrequencies[juce::jlimit (0, 3, clarityMode)];

    // The coefficients follow the knobs only while a knob moves.
    float lastF = std::numeric_limits<float>::quiet_NaN(), lastH = lastF;
    sos::Running peak (cleanPeakCoeffs, cleanPeakState), shelf (cleanShelfCoeffs, cleanShelfState);
    for (int i = 0; i < n; ++i)
    {
        const float f = cleanFocusSmoother.getNextValue();
        const float h = cleanClaritySmoother.getNextValue();
        // The NaN start compares unequal to everything, so the first sample always reaches the
        // cache check.
        if (! (f == lastF && h == lastH))
        {
            const float focusDb = knobToDb (f);
            const float clarityDb = knobToDb (h);
            // A ramp step can map to the dB values already cached, and then nothing is redesigned.
            if (focusFreq != cleanCachedFocusFreq || clarityFreq != cleanCachedClarityFreq
                || focusDb != cleanCachedFocusDb || clarityDb != cleanCachedClarityDb)
            {
                updateCleanCoefficients (focusFreq, focusDb, clarityFreq, clarityDb);
                cleanCachedFocusFreq = focusFreq;
                cleanCachedClarityFreq = clarityFreq;
                cleanCachedFocusDb = focusDb;
                cleanCachedClarityDb = clarityDb;
                peak.setCoefficients (cleanPeakCoeffs);
                shelf.setCoefficients (cleanShelfCoeffs);
            }
            lastF = f;
            lastH = h;
        }

        // Both filters see the input; each knob blends its filter in by its own magnitude.
        const float in = x[i];
        const float P = peak.processUnflushed (in);
        const float S = shelf.processUnflushed (in);
        // Focus at 0.5 designs the bell at +6.36 dB and mixes it in at half: out = in + 0.5 (P -
        // in).
        const float out = in + std::abs (f) * (P - in) + std::abs (h) * (S - in);

        // Gentle cubic soft clip, always on while the EQ runs.
        const float o = blockRuns::limit (-5.0f, 5.0f, out);
        // 1 becomes 0.985, and the +-5 bound becomes +-3.125.
        x[i] = o - 0.015f * o * o * o;
    }
    peak.save (cleanPeakState);
    shelf.save (cleanShelfState);
}

float VocalChainState::processClean (float in, int focusMode, float focusGain, int clarityMode, float clarityGain, bool enabled)
{
    processCleanBlock (&in, 1, focusMode, focusGain, clarityMode, clarityGain, enabled);
    return in;
}
