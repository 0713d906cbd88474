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

    // The feedback risk (0..1) as a whole percentage ("SAFE" up to 0.1), and a dB figure with
    // one decimal; values beyond any real reading are shown at their limit (999 %, +-999.9 dB),
    // so that no conversion overflows and no text grows to dozens of digits.
    static juce::String riskText (float risk);
    static juce::String figureText (float db, bool withSign = false);

    void paint (juce::Graphics&) override;

private:
    void paintLevelRow (juce::Graphics&, int y, float peak, float rms, juce::Colour quiet);

    ZirizororuAudioProcessor* processor;
};
