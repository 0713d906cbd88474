#pragma once

#include <juce_graphics/juce_graphics.h>

// The editor's pictures, drawn from vector code: an aperture of folded blades (the knob
// logos and the marks). Everything is a function of the requested size alone, so the same
// program writes the same pixels on every run.
namespace editor_artwork
{
struct Picture
{
    const char* fileName;
    int size;
    juce::Image (*draw) (int size);
};

juce::Image drawKnobLogo (int size);
juce::Image drawCleanKnobLogo (int size);
juce::Image drawEmblem (int size);
juce::Image drawHeaderLogo (int size);

// The four pictures in resource-table order (entries 14 to 17).
const Picture* pictures (int& count);
} // namespace editor_artwork
