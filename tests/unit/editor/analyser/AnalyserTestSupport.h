#pragma once

#include "../EditorTestSupport.h"

#include "editor/analyser/ReadableText.h"

// Helpers of the analyser tests: where a text's ink lies, pictures painted at a larger scale
// (so that text strokes cover whole pixels) and the contrast a text reaches in them.
namespace analyser_test
{
// The ink of `text` drawn as Graphics::drawText draws it (with ellipsis) in `area`.
inline juce::Rectangle<float> inkBounds (const juce::Font& font, const juce::String& text, juce::Rectangle<float> area,
                                         juce::Justification justification)
{
    juce::GlyphArrangement glyphs;
    glyphs.addCurtailedLineOfText (font, text, 0.0f, 0.0f, area.getWidth(), true);
    glyphs.justifyGlyphs (0, glyphs.getNumGlyphs(), area.getX(), area.getY(), area.getWidth(), area.getHeight(), justification);
    juce::Path ink;
    glyphs.createPath (ink);
    return ink.getBounds();
}

// The component and its children painted at `scale` times their size over opaque black.
inline juce::Image scaledSnapshot (juce::Component& c, int scale)
{
    juce::Image image (juce::Image::ARGB, c.getWidth() * scale, c.getHeight() * scale, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::black);
    g.addTransform (juce::AffineTransform::scale ((float) scale));
    c.paintEntireComponent (g, true);
    return image;
}

// The pixels of `area` (in component px) of a picture painted at `scale`.
template <typename Visit>
void forEachPixel (const juce::Image& image, int scale, juce::Rectangle<float> area, Visit&& visit)
{
    const auto px = (area * (float) scale).getSmallestIntegerContainer().getIntersection (image.getBounds());
    for (int y = px.getY(); y < px.getBottom(); ++y)
        for (int x = px.getX(); x < px.getRight(); ++x)
            visit (image.getPixelAt (x, y));
}

// The largest contrast between `background` and a pixel of `area`: a text drawn there reaches it
// in its strokes' cores.
inline float largestContrast (const juce::Image& image, int scale, juce::Rectangle<float> area, juce::Colour background)
{
    float largest = 1.0f;
    forEachPixel (image, scale, area, [&] (juce::Colour c) { largest = juce::jmax (largest, readable_text::contrast (c, background)); });
    return largest;
}

// Whether some pixel of `area` has the colour `background` (within `tolerance`).
inline bool showsColour (const juce::Image& image, int scale, juce::Rectangle<float> area, juce::Colour background, int tolerance = 2)
{
    bool found = false;
    forEachPixel (image, scale, area, [&] (juce::Colour c) { found = found || editor_test::near (c, background, tolerance); });
    return found;
}
} // namespace analyser_test
