/*
 * Runs the full-size spectrum view. Each display frame pulls the processor's newest frame into the
 * traces and eases per-module gain curves toward it. Paint draws the header, button faces, grid
 * and input, then each shown module's effect as a band from the input, EXP and SSL gain markers,
 * the output and a legend. Mode, speed and window changes go to the processor's rta* members,
 * which the small analyser shares. resized must build the layout before paint and the button
 * bounds use it; the source toggles' state lives in sourceEnabled.
 */
#include "editor/analyser/VostrabelRTAOverlay.h"

#include "editor/style/ReadableText.h"
#include "editor/style/DisplayText.h"
#include "editor/style/EditorFonts.h"
#include "editor/style/Palette.h"
#include "editor/style/RoundStroke.h"
#include "processor/ZirizororuAudioProcessor.h"

using namespace palette;

namespace
{
// These three tables use one source order: a source's name, the parameter that says whether its
// module is on, and its colour share an index. The Source enum below names those indices, so all
// four must change together.
const char* const sourceNames[VostrabelRTAOverlay::numSources] = { "TAVO", "MORVIN", "DNS", "CLEAN", "AIR", "EXP", "SSL", "SOOTHE" };
const Param sourceParams[VostrabelRTAOverlay::numSources] = { Param::tavoOn, Param::morvinOn, Param::dnsOn, Param::cleanOn,
                                                              Param::finisherOn, Param::expanseOn, Param::sslOn, Param::resonanceOn };
const juce::uint32 sourceColours[VostrabelRTAOverlay::numSources] = { 0xff2adbc4, 0xffaaaeb1, 0xff858b8f, 0xfffcfdfe,
                                                                      0xff2adbc4, 0xffffb020, 0xffff6b6b, 0xff2adbc4 };
enum Source { tavo, morvin, dns, clean, air, expanse, ssl, soothe };
// The same three values as the small analyser's menu; the buttons set them, and tolerance checks
// match speed against them.
const float speeds[3] = { 0.05f, 0.1f, 0.25f };

// Reads the escaped byte strings below as UTF-8, so each symbol arrives as one character.
juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }
} // namespace

VostrabelRTAOverlay::VostrabelRTAOverlay (ZirizororuAudioProcessor& p)
    : processor (p), frameAttachment (this, [this] {
          if (isShowing())
              updateFrame();
      })
{
    setOpaque (true);
    // Takes keyboard focus so Escape can reach keyPressed, while a click on the overlay does not
    // grab focus.
    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (false);

    for (int k = 0; k < numSources; ++k)
    {
        auto& b = sourceButtons[k];
        b.setClickingTogglesState (true);
        // Each source toggle starts on, and its click copies the new toggle state into
        // sourceEnabled, which paint reads.
        b.setToggleState (true, juce::dontSendNotification);
        b.setButtonText (sourceNames[k]);
        b.setLookAndFeel (&paintedByOverlay);
        b.onClick = [this, k] {
            sourceEnabled[k] = sourceButtons[k].getToggleState();
            repaint();
        };
        addAndMakeVisible (b);
    }
    const char* modeNames[3] = { "RAW", "1/3 OCT", "1/1 OCT" };
    for (int i = 0; i < 3; ++i)
    {
        auto& b = modeButtons[i];
        b.setClickingTogglesState (true);
        // Radio groups (99 for mode, 88 for speed) turn the other buttons of a set off when one is
        // turned on.
        b.setRadioGroupId (99);
        b.setButtonText (modeNames[i]);
        b.onClick = [this, i] { setMode (i); };
        // The mode and close buttons keep the editor's look, with the onDarkSurface property set.
        // The window, speed and source buttons get the empty look and are painted in
        // paintButtonFaces.
        b.getProperties().set ("onDarkSurface", true);
        addAndMakeVisible (b);
    }
    closeButton.setButtonText (utf8 ("\xc3\x97"));
    closeButton.onClick = [this] { close(); };
    closeButton.getProperties().set ("onDarkSurface", true);
    addAndMakeVisible (closeButton);

    speed = processor.rtaSpeed;
    mode = processor.rtaMode;
    rangeDb = processor.rtaRangeDb;
    offsetDb = processor.rtaOffsetDb;
    autoRange = processor.rtaAutoRange;

    offsetUpButton.setButtonText (utf8 ("\xe2\x96\xb2"));
    offsetDownButton.setButtonText (utf8 ("\xe2\x96\xbc"));
    zoomInButton.setButtonText ("+");
    zoomOutButton.setButtonText (utf8 ("\xe2\x88\x92"));
    // The window buttons step the offset by 5 dB and the range by 10 dB; setWindow clamps and
    // switches auto range off.
    offsetUpButton.onClick = [this] { setWindow (rangeDb, offsetDb + 5.0f); };
    offsetDownButton.onClick = [this] { setWindow (rangeDb, offsetDb - 5.0f); };
    zoomInButton.onClick = [this] { setWindow (rangeDb - 10.0f, offsetDb); };
    zoomOutButton.onClick = [this] { setWindow (rangeDb + 10.0f, offsetDb); };
    autoButton.onClick = [this] { resetWindow(); };
    for (auto* b : { &offsetUpButton, &offsetDownButton, &zoomInButton, &zoomOutButton, &autoButton })
    {
        b->setLookAndFeel (&paintedByOverlay);
        addAndMakeVisible (*b);
    }

    juce::TextButton* speedButtons[3] = { &slowButton, &mediumButton, &fastButton };
    for (int i = 0; i < 3; ++i)
    {
        speedButtons[i]->setClickingTogglesState (true);
        speedButtons[i]->setRadioGroupId (88);
        speedButtons[i]->onClick = [this, i] { setSpeed (speeds[i]); };
        speedButtons[i]->setLookAndFeel (&paintedByOverlay);
        addAndMakeVisible (*speedButtons[i]);
    }
    // The mode and speed buttons start from the shared settings.
    syncSettingButtons();
}

VostrabelRTAOverlay::~VostrabelRTAOverlay() = default;

// Sets the toggles without notification, so no onClick fires and nothing is written back. A speed
// more than 0.01 from every preset, or a mode outside 0..2, leaves its group with none on.
void VostrabelRTAOverlay::syncSettingButtons()
{
    for (int i = 0; i < 3; ++i)
        modeButtons[i].setToggleState (mode == i, juce::dontSendNotification);
    juce::TextButton* speedButtons[3] = { &slowButton, &mediumButton, &fastButton };
    for (int i = 0; i < 3; ++i)
        speedButtons[i]->setToggleState (std::abs (speed - speeds[i]) < 0.01f, juce::dontSendNotification);
}

void VostrabelRTAOverlay::updateFrame() { updateFrame (traces.secondsSinceLastFrame()); }

void VostrabelRTAOverlay::updateFrame (double seconds)
{
    // The snapshot s returned by readFrame holds the module gains that the curves below ease
    // toward.
    const auto& s = traces.readFrame (processor);
    traces.step (speed, 0.997f, seconds);
    traces.updateWindow (rangeDb, offsetDb);

    // b is the share of the old value kept each frame, derived from 1 - speed and the frame's
    // length; a = 1 - b goes to the target. For example, speed 0.1 gives a base of 0.9.
    const float b = AnalyserTraces::perFrame (1.0f - juce::jlimit (0.0f, 1.0f, speed), seconds);
    const float a = 1.0f - b;
    auto follow = [a, b] (float& value, float target) {
        const float next = a * target + b * value;
        // A non-finite result is replaced by 0; otherwise one NaN or infinity would stay in the
        // value, since every later frame mixes in b times it.
        value = std::isfinite (next) ? next : 0.0f;
    };
    for (int j = 0; j < AnalyserTraces::bins; ++j)
    {
        follow (curves[tavoCurve][j], s.coreGainDb[j]);
        follow (curves[morvinCurve][j], s.morvinGainDb[j]);
        // DNS reports per band, so each bin takes the value of the band that bandOf gives for it.
        follow (curves[dnsCurve][j], s.dnsBandGainDb[AnalyserTraces::bandOf (j)]);
        follow (curves[cleanCurve][j], s.cleanCurveDb[j]);
        follow (curves[airCurve][j], s.airCurveDb[j]);
        follow (curves[sootheCurve][j], s.resonanceGainDb[j]);
    }
    // EXP and SSL are single values rather than curves, eased the same way.
    follow (expanseDb, s.expanseGainDb);
    follow (sslDb, s.sslGainDb);
    repaint();
}

void VostrabelRTAOverlay::close()
{
    // Hides first, then tells the owner through onClose, if it is set.
    setVisible (false);
    if (onClose)
        onClose();
}

void VostrabelRTAOverlay::setWindow (float range, float offset)
{
    // Range is clamped to 20..120 dB and offset to ±40 dB, so zooming in at 20 dB stays at 20.
    // Every call marks the window as set by hand and writes all three values to the processor.
    rangeDb = juce::jlimit (20.0f, 120.0f, range);
    offsetDb = juce::jlimit (-40.0f, 40.0f, offset);
    autoRange = false;
    processor.rtaRangeDb = rangeDb;
    processor.rtaOffsetDb = offsetDb;
    processor.rtaAutoRange = autoRange;
    repaint();
}

// setWindow stores 50 dB and 0 dB but turns auto off, so auto is turned back on afterwards, both
// here and in the processor. Reversing the two steps would leave auto off.
void VostrabelRTAOverlay::resetWindow()
{
    setWindow (50.0f, 0.0f);
    autoRange = processor.rtaAutoRange = true;
}

void VostrabelRTAOverlay::setSpeed (float s)
{
    // Stored both here and in the processor; paint reads speed to choose which speed face is
    // active.
    speed = processor.rtaSpeed = s;
    repaint();
}

void VostrabelRTAOverlay::setMode (int m)
{
    mode = processor.rtaMode = m;
    repaint();
}

bool VostrabelRTAOverlay::keyPressed (const juce::KeyPress& key)
{
    // Any key but Escape returns false, so it can pass on to other key listeners.
    if (key != juce::KeyPress::escapeKey)
        return false;
    close();
    return true;
}

// A double-click on the overlay resets the window to auto, 50 dB and 0 dB.
void VostrabelRTAOverlay::mouseDoubleClick (const juce::MouseEvent&) { resetWindow(); }

void VostrabelRTAOverlay::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // Shift pans the window by 5 dB per unit of deltaY. Without shift the wheel zooms: positive
    // deltaY narrows the range, so 50 dB with deltaY 1 becomes 45 dB.
    if (e.mods.isShiftDown())
        setWindow (rangeDb, offsetDb + 5.0f * wheel.deltaY);
    else
        setWindow (rangeDb - 5.0f * wheel.deltaY, offsetDb);
}

void VostrabelRTAOverlay::resized()
{
    // The layout is rebuilt first, because every bound set below and all drawing in paint read it.
    layout = OverlayLayout (getWidth(), getHeight());
    for (int i = 0; i < 3; ++i)
        modeButtons[i].setBounds (layout.modeButtons[i]);
    closeButton.setBounds (layout.closeButton);
    for (int k = 0; k < numSources; ++k)
        sourceButtons[k].setBounds (layout.sourceToggles[k]);
    zoomInButton.setBounds (layout.column[OverlayLayout::zoomIn]);
    offsetUpButton.setBounds (layout.column[OverlayLayout::offsetUp]);
    autoButton.setBounds (layout.column[OverlayLayout::autoRange]);
    offsetDownButton.setBounds (layout.column[OverlayLayout::offsetDown]);
    zoomOutButton.setBounds (layout.column[OverlayLayout::zoomOut]);
    slowButton.setBounds (layout.speedButtons[0]);
    mediumButton.setBounds (layout.speedButtons[1]);
    fastButton.setBounds (layout.speedButtons[2]);
}

namespace
{
// A button face: rounded rectangle (corner 3) with a 1 px outline inside its bounds.
void drawFace (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour fill, juce::Colour outline)
{
    g.setColour (fill);
    g.fillRoundedRectangle (r, 3.0f);
    g.setColour (outline);
    // The outline is inset by half a pixel so the 1 px stroke stays inside the bounds.
    g.drawRoundedRectangle (r.reduced (0.5f), 3.0f, 1.0f);
}
} // namespace

void VostrabelRTAOverlay::paintButtonFaces (juce::Graphics& g)
{
    using readable_text::on;

    // The window buttons, on the deep background; only "AUTO" can be active.
    g.setFont (monoFont (9));
    for (auto* b : { &zoomInButton, &offsetUpButton, &autoButton, &offsetDownButton, &zoomOutButton })
    {
        // Only AUTO can show as active, and only while auto range is on.
        const bool active = b == &autoButton && autoRange;
        const auto fill = active ? accentTeal.withAlpha (0.2f) : backgroundControl;
        drawFace (g, b->getBounds().toFloat(), fill, active ? accentTeal.withAlpha (0.6f) : borderSubtle);
        // Text contrast is measured against the face composited over the deep background that lies
        // under the column.
        g.setColour (on (backgroundDeep.overlaidWith (fill), active ? accentTeal : textDim.withAlpha (0.6f)));
        g.drawText (b->getButtonText(), b->getBounds(), juce::Justification::centred, true);
    }
    g.setFont (monoFont (7.5f));
    g.setColour (on (backgroundDeep, textDim.withAlpha (0.5f)));
    // Shows the offset with a sign: 5 gives "+5dB", 0 gives "+0dB" and -5 gives "-5dB". The int
    // cast truncates toward zero, so -2.5 shows as "-2dB".
    g.drawText ((offsetDb >= 0 ? "+" : "") + juce::String ((int) offsetDb) + "dB", layout.offsetLabel, juce::Justification::centred, true);

    // The speed buttons, in the header: the one of the current speed is active.
    juce::TextButton* speedButtons[3] = { &slowButton, &mediumButton, &fastButton };
    g.setFont (monoFont (8));
    for (int i = 0; i < 3; ++i)
    {
        // Uses the same 0.01 tolerance as syncSettingButtons, so the faces agree with the toggles.
        const bool active = std::abs (speed - speeds[i]) < 0.01f;
        const auto fill = active ? accentAmber.withAlpha (0.15f) : backgroundControl;
        drawFace (g, speedButtons[i]->getBounds().toFloat(), fill, active ? accentAmber.withAlpha (0.5f) : borderSubtle);
        // The speed buttons lie in the header, so their text is checked against the face
        // composited over the panel colour.
        g.setColour (on (backgroundPanel.overlaidWith (fill), active ? accentAmber : textDim.withAlpha (0.5f)));
        g.drawText (speedButtons[i]->getButtonText(), speedButtons[i]->getBounds(), juce::Justification::centred, true);
    }

    // The source toggles: tinted in the module's colour while enabled, with a dot and a
    // coloured name while the module itself is on.
    g.setFont (monoFontWide (8.5f));
    for (int k = 0; k < numSources; ++k)
    {
        const auto colour = juce::Colour (sourceColours[k]);
        // enabled is the overlay's own toggle and moduleOn is the processor parameter. Only both
        // together give the dot and the coloured name, and toggleText shifts the text to leave
        // room for the dot.
        const bool enabled = sourceEnabled[k], moduleOn = processor.parameters.on (sourceParams[k]);
        const auto fill = enabled ? colour.withAlpha (0.1f) : backgroundControl;
        drawFace (g, sourceButtons[k].getBounds().toFloat(), fill, enabled ? colour.withAlpha (0.35f) : borderSubtle);
        const auto face = backgroundPanel.overlaidWith (fill);
        const bool withDot = enabled && moduleOn;
        if (withDot)
        {
            g.setColour (colour.withAlpha (0.9f));
            g.fillEllipse (layout.toggleDot (k));
        }
        g.setColour (on (face, withDot ? colour.withAlpha (0.9f) : textDim.withAlpha (0.4f)));
        g.drawText (sourceButtons[k].getButtonText(), layout.toggleText (k, withDot), juce::Justification::centredLeft, true);
    }
}

void VostrabelRTAOverlay::paint (juce::Graphics& g)
{
    using readable_text::on;
    const auto& L = layout;
    const float plotLeft = L.plotLeft, plotTop = L.plotTop, plotHeight = L.plotHeight;
    const float plotBottom = L.plotBottom, plotRight = L.plotRight;
    const float minDb = traces.displayMinDb, maxDb = traces.displayMaxDb;

    traces.drawnForMode (mode, drawSpectrum, drawOutput);

    auto xOf = [&] (float f) { return L.xOf (f); };
    // Unlike the small analyser's, this yOf takes a level already in dB and clamps it to the
    // window. levelOf does the linear-to-dB step with a floor of 1e-9 (-180 dB).
    auto yOf = [&] (float level) { return plotBottom - (juce::jlimit (minDb, maxDb, level) - minDb) * plotHeight / (maxDb - minDb); };
    auto levelOf = [] (float v) { return 20.0f * std::log10 (juce::jmax (v, 1.0e-9f)); };
    // A source is drawn only while its toggle and its module's parameter are both on.
    auto shown = [&] (int source) { return sourceEnabled[source] && processor.parameters.on (sourceParams[source]); };
    auto colourOf = [] (int source) { return juce::Colour (sourceColours[source]); };
    auto binInRange = [&] (int i) {
        const float f = (float) i * traces.binHz;
        return f >= 20.0f && f <= 20000.0f;
    };

    // Painted back to front: backgrounds, header, button faces, plot panel, grid, input, module
    // bands, markers, output and legend.
    g.fillAll (backgroundDeep);
    g.setColour (backgroundPanel);
    g.fillRect (L.header);
    g.setColour (borderSubtle);
    g.drawHorizontalLine ((int) L.header.getBottom(), 0.0f, L.width);

    g.setFont (monoFontWide (11));
    g.setColour (textPrimary);
    g.drawText ("SPECTRUM ANALYZER", L.title, juce::Justification::centredLeft, true);
    // The header names the real gestures: a double-click resets the window, Escape closes.
    g.setFont (monoFont (8.5f));
    g.setColour (on (backgroundPanel, textDim.withAlpha (0.5f)));
    g.drawText (utf8 ("Esc para cerrar  \xc2\xb7  Activar m\xc3\xb3" "dulos para ver su efecto"), L.hint, juce::Justification::centredLeft, true);

    paintButtonFaces (g);

    g.setColour (backgroundPanel);
    g.fillRect (L.plot);

    // The window's legend: brighter while the range is set by hand.
    g.setFont (monoFont (8));
    // Contrast 3 while auto and 4.5 while manual, the same rule as the small analyser's legend.
    g.setColour (on (backgroundPanel, textDim.withAlpha (autoRange ? 0.4f : 0.7f), autoRange ? 3.0f : 4.5f));
    g.drawText ((autoRange ? "AUTO  " : "MAN  ") + juce::String ((int) rangeDb) + "dB", L.rangeLegend, juce::Justification::centredLeft, true);
    g.setColour (on (backgroundPanel, textDim.withAlpha (0.25f)));
    g.drawText ("scroll=zoom  shift+scroll=pan  2xclick=auto", L.scrollHint, juce::Justification::centredLeft, true);

    // Grid labels are readable on the panel too: the top level label straddles the header.
    const auto gridText = on (backgroundPanel, textDim.withAlpha (0.45f));
    // Six level lines at 0%, 20%, ... 100% of the window. With -80..-30 dB the step is 10, labels
    // run from -80 to -30 dB, and j = 5 lands exactly on plotTop.
    const float step = (maxDb - minDb) * 0.2f;
    g.setFont (monoFont (8.5f));
    for (int j = 0; j <= 5; ++j)
    {
        const float level = minDb + (float) j * step;
        const float yj = plotBottom - (float) j * step * plotHeight / (maxDb - minDb);
        g.setColour (juce::Colours::white.withAlpha (0.025f));
        g.drawHorizontalLine ((int) yj, plotLeft, plotRight);
        g.setColour (gridText);
        g.drawText (juce::String ((int) level) + " dB", L.levelLabel (yj), juce::Justification::centredRight, true);
    }
    const std::pair<float, const char*> marks[] = { { 20.0f, "20" }, { 50.0f, "50" }, { 100.0f, "100" }, { 200.0f, "200" }, { 500.0f, "500" },
                                                    { 1000.0f, "1k" }, { 2000.0f, "2k" }, { 5000.0f, "5k" }, { 10000.0f, "10k" }, { 20000.0f, "20k" } };
    g.setFont (monoFont (8));
    for (const auto& [f, label] : marks)
    {
        g.setColour (juce::Colours::white.withAlpha (0.03f));
        g.drawVerticalLine ((int) xOf (f), plotTop, plotBottom);
        g.setColour (gridText);
        g.drawText (label, L.frequencyLabel (xOf (f)), juce::Justification::centred, true);
    }

    // Bins drawn: 2..509, those between 20 Hz and 20 kHz.
    int firstBin = 2, lastBin = 509;
    // Trims the fixed 2..509 range to bins inside 20 Hz..20 kHz. For example, with binHz 8, bin 2
    // (16 Hz) is dropped and drawing starts at bin 3 (24 Hz). The loops stop when the ends meet,
    // so at least one bin remains.
    while (firstBin < lastBin && ! binInRange (firstBin))
        ++firstBin;
    while (lastBin > firstBin && ! binInRange (lastBin))
        --lastBin;
    auto tracePath = [&] (auto&& levelAt) {
        juce::Path p;
        for (int i = firstBin; i <= lastBin; ++i)
        {
            const juce::Point<float> q (xOf ((float) i * traces.binHz), yOf (levelAt (i)));
            if (i == firstBin)
                p.startNewSubPath (q);
            else
                p.lineTo (q);
        }
        return p;
    };
    // Input level in dB per bin; the module bands are drawn relative to it.
    auto inputLevel = [&] (int i) { return levelOf (drawSpectrum[i]); };

    // The input's fill closes straight down from its first and last bins.
    const auto input = tracePath (inputLevel);
    auto filled = input;
    filled.lineTo (xOf ((float) lastBin * traces.binHz), plotBottom);
    filled.lineTo (xOf ((float) firstBin * traces.binHz), plotBottom);
    filled.closeSubPath();
    g.setGradientFill (juce::ColourGradient (textDim.withAlpha (0.18f), 0, plotTop, textDim.withAlpha (0.0f), 0, plotBottom, false));
    g.fillPath (filled);
    g.setColour (textDim.withAlpha (0.4f));
    g.strokePath (input, juce::PathStrokeType (1.0f));
    g.setFont (monoFont (8.5f));
    g.setColour (on (backgroundPanel, textDim.withAlpha (0.6f)));
    g.drawText ("INPUT", L.inputLabel, juce::Justification::centredRight, true);

    const std::pair<int, Curve> moduleTraces[] = { { dns, dnsCurve }, { morvin, morvinCurve }, { tavo, tavoCurve },
                                                   { soothe, sootheCurve }, { clean, cleanCurve }, { air, airCurve } };
    // Drawn in this order, so later modules paint over earlier ones where their bands overlap.
    for (const auto& [source, curve] : moduleTraces)
    {
        if (! shown (source))
            continue;
        const auto colour = colourOf (source);
        const float* c = curves[curve];
        // The curve is a gain in dB added to the input, so top is the input with that module's
        // effect. The region runs along top and back along the input in reverse, filling above the
        // input for a boost and below it for a cut.
        const auto top = tracePath ([&] (int i) { return inputLevel (i) + c[i]; });
        auto region = top;
        for (int i = lastBin; i >= firstBin; --i)
            region.lineTo (xOf ((float) i * traces.binHz), yOf (inputLevel (i)));
        region.closeSubPath();
        g.setColour (colour.withAlpha (0.12f));
        g.fillPath (region);
        for (auto [alpha, width] : { std::pair { 0.04f, 6.0f }, std::pair { 0.14f, 3.0f }, std::pair { 0.88f, 1.5f } })
        {
            g.setColour (colour.withAlpha (alpha));
            g.strokePath (top, roundStroke (width));
        }
    }

    g.setFont (monoFont (8));
    for (auto [source, value, name] : { std::tuple { (int) expanse, expanseDb, "EXP" }, std::tuple { (int) ssl, sslDb, "SSL" } })
    {
        // Markers appear only for a gain of -0.15 dB or lower; the negated test also skips NaN.
        if (! shown (source) || ! (value <= -0.15f))
            continue;
        // The marker's level is measured from the window's middle. With -80..-30 dB (middle -55),
        // -3 dB is drawn at -58 dB; the result is clamped to the plot edges.
        const float ym = juce::jlimit (plotTop, plotBottom, plotBottom - ((minDb + maxDb) / 2 + value - minDb) * plotHeight / (maxDb - minDb));
        g.setColour (colourOf (source).withAlpha (0.75f));
        g.drawLine (plotLeft, ym, plotRight, ym, 1.0f);
        g.setColour (on (backgroundPanel, colourOf (source).withAlpha (0.75f)));
        g.drawText (juce::String (name) + " " + display_text::fixed (value, 1) + "dB", L.markerLabel (ym), juce::Justification::centredLeft, true);
    }

    // Drawn after the module bands so the output stays on top; the three strokes give a glow under
    // a 2 px line.
    const auto output = tracePath ([&] (int i) { return levelOf (drawOutput[i]); });
    for (auto [alpha, width] : { std::pair { 0.05f, 6.0f }, std::pair { 0.18f, 3.5f }, std::pair { 1.0f, 2.0f } })
    {
        g.setColour (accentTeal.withAlpha (alpha));
        g.strokePath (output, roundStroke (width));
    }
    g.setFont (monoFont (8.5f)); // as "INPUT", whether gain markers were drawn or not
    g.setColour (on (backgroundPanel, accentTeal.withAlpha (0.7f)));
    g.drawText ("OUTPUT", L.outputLabel, juce::Justification::centredRight, true);

    // Each module's readout samples its eased curve at one fixed bin; EXP and SSL use their single
    // gains.
    const std::tuple<int, const char*, float> legend[] = {
        { tavo, "TAVO", curves[tavoCurve][200] }, { soothe, "SOOTHE", curves[sootheCurve][200] },
        { morvin, "MORVIN", curves[morvinCurve][200] }, { dns, "DNS", curves[dnsCurve][11] },
        { clean, "CLEAN", curves[cleanCurve][200] }, { air, "AIR", curves[airCurve][400] },
        { expanse, "EXP", expanseDb }, { ssl, "SSL", sslDb },
    };
    int drawn = 0;
    g.setFont (monoFont (9));
    for (const auto& [source, name, value] : legend)
    {
        if (! shown (source))
            continue;
        const auto colour = colourOf (source);
        // drawn advances only for shown sources, so hidden ones leave no gap in the row.
        const auto entry = L.legendEntry (drawn++);
        g.setColour (colour);
        g.fillEllipse (entry.dot);
        g.setColour (on (backgroundDeep, textSecondary));
        g.drawText (juce::String (name) + " ", entry.name, juce::Justification::centredLeft, true);
        g.setColour (on (backgroundDeep, colour.withAlpha (0.85f)));
        g.drawText (display_text::fixed (value, 1) + "dB", entry.value, juce::Justification::centredLeft, true);
        g.setColour (borderSubtle.withAlpha (0.4f));
        // A 10 px separator at the entry's separatorX, starting level with the top of the name.
        g.drawVerticalLine ((int) entry.separatorX, entry.name.getY(), entry.name.getY() + 10);
    }
}
