#pragma once

#include "editor/style/Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

class ZirizororuAudioProcessor;

// The pair of activity rings in the upper part of the editor: the outer ring shows the core's
// activity, the inner one the resonance suppressor's (0..1, 270-degree arcs through the top).
class HeroViz : public juce::Component
{
public:
    explicit HeroViz (ZirizororuAudioProcessor& processor);

    juce::Colour accent { palette::accentTeal };

    // An activity reading as drawn: 0..1, 0 for a negative or non-finite reading.
    static float clampedActivity (float v) noexcept;

    void paint (juce::Graphics&) override;

private:
    ZirizororuAudioProcessor* processor;
};
