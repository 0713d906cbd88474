#include "processor/ZirizororuAudioProcessor.h"

#include <cmath>

namespace
{
// Undoes the gain of the normalised Hann window applied twice at 75 % overlap.
constexpr float overlapAddGain = 0.1666667f;

// 16-stage FIR lattice on the ramped reflection coefficients. Returns the last forward value.
float runLattice (SpectralChannelState& ch, float y)
{
    float f = y;
    float g = y;
    for (int m = 0; m < SpectralChannelState::numCoreSlots; ++m)
    {
        const float k = ch.coreSlots[(size_t) m].getNextValue();
        const float d = ch.latticeState[(size_t) m];
        const float backward = k * f + d;
        f = f + k * d;
        ch.latticeState[(size_t) m] = g;
        g = backward;
    }

    if (! std::isfinite (f))
    {
        std::fill (ch.latticeState.begin(), ch.latticeState.end(), 0.0f);
        return 0.0f;
    }
    return f;
}
} // namespace

void ZirizororuAudioProcessor::runStudioPath (juce::AudioBuffer<float>& work, int n)
{
    const int channels = juce::jmin (work.getNumChannels(), getTotalNumInputChannels(), (int) maxChannels);

    for (int s = 0; s < n; ++s)
    {
        for (int c = 0; c < channels; ++c)
        {
            auto& ch = spectralChannels[c];
            float* x = work.getWritePointer (c);

            ch.analysisRing[(size_t) ringIndex] = x[s];
            float y = ch.overlapRing[(size_t) ringIndex] * overlapAddGain;

            if (mambaCoreStates[c].loaded && mambaActive)
            {
                y = std::tanh (runLattice (ch, y));
            }
            else
            {
                for (auto& slot : ch.coreSlots)
                    slot.getNextValue();
            }

            x[s] = y;
            ch.overlapRing[(size_t) ringIndex] = 0.0f;
        }

        ringIndex = (ringIndex + 1) % fftSize;
        if (++hopCounter >= hopSize)
        {
            hopCounter = 0;
            for (int c = 0; c < channels; ++c)
                runStudioFrame (c);
        }
    }
}

void ZirizororuAudioProcessor::runStudioFrame (int c)
{
    auto& ch = spectralChannels[c];
    float* frame = ch.fftBuffer.data();

    // Oldest sample first.
    for (int i = 0; i < fftSize; ++i)
        frame[i] = ch.analysisRing[(size_t) ((ringIndex + i) % fftSize)];
    std::fill (frame + fftSize, frame + 2 * fftSize, 0.0f);

    window.multiplyWithWindowingTable (frame, (size_t) fftSize);
    fft.performRealOnlyForwardTransform (frame, false);

    // Calibration: this hop's magnitudes to the channel's venue store.
    if (calibrationActive.load())
        runCalibrationHandOff (c, frame);

    // Resynthesis: inverse transform, synthesis window, overlap-add.
    fft.performRealOnlyInverseTransform (frame);
    window.multiplyWithWindowingTable (frame, (size_t) fftSize);
    for (int i = 0; i < fftSize; ++i)
        ch.overlapRing[(size_t) ((ringIndex + i) % fftSize)] += frame[i];

    // The live venue bands forget by 2/3 per second of audio.
    runVenueDecay (c);
}
