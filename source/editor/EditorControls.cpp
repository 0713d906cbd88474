/*
 * Sets up the editor's controls and what they do. wireControls binds knobs, toggles and combo
 * boxes to processor parameters through listener objects kept in bindings, tags buttons with
 * component properties and attaches click actions; setupTooltips gives each control its help text.
 * Click actions change parameters inside begin/end gestures, then bring the rest of the editor in
 * step through refreshUI, syncControlsFromParameters, resized and repaint. Preset saving, deleting
 * and failure messages use AlertWindows owned by the editor, and their callbacks hold a
 * SafePointer so a callback that arrives after the editor is gone does nothing.
 */
#include "editor/ZirizororuAudioProcessorEditor.h"

#include "editor/style/DisplayText.h"
#include "editor/style/EditorFonts.h"
#include "editor/style/Palette.h"

// The editor's controls: binding, captions, colours, tooltips and the actions of the buttons.

using namespace palette;

namespace
{
// A "%" knob shows its 0..1 (or -1..1) value as a percentage.
double displayScaleFor (const juce::String& suffix) { return suffix == " %" ? 100.0 : 1.0; }
} // namespace

// Multiplies by 100 only for the " %" suffix, then formats with two decimals; for example, 0.76 on
// a percent knob is formatted from 76, while a " dB" value of -16.52 is formatted unchanged.
juce::String ZirizororuAudioProcessorEditor::knobText (double value, const juce::String& suffix)
{
    return display_text::fixed ((float) (value * displayScaleFor (suffix)), 2);
}

// Measures the text at both ends of the parameter's range, suffix included, in the size-10 mono
// font. It returns the wider width rounded up plus 4 px of padding. Only the two end values are
// measured.
int ZirizororuAudioProcessorEditor::textBoxWidthFor (const juce::RangedAudioParameter& p, const juce::String& suffix)
{
    const auto& range = p.getNormalisableRange();
    const auto font = monoFont (10.0f);
    float widest = 0.0f;
    for (float v : { range.start, range.end })
        widest = juce::jmax (widest, font.getStringWidthFloat (knobText (v, suffix) + suffix));
    return (int) std::ceil (widest) + 4;
}

// Turns the slider into a vertical-drag rotary knob over the parameter's own range with no step,
// sets its text conversion both ways, shows the current value without notifying, and hands the
// slider–parameter pair to a GenericFloatListener held in bindings. doubleClickValue, in the
// parameter's own units, is what an Alt double-click restores.
void ZirizororuAudioProcessorEditor::bindRotaryKnob (juce::Slider& slider, Param param, double doubleClickValue,
                                                     const juce::String& suffix)
{
    auto& parameter = *processor.parameters.get (param);
    const auto& range = parameter.getNormalisableRange();

    slider.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    // The knob spans its parameter's own range.
    slider.setRange (range.start, range.end, 0.0);
    const double scale = displayScaleFor (suffix);
    // The value text: two decimals, a percentage on "%" knobs.
    slider.textFromValueFunction = [suffix] (double v) { return knobText (v, suffix); };
    // Typed text is divided by the same scale, so typing 50 on a " %" knob gives 0.5.
    slider.valueFromTextFunction = [scale] (const juce::String& text) { return text.getDoubleValue() / scale; };
    slider.setTextValueSuffix (suffix);
    slider.setValue (processor.parameters.value (param), juce::dontSendNotification);
    // Wide enough for the longest value; a narrow knob narrows the text instead of cutting it.
    const int boxWidth = juce::jmax (50, textBoxWidthFor (parameter, suffix));
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, boxWidth, 14);
    slider.setColour (juce::Slider::textBoxTextColourId, textMuted);
    slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    slider.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
    // A drag of 240 pixels sweeps the knob's whole range.
    slider.setMouseDragSensitivity (240);
    slider.setDoubleClickReturnValue (true, doubleClickValue, juce::ModifierKeys::altModifier);
    bindings.push_back (std::make_unique<GenericFloatListener> (slider, parameter));
    addAndMakeVisible (slider);
}

// The button's state is set from the parameter first; the listener then syncs once so its on/off
// text is right before any change arrives, and it lives on in bindings. Unlike the other bind
// helpers, this one does not add the button as a child.
void ZirizororuAudioProcessorEditor::bindToggle (juce::Button& button, Param param, const juce::String& onText,
                                                 const juce::String& offText)
{
    button.setClickingTogglesState (true);
    button.setToggleState (processor.parameters.on (param), juce::dontSendNotification);
    auto binding = std::make_unique<GenericBoolListener> (button, *processor.parameters.get (param), onText, offText);
    binding->sync();
    bindings.push_back (std::move (binding));
}

void ZirizororuAudioProcessorEditor::bindModuleToggle (juce::TextButton& button, Param param)
{
    // The property tags the button as a module switch, then the usual toggle binding and
    // visibility follow.
    button.getProperties().set ("isModuleToggle", true);
    bindToggle (button, param);
    addAndMakeVisible (button);
}

void ZirizororuAudioProcessorEditor::bindChoiceBox (juce::ComboBox& box, Param param)
{
    // Uses the parameter's own choice names as the item texts.
    bindChoiceBox (box, param, processor.parameters.choiceParam (param)->choices);
}

void ZirizororuAudioProcessorEditor::bindChoiceBox (juce::ComboBox& box, Param param, const juce::StringArray& items)
{
    // Item IDs start at 1, so the selected index lines up with the parameter's choice index; only
    // the index is exchanged, so the item texts may differ from the choice names.
    box.addItemList (items, 1);
    box.setSelectedItemIndex (processor.parameters.index (param), juce::dontSendNotification);
    bindings.push_back (std::make_unique<ChoiceListener> (box, *processor.parameters.get (param)));
    addAndMakeVisible (box);
}

void ZirizororuAudioProcessorEditor::markCoreButton (juce::Button& button, juce::Colour colour)
{
    button.getProperties().set ("isCoreButton", true);
    // The accent is stored as a packed ARGB int because component properties hold var values.
    button.getProperties().set ("coreAccent", (int) colour.getARGB());
}

void ZirizororuAudioProcessorEditor::wireControls()
{
    // Shared click action for bound toggles: the listener updates the parameter, then the whole
    // editor is refreshed.
    auto refreshAfterClick = [this] { refreshUI(); };

    // Header.
    for (auto* b : { &studioButton, &zeroLatencyButton })
    {
        b->setClickingTogglesState (true);
        b->setRadioGroupId (100);
        addAndMakeVisible (*b);
    }
    markCoreButton (studioButton, accentTealAlt);
    markCoreButton (zeroLatencyButton, accentGreen);
    studioButton.onClick = [this] { setLatencyModeSafely (0); };
    zeroLatencyButton.onClick = [this] { setLatencyModeSafely (1); };

    bindToggle (ghostButton, Param::ghostMode);
    ghostButton.onClick = refreshAfterClick;

    // A property that marks bypass as a warning-style button.
    bypassButton.getProperties().set ("dangerButton", true);
    bindToggle (bypassButton, Param::bypass); // the processor's bypass parameter
    bypassButton.onClick = refreshAfterClick;
    addAndMakeVisible (bypassButton);

    markCoreButton (autoSrcButton, coreTeal);
    bindToggle (autoSrcButton, Param::srcModeOn);
    autoSrcButton.onClick = refreshAfterClick;
    addAndMakeVisible (autoSrcButton);

    markCoreButton (advancedButton, coreTeal);
    // Not a toggle: each click flips the editor's basicView flag.
    advancedButton.onClick = [this] { setBasicView (! basicView); };
    addAndMakeVisible (advancedButton);

    markCoreButton (lightButton, silverGrey);
    // The button toggles its own state on click, and switchTheme reads that state back.
    lightButton.setClickingTogglesState (true);
    lightButton.onClick = [this] { switchTheme(); };
    addAndMakeVisible (lightButton);

    markCoreButton (autoGainButton, accentGreen);
    bindToggle (autoGainButton, Param::autoGainOn);
    autoGainButton.onClick = refreshAfterClick;
    addAndMakeVisible (autoGainButton);

    markCoreButton (vocalChainButton, coreTeal);
    vocalChainButton.setClickingTogglesState (true);
    // Starts from chainOpen; switchChainPanel reads the toggled state back after each click.
    vocalChainButton.setToggleState (chainOpen, juce::dontSendNotification);
    vocalChainButton.onClick = [this] { switchChainPanel(); };
    addAndMakeVisible (vocalChainButton);

    bindToggle (turboButton, Param::turboMode);
    turboButton.onClick = refreshAfterClick;
    addAndMakeVisible (turboButton);

    // Main panel.
    mainKnob.getProperties().set ("mainLogo", true);
    // An Alt double-click resets strength to 0.76, which this percent knob shows as 76.00.
    bindRotaryKnob (mainKnob, Param::strength, 0.76, " %");

    // The caption labels start hidden and ignore the mouse, so clicks reach the controls
    // underneath.
    for (auto& caption : captions)
    {
        caption.setFont (monoFontWide (9.0f));
        caption.setJustificationType (juce::Justification::centred);
        caption.setColour (juce::Label::textColourId, accentGreen.withAlpha (0.88f));
        caption.setInterceptsMouseClicks (false, false);
        addChildComponent (caption);
    }
    captions[0].setText ("LUMENFOLD", juce::dontSendNotification);

    lumenfoldKnob.getProperties().set ("mainLogo", true);
    lumenfoldKnob.getProperties().set ("cleanLogo", true);
    bindRotaryKnob (lumenfoldKnob, Param::deriruStrength, 0.65, " %");
    bindRotaryKnob (lumenfoldDenoiseKnob, Param::deriruDenoise, 0.72, " %");
    bindRotaryKnob (lumenfoldDereverbKnob, Param::deriruDereverb, 0.45, " %");

    bindModuleToggle (expanseToggle, Param::expanseOn);
    bindModuleToggle (resonanceToggle, Param::resonanceOn);
    bindModuleToggle (cleanToggle, Param::cleanOn);
    bindModuleToggle (dnsToggle, Param::dnsOn);

    // Core toggles: bound, then the whole editor refreshed after the click.
    auto coreToggle = [&] (juce::TextButton& b, juce::Colour accent, Param p, const char* on, const char* off, bool visible) {
        markCoreButton (b, accent);
        bindToggle (b, p, on, off);
        b.onClick = refreshAfterClick;
        if (visible)
            addAndMakeVisible (b);
        else
            addChildComponent (b);
    };
    coreToggle (tavoButton, coreTeal, Param::tavoOn, "TAVO ON", "TAVO OFF", true);
    coreToggle (tonalLockButton, accentAmber, Param::tonalLockOn, "", "", true);
    coreToggle (lowLockButton, accentAmber.brighter (0.18f), Param::lowTonalLockOn, "", "", true);
    coreToggle (lumenfoldButton, accentGreen, Param::deriruOn, "LUMENFOLD ON", "LUMENFOLD OFF", true);
    coreToggle (morvinButton, accentGreen, Param::morvinOn, "", "", false);
    coreToggle (bleedButton, accentRed, Param::bleedOn, "", "", false);
    addChildComponent (morvinBar);
    addChildComponent (bleedBar);

    markCoreButton (autoDnsButton, accentAmber);
    // Not bound to any parameter: its own toggled state is what applyAutoDns receives.
    autoDnsButton.setClickingTogglesState (true);
    autoDnsButton.onClick = [this] {
        applyAutoDns (autoDnsButton.getToggleState());
        refreshUI();
    };
    addAndMakeVisible (autoDnsButton);

    // Vocal chain.
    bindRotaryKnob (expanseThresholdKnob, Param::expanseThreshold, -16.52, " dB");
    bindRotaryKnob (expanseDepthKnob, Param::expanseDepth, -18.0, " dB");
    bindRotaryKnob (expanseTimeKnob, Param::expanseTime, 0.2, " %");
    bindRotaryKnob (resonanceSensKnob, Param::resonanceSens, 0.5, " %");
    bindRotaryKnob (resonanceDepthKnob, Param::resonanceDepth, 0.5, " %");
    bindRotaryKnob (dnsBiasKnob, Param::dnsBias, 0.5, " %");
    bindRotaryKnob (dnsAttenuationKnob, Param::dnsAttenuation, 0.0, " %");
    bindChoiceBox (cleanFocusModeBox, Param::cleanFocusMode);
    bindChoiceBox (cleanClarityModeBox, Param::cleanClarityMode);
    bindRotaryKnob (cleanFocusKnob, Param::cleanFocusGain, 0.0, " %");
    bindRotaryKnob (cleanClarityKnob, Param::cleanClarityGain, 0.0, " %");
    bindRotaryKnob (finisherDriveKnob, Param::finisherDrive, 0.0, " %");
    bindRotaryKnob (finisherOptoKnob, Param::finisherOpto, 0.0, " %");
    bindRotaryKnob (finisherAirKnob, Param::finisherAir, 0.0, " %");
    bindModuleToggle (finisherToggle, Param::finisherOn);
    addAndMakeVisible (finisherMeter);

    bindRotaryKnob (bodyFreqKnob, Param::bodyFreq, 60.0, " Hz");
    bindRotaryKnob (bodyAmountKnob, Param::bodyAmount, 0.0, " %");
    bindChoiceBox (bodyModeBox, Param::bodyMode);
    bindModuleToggle (bodyToggle, Param::bodyOn);

    bindRotaryKnob (glueThresholdKnob, Param::sslThreshold, -18.0, " dB");
    // The " :1" suffix is not " %", so the ratio is shown unscaled, for example 4 as 4.00.
    bindRotaryKnob (glueRatioKnob, Param::sslRatio, 4.0, " :1");
    bindRotaryKnob (glueMakeupKnob, Param::sslMakeup, 0.0, " dB");
    bindToggle (glueAutoButton, Param::sslAutomakeup);
    addAndMakeVisible (glueAutoButton);
    bindModuleToggle (glueToggle, Param::sslOn);

    // Output and presets.
    outputTrim.setRange (-12.0, 12.0, 0.1);
    outputTrim.setValue (processor.parameters.value (Param::outputTrimDb), juce::dontSendNotification);
    outputTrim.setTextBoxStyle (juce::Slider::TextBoxRight, false, 56, 16);
    outputTrim.setColour (juce::Slider::textBoxTextColourId, textDim);
    outputTrim.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    outputTrim.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
    outputTrim.textFromValueFunction = [] (double v) { return display_text::fixed ((float) v, 1); };
    outputTrim.setTextValueSuffix (" dB");
    outputTrim.setDoubleClickReturnValue (true, 0.0, juce::ModifierKeys::altModifier);
    bindings.push_back (std::make_unique<GenericFloatListener> (outputTrim, *processor.parameters.get (Param::outputTrimDb)));
    addAndMakeVisible (outputTrim);

    presetsBox.setTextWhenNothingSelected ("PRESETS...");
    // When the text is empty, nothing is loaded, but the controls are still resynced from the
    // parameters and the editor refreshed.
    presetsBox.onChange = [this] {
        const auto name = presetsBox.getText();
        if (name.isNotEmpty())
            processor.loadPreset (name);
        syncControlsFromParameters();
        refreshUI();
    };
    refreshPresetList();
    addAndMakeVisible (presetsBox);
    savePresetButton.onClick = [this] { showSavePresetDialog(); };
    addAndMakeVisible (savePresetButton);
    deletePresetButton.onClick = [this] {
        const auto name = presetsBox.getText();
        // Nothing happens without a selected name. A failure message appears only for the two file
        // results checked here; the list is refreshed after every attempt.
        if (name.isEmpty())
            return;
        using Deletion = ZirizororuAudioProcessor::PresetDeletion;
        const auto result = processor.deleteUserPreset (name);
        if (result == Deletion::fileUnreadable || result == Deletion::fileNotWritten)
            showPresetFailure ("Delete Preset", presetFileFailureText (name, "deleted"));
        refreshPresetList();
    };
    addAndMakeVisible (deletePresetButton);

    wireCalibrationAndVenueControls();

    // Displays.
    rta.onOpenRequest = [this] { openRtaOverlay(); };
    addChildComponent (rta);
    addChildComponent (kalmanGrid);
    addAndMakeVisible (heroViz);
    addChildComponent (statusPanel);
    addAndMakeVisible (expanseMeter);
    addAndMakeVisible (sslMeter);

    // DE-ESS.
    bindRotaryKnob (deEssFrequencyKnob, Param::deessFrequency, 6500.0, " Hz");
    bindRotaryKnob (deEssThresholdKnob, Param::deessThreshold, -18.0, " dB");
    bindRotaryKnob (deEssRangeKnob, Param::deessRange, 12.0, " dB");
    // An empty suffix gives a display scale of 1, so sharpness shows its raw value.
    bindRotaryKnob (deEssSharpnessKnob, Param::deessSharpness, 0.3, "");
    bindToggle (deEssSoloButton, Param::deessListen);
    addAndMakeVisible (deEssSoloButton);
    // Shorter texts than the parameter's choice names; only the index passes.
    bindChoiceBox (deEssModeBox, Param::deessMode, { "Wide", "Split", "Spectral" });
    bindModuleToggle (deEssToggle, Param::deessOn);
    addAndMakeVisible (deEssMeter);

    // Only these two boxes get the raised background and primary text colours.
    for (auto* box : { &bodyModeBox, &deEssModeBox })
    {
        box->setColour (juce::ComboBox::backgroundColourId, backgroundRaised);
        box->setColour (juce::ComboBox::textColourId, textPrimary);
        box->setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
    }
}

void ZirizororuAudioProcessorEditor::setupTooltips()
{
    // Each entry pairs a control with its text, and one loop applies them all.
    const std::pair<juce::SettableTooltipClient*, const char*> tips[] = {
        { &advancedButton, "Switches between the compact Basic view and the full Advanced vocal chain." },
        { &lightButton, "Switches the whole interface between dark and high-contrast light mode." },
        { &autoSrcButton, "AUTO SRC: keeps the neural path consistent across higher sample-rate sessions." },
        { &studioButton, "STUDIO 21 ms: TAVO FFT/neural analysis path for maximum selectivity." },
        { &zeroLatencyButton, "ZERO LATENCY: direct Lumenfold path with no FFT lookahead." },
        { &liveButton, "" },
        { &autoGainButton, "AUTO GAIN: automatically compensates output level after processing." },
        { &vocalChainButton, "Shows or hides the Advanced vocal chain modules." },
        { &bypassButton, "BYPASS: disables the plugin processing path." },
        { &mainKnob, "Main TAVO amount. Higher values increase anti-feedback and tonal control." },
        { &tavoButton, "TAVO: neural anti-feedback core." },
        { &tonalLockButton, "TONAL LOCK: locks onto stable narrow tones even while programme material is active." },
        { &lowLockButton, "LOW LOCK: extends tonal lock behaviour into lower frequencies." },
        { &turboButton, "TURBO: stronger TAVO response for difficult ringing." },
        { &morvinButton, "MORVIN: neural de-reverb." },
        { &morvinBar, "MORVIN amount." },
        { &bleedButton, "BLEED: stage spill / de-bleed reduction." },
        { &bleedBar, "BLEED amount." },
        { &lumenfoldButton, "LUMENFOLD: recovered zero-latency clean engine control." },
        { &lumenfoldKnob, "LUMENFOLD amount." },
        { &lumenfoldDenoiseKnob, "LUMENFOLD secondary denoise control, hidden in the dual-knob view." },
        { &lumenfoldDereverbKnob, "LUMENFOLD secondary dereverb control, hidden in the dual-knob view." },
        { &autoDnsButton, "AUTO DNS: toggles DNS and forces the safe 0.20 / 0.20 Basic settings." },
        { &expanseToggle, "EXPANSE on/off." }, { &expanseThresholdKnob, "EXPANSE threshold." },
        { &expanseDepthKnob, "EXPANSE reduction depth." }, { &expanseTimeKnob, "EXPANSE timing." },
        { &resonanceToggle, "RESONANCE on/off." }, { &resonanceSensKnob, "RESONANCE sensitivity." },
        { &resonanceDepthKnob, "RESONANCE reduction depth." },
        { &cleanToggle, "CLEAN on/off." }, { &cleanFocusModeBox, "CLEAN focus mode." },
        { &cleanClarityModeBox, "CLEAN clarity mode." }, { &cleanFocusKnob, "CLEAN focus amount." },
        { &cleanClarityKnob, "CLEAN clarity amount." },
        { &dnsToggle, "DNS on/off in Advanced mode." }, { &dnsBiasKnob, "DNS bias. Basic Auto DNS uses 0.20." },
        { &dnsAttenuationKnob, "DNS attenuation. Basic Auto DNS uses 0.20." },
        { &bodyToggle, "BODY on/off." }, { &bodyFreqKnob, "BODY frequency." }, { &bodyAmountKnob, "BODY amount." },
        { &bodyModeBox, "BODY slope/mode." },
        { &finisherToggle, "VOCAL FINISHER on/off." }, { &finisherDriveKnob, "VOCAL FINISHER drive." },
        { &finisherOptoKnob, "VOCAL FINISHER opto amount." }, { &finisherAirKnob, "VOCAL FINISHER air amount." },
        { &glueToggle, "GLUE compressor on/off." }, { &glueAutoButton, "GLUE automatic makeup." },
        { &glueThresholdKnob, "GLUE threshold." }, { &glueRatioKnob, "GLUE ratio." }, { &glueMakeupKnob, "GLUE makeup gain." },
        { &deEssToggle, "DE-ESS on/off." }, { &deEssSoloButton, "DE-ESS listen/solo monitor." },
        { &deEssModeBox, "DE-ESS mode." }, { &deEssFrequencyKnob, "DE-ESS target frequency." },
        { &deEssThresholdKnob, "DE-ESS threshold." }, { &deEssRangeKnob, "DE-ESS maximum reduction." },
        { &deEssSharpnessKnob, "DE-ESS sharpness." },
    };
    for (const auto& [client, text] : tips)
        client->setTooltip (text);
}

//==============================================================================
void ZirizororuAudioProcessorEditor::setLatencyModeSafely (int mode)
{
    // Returns early if the latency parameter can't be found. The mode is clamped to 0..1, so 5
    // becomes 1.
    auto* parameter = processor.parameters.get (Param::latencyMode);
    if (parameter == nullptr)
        return;

    const int target = juce::jlimit (0, 1, mode);
    // The host is told only when the index really changes, and always inside a gesture; the
    // buttons and the resonance controls are updated in every case.
    if (processor.parameters.index (Param::latencyMode) != target)
    {
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) target));
        parameter->endChangeGesture();
    }
    studioButton.setToggleState (target == 0, juce::dontSendNotification);
    zeroLatencyButton.setToggleState (target == 1, juce::dontSendNotification);
    // Resonance controls are enabled only in mode 0.
    for (juce::Component* c : { (juce::Component*) &resonanceSensKnob, (juce::Component*) &resonanceDepthKnob, (juce::Component*) &resonanceToggle })
        c->setEnabled (target == 0);

    // The full resync runs later on the message loop, after the current click has finished; the
    // SafePointer skips it if the editor was deleted in the meantime.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<ZirizororuAudioProcessorEditor> (this)] {
        if (safe == nullptr)
            return;
        safe->syncControlsFromParameters();
        safe->refreshUI();
        safe->repaint();
    });
}

void ZirizororuAudioProcessorEditor::applyAutoDns (bool on)
{
    // dnsOn follows on, while bias and attenuation are always set to 0.2. Each value is written
    // inside its own gesture.
    for (auto [param, value] : { std::pair { Param::dnsOn, on ? 1.0f : 0.0f }, std::pair { Param::dnsBias, 0.2f },
                                 std::pair { Param::dnsAttenuation, 0.2f } })
    {
        auto* parameter = processor.parameters.get (param);
        parameter->beginChangeGesture();
        processor.parameters.set (param, value);
        parameter->endChangeGesture();
    }
    // Mirrors the written values into the knobs, the DNS module toggle and the auto button without
    // sending notifications.
    dnsBiasKnob.setValue (0.2, juce::dontSendNotification);
    dnsAttenuationKnob.setValue (0.2, juce::dontSendNotification);
    dnsToggle.setToggleState (on, juce::dontSendNotification);
    dnsToggle.setButtonText (on ? "ON" : "OFF");
    autoDnsButton.setToggleState (on, juce::dontSendNotification);
    autoDnsButton.setButtonText (on ? "DNS ON" : "DNS OFF");
}

void ZirizororuAudioProcessorEditor::switchTheme()
{
    // Reads the state the click just toggled; the button text then names the other theme, so light
    // mode shows "DARK".
    lightMode = lightButton.getToggleState();
    lightButton.setButtonText (lightMode ? "DARK" : "LIGHT");
    lookAndFeel.lightMode = lightMode;

    // Dark and light colour pairs for the standard widget colour IDs, applied to the look and
    // feel.
    const struct { int id; juce::Colour dark, light; } colours[] = {
        { juce::ResizableWindow::backgroundColourId, backgroundDeep, paperWhite },
        { juce::ComboBox::textColourId, textPrimary, inkDark },
        { juce::ComboBox::arrowColourId, textDim, inkDark },
        { juce::TextEditor::textColourId, textPrimary, inkDark },
        { juce::TextButton::textColourOffId, textSecondary, inkDark },
    };
    for (const auto& c : colours)
        lookAndFeel.setColour (c.id, lightMode ? c.light : c.dark);
    // Widgets that copied colours from the look and feel (combo labels) take the new ones.
    sendLookAndFeelChange();

    // The layout and control states are rebuilt after the colours change, so they use the new
    // theme.
    resized();
    refreshUI();
}

void ZirizororuAudioProcessorEditor::switchChainPanel()
{
    chainOpen = vocalChainButton.getToggleState();
    // The open state is also stored in the processor through an atomic exchange.
    processor.uiVocalChainOpen.exchange (chainOpen);
    vocalChainButton.setButtonText (chainOpen ? "CHAIN OPEN" : "VOCAL CHAIN");
    // Re-lays out because the open chain changes which areas are used.
    resized();
    repaint();
}

//==============================================================================
void ZirizororuAudioProcessorEditor::fillWithoutNotification (juce::ComboBox& box, const juce::StringArray& names)
{
    // Clearing without notification keeps onChange, which loads presets, from firing. IDs start at
    // 1 because 0 means nothing selected.
    box.clear (juce::dontSendNotification);
    for (int i = 0; i < names.size(); ++i)
        box.addItem (names[i], i + 1);
}

void ZirizororuAudioProcessorEditor::refreshPresetList() { fillWithoutNotification (presetsBox, processor.getPresetNames()); }

void ZirizororuAudioProcessorEditor::showSavePresetDialog()
{
    // Creating a dialog replaces any earlier one. OK returns 1 (Return) and Cancel returns 0
    // (Escape).
    savePresetDialog = std::make_unique<juce::AlertWindow> ("Save Preset", "Enter name:", juce::MessageBoxIconType::NoIcon);
    savePresetDialog->addTextEditor ("name", "New Preset");
    savePresetDialog->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    savePresetDialog->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    // The final false leaves deletion to the unique_ptr rather than to the window itself.
    savePresetDialog->enterModalState (true, juce::ModalCallbackFunction::create ([safe = juce::Component::SafePointer<ZirizororuAudioProcessorEditor> (this)] (int result) {
                                           if (safe != nullptr)
                                               safe->savePresetDialogFinished (result);
                                       }),
                                       false);
}

void ZirizororuAudioProcessorEditor::savePresetDialogFinished (int result)
{
    // Saves only for OK while the dialog still exists. A failed save gets one of two messages,
    // depending on whether the name was empty. The dialog is released in every case.
    if (result != 0 && savePresetDialog != nullptr)
    {
        const auto name = savePresetDialog->getTextEditorContents ("name");
        if (! processor.saveUserPreset (name))
            showPresetFailure ("Save Preset", name.isEmpty() ? juce::String ("The preset was not saved: it needs a name.")
                                                             : presetFileFailureText (name, "saved"));
        refreshPresetList();
    }
    savePresetDialog.reset();
}

juce::String ZirizororuAudioProcessorEditor::presetFileFailureText (const juce::String& name, const char* what)
{
    // For the name Live and "deleted", this reads: The preset "Live" could not be deleted:
    // followed by the shared reason.
    return "The preset \"" + name + "\" could not be " + what
           + ": the presets file cannot be read or written, or would grow beyond what it may hold.";
}

void ZirizororuAudioProcessorEditor::showPresetFailure (const juce::String& title, const juce::String& message)
{
    // A single OK button answers both Return and Escape. The window is owned by
    // presetFailureMessage and is released by the callback when dismissed, or replaced if another
    // failure comes first.
    presetFailureMessage = std::make_unique<juce::AlertWindow> (title, message, juce::MessageBoxIconType::WarningIcon);
    presetFailureMessage->addButton ("OK", 0, juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress (juce::KeyPress::escapeKey));
    presetFailureMessage->enterModalState (true, juce::ModalCallbackFunction::create ([safe = juce::Component::SafePointer<ZirizororuAudioProcessorEditor> (this)] (int) {
                                               if (safe != nullptr)
                                                   safe->presetFailureMessage.reset();
                                           }),
                                           false);
}
