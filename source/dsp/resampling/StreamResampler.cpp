#include "dsp/resampling/StreamResampler.h"

#include <cstring>

namespace
{
constexpr int maxCarry = 16; // covers the input of one output step up to a ratio of 16
}

void StreamResampler::prepare (double newSpeedRatio, int maxInputBlock)
{
    speedRatio = newSpeedRatio > 0.0 ? newSpeedRatio : 1.0;
    pending.assign ((size_t) juce::jmax (1, maxInputBlock) + maxCarry, 0.0f);
    reset();
}

void StreamResampler::reset()
{
    interpolator.reset();
    position = 1.0;
    numPending = 0;
}

// Follows the interpolator's own loop: before each output it consumes one input sample for
// every whole step the position has advanced, then the position moves on by the ratio.
int StreamResampler::countOutputs (int available, int& used, double& finalPosition) const noexcept
{
    double pos = position;
    int consumed = 0;
    int produced = 0;

    for (;;)
    {
        int needed = consumed;
        double p = pos;
        while (p >= 1.0)
        {
            ++needed;
            p -= 1.0;
        }

        if (needed > available)
            break;

        consumed = needed;
        pos = p + speedRatio;
        ++produced;
    }

    used = consumed;
    finalPosition = pos;
    return produced;
}

int StreamResampler::maxOutputsFor (int numInput) const noexcept
{
    int used = 0;
    double finalPosition = 0.0;
    return countOutputs (numPending + juce::jmax (0, numInput), used, finalPosition);
}

int StreamResampler::process (const float* input, int numInput, float* output) noexcept
{
    numInput = juce::jlimit (0, (int) pending.size() - numPending, numInput);
    if (numInput > 0)
        std::memcpy (pending.data() + numPending, input, sizeof (float) * (size_t) numInput);
    numPending += numInput;

    int used = 0;
    double finalPosition = position;
    const int produced = countOutputs (numPending, used, finalPosition);

    if (produced > 0)
    {
        const int consumed = interpolator.process (speedRatio, pending.data(), output, produced);
        jassert (consumed == used);
        juce::ignoreUnused (consumed);
        position = finalPosition;
    }

    numPending -= used;
    if (numPending > 0 && used > 0)
        std::memmove (pending.data(), pending.data() + used, sizeof (float) * (size_t) numPending);

    return produced;
}
