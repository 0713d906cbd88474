#pragma once

#include "editor/style/ShownText.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

class ZirizororuAudioProcessor;

// A vertical gain-reduction bar that grows down from the top edge: the first channel's
// reduction in dB (0 or negative) over the meter's full scale, and below it the reduction as
// a whole number of dB. Reads the processor when it paints.
//
// A meter that writes its value is wider than its bar and taller by a row: the bar is centred
// at the top, the value written whole in the row under it (a bar 5 to 8 px wide has no room
// for "-12dB").
class GainReductionMeter : public juce::Component
{
public:
    struct Style
    {
        float fullScaleDb;
        float amberBelowDb;  // the bar turns amber below this reduction
        juce::Colour normal; // bar colour above it
        bool showsText;
    };

    GainReductionMeter (ZirizororuAudioProcessor& processor, std::atomic<float>* readings, Style style);

    // The bar length for a reduction `gr` on a meter `height` tall with full scale `fullScaleDb`:
    // 0 for no reduction, a positive or a non-finite reading; at most the height.
    static float barLength (float gr, float fullScaleDb, float height) noexcept;

    float currentReading() const noexcept;

    // Room beside a bar for its value, and the value's row under it.
    static constexpr int valueMargin = 10, valueHeight = 12;
    // The bounds of a meter that writes its value, for a bar placed at `bar`.
    static juce::Rectangle<int> boundsWithValueBelow (juce::Rectangle<int> bar);
    juce::Rectangle<int> barArea() const;
    juce::Rectangle<int> valueArea() const; // empty when the meter writes no value
    ShownText valueText() const;

    void paint (juce::Graphics&) override;

protected:
    ZirizororuAudioProcessor* processor;

private:
    std::atomic<float>* readings;
    Style style;
};

class ExpanseGRMeter : public GainReductionMeter
{
public:
    explicit ExpanseGRMeter (ZirizororuAudioProcessor& p);
};

class SSLGRMeter : public GainReductionMeter
{
public:
    explicit SSLGRMeter (ZirizororuAudioProcessor& p);
};

class FinisherGRMeter : public GainReductionMeter
{
public:
    explicit FinisherGRMeter (ZirizororuAudioProcessor& p);
};

class DeEssGRMeter : public GainReductionMeter
{
public:
    explicit DeEssGRMeter (ZirizororuAudioProcessor& p);
};
