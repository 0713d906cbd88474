#pragma once

#include <juce_graphics/juce_graphics.h>

// One text as the editor draws it: the words, the rectangle they are placed in, the font, the
// colour and the alignment. Parts of the editor that list their texts this way draw them from
// that list, so what is checked about a listed text (drawn whole, not covered, readable) is
// what is drawn.
struct ShownText
{
    juce::String text;
    juce::Rectangle<float> area;
    juce::Font font;
    juce::Colour colour;
    juce::Justification justification = juce::Justification::centredLeft;
    // 1: one line, cut with an ellipsis where the area is too narrow. More: wrapped over at most
    // that many lines and squeezed where needed.
    int maxLines = 1;

    void draw (juce::Graphics&) const;

    // The glyphs where `draw` puts them (a wrapped text is placed in the area rounded to whole pixels).
    juce::GlyphArrangement glyphs() const;

    // The bounds of the drawn outlines (empty for a text without visible glyphs).
    juce::Rectangle<float> inkBounds() const;

    // Whether every character is drawn: one line fits the area's width, a wrapped text keeps all
    // its characters within its lines.
    bool drawnWhole() const;
};
