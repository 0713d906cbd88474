/*
 * Paints the status panel straight from the processor's atomic readings each time it is painted,
 * at fixed positions: an input and an output level row, the feedback risk figure and its
 * ten-segment bar, the spectral flatness figure and bar, a strip of 21 bars sampled from the venue
 * danger profile, and two lines of reduction figures. Light mode only swaps the neutral colours.
 */
#include "editor/widgets/SignalStatusPanel.h"

#include "editor/style/DisplayText.h"
#include "editor/style/EditorFonts.h"
#include "editor/style/Palette.h"
#include "processor/ZirizororuAudioProcessor.h"

using namespace palette;

SignalStatusPanel::SignalStatusPanel (ZirizororuAudioProcessor& p) : processor (&p)
{
    // Neither the panel nor any child takes mouse clicks, so they reach whatever lies beneath it.
    setInterceptsMouseClicks (false, false);
}

float SignalStatusPanel::decibels (float level) noexcept
{
    // The 1e-6 floor keeps log10 away from 0 and negatives; it maps to -120 dB, so the -90 clamp
    // below sets the result. A level of 0.5 gives about -6.02.
    const float x = juce::jmax (display_text::finiteOrZero (level), 1.0e-6f);
    return juce::jmax (20.0f * std::log10 (x), -90.0f);
}

juce::String SignalStatusPanel::riskText (float risk)
{
    const float r = display_text::finiteOrZero (risk);
    // Readings up to 0.1 read SAFE; above that the percentage is capped at 999 %: 0.25 gives
    // "25%", 12 gives "999%".
    if (! (r > 0.1f))
        return "SAFE";
    return juce::String ((int) std::round (juce::jmin (r, 9.99f) * 100.0f)) + "%";
}

juce::String SignalStatusPanel::figureText (float db, bool withSign)
{
    const float v = display_text::shownDb (db);
    return withSign ? display_text::signedFixed (v, 1) : display_text::fixed (v, 1);
}

void SignalStatusPanel::paintLevelRow (juce::Graphics& g, int y, float peak, float rms, juce::Colour quiet)
{
    const bool light = lightMode;
    const float peakDb = decibels (peak);
    // Both bars are drawn at 2 px per dB over -60..0 dB inside the 120 px track: a peak of -12 dB
    // is 96 px long.
    const float pk = juce::jlimit (-60.0f, 0.0f, peakDb);
    const float rm = juce::jlimit (-60.0f, 0.0f, decibels (rms));
    const float fy = (float) y;

    g.setColour (light ? inkDark.withAlpha (0.28f) : backgroundControl);
    g.fillRoundedRectangle (35, fy + 4, 120, 6, 2.0f);

    // The row colour follows the unclamped peak: red above -3 dB, amber above -12 dB, else the
    // row's own quiet colour.
    const auto row = peakDb > -3.0f ? accentRed : peakDb > -12.0f ? accentAmber : quiet;
    g.setColour (row.withAlpha (0.3f));
    g.fillRoundedRectangle (35, fy + 7, 2 * (rm + 60), 3, 1.5f);
    g.setColour (row.withAlpha (0.78f));
    g.fillRoundedRectangle (35, fy + 4, 2 * (pk + 60), 6, 2.0f);

    g.setColour (peakDb > -1.0f ? accentRed : light ? inkDark.withAlpha (0.72f) : paperWhite.withAlpha (0.86f));
    // A 2 px marker at the peak bar's end, turning red above -1 dB.
    g.fillRect (34 + 2 * (pk + 60), fy + 2, 2.0f, 10.0f);

    g.setColour (light ? inkDark : textSecondary);
    g.setFont (monoFont (9.0f));
    // The -90 dB floor of `decibels` reads as "-inf".
    g.drawText (peakDb > -89.0f ? display_text::fixed (peakDb, 1) : juce::String ("-inf"),
                juce::Rectangle<float> (165, fy, 40, 14), juce::Justification::centredRight, false);
}

void SignalStatusPanel::paint (juce::Graphics& g)
{
    using display_text::finiteOrZero;
    const bool light = lightMode;
    auto& p = *processor;

    paintLevelRow (g, 45, p.inputPeak.load(), p.inputRms.load(), accentTeal);
    paintLevelRow (g, 65, p.outputPeak.load(), p.outputRms.load(), accentGreen);

    // Feedback risk.
    const float r = finiteOrZero (p.feedbackRisk.load());
    const auto riskColour = r > 0.62f ? accentRed : r > 0.32f ? accentAmber : accentTeal;
    g.setColour (riskColour);
    g.setFont (monoFont (9.0f));
    g.drawText (riskText (r), juce::Rectangle<float> (155, 100, 50, 14), juce::Justification::centredRight, false);
    for (int i = 0; i < 10; ++i)
    {
        // Segment i is lit while r x 10 exceeds i: a risk of 0.35 lights segments 0..3, in amber.
        const bool lit = r * 10.0f > (float) i;
        g.setColour (lit ? (r > 0.62f ? accentRed : r > 0.32f ? accentAmber : accentTeal.withAlpha (0.82f))
                         : (light ? inkDark.withAlpha (0.32f) : backgroundControl));
        g.fillRoundedRectangle (18.5f * (float) i, 120, 15, 6, 1.0f);
    }

    // Spectral flatness.
    const float flat = p.spectralFlatness.load();
    // Flatness is clamped to 0..1; a NaN fails the comparison and shows as 0.
    const float A = flat > 0.0f ? juce::jmin (flat, 1.0f) : 0.0f;
    const auto flatColour = A >= 0.42f ? accentTeal : A >= 0.22f ? accentAmber : accentRed;
    g.setColour (flatColour);
    g.drawText (display_text::fixed (A, 3), juce::Rectangle<float> (120, 155, 85, 14), juce::Justification::centredRight, false);
    g.setColour (light ? inkDark.withAlpha (0.3f) : backgroundControl);
    g.fillRoundedRectangle (0, 175, 185, 6, 2.0f);
    g.setColour (flatColour.withAlpha (0.78f));
    g.fillRoundedRectangle (0, 175, 185 * A, 6, 2.0f);

    // Venue danger strip.
    float danger[numVenueBands];
    p.getDangerProfile (danger);
    for (int i = 0; i <= 20; ++i)
    {
        // Each of the 21 bars reads band round(1.95 i), clamped to the last band: bar 20 reads
        // band 39.
        const float v = danger[juce::jlimit (0, numVenueBands - 1, (int) std::round (1.95f * (float) i))];
        const bool present = v >= 0.05f;
        // A band below 0.05 is drawn as a 0.6 px stub (12 x 0.05) in the neutral colour.
        const float F = present ? juce::jmin (v, 1.0f) : 0.05f;
        g.setColour (F > 0.62f && present ? accentRed.withAlpha (0.82f)
                     : F > 0.32f          ? accentAmber.withAlpha (0.78f)
                                          : (light ? inkDark : textSecondary).withAlpha (0.82f));
        g.fillRoundedRectangle (9.2f * (float) i, 240 - 12 * F, 6, 12 * F, 1.0f);
    }

    // Reduction figures.
    g.setFont (monoFontWide (8.0f));
    g.setColour ((light ? inkDark : textDim).withAlpha (0.88f));
    g.drawText ("GR C " + figureText (p.coreReductionDb.load()) + "  S " + figureText (p.morvinReductionDb.load())
                    + "  B " + figureText (p.bleedReductionDb.load()),
                juce::Rectangle<float> (0, 258, 205, 11), juce::Justification::centredLeft, false);

    const float tail = finiteOrZero (p.tailReductionDb.load());
    // The tail line turns green once the tail reduction exceeds 1 dB.
    g.setColour (tail > 1.0f ? accentGreen.withAlpha (0.86f) : (light ? inkDark : textMuted).withAlpha (0.7f));
    g.drawText ("TAIL " + figureText (tail) + " dB   AG " + figureText (p.autoGainDb.load(), true),
                juce::Rectangle<float> (0, 271, 205, 11), juce::Justification::centredLeft, false);
}
