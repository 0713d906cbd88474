#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

class ZirizororuAudioProcessor;

// A vertical gain-reduction bar that grows down from the top edge: the first channel's
// reduction in dB (0 or negative) over the meter's full scale, and below it the reduction as
// a whole number of dB. Reads the processor when it paints.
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
