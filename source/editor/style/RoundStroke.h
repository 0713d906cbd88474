#pragma once

#include <juce_graphics/juce_graphics.h>

// The stroke of the editor's arcs, rings and curves: `width` px, curved joints, round ends.
inline juce::PathStrokeType roundStroke (float width)
{
    return { width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };
}
