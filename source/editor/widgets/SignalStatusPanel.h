#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class ZirizororuAudioProcessor;

// Levels, feedback risk, spectral flatness, the venue danger strip and the reduction figures.
// Built by the editor but kept hidden by its layout.
class SignalStatusPanel : public juce::Component
{
public:
    explicit SignalStatusPanel (ZirizororuAudioProcessor& processor);

    bool lightMode = false;

    // 20 log10 of a linear level, not below -90 (a level of 0, negative or not finite gives -90).
    static float decibels (float level) noexcept;

    void paint (juce::Graphics&) override;

private:
    void paintLevelRow (juce::Graphics&, int y, float peak, float rms, juce::Colour quiet);

    ZirizororuAudioProcessor* processor;
};
