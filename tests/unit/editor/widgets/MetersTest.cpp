/*
 * Tests for the editor's meters and status widgets and the processor queries behind them. The
 * tests cover gain-reduction bar lengths and texts, painted pixels against palette colours, which
 * display state wins, how the danger profile is merged, and that panels paint and smooth without
 * non-finite values under NaN, infinite and huge readings. Every test uses the one processor from
 * sharedProcessor. Tests that write its atomics, parameters or venue states put them back at the
 * end, because whatever one test leaves there is seen by the next.
 */
#include "../EditorTestSupport.h"

#include "editor/EditorAreas.h"
#include "editor/ZirizororuAudioProcessorEditor.h"
#include "editor/style/AccentColour.h"
#include "editor/style/DisplayText.h"
#include "editor/style/Palette.h"
#include "editor/widgets/AmountBars.h"
#include "editor/widgets/CalibrationDisplays.h"
#include "editor/widgets/GainReductionMeters.h"
#include "editor/widgets/HeroViz.h"
#include "editor/widgets/KalmanGrid.h"
#include "editor/widgets/SignalStatusPanel.h"
#include "processor/ZirizororuAudioProcessor.h"

#include <gtest/gtest.h>

#include <limits>

using namespace palette;
using editor_test::near;
using editor_test::snapshot;

namespace
{
// NaN and infinity stand for hostile readings; each formatter and meter below must turn them into
// a finite bar length or text.
constexpr float qnan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// The displays' sizes in the editor.
const EditorAreas places = EditorAreas::forView (ZirizororuAudioProcessorEditor::editorWidth, false);

// One processor for the whole file: building it loads the network weights.
ZirizororuAudioProcessor& sharedProcessor()
{
    // A function-local static is built on the first call and lives until the program exits, so
    // every test in this process shares its state.
    static ZirizororuAudioProcessor processor;
    return processor;
}

// Rows of the meter's bar (from the top) painted in a bar colour rather than the track.
int barRows (const juce::Image& image, juce::Rectangle<int> bar, juce::Colour track)
{
    // Only the bar's centre column is sampled, top to bottom. Rows within near's tolerance of 6
    // from the track count as empty, so a contiguous bar yields its length in rows.
    int rows = 0;
    for (int y = bar.getY(); y < bar.getBottom(); ++y)
        rows += near (image.getPixelAt (bar.getCentreX(), y), track, 6) ? 0 : 1;
    return rows;
}
} // namespace

// The cases show barLength scaling the magnitude of a negative reading against full scale and
// clamping at 1. For example, -5.7 dB on a 30 dB scale over 100 px gives 19 px, and -45 dB fills
// it. Positive, NaN and infinite readings give 0.
TEST (GainReductionMeters, BarLengthAgainstFullScale)
{
    const struct { float gr; float expectedFraction; } cases[] = {
        { 0.0f, 0.0f }, { -5.7f, 5.7f / 30.0f }, { -12.5f, 12.5f / 30.0f }, { -30.0f, 1.0f },
        { -45.0f, 1.0f }, { 1.0f, 0.0f }, { qnan, 0.0f }, { -inf, 0.0f }, { inf, 0.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (GainReductionMeter::barLength (c.gr, 30.0f, 100.0f), 100.0f * c.expectedFraction, 1.0e-4f) << c.gr;
}

TEST (GainReductionMeters, PaintedBarsTextAndColours)
{
    auto& p = sharedProcessor();
    ExpanseGRMeter expanse (p);
    SSLGRMeter ssl (p);
    FinisherGRMeter finisher (p);
    DeEssGRMeter deEss (p);

    // Each meter has its own full scale: de-ess 30, SSL and finisher 18, expanse 24. An empty
    // colour marks cases where no bar is drawn, so its colour is never checked.
    const struct
    {
        GainReductionMeter* meter;
        std::atomic<float>* reading;
        float fullScale;
        float gr;
        juce::Colour bar; // expected bar colour over black
    } cases[] = {
        { &deEss, p.deEssGainReduction, 30.0f, 0.0f, {} },
        { &deEss, p.deEssGainReduction, 30.0f, -5.7f, accentTeal.withAlpha (0.7f) },
        { &deEss, p.deEssGainReduction, 30.0f, -12.5f, accentAmber },
        { &deEss, p.deEssGainReduction, 30.0f, -30.0f, accentAmber },
        { &deEss, p.deEssGainReduction, 30.0f, 1.0f, {} },
        { &deEss, p.deEssGainReduction, 30.0f, qnan, {} },
        { &deEss, p.deEssGainReduction, 30.0f, -inf, {} },
        { &ssl, p.sslGainReduction, 18.0f, -5.7f, accentTeal.withAlpha (0.8f) },
        { &ssl, p.sslGainReduction, 18.0f, -12.5f, accentAmber },
        { &finisher, p.finisherGainReduction, 18.0f, -5.7f, textPrimary.withAlpha (0.8f) },
        { &expanse, p.expanderGainReduction, 24.0f, -12.5f, accentAmber },
        { &expanse, p.expanderGainReduction, 24.0f, -24.0f, accentAmber },
    };
    for (const auto& c : cases)
    {
        // Sized as in the editor: the bar, and under it the value where the meter writes one.
        const auto place = c.meter == &expanse ? places.expanseMeter
                         : c.meter == &ssl     ? places.sslMeter
                         : c.meter == &deEss   ? places.deEssMeter
                                               : places.finisherMeter;
        // The bar and value areas are laid out from the component's size, so barArea is read only
        // after setSize.
        c.meter->setSize (place.getWidth(), place.getHeight());
        const auto bar = c.meter->barArea();
        c.reading[0].store (c.gr);
        c.reading[1].store (-99.0f); // only the first channel is shown
        const auto image = snapshot (*c.meter);
        // With length 1, barLength returns the fraction of the bar. For example, -12.5 on a 30 dB
        // scale gives 0.4167, so a 100-row bar should show about 42 painted rows.
        const float fraction = GainReductionMeter::barLength (c.gr, c.fullScale, 1.0f);
        const int rows = barRows (image, bar, backgroundControl);
        // The 1.5-row tolerance allows for the antialiased edge at the bar's end.
        EXPECT_NEAR (rows, (float) bar.getHeight() * fraction, 1.5) << c.gr;
        // The colour is sampled near the top, where any non-empty bar starts. It is the expected
        // bar colour composited over the control background, with a tolerance of 4.
        if (fraction > 0.0f)
        {
            EXPECT_TRUE (near (image.getPixelAt (bar.getCentreX(), 3), backgroundControl.overlaidWith (c.bar), 4))
                << c.gr << " " << image.getPixelAt (bar.getCentreX(), 3).toDisplayString (true);
        }
        // The expanse meter writes no value under its bar. The others must put more than 4 pixels
        // clearly brighter than black into their value area.
        if (c.meter != &expanse)
        {
            EXPECT_GT (editor_test::pixelsDifferentFrom (image.getClippedImage (c.meter->valueArea()), juce::Colours::black, 40), 4) << c.gr;
        }
        // Both channels go back to 0 so the next case and later tests start with no reduction.
        c.reading[0].store (0.0f);
        c.reading[1].store (0.0f);
    }
}

TEST (GainReductionMeters, TextIsTheWholeReadingWithinLimits)
{
    const struct { float gr; const char* text; } cases[] = {
        { 0.0f, "0dB" }, { -5.7f, "-5dB" }, { -0.4f, "0dB" }, { -18.0f, "-18dB" }, { 2.5f, "2dB" }, { qnan, "0dB" },
        { -inf, "0dB" }, { -1.0e30f, "-999dB" }, { 3.0e38f, "999dB" }, { -2.5e9f, "-999dB" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (GainReductionMeter::readingText (c.gr), c.text) << c.gr;
}

// Rounding comes first: -0.04 rounds to zero and prints unsigned, while -0.06 rounds to -0.1.
// signedFixed prefixes + to anything not negative, including zero, NaN and infinity, which print
// as 0.0.
TEST (DisplayText, RoundsBeforePrintingAndNeverShowsNegativeZero)
{
    using display_text::fixed;
    using display_text::signedFixed;
    const struct { float v; const char* oneDecimal; const char* withSign; } cases[] = {
        { -0.04f, "0.0", "+0.0" }, { -0.0f, "0.0", "+0.0" }, { 0.0f, "0.0", "+0.0" }, { -2.0f, "-2.0", "-2.0" },
        { 1.5f, "1.5", "+1.5" }, { -0.06f, "-0.1", "-0.1" }, { qnan, "0.0", "+0.0" }, { inf, "0.0", "+0.0" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (fixed (c.v, 1), c.oneDecimal) << c.v;
        EXPECT_EQ (signedFixed (c.v, 1), c.withSign) << c.v;
    }
}

TEST (HeroViz, OuterRingInTheAccentOfEachDisplayStateAndMode)
{
    auto& p = sharedProcessor();
    HeroViz viz (p);
    viz.setSize (places.heroViz.getWidth(), places.heroViz.getHeight());
    // With full activity the ring is drawn. updateFrame must run after the store because that is
    // where the widget reads the processor.
    p.coreActivity.store (1.0f);
    viz.updateFrame();

    using S = DisplayState;
    const struct { DisplayState state; int mode; juce::uint32 accent; } cases[] = {
        { S::normal, 0, 0xff2adbc4 }, { S::normal, 1, 0xff00c896 }, { S::bypassed, 0, 0xff676d70 }, { S::bypassed, 1, 0xff676d70 },
        { S::ghost, 0, 0xffff4757 }, { S::ghost, 1, 0xffff4757 },
    };
    for (const auto& c : cases)
    {
        // Normal uses a different accent for each mode. Bypassed and ghost use one accent for both
        // modes.
        viz.accent = accentColourFor (c.state, c.mode, 0.0);
        EXPECT_EQ (viz.accent.getARGB(), c.accent) << (int) c.state << " " << c.mode;
        const auto image = snapshot (viz);
        // At 9 o'clock the arc's gradient is at its start: accent at 0.82 over the track.
        const int cx = 202, cy = 173 + 10;
        // Three layers are expected at that pixel: black, the track at 0.72 alpha, then the accent
        // at 0.82.
        const auto expected = juce::Colours::black.overlaidWith (backgroundControl.withAlpha (0.72f)).overlaidWith (juce::Colour (c.accent).withAlpha (0.82f));
        EXPECT_TRUE (near (image.getPixelAt (cx - 155, cy), expected, 8)) << (int) c.state << " " << image.getPixelAt (cx - 155, cy).toDisplayString (true);
    }

    // Activity at or below 0.01, negative or NaN draws the track only.
    for (float a : { 0.0f, 0.01f, -1.0f, qnan })
    {
        p.coreActivity.store (a);
        viz.updateFrame();
        const auto image = snapshot (viz);
        // With no drawable activity, only the black and track layers remain at the same point.
        EXPECT_TRUE (near (image.getPixelAt (202 - 155, 183), juce::Colours::black.overlaidWith (backgroundControl.withAlpha (0.72f)), 3)) << a;
    }
    p.coreActivity.store (0.0f);
}

// Flags are listed from highest to lowest precedence. Each case pairs a flag with the one below it
// and expects the higher one to decide the state. For example, bypass with ghost gives bypassed,
// and deriru with morvin gives cleanEngine.
TEST (ProcessorDisplay, DisplayStateFirstMatchingRowWins)
{
    auto& p = sharedProcessor();
    const Param flags[] = { Param::bypass, Param::ghostMode, Param::turboMode, Param::deriruOn, Param::morvinOn, Param::tavoOn };
    using S = DisplayState;
    const struct { std::initializer_list<Param> on; DisplayState state; } cases[] = {
        { {}, S::normal }, { { Param::tavoOn }, S::normal }, { { Param::morvinOn }, S::morvin },
        { { Param::morvinOn, Param::tavoOn }, S::morvinWithTavo }, { { Param::deriruOn, Param::morvinOn }, S::cleanEngine },
        { { Param::turboMode, Param::deriruOn }, S::turbo }, { { Param::ghostMode, Param::turboMode }, S::ghost },
        { { Param::bypass, Param::ghostMode }, S::bypassed },
    };
    for (const auto& c : cases)
    {
        // Every flag is cleared before each case so that no earlier case's flag can win.
        for (auto f : flags)
            p.parameters.set (f, 0.0f);
        for (auto f : c.on)
            p.parameters.set (f, 1.0f);
        EXPECT_EQ (p.getDisplayState(), c.state);
    }
    // The test ends with every flag off except tavoOn.
    for (auto f : flags)
        p.parameters.set (f, 0.0f);
    p.parameters.set (Param::tavoOn, 1.0f);
}

// For each band the profile takes the larger estimate of the two venue states. A NaN yields to the
// finite value, as band 5 shows, and an untouched band reads 0.
TEST (ProcessorDisplay, DangerProfileTakesTheLargerFiniteEstimate)
{
    auto& p = sharedProcessor();
    p.venueStates[0].bands[3].estimate = 0.7f;
    p.venueStates[1].bands[3].estimate = 0.2f;
    p.venueStates[0].bands[5].estimate = qnan;
    p.venueStates[1].bands[5].estimate = 0.4f;
    float out[numVenueBands];
    p.getDangerProfile (out);
    EXPECT_FLOAT_EQ (out[3], 0.7f);
    EXPECT_FLOAT_EQ (out[5], 0.4f);
    EXPECT_FLOAT_EQ (out[0], 0.0f);
    // Venue estimates are written directly, so they are reset for the tests that follow.
    p.resetVenueStores();
}

TEST (HiddenPanels, PaintWithHostileReadingsAndKeepSmoothersFinite)
{
    auto& p = sharedProcessor();
    for (auto* a : { &p.inputPeak, &p.outputPeak, &p.inputRms, &p.feedbackRisk, &p.spectralFlatness, &p.tailReductionDb, &p.autoGainDb })
        a->store (qnan);
    p.outputRms.store (inf);
    // Finite but far beyond any real reading: converting these to integers would be undefined.
    for (auto* a : { &p.coreReductionDb, &p.morvinReductionDb, &p.bleedReductionDb })
        a->store (-3.0e38f);

    SignalStatusPanel status (p);
    status.setSize (205, 290);
    CalibrationInputMeter input (p);
    input.setSize (200, 20);
    CalibrationProgressBar progress (p);
    progress.setSize (200, 20);
    MorvinAmountBar morvin (p);
    morvin.setSize (places.morvinBar.getWidth(), places.morvinBar.getHeight());
    BleedAmountBar bleed (p);
    bleed.setSize (places.bleedBar.getWidth(), places.bleedBar.getHeight());
    KalmanGrid grid;
    grid.setSize (200, 200);
    // A valid snapshot means each widget painted to completion with NaN, infinite and -3e38
    // readings.
    for (juce::Component* c : std::initializer_list<juce::Component*> { &status, &input, &progress, &morvin, &bleed, &grid })
        EXPECT_TRUE (snapshot (*c).isValid());
    // A second, finite but huge set of readings goes through the status panel's text paths.
    p.feedbackRisk.store (1.0e30f);
    p.tailReductionDb.store (1.0e30f);
    p.autoGainDb.store (-1.0e30f);
    EXPECT_TRUE (snapshot (status).isValid());

    // NaN is floored to -90 dB. A finite 0.5 gives 20·log10 0.5, about -6.02 dB.
    EXPECT_FLOAT_EQ (SignalStatusPanel::decibels (qnan), -90.0f);
    EXPECT_FLOAT_EQ (SignalStatusPanel::decibels (0.5f), 20.0f * std::log10 (0.5f));
    // The calibration meter floors both NaN and silence at -80 dB.
    EXPECT_FLOAT_EQ (CalibrationInputMeter::levelDb (qnan), -80.0f);
    EXPECT_FLOAT_EQ (CalibrationInputMeter::levelDb (0.0f), -80.0f);
    EXPECT_FLOAT_EQ (progress.progress(), 1.0f); // idle store

    // The grid's smoothing, visible (a hidden grid does no per-frame work): hostile targets and
    // shown values never make a shown value that is not finite.
    grid.setVisible (true);
    grid.targets[0] = qnan;
    grid.targets[1] = inf;
    grid.targets[2] = 3.0e38f;
    grid.shown[2] = 3.0e38f;
    grid.shown[3] = qnan;
    grid.targets[4] = 1.0f;
    grid.updateFrame();
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE (std::isfinite (grid.shown[i])) << i;
    // Starting from a fresh grid, one frame toward a target of 1.0 must land exactly on 0.12.
    EXPECT_FLOAT_EQ (grid.shown[4], 0.12f);
    EXPECT_TRUE (snapshot (grid).isValid());
    grid.setVisible (false);
    grid.updateFrame();
    // A second updateFrame while hidden must leave the shown value at 0.12.
    EXPECT_FLOAT_EQ (grid.shown[4], 0.12f);

    // Every reading written above goes back to 0, and spectral flatness goes back to 1.
    for (auto* a : { &p.inputPeak, &p.outputPeak, &p.inputRms, &p.outputRms, &p.feedbackRisk, &p.tailReductionDb, &p.autoGainDb,
                     &p.coreReductionDb, &p.morvinReductionDb, &p.bleedReductionDb })
        a->store (0.0f);
    p.spectralFlatness.store (1.0f);
}

TEST (HiddenPanels, StatusTextsStayWithinTheirLimits)
{
    // Risks of 0 and 0.1 read SAFE, and NaN and both infinities also read SAFE. Other values read
    // as a percentage, clamped at 999%.
    const struct { float risk; const char* text; } risks[] = {
        { 0.0f, "SAFE" }, { 0.1f, "SAFE" }, { 0.5f, "50%" }, { 1.0f, "100%" }, { qnan, "SAFE" }, { -inf, "SAFE" },
        { 1.0e30f, "999%" }, { inf, "SAFE" },
    };
    for (const auto& c : risks)
        EXPECT_EQ (SignalStatusPanel::riskText (c.risk), c.text) << c.risk;

    const struct { float db; const char* plain; const char* withSign; } figures[] = {
        { 0.0f, "0.0", "+0.0" }, { -2.04f, "-2.0", "-2.0" }, { 12.5f, "12.5", "+12.5" }, { qnan, "0.0", "+0.0" },
        { 1.0e30f, "999.9", "+999.9" }, { -3.0e38f, "-999.9", "-999.9" },
    };
    for (const auto& c : figures)
    {
        // The figure has one decimal and is clamped to ±999.9. NaN reads 0.0, and the signed form
        // adds + to anything not negative.
        EXPECT_EQ (SignalStatusPanel::figureText (c.db), c.plain) << c.db;
        EXPECT_EQ (SignalStatusPanel::figureText (c.db, true), c.withSign) << c.db;
    }
}

TEST (AmountBars, PointerHeightSetsTheAmount)
{
    // The cases fit a linear map on a 184-pixel bar from y 3 (amount 1) to y 181 (amount 0). Here
    // 92 is midway and gives 0.5, and pointers beyond either end are clamped.
    const struct { float y; float amount; } cases[] = {
        { 3.0f, 1.0f }, { 0.0f, 1.0f }, { 181.0f, 0.0f }, { 184.0f, 0.0f }, { 92.0f, 0.5f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (AmountBar::amountFromY (c.y, 184.0f), c.amount, 1.0e-6f) << c.y;
    // A bar of zero height yields 0 instead of dividing by zero.
    EXPECT_FLOAT_EQ (AmountBar::amountFromY (10.0f, 0.0f), 0.0f); // degenerate bar
}
