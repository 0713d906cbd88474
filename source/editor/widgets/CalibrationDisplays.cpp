/*
 * Two calibration widgets, each of which reads the processor only when it paints: a meter of the
 * input level and a bar showing the progress of the first venue store's calibration. The meter
 * turns the input peak into dB and colours the bar by level; the progress bar divides the elapsed
 * samples by the calibration's length while holding the store's exchange lock.
 */
#include "editor/widgets/CalibrationDisplays.h"

#include "editor/style/DisplayText.h"
#include "editor/style/EditorFonts.h"
#include "editor/style/Palette.h"
#include "processor/ZirizororuAudioProcessor.h"

using namespace palette;

CalibrationInputMeter::CalibrationInputMeter (ZirizororuAudioProcessor& p) : processor (&p) {}

float CalibrationInputMeter::levelDb (float peak) noexcept
{
    const float x = display_text::finiteOrZero (peak);
    // For example, a peak of 0.5 gives about -6.0 dB, and a peak of 1e-5 gives -100, which is
    // raised to -80.
    return x > 0.0f ? juce::jmax (20.0f * std::log10 (x), -80.0f) : -80.0f;
}

void CalibrationInputMeter::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const float level = levelDb (processor->inputPeak.load());

    g.setColour (backgroundRaised);
    g.fillRoundedRectangle (bounds, 2.0f);

    // Red when the input is flagged silent or above -3 dB, amber above -12 dB, and teal otherwise.
    const auto bar = processor->inputSilent.load() || level > -3.0f ? accentRed : level > -12.0f ? accentAmber : accentTeal;
    g.setColour (bar.withAlpha (0.8f));
    // The bar spans -60 to 0 dB: -15 dB fills 0.75 of the width, anything below -60 fills nothing
    // and anything above 0 fills it all.
    g.fillRoundedRectangle (bounds.withWidth (bounds.getWidth() * juce::jlimit (0.0f, 1.0f, (level + 60.0f) / 60.0f)), 2.0f);

    g.setColour (textMuted);
    g.setFont (monoFont (9.0f));
    g.drawText ("INPUT: " + display_text::fixed (level, 1) + " dB", bounds.reduced (4, 0), juce::Justification::centredLeft, false);
}

CalibrationProgressBar::CalibrationProgressBar (ZirizororuAudioProcessor& p) : processor (&p) {}

float CalibrationProgressBar::progress() const
{
    auto& store = processor->venueStates[0];
    // The lock is held for all four reads of the store below.
    const juce::SpinLock::ScopedLockType lock (store.exchangeLock);
    if (store.calibrationMode == VenueCalibrationState::idle)
        return 1.0f;
    const double total = (double) store.calibrationSeconds * store.sampleRate;
    // 10 s at 48000 Hz is 480000 samples, so 120000 elapsed gives 0.25; a total of zero counts as
    // complete.
    const double p = total > 0.0 ? (double) store.elapsedSamples / total : 1.0;
    // A non-finite ratio shows as no progress.
    return std::isfinite (p) ? (float) juce::jlimit (0.0, 1.0, p) : 0.0f;
}

void CalibrationProgressBar::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const float p = progress();

    g.setColour (backgroundControl);
    g.fillRoundedRectangle (bounds, 3.0f);
    if (p > 0.0f)
    {
        g.setColour (accentTeal.withAlpha (0.6f));
        g.fillRoundedRectangle (bounds.withWidth (bounds.getWidth() * p), 3.0f);
    }

    g.setColour (textSecondary);
    g.setFont (monoFontWide (10.0f));
    // The percentage is truncated, so 0.999 shows as 99%; the caption follows calibrationActive
    // and not the store's mode.
    g.drawText (processor->calibrationActive.load() ? "CALIBRATING... " + juce::String ((int) (p * 100.0f)) + "%" : juce::String ("IDLE"),
                bounds, juce::Justification::centred, false);
}
