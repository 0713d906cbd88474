#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// A continuous sample-rate converter on JUCE's Lagrange interpolator that keeps exact
// sample accounting over blocks of any size: it takes every input sample it is given,
// produces every output sample that the input allows, and carries the input samples it
// could not use yet (at most a few) into the next call. No sample is dropped or repeated.
class StreamResampler
{
public:
    // speedRatio = input rate / output rate. maxInputBlock bounds the input of one call.
    void prepare (double speedRatio, int maxInputBlock);
    void reset();

    // Largest number of outputs that `process` can produce from numInput new samples.
    int maxOutputsFor (int numInput) const noexcept;

    // Consumes all numInput samples and writes the outputs they allow (at most
    // maxOutputsFor (numInput)) to output. Returns the number written.
    int process (const float* input, int numInput, float* output) noexcept;

    double getSpeedRatio() const noexcept { return speedRatio; }
    int getNumPending() const noexcept { return numPending; }

    // Delay of the interpolator in input samples: an input sample at index i appears
    // at output position (i + latency) / speedRatio.
    static constexpr double interpolatorLatency() noexcept { return (double) juce::LagrangeInterpolator::getBaseLatency(); }

private:
    // Outputs producible from `available` queued samples, and how many of them are used.
    int countOutputs (int available, int& used, double& finalPosition) const noexcept;

    juce::LagrangeInterpolator interpolator;
    double speedRatio = 1.0;
    double position = 1.0; // mirrors the interpolator's sub-sample position
    std::vector<float> pending;
    int numPending = 0;
};
