#include "editor/ZirizororuAudioProcessorEditor.h"

#include "editor/EditorBackground.h"
#include "editor/style/EditorFonts.h"
#include "editor/style/Palette.h"

// The editor's layout: the cached background, the bounds of every child and the live texts
// painted over the background.

using namespace palette;

void ZirizororuAudioProcessorEditor::resized()
{
    EditorBackgroundScene scene;
    scene.width = getWidth();
    scene.height = getHeight();
    scene.basicView = basicView;
    scene.chainOpen = chainOpen;
    scene.lightMode = lightMode;
    scene.headerLogo = lookAndFeel.images.headerLogo;
    scene.emblem = lookAndFeel.images.emblem;
    backgroundCache = renderEditorBackground (scene);

    placeChildren();
    shown.valid = false;
}

void ZirizororuAudioProcessorEditor::placeChildren()
{
    const int W = getWidth();
    const int splitY = basicView ? 440 : 585, bottomY = basicView ? 440 : 735;
    const bool advanced = ! basicView;

    advancedButton.setBounds (304, 14, 112, 32);
    advancedButton.setButtonText (basicView ? "ADVANCED" : "BASIC");
    lightButton.setBounds (232, 18, 60, 22);
    lightButton.setToggleState (lightMode, juce::dontSendNotification);
    lightButton.setButtonText (lightMode ? "DARK" : "LIGHT");
    autoSrcButton.setBounds (434, 14, 100, 32);
    studioButton.setBounds (548, 14, 126, 32);
    zeroLatencyButton.setBounds (688, 14, 154, 32);
    liveButton.setBounds (0, 0, 0, 0);
    liveButton.setVisible (false);
    vocalChainButton.setBounds (856, 14, 142, 32);
    vocalChainButton.setVisible (advanced);
    vocalChainButton.setToggleState (chainOpen, juce::dontSendNotification);
    vocalChainButton.setButtonText (chainOpen ? "CHAIN OPEN" : "VOCAL CHAIN");
    autoGainButton.setBounds (1016, 14, 116, 32);
    autoGainButton.setVisible (true);
    ghostButton.setBounds (0, 0, 0, 0);
    ghostButton.setVisible (false);
    bypassButton.setBounds (W - 120, 14, 108, 32);

    rta.setBounds (0, 0, 0, 0);
    rta.setVisible (false);
    statusPanel.setBounds (0, 0, 0, 0);
    statusPanel.setVisible (false);
    kalmanGrid.setVisible (false);

    heroViz.setBounds (W / 2 - 422, 90, 404, 326);
    mainKnob.setBounds (W / 2 - 350, 126, 260, 260);
    lumenfoldKnob.setBounds (W / 2 + 90, 126, 260, 260);
    lumenfoldKnob.setVisible (true);
    tavoButton.setBounds (W / 2 - 558, 164, 138, 30);
    autoDnsButton.setBounds (W / 2 - 558, 204, 138, 30);
    const bool dns = processor.parameters.on (Param::dnsOn);
    autoDnsButton.setToggleState (dns, juce::dontSendNotification);
    autoDnsButton.setButtonText (dns ? "DNS ON" : "DNS OFF");
    autoDnsButton.setVisible (basicView);
    turboButton.setBounds (W / 2 - 558, 244, 138, 30);
    turboButton.setVisible (true);
    tonalLockButton.setBounds (W / 2 - 558, 284, 138, 30);
    tonalLockButton.setVisible (advanced);
    lowLockButton.setBounds (W / 2 - 558, 324, 138, 30);
    lowLockButton.setVisible (advanced);

    morvinBar.setBounds (W / 2 - 258, 126, 40, 184);
    morvinButton.setBounds (W / 2 - 430, basicView ? 192 : 266, 110, 28);
    bleedBar.setBounds (W / 2 + 218, 126, 40, 184);
    bleedButton.setBounds (W / 2 + 330, basicView ? 192 : 226, 100, 28);
    captions[0].setBounds (W / 2 + 145, 100, 150, 18);
    captions[1].setBounds (0, 0, 0, 0);
    captions[2].setBounds (0, 0, 0, 0);
    lumenfoldDenoiseKnob.setBounds (0, 0, 0, 0);
    lumenfoldDereverbKnob.setBounds (0, 0, 0, 0);
    for (juce::Component* c : { (juce::Component*) &morvinBar, (juce::Component*) &morvinButton, (juce::Component*) &bleedBar,
                                (juce::Component*) &bleedButton, (juce::Component*) &captions[0], (juce::Component*) &captions[1],
                                (juce::Component*) &captions[2], (juce::Component*) &lumenfoldDenoiseKnob, (juce::Component*) &lumenfoldDereverbKnob })
        c->setVisible (false);
    lumenfoldButton.setBounds (W / 2 + 380, 241, 156, 30);
    lumenfoldButton.setVisible (true);

    const int q = W / 4;
    expanseThresholdKnob.setBounds (20, 480, 64, 64);
    expanseDepthKnob.setBounds (150, 480, 64, 64);
    expanseTimeKnob.setBounds (270, 480, 64, 64);
    expanseToggle.setBounds (q - 56, 450, 42, 20);
    expanseMeter.setBounds (8, 480, 6, 64);
    resonanceSensKnob.setBounds (q + 78, 480, 64, 64);
    resonanceDepthKnob.setBounds (q + 208, 480, 64, 64);
    resonanceToggle.setBounds (W / 2 - 56, 450, 42, 20);
    cleanFocusModeBox.setBounds (W / 2 + 35, 470, 90, 18);
    cleanClarityModeBox.setBounds (W / 2 + 200, 470, 90, 18);
    cleanToggle.setBounds (W / 2 + 30, 492, 42, 20);
    cleanFocusKnob.setBounds (W / 2 + 105, 492, 64, 64);
    cleanClarityKnob.setBounds (W / 2 + 225, 492, 64, 64);
    dnsBiasKnob.setBounds (3 * W / 4 + 76, 480, 64, 64);
    dnsAttenuationKnob.setBounds (3 * W / 4 + 200, 480, 64, 64);
    dnsToggle.setBounds (4 * q - 56, 450, 42, 20);

    bodyFreqKnob.setBounds (70, splitY + 40, 64, 64);
    bodyAmountKnob.setBounds (150, splitY + 40, 64, 64);
    bodyModeBox.setBounds (235, splitY + 61, 60, 22);
    bodyToggle.setBounds (q - 54, splitY + 10, 36, 20);
    deEssMeter.setBounds (q + 20, splitY + 32, 5, 100);
    deEssModeBox.setBounds (q + 118, splitY + 10, 88, 20);
    deEssSoloButton.setBounds (W / 2 - 104, splitY + 10, 42, 20);
    deEssToggle.setBounds (W / 2 - 54, splitY + 10, 42, 20);
    deEssFrequencyKnob.setBounds (q + 38, splitY + 48, 52, 52);
    deEssThresholdKnob.setBounds (q + 110, splitY + 48, 52, 52);
    deEssRangeKnob.setBounds (q + 182, splitY + 48, 52, 52);
    deEssSharpnessKnob.setBounds (q + 254, splitY + 48, 52, 52);
    finisherMeter.setBounds (W / 2 + 20, splitY + 32, 8, 100);
    finisherDriveKnob.setBounds (W / 2 + 52, splitY + 40, 64, 64);
    finisherOptoKnob.setBounds (W / 2 + 132, splitY + 40, 64, 64);
    finisherAirKnob.setBounds (W / 2 + 212, splitY + 40, 64, 64);
    finisherToggle.setBounds (3 * W / 4 - 64, splitY + 10, 40, 20);
    sslMeter.setBounds (3 * W / 4 + 20, splitY + 32, 8, 100);
    glueThresholdKnob.setBounds (3 * W / 4 + 52, splitY + 40, 64, 64);
    glueRatioKnob.setBounds (3 * W / 4 + 132, splitY + 40, 64, 64);
    glueMakeupKnob.setBounds (3 * W / 4 + 212, splitY + 40, 64, 64);
    glueAutoButton.setBounds (4 * q - 108, splitY + 10, 46, 20);
    glueToggle.setBounds (4 * q - 54, splitY + 10, 40, 20);

    outputTrim.setBounds (W - 585, bottomY + 11, 110, 22);
    presetsBox.setBounds (W - 350, bottomY + 10, 180, 22);
    savePresetButton.setBounds (W - 165, bottomY + 10, 75, 22);
    deletePresetButton.setBounds (W - 85, bottomY + 10, 75, 22);
    for (juce::Component* c : { (juce::Component*) &outputTrim, (juce::Component*) &presetsBox, (juce::Component*) &savePresetButton,
                                (juce::Component*) &deletePresetButton })
        c->setVisible (advanced);

    setAdvancedControlsVisible (advanced && chainOpen);
    if (rtaOverlay != nullptr)
        rtaOverlay->setBounds (getLocalBounds());
    if (venueAnalyzer != nullptr)
        venueAnalyzer->setBounds (getLocalBounds());
    heroViz.toBack();
    for (juce::Component* c : { (juce::Component*) &mainKnob, (juce::Component*) &lumenfoldKnob, (juce::Component*) &advancedButton,
                                (juce::Component*) &vocalChainButton, (juce::Component*) &autoGainButton, (juce::Component*) &autoDnsButton,
                                (juce::Component*) &lumenfoldButton })
        c->toFront (false);
}

void ZirizororuAudioProcessorEditor::paint (juce::Graphics& g)
{
    const int W = getWidth();
    g.drawImageAt (backgroundCache, 0, 0);

    const int n = modulesOn();
    const bool idle = n == 0;

    if (engineActive())
    {
        g.setFont (monoFontWide (9.5f));
        g.setColour (accentGreen.withAlpha (0.88f));
        g.drawText ("ENGINE ACTIVE", W - 156, 74, 124, 12, juce::Justification::centredRight, true);
    }

    if (! basicView && ! vocalChainButton.getBounds().isEmpty())
    {
        const auto b = vocalChainButton.getBounds().toFloat();
        const float cy = b.getCentreY();
        const auto dot = idle ? textDim.withAlpha (0.16f) : accentGreen.withAlpha (0.32f);
        g.setColour (dot);
        g.fillEllipse (b.getX() - 20, cy - 8, 16, 16);
        g.setColour (dot.withAlpha (idle ? 0.45f : 0.95f));
        g.fillEllipse (b.getX() - 16, cy - 4, 8, 8);
        g.setFont (monoFontWide (8));
        g.setColour (idle ? textMuted.withAlpha (0.62f) : textSecondary);
        g.drawText (idle ? juce::String ("IDLE") : juce::String (n) + " ACTIVE", juce::Rectangle<float> (b.getX() - 82, b.getY() + 8, 58, 14),
                    juce::Justification::centredRight, true);
    }

    g.setFont (monoFontWide (8));
    g.setColour (textDim.withAlpha (0.82f));
    g.drawText (statusLineText(), W / 2 - 280, 47, 560, 10, juce::Justification::centred, true);

    const auto ag = autoGainText();
    if (ag.isNotEmpty())
    {
        const auto b = autoGainButton.getBounds();
        g.setColour (accentGreen.withAlpha (0.86f));
        g.drawText (ag, b.getX(), b.getBottom() + 2, b.getWidth(), 10, juce::Justification::centred, true);
    }

    if (! basicView && ! chainOpen)
    {
        g.setColour (juce::Colours::black.withAlpha (lightMode ? 0.12f : 0.32f));
        g.fillRoundedRectangle ((float) W / 2 - 183, 527, 366, 80, 10);
        const juce::Rectangle<float> card ((float) W / 2 - 180, 526, 360, 74);
        g.setColour (backgroundPanel.withAlpha (0.76f));
        g.fillRoundedRectangle (card, 8);
        g.setColour (idle ? borderLight.withAlpha (0.34f) : accentGreen.withAlpha (0.34f));
        g.drawRoundedRectangle (card, 8, 1);
        g.setFont (monoFontWide (13));
        g.setColour (textPrimary.withAlpha (0.9f));
        g.drawText ("VOCAL CHAIN", W / 2 - 180, 526, 360, 34, juce::Justification::centred, true);
        g.setFont (monoFontWide (9));
        g.setColour (idle ? textMuted.withAlpha (0.62f) : accentGreen.withAlpha (0.82f));
        g.drawText (idle ? juce::String ("ALL MODULES IDLE") : juce::String (n) + " MODULES ACTIVE", W / 2 - 180, 560, 360, 40,
                    juce::Justification::centred, true);
    }

    if (processor.inputSilent.load() && processor.calibrationActive.load())
    {
        g.fillAll (juce::Colours::black.withAlpha (0.6f));
        g.setColour (accentRed);
        g.setFont (uiFont (20));
        g.drawText ("NO INPUT DETECTED", getLocalBounds().translated (0, -20), juce::Justification::centred, true);
        g.setFont (uiFont (13));
        g.drawText ("Check microphone routing or increase input gain.", getLocalBounds().translated (0, 20), juce::Justification::centred, true);
    }
}
