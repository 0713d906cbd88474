#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace juce
{
// JUCE's own message pump (what MessageManager::runDispatchLoop calls).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

// Serves the message queue of this (the message) thread for `milliseconds`, or until `done`
// holds; returns whether it held.
inline bool runMessageLoopFor (double milliseconds, const std::function<bool()>& done = [] { return false; })
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        if (done())
            return true;
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }
    return done();
}

