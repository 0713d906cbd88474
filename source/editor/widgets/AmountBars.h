#pragma once

#include "processor/parameters/ParameterTable.h"

#include <juce_gui_basics/juce_gui_basics.h>

class ZirizororuAudioProcessor;

// A vertical bar that shows and sets a 0..1 amount parameter: a click or drag sets the value
// from the pointer's height, inside one change gesture. Built by the editor but kept hidden.
class AmountBar : public juce::Component, public juce::SettableTooltipClient
{
public:
    struct Style
    {
        float trackBrightening;
        juce::ColourGradient (*fill) (float x, float bottom, float top);
        float outlineAlpha, valueLineAlpha, valueLineThickness, shadowAlpha;
    };

    AmountBar (ZirizororuAudioProcessor& processor, Param amount, Style style);

    // The amount for a pointer at `y`: 1 three pixels below the top, 0 three above the bottom.
    static float amountFromY (float y, float height) noexcept;

    void setAmountFromY (const juce::MouseEvent&);

    void visibilityChanged() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    ZirizororuAudioProcessor* processor;
    Param amount;
    Style style;
};

class MorvinAmountBar : public AmountBar
{
public:
    explicit MorvinAmountBar (ZirizororuAudioProcessor& p);
};

class BleedAmountBar : public AmountBar
{
public:
    explicit BleedAmountBar (ZirizororuAudioProcessor& p);
};
