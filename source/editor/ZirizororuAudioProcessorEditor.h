#pragma once

#include "editor/EditorAreas.h"
#include "editor/ParameterBindings.h"
#include "editor/analyser/VostrabelRTA.h"
#include "editor/analyser/VostrabelRTAOverlay.h"
#include "editor/pages/VenueAnalyzerComponent.h"
#include "editor/style/OrrindaleLookAndFeel.h"
#include "editor/widgets/AmountBars.h"
#include "editor/widgets/CalibrationDisplays.h"
#include "editor/widgets/GainReductionMeters.h"
#include "editor/widgets/HeroViz.h"
#include "editor/widgets/KalmanGrid.h"
#include "editor/widgets/SignalStatusPanel.h"
#include "processor/ZirizororuAudioProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

// The plug-in's editor: 1420 x 480 in the Basic view, 1420 x 775 in the Advanced view, dark or
// light. Every control is bound to its parameter and follows it once per display frame; the
// static picture is drawn once per layout into `backgroundCache`, and a frame repaints only
// what changed.
class ZirizororuAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    static constexpr int editorWidth = 1420;
    static constexpr int basicHeight = 480;
    static constexpr int advancedHeight = 775;

    explicit ZirizororuAudioProcessorEditor (ZirizororuAudioProcessor&);
    ~ZirizororuAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // One display frame: pending processor work, controls from parameters, colours, visibility
    // and the repaints of what changed. Called by the frame attachment; tests call it directly.
    void updateFrame();

    void refreshUI();
    juce::Colour getAccentColour() const;
    void setBasicView (bool basic);
    void setAdvancedControlsVisible (bool visible);
    void syncControlsFromParameters();
    void setLatencyModeSafely (int mode);
    void applyAutoDns (bool on);
    void refreshPresetList();
    void showSavePresetDialog();
    void savePresetDialogFinished (int result);
    // Tells the user that a preset command changed nothing on disk (a message with an OK button).
    void showPresetFailure (const juce::String& title, const juce::String& message);
    // What the user is told when a preset's command left the presets file unchanged.
    static juce::String presetFileFailureText (const juce::String& name, const char* what);

    bool isBasicView() const noexcept { return basicView; }
    bool isChainOpen() const noexcept { return chainOpen; }
    bool isLightMode() const noexcept { return lightMode; }
    juce::AlertWindow* getSavePresetDialog() const noexcept { return savePresetDialog.get(); }
    juce::AlertWindow* getPresetFailureMessage() const noexcept { return presetFailureMessage.get(); }

    // The text a knob shows for `value` (before its suffix), and the text box width its
    // parameter's longest text needs.
    static juce::String knobText (double value, const juce::String& suffix);
    static int textBoxWidthFor (const juce::RangedAudioParameter&, const juce::String& suffix);

    // Text of the status line under the header.
    juce::String statusLineText() const;

    // Where a window whose outer bounds (frame included) are `window` must go to lie within
    // `screen` (the standalone window grows downwards with the Advanced view).
    static juce::Point<int> positionOnScreen (juce::Rectangle<int> window, juce::Rectangle<int> screen);

private:
    ZirizororuAudioProcessor& processor;
    OrrindaleLookAndFeel lookAndFeel;
    juce::TooltipWindow tooltipWindow { this, 650 };

public:
    // Header buttons.
    juce::TextButton studioButton { "STUDIO 21ms" }, zeroLatencyButton { "ZERO LATENCY" }, liveButton { "LIVE" },
        ghostButton { "GHOST" }, bypassButton { "BYPASS" }, autoSrcButton { "AUTO SRC" }, advancedButton { "ADVANCED" },
        lightButton { "LIGHT" }, vocalChainButton { "VOCAL CHAIN" }, autoGainButton { "AUTO GAIN" };

private:
    bool chainOpen = false;
    bool basicView = true;
    bool lightMode = false;

public:
    // Main panel.
    juce::Slider mainKnob, lumenfoldKnob, lumenfoldDenoiseKnob, lumenfoldDereverbKnob;
    juce::TextButton tavoButton { "TAVO ON" }, turboButton { "TURBO" }, tonalLockButton { "TONAL LOCK" },
        lowLockButton { "LOW LOCK" }, autoDnsButton { "AUTO DNS" }, lumenfoldButton { "LUMENFOLD ON" },
        morvinButton { "MORVIN" }, bleedButton { "BLEED" };
    juce::Label captions[3];
    MorvinAmountBar morvinBar;
    BleedAmountBar bleedBar;

    // Vocal chain.
    juce::Slider expanseThresholdKnob, expanseDepthKnob, expanseTimeKnob;
    juce::Slider resonanceSensKnob, resonanceDepthKnob;
    juce::Slider cleanFocusKnob, cleanClarityKnob;
    juce::Slider dnsBiasKnob, dnsAttenuationKnob;
    juce::Slider bodyFreqKnob, bodyAmountKnob;
    juce::Slider finisherDriveKnob, finisherOptoKnob, finisherAirKnob;
    juce::Slider glueThresholdKnob, glueRatioKnob, glueMakeupKnob;
    juce::Slider deEssFrequencyKnob, deEssThresholdKnob, deEssRangeKnob, deEssSharpnessKnob;
    juce::TextButton expanseToggle, resonanceToggle, cleanToggle, dnsToggle, bodyToggle, finisherToggle, glueToggle,
        deEssToggle, glueAutoButton { "AUTO" }, deEssSoloButton { "SOLO" };
    juce::ComboBox cleanFocusModeBox, cleanClarityModeBox, bodyModeBox, deEssModeBox;

    // Output and presets.
    juce::Slider outputTrim { juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight };
    juce::ComboBox presetsBox;
    juce::TextButton savePresetButton { "SAVE" }, deletePresetButton { "DEL" };

    // Calibration and venue controls: built and wired, never added to the window.
    juce::TextButton pinkNoiseButton { "PINK NOISE" }, sweepButton { "SWEEP" }, passiveButton { "PASSIVE" },
        stopButton { "STOP" }, resultsButton { "RESULTS" }, panicButton { "PANIC" }, resetButton { "RESET" },
        checkLoopButton { "CHECK LOOP" };
    juce::TextEditor venueNameField;
    juce::ComboBox venueBox;
    juce::TextButton venueSaveButton { "SAVE" }, venueLoadButton { "LOAD" }, venueDeleteButton { "DEL" };

    // Displays.
    VostrabelRTA rta;
    KalmanGrid kalmanGrid;
    HeroViz heroViz;
    SignalStatusPanel statusPanel;
    ExpanseGRMeter expanseMeter;
    SSLGRMeter sslMeter;
    FinisherGRMeter finisherMeter;
    DeEssGRMeter deEssMeter;
    CalibrationInputMeter calibrationInputMeter;
    CalibrationProgressBar calibrationProgressBar;

    // The two pages laid over the editor (empty while closed).
    void openRtaOverlay();
    void openVenueAnalyzer();
    void refreshVenueList();
    void storeCurrentVenue();
    VostrabelRTAOverlay* getRtaOverlay() const noexcept { return rtaOverlay.get(); }
    VenueAnalyzerComponent* getVenueAnalyzer() const noexcept { return venueAnalyzer.get(); }

private:
    juce::VBlankAttachment frameAttachment;
    EditorAreas areas = EditorAreas::forView (editorWidth, true); // the places of the current size and view
    juce::Image backgroundCache;
    std::unique_ptr<VenueAnalyzerComponent> venueAnalyzer;
    std::unique_ptr<VostrabelRTAOverlay> rtaOverlay;
    std::unique_ptr<juce::AlertWindow> savePresetDialog;
    std::unique_ptr<juce::AlertWindow> presetFailureMessage;
    std::vector<std::unique_ptr<ParameterBinding>> bindings;

    // What the last frame showed, so that a frame repaints only what changed.
    struct Shown
    {
        juce::Colour accent;
        bool bypassed = false, light = false, warning = false, engineActive = false;
        juce::String status, autoGain, activity;
        float meters[4] {};
        double accentRepaintMs = 0.0;
        bool valid = false;
    } shown;
    static constexpr double accentRepaintIntervalMs = 32.0;

    void wireControls();
    void wireCalibrationAndVenueControls();
    void setupTooltips();
    void bindRotaryKnob (juce::Slider&, Param, double doubleClickValue, const juce::String& suffix);
    void bindModuleToggle (juce::TextButton&, Param);
    void bindToggle (juce::Button&, Param, const juce::String& onText = {}, const juce::String& offText = {});
    void bindChoiceBox (juce::ComboBox&, Param); // items: the parameter's own choices
    void bindChoiceBox (juce::ComboBox&, Param, const juce::StringArray& items);
    static void markCoreButton (juce::Button&, juce::Colour);
    static void fillWithoutNotification (juce::ComboBox&, const juce::StringArray& names);
    void repaintWhatChanged (juce::Colour accent);
    void showAccent (juce::Colour accent);
    void keepWindowOnScreen();
    void switchTheme();
    void switchChainPanel();
    void placeChildren();
    int modulesOn() const;
    bool engineActive() const;
    juce::String autoGainText() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZirizororuAudioProcessorEditor)
};
