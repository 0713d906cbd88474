#pragma once

#include <juce_graphics/juce_graphics.h>

// The editor's four embedded pictures, decoded once when the look and feel is built and kept
// with it (JUCE's image cache would drop them again after a few seconds). A picture that does
// not decode stays invalid and is simply not drawn.
struct EditorImages
{
    juce::Image knobLogo;      // entry 14
    juce::Image cleanKnobLogo; // entry 15
    juce::Image emblem;        // entry 16
    juce::Image headerLogo;    // entry 17

    static EditorImages decodeEmbedded();
};
