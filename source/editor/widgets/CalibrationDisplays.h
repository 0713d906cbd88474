#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class ZirizororuAudioProcessor;

// The input level during a calibration, in dB of the input peak.
class CalibrationInputMeter : public juce::Component
{
public:
    explicit CalibrationInputMeter (ZirizororuAudioProcessor& processor);

    // 20 log10 of the peak, not below -80 (-80 for a peak of 0, below or not finite).
    static float levelDb (float peak) noexcept;

    void paint (juce::Graphics&) override;

private:
    ZirizororuAudioProcessor* processor;
};

// The progress of a running calibration of the first channel's venue store.
class CalibrationProgressBar : public juce::Component
{
public:
    explicit CalibrationProgressBar (ZirizororuAudioProcessor& processor);

    // 0..1; 1 while the store is idle.
    float progress() const;

    void paint (juce::Graphics&) override;

private:
    ZirizororuAudioProcessor* processor;
};
