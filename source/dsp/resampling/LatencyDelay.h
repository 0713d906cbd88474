#pragma once

#include <algorithm>
#include <vector>

// Delays one channel by a number of samples that may change between blocks (up to the
// capacity chosen at prepare). Used to keep the bypassed signal aligned with the
// processed one, so that toggling bypass does not move the audio in time.
class LatencyDelay
{
public:
    void prepare (int maxDelay, int maxBlock)
    {
        int size = 1;
        while (size < maxDelay + maxBlock + 1)
            size <<= 1;
        buffer.assign ((size_t) size, 0.0f);
        mask = size - 1;
        writeIndex = 0;
        capacity = maxDelay;
    }

    void reset()
    {
        std::fill (buffer.begin(), buffer.end(), 0.0f);
        writeIndex = 0;
    }

    // Remembers the block (call for every block, processed or not).
    void push (const float* input, int numSamples) noexcept
    {
        if (buffer.empty())
            return;
        for (int i = 0; i < numSamples; ++i)
            buffer[(size_t) ((writeIndex + i) & mask)] = input[i];
        writeIndex = (writeIndex + numSamples) & mask;
    }

    // Writes the last pushed block delayed by `delay` samples.
    void read (float* output, int numSamples, int delay) const noexcept
    {
        if (buffer.empty())
            return;
        delay = std::clamp (delay, 0, capacity);
        const int start = writeIndex - numSamples - delay;
        for (int i = 0; i < numSamples; ++i)
            output[i] = buffer[(size_t) ((start + i) & mask)];
    }

private:
    std::vector<float> buffer;
    int mask = 0;
    int writeIndex = 0;
    int capacity = 0;
};
