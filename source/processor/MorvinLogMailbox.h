#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cmath>

// Hands the MORVIN diagnostic from the audio thread to the message thread: the audio thread
// only posts the smallest mask value of a hop (one atomic exchange, no allocation, no lock);
// the message thread turns what was posted into the log line. A value posted before the
// previous one was taken replaces it.
class MorvinLogMailbox
{
public:
    // Audio thread.
    void post (float minMask) noexcept
    {
        if (std::isfinite (minMask))
            pending.exchange (minMask);
    }

    // Message thread: the line for the value posted last, or an empty string when nothing
    // new was posted.
    juce::String take()
    {
        const float m = pending.exchange (noValue);
        if (m == noValue)
            return {};
        return "MORVIN Mamba V4 Active - Min Mask: " + juce::String (m, 3);
    }

private:
    static constexpr float noValue = -1.0f; // masks are never negative
    std::atomic<float> pending { noValue };
};
