/*
 * Runs the editor's per-frame loop: the VBlank attachment calls updateFrame, which finishes
 * pending processor work, follows the processor's view flags, pulls every control from its
 * parameter, then has refreshUI set theme, bypass and visibility. repaintWhatChanged then compares
 * the frame against the Shown record so that only changed areas repaint. View switches go through
 * setBasicView, which resizes (moving the standalone window back onto its screen) and invalidates
 * Shown so that the next frame repaints everything. The view flags are kept in the processor's
 * atomics, which the constructor reads back.
 */
#include "editor/ZirizororuAudioProcessorEditor.h"

#include "editor/style/AccentColour.h"
#include "editor/style/DisplayText.h"
#include "editor/style/Palette.h"

#include <sstream>

using namespace palette;

ZirizororuAudioProcessorEditor::ZirizororuAudioProcessorEditor (ZirizororuAudioProcessor& p)
    : juce::AudioProcessorEditor (p),
      processor (p),
      morvinBar (p),
      bleedBar (p),
      rta (p),
      heroViz (p),
      statusPanel (p),
      expanseMeter (p),
      sslMeter (p),
      finisherMeter (p),
      deEssMeter (p),
      calibrationInputMeter (p),
      calibrationProgressBar (p),
      frameAttachment (this, [this] { updateFrame(); })
{
    // The views start as the processor's flags left them, so a reopened editor keeps the last
    // view.
    basicView = processor.uiBasicView.load();
    chainOpen = processor.uiVocalChainOpen.load();

    setLookAndFeel (&lookAndFeel);
    setOpaque (true); // `paint` covers everything with the opaque background picture
    setSize (editorWidth, basicView ? basicHeight : advancedHeight);

    wireControls();
    setupTooltips();
    // setBasicView syncs the controls, lays out and marks Shown invalid, so the refreshUI after it
    // repaints the whole editor.
    setBasicView (basicView);
    refreshUI();
}

ZirizororuAudioProcessorEditor::~ZirizororuAudioProcessorEditor()
{
    // The dialog draws with the look and feel and its callback uses this editor: it goes first.
    savePresetDialog.reset();
    // The overlay pages are destroyed while the look and feel is still set on the editor.
    rtaOverlay.reset();
    venueAnalyzer.reset();
    setLookAndFeel (nullptr);
}

//==============================================================================
juce::Colour ZirizororuAudioProcessorEditor::getAccentColour() const
{
    // The clock is passed so that a pulsing accent can take a new colour on each frame.
    return accentColourFor (processor.getDisplayState(), processor.parameters.index (Param::latencyMode),
                            juce::Time::getMillisecondCounterHiRes());
}

void ZirizororuAudioProcessorEditor::updateFrame()
{
    // Pending calibration and log lines are finished here, once per display frame, before anything
    // is drawn.
    processor.completePendingCalibration();
    processor.writePendingLogLines();

    // The views follow the processor's flags (a restored state may change them).
    if (processor.uiBasicView.load() != basicView)
        setBasicView (processor.uiBasicView.load());
    // Opening or closing the chain keeps the window size, so a re-layout and a full repaint are
    // enough.
    if (processor.uiVocalChainOpen.load() != chainOpen)
    {
        chainOpen = processor.uiVocalChainOpen.load();
        resized();
        repaint();
    }

    // Controls are synced before refreshUI so that its repaints show this frame's parameter
    // values.
    syncControlsFromParameters();
    refreshUI();
    if (venueAnalyzer != nullptr)
        venueAnalyzer->repaint();
}

void ZirizororuAudioProcessorEditor::refreshUI()
{
    // Latency mode index 0 is the studio mode; the resonance controls are enabled only there.
    const bool studio = processor.parameters.index (Param::latencyMode) == 0;
    const bool bypassed = processor.parameters.on (Param::bypass);
    const auto accent = getAccentColour();

    lookAndFeel.bypassed = bypassed;
    lookAndFeel.lightMode = lightMode;

    rta.accentColour = accent;
    rta.lightTheme = lightMode;
    statusPanel.lightMode = lightMode;
    kalmanGrid.setVisible (false);

    // Chain controls show only in the Advanced view with the chain open; Basic with chainOpen true
    // still hides them.
    const bool chainShown = ! basicView && chainOpen;
    for (juce::Component* c : { (juce::Component*) &resonanceSensKnob, (juce::Component*) &resonanceDepthKnob, (juce::Component*) &resonanceToggle })
    {
        c->setVisible (chainShown);
        c->setEnabled (studio);
    }

    setAdvancedControlsVisible (chainShown);
    repaintWhatChanged (accent);
}

void ZirizororuAudioProcessorEditor::repaintWhatChanged (juce::Colour accent)
{
    const bool bypassed = lookAndFeel.bypassed;
    const bool warning = processor.inputSilent.load() && processor.calibrationActive.load();
    const bool engine = engineActive();

    // The accent is handed to the look and feel and the rings only together with the repaint
    // of everything drawn in it, so that a partial repaint never mixes two accents.
    const double now = juce::Time::getMillisecondCounterHiRes();
    // A first frame after invalidation, or a change of bypass, theme or warning, repaints the
    // whole editor; only otherwise is a changed accent handled alone.
    if (! shown.valid || bypassed != shown.bypassed || lightMode != shown.light || warning != shown.warning)
    {
        // Bypass greys every control, the theme recolours everything, the warning dims it all.
        showAccent (accent);
        repaint();
    }
    else if (accent != shown.accent && now - shown.accentRepaintMs >= accentRepaintIntervalMs)
    {
        // A pulsing accent changes every frame; the knobs are costly to draw, so it is shown at
        // about 30 Hz.
        showAccent (accent);
        // Only children drawn in the accent repaint, plus the hero arcs; with the 32 ms interval a
        // 60 Hz display (16.7 ms frames) repaints them about every other frame.
        for (auto* c : getChildren())
            if (OrrindaleLookAndFeel::drawsInAccent (*c))
                c->repaint();
        heroViz.repaintArcs();
        shown.accentRepaintMs = now;
    }

    const auto status = statusLineText();
    // Texts are compared as strings, so the status line repaints only when a shown digit of
    // latency or CPU changes.
    if (status != shown.status)
        repaint (areas.statusLine);

    const auto ag = autoGainText();
    if (ag != shown.autoGain)
        repaint (areas.autoGainReadout);

    const int n = modulesOn();
    // The key packs module count, view and chain state, e.g. 3 modules in Advanced with the chain
    // closed gives "3ac"; any change repaints the indicator and the closed-chain card.
    const juce::String activity = juce::String (n) + (basicView ? "b" : "a") + (chainOpen ? "o" : "c");
    if (activity != shown.activity)
    {
        repaint (areas.activityIndicator);
        repaint (areas.closedChainCardArea);
    }
    if (engine != shown.engineActive)
        repaint (areas.engineCaption);

    // Meters and rings follow their readings.
    GainReductionMeter* meters[] = { &expanseMeter, &sslMeter, &finisherMeter, &deEssMeter };
    for (int i = 0; i < 4; ++i)
    {
        const float reading = meters[i]->currentReading();
        // Readings are compared exactly, so a meter repaints on any change of its value.
        if (reading != shown.meters[i])
        {
            meters[i]->repaint();
            shown.meters[i] = reading;
        }
    }
    heroViz.updateFrame();

    // Recorded after all comparisons, so the next frame compares against what this frame showed.
    shown.bypassed = bypassed;
    shown.light = lightMode;
    shown.warning = warning;
    shown.engineActive = engine;
    shown.status = status;
    shown.autoGain = ag;
    shown.activity = activity;
    shown.valid = true;
}

void ZirizororuAudioProcessorEditor::showAccent (juce::Colour accent)
{
    lookAndFeel.accentColour = accent;
    heroViz.accent = accent;
    shown.accent = accent;
}

void ZirizororuAudioProcessorEditor::setBasicView (bool basic)
{
    basicView = basic;
    // Stored back in the processor, or updateFrame would see a mismatch and switch the view back
    // on the next frame.
    processor.uiBasicView.exchange (basic);
    advancedButton.setButtonText (basic ? "ADVANCED" : "BASIC");
    syncControlsFromParameters();

    const int height = basic ? basicHeight : advancedHeight;
    // setSize with an unchanged size does not lay out again, so resized is called directly.
    if (getWidth() == editorWidth && getHeight() == height)
        resized();
    else
    {
        setSize (editorWidth, height);
        keepWindowOnScreen();
    }
    // Invalidated so that the next repaintWhatChanged repaints everything.
    shown.valid = false;
    repaint();
}

juce::Point<int> ZirizororuAudioProcessorEditor::positionOnScreen (juce::Rectangle<int> window, juce::Rectangle<int> screen)
{
    // Moved back by as little as needed; a window larger than the screen keeps its top-left
    // corner (title bar) on it.
    return { juce::jmax (screen.getX(), juce::jmin (window.getX(), screen.getRight() - window.getWidth())),
             juce::jmax (screen.getY(), juce::jmin (window.getY(), screen.getBottom() - window.getHeight())) };
}

void ZirizororuAudioProcessorEditor::keepWindowOnScreen()
{
    // Only the standalone program's window is this editor's own; a host places its windows.
    if (processor.wrapperType != juce::AudioProcessor::wrapperType_Standalone)
        return;
    auto* window = getTopLevelComponent();
    if (window == this || ! window->isOnDesktop())
        return;

    // The frame is added so that the title bar counts in what must fit on the screen.
    juce::BorderSize<int> frame; // the window manager's frame, when there is one
    if (auto* peer = window->getPeer())
        if (const auto size = peer->getFrameSizeIfPresent())
            frame = *size;
    const auto outer = frame.addedTo (window->getScreenBounds());
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (outer);
    if (display == nullptr)
        return;
    const auto to = positionOnScreen (outer, display->userArea);
    // Only the offset is applied, because the window's own position leaves out the frame.
    if (to != outer.getPosition())
        window->setTopLeftPosition (window->getPosition() + (to - outer.getPosition()));
}

void ZirizororuAudioProcessorEditor::setAdvancedControlsVisible (bool visible)
{
    juce::Component* chain[] = {
        &expanseThresholdKnob, &expanseDepthKnob, &expanseTimeKnob, &expanseToggle, &expanseMeter, &deEssMeter,
        &deEssModeBox, &deEssFrequencyKnob, &deEssThresholdKnob, &deEssRangeKnob, &deEssSharpnessKnob, &deEssToggle,
        &deEssSoloButton, &resonanceSensKnob, &resonanceDepthKnob, &resonanceToggle, &cleanFocusModeBox,
        &cleanClarityModeBox, &cleanToggle, &cleanFocusKnob, &cleanClarityKnob, &dnsBiasKnob, &dnsAttenuationKnob,
        &dnsToggle, &bodyFreqKnob, &bodyAmountKnob, &bodyModeBox, &bodyToggle, &finisherMeter, &finisherDriveKnob,
        &finisherOptoKnob, &finisherAirKnob, &finisherToggle, &sslMeter, &glueThresholdKnob, &glueRatioKnob,
        &glueMakeupKnob, &glueAutoButton, &glueToggle,
    };
    for (auto* c : chain)
        c->setVisible (visible);
}

void ZirizororuAudioProcessorEditor::syncControlsFromParameters()
{
    const int index = processor.parameters.index (Param::latencyMode);
    // Set without notification, so syncing never writes a parameter back.
    studioButton.setToggleState (index == 0, juce::dontSendNotification);
    zeroLatencyButton.setToggleState (index == 1, juce::dontSendNotification);
    liveButton.setToggleState (false, juce::dontSendNotification);

    for (auto& b : bindings)
        b->sync();

    const bool dns = processor.parameters.on (Param::dnsOn);
    autoDnsButton.setToggleState (dns, juce::dontSendNotification);
    autoDnsButton.setButtonText (dns ? "DNS ON" : "DNS OFF");
}

int ZirizororuAudioProcessorEditor::modulesOn() const
{
    int n = 0;
    // Counts the eight module switches that are on; the count feeds the activity key.
    for (auto p : { Param::expanseOn, Param::deessOn, Param::resonanceOn, Param::cleanOn, Param::dnsOn, Param::bodyOn,
                    Param::finisherOn, Param::sslOn })
        n += processor.parameters.on (p) ? 1 : 0;
    return n;
}

bool ZirizororuAudioProcessorEditor::engineActive() const
{
    // The engine counts as active only when it is ready, switched on and not bypassed.
    return processor.cleanEngineReady.load() && processor.parameters.on (Param::deriruOn) && ! processor.parameters.on (Param::bypass);
}

juce::String ZirizororuAudioProcessorEditor::statusLineText() const
{
    const int samples = processor.getLatencySamples();
    const double rate = processor.getSampleRate();
    // Without a sample rate yet the latency reads 0 ms; e.g. 1008 samples at 48000 Hz gives 21.0
    // ms.
    const double ms = rate > 0.0 ? samples * 1000.0 / rate : 0.0;
    const auto mode = processor.parameters.index (Param::latencyMode) == 1 ? "ZERO LATENCY" : "STUDIO 21ms";

    std::ostringstream cpu;
    // The load is scaled by 100 to a percentage and printed with the stream's default formatting.
    cpu << display_text::finiteOrZero (processor.cpuLoad.load()) * 100.0f;
    return "LAT " + display_text::fixed ((float) ms, 1) + " ms / " + juce::String (samples) + " smp / " + mode
           + juce::String (juce::CharPointer_UTF8 ("  \xc2\xb7  CPU ")) + juce::String (cpu.str()) + "%";
}

juce::String ZirizororuAudioProcessorEditor::autoGainText() const
{
    // Empty while auto gain is off, so the readout area shows nothing.
    if (! processor.parameters.on (Param::autoGainOn))
        return {};
    // A gain beyond any real one is shown at its limit rather than as a long row of digits.
    return "AG " + display_text::signedFixed (display_text::shownDb (processor.autoGainDb.load()), 1) + " dB";
}
