/*
 * Drives and draws the small analyser. A per-frame callback pulls the processor's newest frame
 * into the traces. Paint then draws the grid, input fill, output glow, peak-hold dots, frequency
 * labels, range legend and module legend. The wheel, double-clicks, the right-click menu and the
 * two offset buttons change range, offset, auto state, mode and speed. Each change is written
 * straight back to the processor's rta* members, so the overlay reads the same settings.
 */
#include "editor/analyser/VostrabelRTA.h"

#include "editor/style/ReadableText.h"
#include "editor/style/EditorFonts.h"
#include "editor/style/RoundStroke.h"
#include "processor/ZirizororuAudioProcessor.h"

using namespace palette;

VostrabelRTA::VostrabelRTA (ZirizororuAudioProcessor& p)
    : processor (p), frameAttachment (this, [this] {
          // A hidden analyser (the editor's layout keeps it hidden) does no work per frame.
          if (isShowing())
              updateFrame();
      })
{
    setOpaque (true);
    setMouseClickGrabsKeyboardFocus (false);
    // Starts from the processor's shared settings rather than its own member defaults, so both
    // views agree from the first frame.
    speed = processor.rtaSpeed;
    rangeDb = processor.rtaRangeDb;
    offsetDb = processor.rtaOffsetDb;
    autoRange = processor.rtaAutoRange;
    mode = processor.rtaMode;
    offsetUpButton.onClick = [this] { moveOffset (5.0f); };
    offsetDownButton.onClick = [this] { moveOffset (-5.0f); };
    // The buttons get the empty look, so the face and text drawn in paint are not painted over by
    // the editor's look.
    offsetUpButton.setLookAndFeel (&paintedByAnalyser);
    offsetDownButton.setLookAndFeel (&paintedByAnalyser);
    addAndMakeVisible (offsetUpButton);
    addAndMakeVisible (offsetDownButton);
}

VostrabelRTA::~VostrabelRTA() = default;

// Uses the time the traces measure since their last frame as the step length.
void VostrabelRTA::updateFrame() { updateFrame (traces.secondsSinceLastFrame()); }

void VostrabelRTA::updateFrame (double seconds)
{
    // Reads, smooths, then sets the display window from range and offset; paint uses the result of
    // all three, so the repaint is queued last.
    traces.readFrame (processor);
    traces.step (speed, 0.996f, seconds);
    traces.updateWindow (rangeDb, offsetDb);
    repaint();
}

float VostrabelRTA::xOf (float f) const { return analyserXOf (f, 0.0f, (float) getWidth()); }

juce::Rectangle<float> VostrabelRTA::moduleDotArea (int n) const
{
    // Entries are packed 42 px apart against the right edge, with entry 7 nearest it. With width
    // 400, entry 0's dot is at x 54 and entry 7's at x 348.
    const float en = (float) getWidth() - 10 - 42.0f * (float) (8 - n);
    return { en, 6, 4, 4 };
}

juce::Rectangle<float> VostrabelRTA::moduleLabelArea (int n) const
{
    // Same x as the dot of entry n, so the label starts 6 px right of its dot and is 32 px wide.
    const float en = (float) getWidth() - 10 - 42.0f * (float) (8 - n);
    return { en + 6, 3, 32, 10 };
}

// Copies range, offset and auto state to the processor, the store both analysers take their window
// from, then repaints.
void VostrabelRTA::writeWindowSettings()
{
    processor.rtaRangeDb = rangeDb;
    processor.rtaOffsetDb = offsetDb;
    processor.rtaAutoRange = autoRange;
    repaint();
}

void VostrabelRTA::moveOffset (float deltaDb)
{
    // Offset is clamped to ±40 dB, and any manual move turns auto range off.
    offsetDb = juce::jlimit (-40.0f, 40.0f, offsetDb + deltaDb);
    autoRange = false;
    writeWindowSettings();
}

void VostrabelRTA::applyMenuResult (int result)
{
    // A dismissed menu returns 0, which fails both tests, as does any other value outside 1..6, so
    // only a repaint happens. Mode is the result minus one (1 gives 0); results 4, 5 and 6 pick
    // speeds 0.05, 0.1 and 0.25.
    if (result >= 1 && result <= 3)
        processor.rtaMode = mode = result - 1;
    else if (result >= 4 && result <= 6)
        processor.rtaSpeed = speed = result == 4 ? 0.05f : result == 5 ? 0.1f : 0.25f;
    repaint();
}

void VostrabelRTA::mouseDown (const juce::MouseEvent& e)
{
    // Only a right-button press opens the settings menu; other presses do nothing here.
    if (! e.mods.isRightButtonDown())
        return;
    juce::PopupMenu menu;
    menu.addItem (1, "RAW", true, mode == 0);
    menu.addItem (2, "1/3 Oct", true, mode == 1);
    menu.addItem (3, "1/1 Oct", true, mode == 2);
    menu.addSeparator();
    // Speed ticks use bands (below 0.08, 0.08 up to 0.2, from 0.2), so exactly one item is ticked
    // even for a speed that is not one of the three menu values.
    menu.addItem (4, "Lento", true, speed < 0.08f);
    menu.addItem (5, "Medio", true, speed >= 0.08f && speed < 0.2f);
    menu.addItem (6, juce::String (juce::CharPointer_UTF8 ("R\xc3\xa1pido")), true, speed >= 0.2f);
    // The menu is asynchronous. The SafePointer becomes null if this analyser is deleted before a
    // choice is made, and the callback then does nothing.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                        [safe = juce::Component::SafePointer<VostrabelRTA> (this)] (int result) {
                            if (safe != nullptr)
                                safe->applyMenuResult (result);
                        });
}

void VostrabelRTA::mouseDoubleClick (const juce::MouseEvent& e)
{
    // Shift with a double-click resets the window to auto, a 50 dB range and a 0 dB offset. A
    // plain double-click calls onOpenRequest, if it is set.
    if (e.mods.isShiftDown())
    {
        autoRange = true;
        rangeDb = 50.0f;
        offsetDb = 0.0f;
        writeWindowSettings();
        return;
    }
    if (onOpenRequest)
        onOpenRequest();
}

void VostrabelRTA::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // Shift with the wheel pans by 5 dB per unit of deltaY. Without shift the wheel zooms:
    // positive deltaY narrows the range, so 50 dB with deltaY 1 becomes 45 dB, clamped to 20..120.
    if (e.mods.isShiftDown())
        offsetDb = juce::jlimit (-40.0f, 40.0f, offsetDb + 5.0f * wheel.deltaY);
    else
        rangeDb = juce::jlimit (20.0f, 120.0f, rangeDb - 5.0f * wheel.deltaY);
    autoRange = false;
    writeWindowSettings();
}

void VostrabelRTA::resized()
{
    // Fixed 14 x 12 boxes in the top-left corner, one above the other with 1 px between; paint
    // draws their faces at these bounds.
    offsetUpButton.setBounds (2, 2, 14, 12);
    offsetDownButton.setBounds (2, 15, 14, 12);
}

void VostrabelRTA::paint (juce::Graphics& g)
{
    using readable_text::on;
    const auto b = getLocalBounds().toFloat();
    const float x = b.getX(), y = b.getY(), w = b.getWidth(), h = b.getHeight();
    // The bottom 14 px are kept for the frequency labels, which are drawn at h - 12 and are 10 px
    // high.
    const float plotBottom = y + h - 14, plotHeight = h - 14;
    const bool light = lightTheme;

    // Gets the two draw arrays that the traces below are built from, so it runs before any path is
    // made.
    traces.drawnForMode (mode, drawSpectrum, drawOutput);

    // Every text is readable on what lies under it in both themes.
    const auto background = light ? paperWhite : backgroundRaised;
    const auto face = light ? inkDark.withAlpha (0.28f) : backgroundControl;
    const auto grid = light ? inkDark.withAlpha (0.22f) : juce::Colours::white.withAlpha (0.02f);
    const auto text = light ? inkDark.withAlpha (0.9f) : textDim.withAlpha (0.5f);

    g.fillAll (background);
    g.setFont (monoFont (7.0f));
    for (auto* button : { &offsetUpButton, &offsetDownButton })
    {
        g.setColour (face);
        g.fillRoundedRectangle (button->getBounds().toFloat(), 2.0f);
        // The text colour is checked against the face composited over the background, which is
        // what actually lies under the text.
        g.setColour (on (background.overlaidWith (face), text));
        g.drawText (button->getButtonText(), button->getBounds(), juce::Justification::centred, false);
    }

    auto xAt = [&] (float f) { return analyserXOf (f, x, w); };
    const float minDb = traces.displayMinDb, maxDb = traces.displayMaxDb;
    auto yOf = [&] (float v) {
        // Converts a linear magnitude to dB with a floor of 1e-9 (-180 dB), so zero never reaches
        // log10. The result is clamped into the window and mapped so minDb lies at plotBottom and
        // maxDb at y. For example, with a window of -80..-30 dB on 86 px, 0.01 (-40 dB) lands 68.8
        // px above the bottom.
        const float L = juce::jlimit (minDb, maxDb, 20.0f * std::log10 (juce::jmax (v, 1.0e-9f)));
        return plotBottom - (L - minDb) * plotHeight / (maxDb - minDb);
    };

    g.setColour (grid);
    for (float f : { 100.0f, 1000.0f, 10000.0f })
        g.drawVerticalLine ((int) xAt (f), y, plotBottom);

    // A fixed bin range; unlike the overlay, it is not trimmed to 20 Hz..20 kHz.
    constexpr int firstBin = 2, lastBin = 509;
    auto tracePath = [&] (const float* values) {
        juce::Path p;
        // The first bin starts the subpath and every later bin joins it with a line, giving one
        // open polyline.
        for (int i = firstBin; i <= lastBin; ++i)
        {
            const juce::Point<float> q (xAt ((float) i * traces.binHz), yOf (values[i]));
            if (i == firstBin)
                p.startNewSubPath (q);
            else
                p.lineTo (q);
        }
        return p;
    };

    // The input's fill closes straight down from its first and last bins.
    const auto input = tracePath (drawSpectrum);
    auto filled = input;
    filled.lineTo (xAt ((float) lastBin * traces.binHz), plotBottom);
    filled.lineTo (xAt ((float) firstBin * traces.binHz), plotBottom);
    filled.closeSubPath();
    const auto inputColour = light ? inkDark : textSecondary;
    g.setGradientFill (juce::ColourGradient (inputColour.withAlpha (light ? 0.16f : 0.12f), 0, y, inputColour.withAlpha (0.0f), 0, plotBottom, false));
    g.fillPath (filled);
    g.setColour (light ? inkDark.withAlpha (0.42f) : textSecondary.withAlpha (0.3f));
    g.strokePath (input, juce::PathStrokeType (1.0f));

    const auto output = tracePath (drawOutput);
    // Three strokes of the same path give the output trace a glow around a sharp line: wide and
    // faint first, thin and strong last.
    for (auto [alpha, width] : { std::pair { 0.05f, 5.5f }, std::pair { 0.15f, 3.0f }, std::pair { 0.85f, 1.5f } })
    {
        g.setColour (accentColour.withAlpha (alpha));
        g.strokePath (output, roundStroke (width));
    }

    g.setColour (accentAmber.withAlpha (0.4f));
    // Peak hold is drawn as 1 x 1 px dots, each centred on its bin's x.
    for (int i = firstBin; i <= lastBin; ++i)
        g.fillRect (xAt ((float) i * traces.binHz) - 0.5f, yOf (traces.peakHold[i]), 1.0f, 1.0f);

    g.setColour (on (background, text));
    g.setFont (monoFont (9.0f));
    for (auto [f, label] : { std::pair { 100.0f, "100" }, std::pair { 1000.0f, "1k" }, std::pair { 10000.0f, "10k" } })
        g.drawText (label, juce::Rectangle<float> (xAt (f) - 15, y + h - 12, 30, 10), juce::Justification::centred, false);

    g.setColour (light ? inkDark.withAlpha (0.72f) : borderLight.withAlpha (0.42f));
    g.drawRect (b, 1.0f);

    // The window legend, brighter while the range is set by hand.
    g.setFont (monoFont (7.5f));
    // Auto range asks for contrast 3 and a hand-set range for 4.5; the integer cast truncates the
    // shown range.
    g.setColour (on (background, textDim.withAlpha (autoRange ? 0.3f : 0.6f), autoRange ? 3.0f : 4.5f));
    g.drawText (juce::String ((int) rangeDb) + "dB", rangeLegendArea(), juce::Justification::centredLeft, false);

    struct Entry { const char* label; Param param; juce::Colour colour; };
    // The index in this array is the slot n passed to moduleDotArea and moduleLabelArea, so entry
    // order is left-to-right order.
    const Entry entries[8] = {
        { "TAVO", Param::tavoOn, accentTeal }, { "SOOTHE", Param::resonanceOn, juce::Colour (0xff00d4aa) },
        { "MORVIN", Param::morvinOn, silverGrey }, { "DNS", Param::dnsOn, slateGrey }, { "CLEAN", Param::cleanOn, paperWhite },
        { "EXPANSE", Param::expanseOn, juce::Colour (0xffffb020) }, { "SSL", Param::sslOn, juce::Colour (0xffff6b6b) },
        { "FINISH", Param::finisherOn, juce::Colour (0xffffd700) },
    };
    // A module's colour is darkened where the light background would swallow it (CLEAN's
    // paper white, FINISH's gold), for its label and its dot.
    g.setFont (monoFont (8.0f));
    for (int n = 0; n < 8; ++n)
    {
        // A module's dot is drawn only while its parameter is on. An off module keeps its label in
        // a dim grey, lifted to contrast 3.
        const bool isOn = processor.parameters.on (entries[n].param);
        const auto colour = on (background, entries[n].colour);
        if (isOn)
        {
            g.setColour (colour.withAlpha (0.9f));
            g.fillRect (moduleDotArea (n));
        }
        g.setColour (isOn ? colour : on (background, textDim.withAlpha (0.25f)));
        g.drawText (entries[n].label, moduleLabelArea (n), juce::Justification::centredLeft, false);
    }
}
