#pragma once

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Collects the log lines written while it exists (JUCE assertions still fail the test) and
// puts the previous logger back afterwards.
class ScopedLogCapture : public juce::Logger
{
public:
    ScopedLogCapture() : previous (juce::Logger::getCurrentLogger()) { juce::Logger::setCurrentLogger (this); }
    ~ScopedLogCapture() override { juce::Logger::setCurrentLogger (previous); }

    void logMessage (const juce::String& message) override
    {
        if (message.startsWith ("JUCE Assertion failure"))
            ADD_FAILURE() << message;
        lines.push_back (message.toStdString());
    }

    // The lines that contain `text`.
    int count (const std::string& text) const
    {
        int n = 0;
        for (const auto& line : lines)
            n += line.find (text) != std::string::npos ? 1 : 0;
        return n;
    }

    std::vector<std::string> lines;

private:
    juce::Logger* previous;
};
