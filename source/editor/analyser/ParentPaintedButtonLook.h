#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The look of buttons whose face and text their parent paints (the analysers draw their
// buttons in their own `paint`): the button itself draws nothing, so the editor's look and
// feel does not cover the parent's drawing. It must outlive the buttons that use it.
class ParentPaintedButtonLook : public juce::LookAndFeel_V4
{
public:
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool, bool) override {}
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool, bool) override {}
};
