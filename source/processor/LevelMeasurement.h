#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

// Peak (largest |x|) and RMS over the first `channels` channels and `samples` samples.
// The sum of squares is accumulated in double. Non-finite samples count as silence, so a
// damaged input never turns a meter into NaN.
inline void measurePeakAndRms (const juce::AudioBuffer<float>& buffer, int channels, int samples, float& peak, float& rms)
{
    channels = juce::jmin (channels, buffer.getNumChannels());
    samples = juce::jmin (samples, buffer.getNumSamples());
    peak = 0.0f;
    rms = 0.0f;

    if (channels <= 0 || samples <= 0)
        return;

    double sum = 0.0;
    for (int c = 0; c < channels; ++c)
    {
        const float* x = buffer.getReadPointer (c);
        for (int i = 0; i < samples; ++i)
        {
            const float v = std::isfinite (x[i]) ? x[i] : 0.0f;
            peak = std::max (peak, std::abs (v));
            sum += (double) v * (double) v;
        }
    }

    rms = (float) std::sqrt (sum / ((double) samples * (double) channels));
}
