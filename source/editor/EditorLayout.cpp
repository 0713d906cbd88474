/*
 * Lays out and paints the editor. resized renders the background picture into backgroundCache on
 * each call, recomputes areas for the current width and view, then calls placeChildren.
 * placeChildren sets every child's bounds, visibility, captions and stacking from basicView,
 * chainOpen and lightMode. paint copies only the clipped part of the cached picture, then draws
 * the texts that change between frames into the rectangles that resized computed: engine state,
 * activity count, status line, auto gain, the closed chain card and the no-input warning.
 */
#include "editor/ZirizororuAudioProcessorEditor.h"

#include "editor/EditorBackground.h"
#include "editor/style/EditorFonts.h"
#include "editor/style/Palette.h"
#include "editor/style/ReadableText.h"

// The editor's layout: the cached background, the bounds of every child and the live texts
// painted over the background.

using namespace palette;

void ZirizororuAudioProcessorEditor::resized()
{
    // The picture reflects these values only as they were at the last resized call.
    EditorBackgroundScene scene;
    scene.width = getWidth();
    scene.height = getHeight();
    scene.basicView = basicView;
    scene.chainOpen = chainOpen;
    scene.lightMode = lightMode;
    scene.headerLogo = lookAndFeel.images.headerLogo;
    scene.emblem = lookAndFeel.images.emblem;
    // The picture covers the whole editor with opaque colours: kept without an alpha channel, it
    // is copied rather than blended into each repainted area.
    backgroundCache = renderEditorBackground (scene).convertedToFormat (juce::Image::RGB);

    // Areas depend on the width and the view, not the height. Every rectangle used by
    // placeChildren and paint comes from here, so it must be computed before placeChildren runs.
    areas = EditorAreas::forView (getWidth(), basicView);

    placeChildren();
    shown.valid = false;
}

void ZirizororuAudioProcessorEditor::placeChildren()
{
    const auto& a = areas;
    const bool advanced = ! basicView;

    // Children with a place in the table.
    using Place = std::pair<juce::Component*, juce::Rectangle<int>>;
    // Each pair is a child and its rectangle from areas. The three lists share one setBounds loop,
    // and the hidden and footer lists are walked again further down to set visibility.
    const std::initializer_list<Place> places = {
        { &advancedButton, a.advancedButton }, { &lightButton, a.lightButton }, { &autoSrcButton, a.autoSrcButton },
        { &studioButton, a.studioButton }, { &zeroLatencyButton, a.zeroLatencyButton }, { &vocalChainButton, a.vocalChainButton },
        { &autoGainButton, a.autoGainButton }, { &bypassButton, a.bypassButton },
        { &heroViz, a.heroViz }, { &mainKnob, a.mainKnob }, { &lumenfoldKnob, a.lumenfoldKnob }, { &tavoButton, a.tavoButton },
        { &autoDnsButton, a.autoDnsButton }, { &turboButton, a.turboButton }, { &tonalLockButton, a.tonalLockButton },
        { &lowLockButton, a.lowLockButton }, { &lumenfoldButton, a.lumenfoldButton },
        { &expanseThresholdKnob, a.expanseThresholdKnob }, { &expanseDepthKnob, a.expanseDepthKnob },
        { &expanseTimeKnob, a.expanseTimeKnob }, { &expanseToggle, a.expanseToggle }, { &expanseMeter, a.expanseMeter },
        { &resonanceSensKnob, a.resonanceSensKnob }, { &resonanceDepthKnob, a.resonanceDepthKnob },
        { &resonanceToggle, a.resonanceToggle }, { &cleanFocusModeBox, a.cleanFocusModeBox },
        { &cleanClarityModeBox, a.cleanClarityModeBox }, { &cleanToggle, a.cleanToggle }, { &cleanFocusKnob, a.cleanFocusKnob },
        { &cleanClarityKnob, a.cleanClarityKnob }, { &dnsBiasKnob, a.dnsBiasKnob }, { &dnsAttenuationKnob, a.dnsAttenuationKnob },
        { &dnsToggle, a.dnsToggle },
        { &bodyFreqKnob, a.bodyFreqKnob }, { &bodyAmountKnob, a.bodyAmountKnob }, { &bodyModeBox, a.bodyModeBox },
        { &bodyToggle, a.bodyToggle }, { &deEssMeter, a.deEssMeter }, { &deEssModeBox, a.deEssModeBox },
        { &deEssSoloButton, a.deEssSoloButton }, { &deEssToggle, a.deEssToggle }, { &deEssFrequencyKnob, a.deEssFrequencyKnob },
        { &deEssThresholdKnob, a.deEssThresholdKnob }, { &deEssRangeKnob, a.deEssRangeKnob },
        { &deEssSharpnessKnob, a.deEssSharpnessKnob }, { &finisherMeter, a.finisherMeter },
        { &finisherDriveKnob, a.finisherDriveKnob }, { &finisherOptoKnob, a.finisherOptoKnob }, { &finisherAirKnob, a.finisherAirKnob },
        { &finisherToggle, a.finisherToggle }, { &sslMeter, a.sslMeter }, { &glueThresholdKnob, a.glueThresholdKnob },
        { &glueRatioKnob, a.glueRatioKnob }, { &glueMakeupKnob, a.glueMakeupKnob }, { &glueAutoButton, a.glueAutoButton },
        { &glueToggle, a.glueToggle },
    };
    // Placed, but kept hidden.
    const std::initializer_list<Place> hiddenPlaces = {
        { &morvinBar, a.morvinBar }, { &morvinButton, a.morvinButton }, { &bleedBar, a.bleedBar },
        { &bleedButton, a.bleedButton }, { &captions[0], a.lumenfoldLabel },
    };
    // The footer's output trim and presets, shown in the Advanced view.
    const std::initializer_list<Place> footerPlaces = {
        { &outputTrim, a.outputTrim }, { &presetsBox, a.presetsBox }, { &savePresetButton, a.savePresetButton },
        { &deletePresetButton, a.deletePresetButton },
    };
    // Every group gets bounds, the hidden ones included, so a child shown later already sits in
    // its place.
    for (const auto& group : { places, hiddenPlaces, footerPlaces })
        for (const auto& [child, place] : group)
            child->setBounds (place);

    // Built, but without a place: never shown.
    for (juce::Component* c : { (juce::Component*) &liveButton, (juce::Component*) &ghostButton, (juce::Component*) &rta,
                                (juce::Component*) &statusPanel, (juce::Component*) &captions[1], (juce::Component*) &captions[2],
                                (juce::Component*) &lumenfoldDenoiseKnob, (juce::Component*) &lumenfoldDereverbKnob })
    {
        // These children get zero size as well as being hidden, so they cover no area of the
        // editor.
        c->setBounds ({});
        c->setVisible (false);
    }
    kalmanGrid.setVisible (false);

    // Captions name what a click switches to: the basic view reads ADVANCED, and light mode reads
    // DARK. States are set without notification, so laying out never fires the buttons' handlers.
    advancedButton.setButtonText (basicView ? "ADVANCED" : "BASIC");
    lightButton.setToggleState (lightMode, juce::dontSendNotification);
    lightButton.setButtonText (lightMode ? "DARK" : "LIGHT");
    // The chain button appears only in the Advanced view. autoGainButton appears in both views.
    vocalChainButton.setVisible (advanced);
    vocalChainButton.setToggleState (chainOpen, juce::dontSendNotification);
    vocalChainButton.setButtonText (chainOpen ? "CHAIN OPEN" : "VOCAL CHAIN");
    autoGainButton.setVisible (true);

    lumenfoldKnob.setVisible (true);
    // The DNS button's state and caption are read from the dnsOn parameter on each layout. The
    // button is shown only in the basic view.
    const bool dns = processor.parameters.on (Param::dnsOn);
    autoDnsButton.setToggleState (dns, juce::dontSendNotification);
    autoDnsButton.setButtonText (dns ? "DNS ON" : "DNS OFF");
    autoDnsButton.setVisible (basicView);
    turboButton.setVisible (true);
    tonalLockButton.setVisible (advanced);
    lowLockButton.setVisible (advanced);
    // This runs after the placement loop, so these children keep their bounds but stay hidden in
    // either view.
    for (const auto& hidden : hiddenPlaces)
        hidden.first->setVisible (false);
    lumenfoldButton.setVisible (true);
    for (const auto& footer : footerPlaces)
        footer.first->setVisible (advanced);

    // The module controls appear only when the Advanced view has the chain open. With the chain
    // closed in the Advanced view, paint draws the closed chain card in their place.
    setAdvancedControlsVisible (advanced && chainOpen);
    // heroViz goes behind everything else, and the listed controls are raised over it without
    // taking keyboard focus.
    heroViz.toBack();
    for (juce::Component* c : { (juce::Component*) &mainKnob, (juce::Component*) &lumenfoldKnob, (juce::Component*) &advancedButton,
                                (juce::Component*) &vocalChainButton, (juce::Component*) &autoGainButton, (juce::Component*) &autoDnsButton,
                                (juce::Component*) &lumenfoldButton })
        c->toFront (false);

    // An open page stays over every control.
    for (juce::Component* page : { (juce::Component*) rtaOverlay.get(), (juce::Component*) venueAnalyzer.get() })
        if (page != nullptr)
        {
            // This runs last, so an open page follows the editor's size and ends above the
            // controls raised just before.
            page->setBounds (getLocalBounds());
            page->toFront (false);
        }
}

void ZirizororuAudioProcessorEditor::paint (juce::Graphics& g)
{
    const auto& a = areas;
    // Only the part being repainted: a frame repaints a few small areas, and drawing the whole
    // picture under such a clip costs more than drawing that part.
    const auto part = g.getClipBounds().getIntersection (backgroundCache.getBounds());
    // The source and destination rectangles are the same, so the image is copied 1:1 without
    // scaling. An empty intersection draws nothing.
    g.drawImage (backgroundCache, part.getX(), part.getY(), part.getWidth(), part.getHeight(), part.getX(), part.getY(),
                 part.getWidth(), part.getHeight());

    // When n is 0 the editor counts as idle, which switches the activity dot, its text and the
    // card border to their dim colours.
    const int n = modulesOn();
    const bool idle = n == 0;

    if (engineActive())
    {
        g.setFont (monoFontWide (9.5f));
        g.setColour (themedText (accentGreen.withAlpha (0.88f), lightMode));
        g.drawText ("ENGINE ACTIVE", a.engineCaption, juce::Justification::centredRight, true);
    }

    if (! basicView)
    {
        // In the Advanced view only, a halo and a dot turn green when any module is on. The
        // caption reads, for example, 3 ACTIVE for n = 3, or IDLE for n = 0.
        const auto dot = idle ? textDim.withAlpha (0.16f) : accentGreen.withAlpha (0.32f);
        g.setColour (dot);
        g.fillEllipse (a.activityHalo.toFloat());
        g.setColour (dot.withAlpha (idle ? 0.45f : 0.95f));
        g.fillEllipse (a.activityDot.toFloat());
        g.setFont (monoFontWide (8));
        g.setColour (themedText (idle ? textMuted.withAlpha (0.9f) : textSecondary, lightMode));
        g.drawText (idle ? juce::String ("IDLE") : juce::String (n) + " ACTIVE", a.activityText, juce::Justification::centredRight, true);
    }

    g.setFont (monoFontWide (8));
    g.setColour (themedText (textMuted.withAlpha (0.82f), lightMode));
    g.drawText (statusLineText(), a.statusLine, juce::Justification::centred, true);

    const auto ag = autoGainText();
    // Nothing is drawn when autoGainText returns an empty string.
    if (ag.isNotEmpty())
    {
        g.setColour (themedText (accentGreen.withAlpha (0.86f), lightMode));
        g.drawText (ag, a.autoGainReadout, juce::Justification::centred, true);
    }

    // The card fills the space of the chain controls that placeChildren hid. For n = 2 its
    // subtitle reads 2 MODULES ACTIVE.
    if (! basicView && ! chainOpen)
    {
        g.setColour (juce::Colours::black.withAlpha (lightMode ? 0.12f : 0.32f));
        g.fillRoundedRectangle (a.closedChainShadow.toFloat(), 10);
        const auto card = a.closedChainCard.toFloat();
        g.setColour (backgroundPanel.withAlpha (0.76f));
        g.fillRoundedRectangle (card, 8);
        g.setColour (idle ? borderLight.withAlpha (0.34f) : accentGreen.withAlpha (0.34f));
        g.drawRoundedRectangle (card, 8, 1);
        g.setFont (monoFontWide (13));
        g.setColour (textPrimary.withAlpha (0.9f));
        g.drawText ("VOCAL CHAIN", a.closedChainTitle, juce::Justification::centred, true);
        g.setFont (monoFontWide (9));
        g.setColour (idle ? (lightMode ? textSecondary : textMuted.withAlpha (0.9f)) : accentGreen.withAlpha (0.82f));
        g.drawText (idle ? juce::String ("ALL MODULES IDLE") : juce::String (n) + " MODULES ACTIVE", a.closedChainSubtitle,
                    juce::Justification::centred, true);
    }

    // The warning needs both flags at once: silent input while calibration runs. It dims
    // everything painted before it with 60% black.
    if (processor.inputSilent.load() && processor.calibrationActive.load())
    {
        g.fillAll (juce::Colours::black.withAlpha (0.6f));
        // Red on the dimmed light theme reads at about 2 : 1; it is lifted just enough to read
        // on the lightest dimmed surface.
        const auto dimmedGround = (lightMode ? paperWhite : backgroundDeep).interpolatedWith (juce::Colours::black, 0.6f);
        g.setColour (readable_text::on (dimmedGround, accentRed));
        g.setFont (uiFont (20));
        // The two lines sit 20 px above and 20 px below the centre, 40 px apart.
        g.drawText ("NO INPUT DETECTED", getLocalBounds().translated (0, -20), juce::Justification::centred, true);
        g.setFont (uiFont (13));
        g.drawText ("Check microphone routing or increase input gain.", getLocalBounds().translated (0, 20), juce::Justification::centred, true);
    }
}
