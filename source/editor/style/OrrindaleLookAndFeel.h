#pragma once

#include "editor/style/EditorImages.h"
#include "editor/style/KnobLayerCache.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The editor's look: default colours of JUCE's widgets and the drawing of text buttons, combo
// boxes and rotary knobs. Controls choose variants through component properties
// ("isCoreButton", "coreAccent", "isModuleToggle", "dangerButton", "mainLogo", "cleanLogo");
// the captions "BYPASS" and "TURBO" count too. The editor writes the three state fields.
class OrrindaleLookAndFeel : public juce::LookAndFeel_V4
{
public:
    OrrindaleLookAndFeel();

    juce::Colour accentColour;
    bool bypassed = false;
    bool lightMode = false;

    // The decoded pictures (knob logos for the knobs, emblem and header logo for the editor).
    const EditorImages images;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    juce::Font getLabelFont (juce::Label&) override;
    void drawLabel (juce::Graphics&, juce::Label&) override;
    // A slider's value box: narrow borders, and long values are narrowed rather than cut.
    juce::Label* createSliderTextBox (juce::Slider&) override;
    static constexpr float minimumTextBoxScale = 0.7f;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    // Whether `c` is drawn in `accentColour` as it stands (rotary knobs; text buttons that are
    // on and carry no accent of their own), so must be repainted when the accent changes.
    static bool drawsInAccent (const juce::Component& c);

    // The knobs' pictures of what does not change with the accent.
    const KnobLayerCache& getKnobLayers() const noexcept { return knobLayers; }

private:
    KnobLayerCache knobLayers;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrrindaleLookAndFeel)
};
