#include "editor/analyser/VostrabelRTAOverlay.h"

#include "editor/style/DisplayText.h"
#include "editor/style/EditorFonts.h"
#include "editor/style/Palette.h"
#include "processor/ZirizororuAudioProcessor.h"

using namespace palette;

namespace
{
const char* const sourceNames[VostrabelRTAOverlay::numSources] = { "TAVO", "MORVIN", "DNS", "CLEAN", "AIR", "EXP", "SSL", "SOOTHE" };
const Param sourceParams[VostrabelRTAOverlay::numSources] = { Param::tavoOn, Param::morvinOn, Param::dnsOn, Param::cleanOn,
                                                              Param::finisherOn, Param::expanseOn, Param::sslOn, Param::resonanceOn };
const juce::uint32 sourceColours[VostrabelRTAOverlay::numSources] = { 0xff2adbc4, 0xffaaaeb1, 0xff858b8f, 0xfffcfdfe,
                                                                      0xff2adbc4, 0xffffb020, 0xffff6b6b, 0xff2adbc4 };
enum Source { tavo, morvin, dns, clean, air, expanse, ssl, soothe };
const float speeds[3] = { 0.05f, 0.1f, 0.25f };

juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }
} // namespace

VostrabelRTAOverlay::VostrabelRTAOverlay (ZirizororuAudioProcessor& p)
    : processor (p), frameAttachment (this, [this] { updateFrame(); })
{
    setOpaque (true);
    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (false);

    for (int k = 0; k < numSources; ++k)
    {
        auto& b = sourceButtons[k];
        b.setClickingTogglesState (true);
        b.setToggleState (true, juce::dontSendNotification);
        b.setButtonText (sourceNames[k]);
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
        b.setRadioGroupId (99);
        b.setButtonText (modeNames[i]);
        b.onClick = [this, i] { setMode (i); };
        addAndMakeVisible (b);
    }
    closeButton.setButtonText (utf8 ("\xc3\x97"));
    closeButton.onClick = [this] { close(); };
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
    offsetUpButton.onClick = [this] { setWindow (rangeDb, offsetDb + 5.0f); };
    offsetDownButton.onClick = [this] { setWindow (rangeDb, offsetDb - 5.0f); };
    zoomInButton.onClick = [this] { setWindow (rangeDb - 10.0f, offsetDb); };
    zoomOutButton.onClick = [this] { setWindow (rangeDb + 10.0f, offsetDb); };
    autoButton.onClick = [this] { resetWindow(); };
    for (auto* b : { &offsetUpButton, &offsetDownButton, &zoomInButton, &zoomOutButton, &autoButton })
        addAndMakeVisible (*b);

    juce::TextButton* speedButtons[3] = { &slowButton, &mediumButton, &fastButton };
    for (int i = 0; i < 3; ++i)
    {
        speedButtons[i]->setClickingTogglesState (true);
        speedButtons[i]->setRadioGroupId (88);
        speedButtons[i]->onClick = [this, i] { setSpeed (speeds[i]); };
        addAndMakeVisible (*speedButtons[i]);
    }
    // The mode and speed buttons start from the shared settings.
    syncSettingButtons();
}

VostrabelRTAOverlay::~VostrabelRTAOverlay() = default;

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
    const auto& s = traces.readFrame (processor);
    traces.step (speed, 0.997f, seconds);
    traces.updateWindow (rangeDb, offsetDb);

    const float b = SpectrumTraces::perFrame (1.0f - juce::jlimit (0.0f, 1.0f, speed), seconds);
    const float a = 1.0f - b;
    auto follow = [a, b] (float& value, float target) {
        const float next = a * target + b * value;
        value = std::isfinite (next) ? next : 0.0f;
    };
    for (int j = 0; j < SpectrumTraces::bins; ++j)
    {
        follow (curves[tavoCurve][j], s.coreGainDb[j]);
        follow (curves[morvinCurve][j], s.morvinGainDb[j]);
        follow (curves[dnsCurve][j], s.dnsBandGainDb[SpectrumTraces::bandOf (j)]);
        follow (curves[cleanCurve][j], s.cleanCurveDb[j]);
        follow (curves[airCurve][j], s.airCurveDb[j]);
        follow (curves[sootheCurve][j], s.resonanceGainDb[j]);
    }
    follow (expanseDb, s.expanseGainDb);
    follow (sslDb, s.sslGainDb);
    if (isShowing())
        repaint();
}

void VostrabelRTAOverlay::close()
{
    setVisible (false);
    if (onClose)
        onClose();
}

void VostrabelRTAOverlay::setWindow (float range, float offset)
{
    rangeDb = juce::jlimit (20.0f, 120.0f, range);
    offsetDb = juce::jlimit (-40.0f, 40.0f, offset);
    autoRange = false;
    processor.rtaRangeDb = rangeDb;
    processor.rtaOffsetDb = offsetDb;
    processor.rtaAutoRange = autoRange;
    repaint();
}

void VostrabelRTAOverlay::resetWindow()
{
    setWindow (50.0f, 0.0f);
    autoRange = processor.rtaAutoRange = true;
}

void VostrabelRTAOverlay::setSpeed (float s)
{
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
    if (key != juce::KeyPress::escapeKey)
        return false;
    close();
    return true;
}

void VostrabelRTAOverlay::mouseDoubleClick (const juce::MouseEvent&) { resetWindow(); }

void VostrabelRTAOverlay::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (e.mods.isShiftDown())
        setWindow (rangeDb, offsetDb + 5.0f * wheel.deltaY);
    else
        setWindow (rangeDb - 5.0f * wheel.deltaY, offsetDb);
}

void VostrabelRTAOverlay::resized()
{
    const int x = 0, w = getWidth();
    for (int i = 0; i < 3; ++i)
        modeButtons[i].setBounds (x + 220 + 62 * i, 12, 58, 20);
    closeButton.setBounds (x + w - 50, 9, 36, 26);
    for (int k = 0; k < numSources; ++k)
        sourceButtons[k].setBounds (x + w - 130 - (7 - k) * 68, 10, 62, 24);
    juce::TextButton* column[5] = { &zoomInButton, &offsetUpButton, &autoButton, &offsetDownButton, &zoomOutButton };
    for (int i = 0; i < 5; ++i)
        column[i]->setBounds (x + 2, 48 + 24 * i, 26, 22);
    slowButton.setBounds (x + 416, 12, 40, 20);
    mediumButton.setBounds (x + 460, 12, 40, 20);
    fastButton.setBounds (x + 504, 12, 40, 20);
}

void VostrabelRTAOverlay::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const float x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();
    const float plotLeft = x + 54, plotTop = y + 44, plotWidth = w - 68, plotHeight = h - 80;
    const float plotBottom = y + h - 36, plotRight = plotLeft + plotWidth;
    const float minDb = traces.displayMinDb, maxDb = traces.displayMaxDb;

    std::copy (traces.smoothedSpectrum, traces.smoothedSpectrum + SpectrumTraces::bins, drawSpectrum);
    std::copy (traces.smoothedOutput, traces.smoothedOutput + SpectrumTraces::bins, drawOutput);
    if (mode == 1 || mode == 2)
    {
        smoothFractionalOctave (traces.smoothedSpectrum, drawSpectrum, mode == 1 ? 0.333f : 1.0f);
        smoothFractionalOctave (traces.smoothedOutput, drawOutput, mode == 1 ? 0.333f : 1.0f);
    }

    auto xOf = [&] (float f) { return analyserXOf (f, plotLeft, plotWidth); };
    auto yOf = [&] (float L) { return plotBottom - (juce::jlimit (minDb, maxDb, L) - minDb) * plotHeight / (maxDb - minDb); };
    auto levelOf = [] (float v) { return 20.0f * std::log10 (juce::jmax (v, 1.0e-9f)); };
    auto shown = [&] (int source) { return sourceEnabled[source] && processor.parameters.on (sourceParams[source]); };
    auto colourOf = [] (int source) { return juce::Colour (sourceColours[source]); };
    auto binInRange = [&] (int i) {
        const float f = (float) i * traces.binHz;
        return f >= 20.0f && f <= 20000.0f;
    };

    g.fillAll (backgroundDeep);
    g.setColour (backgroundPanel);
    g.fillRect (x, y, w, 44.0f);
    g.setColour (borderSubtle);
    g.drawHorizontalLine ((int) (y + 44), x, x + w);

    g.setFont (monoFontWide (11));
    g.setColour (textPrimary);
    g.drawText ("SPECTRUM ANALYZER", juce::Rectangle<float> (x + 18, y + 12, 300, 20), juce::Justification::centredLeft, true);
    // The header names the real gestures: a double-click resets the window, Escape closes.
    g.setFont (monoFont (8.5f));
    g.setColour (textDim.withAlpha (0.5f));
    g.drawText (utf8 ("Esc para cerrar  \xc2\xb7  Activar m\xc3\xb3" "dulos para ver su efecto"), juce::Rectangle<float> (x + 18, y + 28, 500, 12),
                juce::Justification::centredLeft, true);

    for (auto* b : { &zoomInButton, &offsetUpButton, &autoButton, &offsetDownButton, &zoomOutButton })
    {
        const bool active = b == &autoButton && autoRange;
        const auto r = b->getBounds().toFloat();
        g.setColour (active ? accentTeal.withAlpha (0.2f) : backgroundControl);
        g.fillRoundedRectangle (r, 3);
        g.setColour (active ? accentTeal.withAlpha (0.6f) : borderSubtle);
        g.drawRoundedRectangle (r, 3, 1);
    }
    g.setFont (monoFont (7.5f));
    g.setColour (textDim.withAlpha (0.5f));
    g.drawText ((offsetDb >= 0 ? "+" : "") + juce::String ((int) offsetDb) + "dB",
                juce::Rectangle<float> ((float) offsetUpButton.getX() - 2, (float) autoButton.getBottom() + 2, 30, 10),
                juce::Justification::centred, true);

    g.setColour (backgroundPanel);
    g.fillRect (plotLeft, plotTop, plotWidth, plotHeight);

    g.setFont (monoFont (8));
    g.setColour (textDim.withAlpha (autoRange ? 0.4f : 0.7f));
    g.drawText ((autoRange ? "AUTO  " : "MAN  ") + juce::String ((int) rangeDb) + "dB", juce::Rectangle<float> (plotLeft + 4, plotTop + 4, 80, 11),
                juce::Justification::centredLeft, true);
    g.setColour (textDim.withAlpha (0.25f));
    g.drawText ("scroll=zoom  shift+scroll=pan  2xclick=auto", juce::Rectangle<float> (plotLeft + 4, plotTop + 16, 250, 10),
                juce::Justification::centredLeft, true);

    const float step = (maxDb - minDb) * 0.2f;
    g.setFont (monoFont (8.5f));
    for (int j = 0; j <= 5; ++j)
    {
        const float level = minDb + (float) j * step;
        const float yj = plotBottom - (float) j * step * plotHeight / (maxDb - minDb);
        g.setColour (juce::Colours::white.withAlpha (0.025f));
        g.drawHorizontalLine ((int) yj, plotLeft, plotRight);
        g.setColour (textDim.withAlpha (0.45f));
        g.drawText (juce::String ((int) level) + " dB", juce::Rectangle<float> (x + 4, yj - 5, 46, 11), juce::Justification::centredRight, true);
    }
    const std::pair<float, const char*> marks[] = { { 20.0f, "20" }, { 50.0f, "50" }, { 100.0f, "100" }, { 200.0f, "200" }, { 500.0f, "500" },
                                                    { 1000.0f, "1k" }, { 2000.0f, "2k" }, { 5000.0f, "5k" }, { 10000.0f, "10k" }, { 20000.0f, "20k" } };
    g.setFont (monoFont (8));
    for (const auto& [f, label] : marks)
    {
        g.setColour (juce::Colours::white.withAlpha (0.03f));
        g.drawVerticalLine ((int) xOf (f), plotTop, plotBottom);
        g.setColour (textDim.withAlpha (0.45f));
        g.drawText (label, juce::Rectangle<float> (xOf (f) - 15, plotBottom + 3, 30, 11), juce::Justification::centred, true);
    }

    auto tracePath = [&] (auto&& levelAt) {
        juce::Path p;
        bool started = false;
        for (int i = 2; i <= 509; ++i)
        {
            if (! binInRange (i))
                continue;
            const juce::Point<float> q (xOf ((float) i * traces.binHz), yOf (levelAt (i)));
            if (started)
                p.lineTo (q);
            else
                p.startNewSubPath (q);
            started = true;
        }
        return p;
    };
    auto inputLevel = [&] (int i) { return levelOf (drawSpectrum[i]); };

    const auto input = tracePath (inputLevel);
    auto filled = input;
    filled.lineTo (plotRight, plotBottom);
    filled.lineTo (plotLeft, plotBottom);
    filled.closeSubPath();
    g.setGradientFill (juce::ColourGradient (textDim.withAlpha (0.18f), 0, plotTop, textDim.withAlpha (0.0f), 0, plotBottom, false));
    g.fillPath (filled);
    g.setColour (textDim.withAlpha (0.4f));
    g.strokePath (input, juce::PathStrokeType (1.0f));
    g.setFont (monoFont (8.5f));
    g.setColour (textDim.withAlpha (0.6f));
    g.drawText ("INPUT", juce::Rectangle<float> (plotRight - 45, plotTop + 6, 40, 10), juce::Justification::centredRight, true);

    const std::pair<int, Curve> moduleTraces[] = { { dns, dnsCurve }, { morvin, morvinCurve }, { tavo, tavoCurve },
                                                   { soothe, sootheCurve }, { clean, cleanCurve }, { air, airCurve } };
    for (const auto& [source, curve] : moduleTraces)
    {
        if (! shown (source))
            continue;
        const auto colour = colourOf (source);
        const float* c = curves[curve];
        const auto top = tracePath ([&] (int i) { return inputLevel (i) + c[i]; });
        auto region = top;
        for (int i = 509; i >= 2; --i)
            if (binInRange (i))
                region.lineTo (xOf ((float) i * traces.binHz), yOf (inputLevel (i)));
        region.closeSubPath();
        g.setColour (colour.withAlpha (0.12f));
        g.fillPath (region);
        for (auto [alpha, width] : { std::pair { 0.04f, 6.0f }, std::pair { 0.14f, 3.0f }, std::pair { 0.88f, 1.5f } })
        {
            g.setColour (colour.withAlpha (alpha));
            g.strokePath (top, juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }
    }

    for (auto [source, value, name] : { std::tuple { (int) expanse, expanseDb, "EXP" }, std::tuple { (int) ssl, sslDb, "SSL" } })
    {
        if (! shown (source) || ! (value <= -0.15f))
            continue;
        const float ym = juce::jlimit (plotTop, plotBottom, plotBottom - ((minDb + maxDb) / 2 + value - minDb) * plotHeight / (maxDb - minDb));
        g.setColour (colourOf (source).withAlpha (0.75f));
        g.drawLine (plotLeft, ym, plotRight, ym, 1.0f);
        g.setFont (monoFont (8));
        g.drawText (juce::String (name) + " " + display_text::fixed (value, 1) + "dB", juce::Rectangle<float> (plotLeft + 6, ym - 11, 80, 10),
                    juce::Justification::centredLeft, true);
    }

    const auto output = tracePath ([&] (int i) { return levelOf (drawOutput[i]); });
    for (auto [alpha, width] : { std::pair { 0.05f, 6.0f }, std::pair { 0.18f, 3.5f }, std::pair { 1.0f, 2.0f } })
    {
        g.setColour (accentTeal.withAlpha (alpha));
        g.strokePath (output, juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
    g.setColour (accentTeal.withAlpha (0.7f));
    g.drawText ("OUTPUT", juce::Rectangle<float> (plotRight - 55, plotTop + 18, 50, 10), juce::Justification::centredRight, true);

    const std::tuple<int, const char*, float> legend[] = {
        { tavo, "TAVO", curves[tavoCurve][200] }, { soothe, "SOOTHE", curves[sootheCurve][200] },
        { morvin, "MORVIN", curves[morvinCurve][200] }, { dns, "DNS", curves[dnsCurve][11] },
        { clean, "CLEAN", curves[cleanCurve][200] }, { air, "AIR", curves[airCurve][400] },
        { expanse, "EXP", expanseDb }, { ssl, "SSL", sslDb },
    };
    float lx = plotLeft;
    const float ly = plotBottom + 10;
    g.setFont (monoFont (9));
    for (const auto& [source, name, value] : legend)
    {
        if (! shown (source))
            continue;
        const auto colour = colourOf (source);
        g.setColour (colour);
        g.fillEllipse (lx, ly + 1.5f, 7, 7);
        g.setColour (textSecondary);
        g.drawText (juce::String (name) + " ", juce::Rectangle<float> (lx + 12, ly, 44, 11), juce::Justification::centredLeft, true);
        g.setColour (colour.withAlpha (0.85f));
        g.drawText (display_text::fixed (value, 1) + "dB", juce::Rectangle<float> (lx + 57, ly, 42, 11), juce::Justification::centredLeft, true);
        g.setColour (borderSubtle.withAlpha (0.4f));
        g.drawVerticalLine ((int) (lx + 102), ly, ly + 10);
        lx += 112;
    }
}
