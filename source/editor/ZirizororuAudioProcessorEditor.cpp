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
    basicView = processor.uiBasicView.load();
    chainOpen = processor.uiVocalChainOpen.load();

    setLookAndFeel (&lookAndFeel);
    setSize (editorWidth, basicView ? basicHeight : advancedHeight);

    wireControls();
    setupTooltips();
    setBasicView (basicView);
    refreshUI();
}

ZirizororuAudioProcessorEditor::~ZirizororuAudioProcessorEditor()
{
    // The dialog draws with the look and feel and its callback uses this editor: it goes first.
    savePresetDialog.reset();
    rtaOverlay.reset();
    venueAnalyzer.reset();
    setLookAndFeel (nullptr);
}

//==============================================================================
juce::Colour ZirizororuAudioProcessorEditor::getAccentColour() const
{
    return accentColourFor (processor.getDisplayState(), processor.parameters.index (Param::latencyMode),
                            juce::Time::getMillisecondCounterHiRes());
}

void ZirizororuAudioProcessorEditor::updateFrame()
{
    processor.completePendingCalibration();
    processor.writePendingLogLines();

    // The views follow the processor's flags (a restored state may change them).
    if (processor.uiBasicView.load() != basicView)
        setBasicView (processor.uiBasicView.load());
    if (processor.uiVocalChainOpen.load() != chainOpen)
    {
        chainOpen = processor.uiVocalChainOpen.load();
        resized();
        repaint();
    }

    syncControlsFromParameters();
    refreshUI();
    if (venueAnalyzer != nullptr)
        venueAnalyzer->repaint();
}

void ZirizororuAudioProcessorEditor::refreshUI()
{
    const bool studio = processor.parameters.index (Param::latencyMode) == 0;
    const bool bypassed = processor.parameters.on (Param::bypass);
    const auto accent = getAccentColour();

    lookAndFeel.accentColour = accent;
    lookAndFeel.bypassed = bypassed;
    lookAndFeel.lightMode = lightMode;

    heroViz.accent = accent;
    rta.accentColour = accent;
    rta.lightTheme = lightMode;
    statusPanel.lightMode = lightMode;
    kalmanGrid.setVisible (false);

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

    const double now = juce::Time::getMillisecondCounterHiRes();
    if (! shown.valid || bypassed != shown.bypassed || lightMode != shown.light || warning != shown.warning)
    {
        // Bypass greys every control, the theme recolours everything, the warning dims it all.
        repaint();
        shown.accent = accent;
    }
    else if (accent != shown.accent && now - shown.accentRepaintMs >= accentRepaintIntervalMs)
    {
        // The accent colours the knobs' arcs, the rings and the turbo button. A pulsing accent
        // changes every frame; the knobs are costly to draw, so it is shown at about 30 Hz.
        for (auto* c : getChildren())
            if (dynamic_cast<juce::Slider*> (c) != nullptr)
                c->repaint();
        heroViz.repaint();
        turboButton.repaint();
        shown.accent = accent;
        shown.accentRepaintMs = now;
    }

    const auto status = statusLineText();
    if (status != shown.status)
        repaint (areas.statusLine);

    const auto ag = autoGainText();
    if (ag != shown.autoGain)
        repaint (areas.autoGainReadout);

    const int n = modulesOn();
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
        if (reading != shown.meters[i])
        {
            meters[i]->repaint();
            shown.meters[i] = reading;
        }
    }
    const float core = HeroViz::clampedActivity (processor.coreActivity.load());
    const float resonance = HeroViz::clampedActivity (processor.resonanceActivity.load());
    if (core != shown.core || resonance != shown.resonance)
        heroViz.repaint();

    shown.bypassed = bypassed;
    shown.light = lightMode;
    shown.warning = warning;
    shown.engineActive = engine;
    shown.status = status;
    shown.autoGain = ag;
    shown.activity = activity;
    shown.core = core;
    shown.resonance = resonance;
    shown.valid = true;
}

void ZirizororuAudioProcessorEditor::setBasicView (bool basic)
{
    basicView = basic;
    processor.uiBasicView.exchange (basic);
    advancedButton.setButtonText (basic ? "ADVANCED" : "BASIC");
    syncControlsFromParameters();

    const int height = basic ? basicHeight : advancedHeight;
    if (getWidth() == editorWidth && getHeight() == height)
        resized();
    else
        setSize (editorWidth, height);
    shown.valid = false;
    repaint();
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
    for (auto p : { Param::expanseOn, Param::deessOn, Param::resonanceOn, Param::cleanOn, Param::dnsOn, Param::bodyOn,
                    Param::finisherOn, Param::sslOn })
        n += processor.parameters.on (p) ? 1 : 0;
    return n;
}

bool ZirizororuAudioProcessorEditor::engineActive() const
{
    return processor.cleanEngineReady && processor.parameters.on (Param::deriruOn) && ! processor.parameters.on (Param::bypass);
}

juce::String ZirizororuAudioProcessorEditor::statusLineText() const
{
    const int samples = processor.getLatencySamples();
    const double rate = processor.getSampleRate();
    const double ms = rate > 0.0 ? samples * 1000.0 / rate : 0.0;
    const auto mode = processor.parameters.index (Param::latencyMode) == 1 ? "ZERO LATENCY" : "STUDIO 21ms";

    std::ostringstream cpu;
    cpu << display_text::finiteOrZero (processor.cpuLoad.load()) * 100.0f;
    return "LAT " + display_text::fixed ((float) ms, 1) + " ms / " + juce::String (samples) + " smp / " + mode
           + juce::String (juce::CharPointer_UTF8 ("  \xc2\xb7  CPU ")) + juce::String (cpu.str()) + "%";
}

juce::String ZirizororuAudioProcessorEditor::autoGainText() const
{
    if (! processor.parameters.on (Param::autoGainOn))
        return {};
    return "AG " + display_text::signedFixed (processor.autoGainDb.load(), 1) + " dB";
}
