/*
 * Checks the analyser from several sides. A 1 kHz tone run through the processor at four sample
 * rates must peak at 1 kHz on the display axis. Traces fed NaN, infinite and huge frames must stay
 * finite. Smoothing and peak decay must follow elapsed seconds, not frame count, and
 * fractional-octave smoothing must act as an RMS window. The display settings kept in the
 * processor must carry into a new overlay, which closes through its own handlers and is deleted
 * once the message loop runs.
 */
#include "../EditorTestSupport.h"

#include "editor/ZirizororuAudioProcessorEditor.h"
#include "editor/analyser/VostrabelRTA.h"
#include "editor/analyser/VostrabelRTAOverlay.h"
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using editor_test::pumpMessages;

namespace
{
// Bin position of the largest value in bins 2..509, refined by a parabola through the
// levels (dB) of the peak bin and its neighbours.
double peakBin (const float* values)
{
    // The scan runs from bin 2 to bin 509 so that both neighbours k-1 and k+1 read below lie
    // inside a 512-bin array. Only a strictly larger value replaces k, so a tie keeps the lower
    // bin.
    int k = 2;
    for (int i = 3; i <= 509; ++i)
        if (values[i] > values[k])
            k = i;
    // The neighbours are floored at 1e-12 before log10, so a zero neighbour gives -240 dB instead
    // of minus infinity.
    const double a = 20.0 * std::log10 (std::max (values[k - 1], 1.0e-12f)), b = 20.0 * std::log10 (values[k]),
                 c = 20.0 * std::log10 (std::max (values[k + 1], 1.0e-12f));
    const double denominator = a - 2.0 * b + c;
    // This is the vertex of the parabola through (-1,a), (0,b) and (1,c). Example: a = -6, b = 0,
    // c = -12 gives a denominator of -18 and an offset of 0.5·6/-18 = -1/6, so the peak lies a
    // sixth of a bin below k. A flat triple returns k itself.
    return k + (denominator != 0.0 ? 0.5 * (a - c) / denominator : 0.0);
}

// Both channels hold the same 0.3-amplitude sine, with the length rate·seconds truncated: 44100 Hz
// for 0.4 s gives 17640 samples.
std::vector<std::vector<float>> sine (double rate, double frequency, double seconds)
{
    std::vector<std::vector<float>> x (2, std::vector<float> ((size_t) (rate * seconds)));
    for (size_t i = 0; i < x[0].size(); ++i)
        x[0][i] = x[1][i] = (float) (0.3 * std::sin (2.0 * M_PI * frequency * (double) i / rate));
    return x;
}
} // namespace

TEST (VostrabelRTA, OneKilohertzToneIsDrawnAtOneKilohertzAtEveryRate)
{
    // The bin width rate/1024 runs from 31.25 to 93.75 Hz. So 1 kHz sits exactly on bin 32 at 32
    // kHz, but between bins at the other rates (bin 21.33 at 48 kHz), where the interpolation in
    // peakBin matters.
    for (double rate : { 32000.0, 44100.0, 48000.0, 96000.0 })
    {
        // A fresh harness per rate keeps no state from the previous rate.
        ProcessorHarness h;
        h.set (Param::srcModeOn, 0.0f);
        h.set (Param::latencyMode, 0.0f);
        h.prepare (rate, 512);
        h.run (sine (rate, 1000.0, 0.4), 512);

        VostrabelRTA rta (*h.processor);
        rta.setSize (600, 120);
        rta.updateFrame (1.0); // a second of display time: the smoothing has settled
        const auto& traces = rta.getTraces();
        // Streaming the rate names the failing case.
        EXPECT_FLOAT_EQ (traces.binHz, (float) (rate / 1024.0)) << rate;
        const double f = peakBin (traces.smoothedSpectrum) * traces.binHz;
        // The comparison is in display pixels with a 1 px tolerance, so the allowed frequency
        // error is whatever one pixel spans around 1 kHz at this width.
        EXPECT_NEAR (rta.xOf ((float) f), rta.xOf (1000.0f), 1.0) << rate << " Hz: peak at " << f << " Hz";
    }
}

TEST (AnalyserTraces, HostileFramesNeverLeaveNonFiniteTraces)
{
    AnalyserTraces traces;
    // In this steady frame every bin is 0.01 and every core band gain is 1, so the traces hold
    // finite values before the bad frame arrives.
    SpectrumSnapshot frame {};
    for (int i = 0; i < 512; ++i)
        frame.magnitude[i] = 0.01f;
    for (float& g : frame.coreBandGain)
        g = 1.0f;

    auto allFinite = [&] {
        for (int i = 0; i < AnalyserTraces::bins; ++i)
            if (! std::isfinite (traces.smoothedSpectrum[i]) || ! std::isfinite (traces.smoothedOutput[i]) || ! std::isfinite (traces.peakHold[i]))
                return false;
        return std::isfinite (traces.referenceDb) && std::isfinite (traces.displayMinDb) && std::isfinite (traces.displayMaxDb);
    };

    traces.acceptFrame (frame, 46.875f);
    traces.step (0.1f, 0.996f, 1.0 / 60.0);

    SpectrumSnapshot burst = frame;
    for (int i = 0; i < 512; ++i)
        burst.magnitude[i] = i % 3 == 0 ? 1.0e30f : i % 3 == 1 ? std::numeric_limits<float>::infinity() : std::numeric_limits<float>::quiet_NaN();
    for (float& g : burst.coreBandGain)
        g = std::numeric_limits<float>::quiet_NaN();
    traces.acceptFrame (burst, std::numeric_limits<float>::quiet_NaN());
    traces.step (0.1f, 0.996f, 1.0 / 60.0);
    // The display window is recomputed after the bad frame, because allFinite also checks the
    // reference and the display range.
    traces.updateWindow (50.0f, 0.0f);
    EXPECT_TRUE (allFinite());
    // The NaN bin width is not taken: the width from the first frame stays.
    EXPECT_FLOAT_EQ (traces.binHz, 46.875f);

    // Ordinary frames after the burst must stay finite too, so nothing bad is left in the
    // smoothing or peak state to surface later.
    for (int n = 0; n < 3; ++n)
    {
        traces.acceptFrame (frame, 46.875f);
        traces.step (0.1f, 0.996f, 1.0 / 60.0);
        traces.updateWindow (50.0f, 0.0f);
        EXPECT_TRUE (allFinite()) << n;
    }
}

TEST (AnalyserTraces, SmoothingAndPeakDecayArePerSecond)
{
    // One 60 Hz frame and two 120 Hz frames end at the same values.
    SpectrumSnapshot loud {}, quiet {};
    for (int i = 0; i < 512; ++i)
        loud.magnitude[i] = 1.0f;
    AnalyserTraces at60, at120;
    for (auto* t : { &at60, &at120 })
    {
        t->acceptFrame (loud, 46.875f);
        // With 0.1 as the weight per sixtieth of a second, one second of the loud frame lifts the
        // smoothed value from 0 to 1 - 0.9^60 ≈ 0.99820, and the peak hold takes that value.
        t->step (0.1f, 0.996f, 1.0);
        t->acceptFrame (quiet, 46.875f);
    }
    at60.step (0.1f, 0.996f, 1.0 / 60.0);
    // Two 120th-of-a-second steps must land where one 60th does. For example, the peak decay
    // 0.996^0.5 applied twice equals 0.996.
    at120.step (0.1f, 0.996f, 1.0 / 120.0);
    at120.step (0.1f, 0.996f, 1.0 / 120.0);
    // All bins are equal, so bin 100 stands for any of them.
    EXPECT_NEAR (at60.smoothedSpectrum[100], at120.smoothedSpectrum[100], 1.0e-5f);
    EXPECT_NEAR (at60.peakHold[100], at120.peakHold[100], 1.0e-5f);
    // The peak held after a second of the loud frame, decayed by one 60 Hz frame.
    EXPECT_NEAR (at60.peakHold[100], (1.0 - std::pow (0.9, 60.0)) * 0.996, 1.0e-5);
}

TEST (AnalyserTraces, FractionalOctaveSmoothingIsAnRmsWindow)
{
    float source[512], destination[512];
    for (int i = 0; i < 512; ++i)
        source[i] = i == 100 ? 1.0f : 0.0f;
    // A width of 1.0 gives one-octave windows.
    smoothFractionalOctave (source, destination, 1.0f);
    // Bin 100 lies in the windows of bins 71..141 (100/sqrt2 .. 100*sqrt2).
    const int lo = (int) (100 * std::pow (2.0, -0.5)), hi = (int) (100 * std::pow (2.0, 0.5));
    // From the code, lo = 70 and hi = 141. One unit bin inside an RMS window of 72 bins gives
    // √(1/72) ≈ 0.1179.
    EXPECT_NEAR (destination[100], std::sqrt (1.0 / (hi - lo + 1)), 1.0e-6);
    // Bin 40's window reaches only about bin 56, so the impulse at 100 gives exactly zero there.
    EXPECT_EQ (destination[40], 0.0f);
    // Bin 0 passes through unchanged.
    EXPECT_EQ (destination[0], source[0]);
}

TEST (VostrabelRTA, SettingsInteractionWithTheSharedMembers)
{
    ZirizororuAudioProcessor p;
    VostrabelRTA rta (p);
    rta.setSize (400, 100);
    // Ten clicks must reach 40 dB, and the processor's fields must follow, because a later overlay
    // reads those fields.
    for (int i = 0; i < 10; ++i)
        rta.offsetUpButton.triggerClick();
    // Pending messages are run so that any asynchronous update lands before the checks.
    pumpMessages (10);
    EXPECT_FLOAT_EQ (rta.getOffsetDb(), 40.0f);
    EXPECT_FALSE (rta.isAutoRange());
    EXPECT_FLOAT_EQ (p.rtaOffsetDb, 40.0f);
    EXPECT_FALSE (p.rtaAutoRange);

    // The asserts below tie result 3 to mode 2 and result 6 to speed 0.25. The dismissed result 0
    // must leave both as they are.
    rta.applyMenuResult (3);
    rta.applyMenuResult (6);
    rta.applyMenuResult (0); // dismissed
    EXPECT_EQ (p.rtaMode, 2);
    EXPECT_FLOAT_EQ (p.rtaSpeed, 0.25f);

    // A new overlay starts from the shared settings, its buttons included.
    VostrabelRTAOverlay overlay (p);
    EXPECT_EQ (overlay.getMode(), 2);
    EXPECT_TRUE (overlay.modeButtons[2].getToggleState());
    EXPECT_FALSE (overlay.modeButtons[0].getToggleState());
    // Speed 0.25 is shown with the fast button on and the medium button off.
    EXPECT_TRUE (overlay.fastButton.getToggleState());
    EXPECT_FALSE (overlay.mediumButton.getToggleState());
    EXPECT_FLOAT_EQ (overlay.getOffsetDb(), 40.0f);
}

TEST (VostrabelRTAOverlay, ClosesFromItsOwnHandlersAndIsDeletedLater)
{
    ZirizororuAudioProcessor p;
    ZirizororuAudioProcessorEditor editor (p);
    // Way 0 closes the overlay through its close button, way 1 through Escape. Reopening after the
    // first close shows that the editor opens a new overlay.
    for (int way = 0; way < 2; ++way)
    {
        editor.rta.onOpenRequest();
        auto* overlay = editor.getRtaOverlay();
        ASSERT_NE (overlay, nullptr);
        // The overlay covers the whole editor.
        EXPECT_EQ (overlay->getBounds(), editor.getLocalBounds());
        if (way == 0)
            overlay->closeButton.triggerClick();
        else
            EXPECT_TRUE (overlay->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
        // Deletion happens later, so the pointer is null only after the message loop has run.
        pumpMessages (10);
        EXPECT_EQ (editor.getRtaOverlay(), nullptr);
    }
}
