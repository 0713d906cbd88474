/*
 * Draws the editor's pictures with JUCE on transparent square images: the two knob logos, the
 * emblem and the header logo all build on one seven-blade aperture. Every length is a fraction of
 * the image side, so any size gives the same picture scaled. pictures hands out a table pairing
 * each file name and pixel size with its drawing function.
 */
#include "EditorArtwork.h"

namespace editor_artwork
{
namespace
{
const juce::Colour teal { 0xff2adbc4 };
const juce::Colour green { 0xff00c896 };
const juce::Colour paper { 0xfffcfdfe };
const juce::Colour ink { 0xff171818 };

constexpr float pi = juce::MathConstants<float>::pi;

// Angle 0 points to 12 o'clock and grows clockwise on screen, because y grows downward: angle pi/2
// gives centre.x + radius.
juce::Point<float> polar (juce::Point<float> centre, float radius, float angle)
{
    return { centre.x + radius * std::sin (angle), centre.y - radius * std::cos (angle) };
}

// One blade of the aperture: a curved sliver from the rim towards the opening, turned by
// `angle`. `opening` is the radius of the free centre as a fraction of `radius`.
juce::Path blade (juce::Point<float> c, float radius, float opening, float angle)
{
    // One seventh of a turn; the blade tip reaches 1.35 sweeps, so each blade overlaps its
    // neighbour.
    const float sweep = 2.0f * pi / 7.0f;
    juce::Path p;
    p.startNewSubPath (polar (c, radius, angle));
    p.quadraticTo (polar (c, radius * 0.92f, angle + sweep * 0.9f), polar (c, radius * 0.98f, angle + sweep * 1.35f));
    p.quadraticTo (polar (c, radius * 0.62f, angle + sweep * 1.15f), polar (c, radius * opening, angle + sweep * 0.55f));
    // The last curve ends at the starting rim point, closing the outline.
    p.quadraticTo (polar (c, radius * (opening + 0.25f), angle + sweep * 0.1f), polar (c, radius, angle));
    p.closeSubPath();
    return p;
}

// Seven blades, lit from the upper left, around an open centre.
void drawAperture (juce::Graphics& g, juce::Point<float> c, float radius, juce::Colour tint, float opening)
{
    // Blades are filled in order, so each later blade covers part of the one before it.
    for (int i = 0; i < 7; ++i)
    {
        const float angle = (float) i * 2.0f * pi / 7.0f;
        const auto p = blade (c, radius, opening, angle);
        // Light is 1 for a blade at angle -pi/4 (upper left) and 0 opposite it, so the body mixes
        // in 25% to 70% paper.
        const float light = 0.5f + 0.5f * std::cos (angle + pi * 0.25f);
        const auto body = tint.interpolatedWith (paper, 0.25f + 0.45f * light);
        const auto inner = polar (c, radius * opening, angle + 0.5f);
        juce::ColourGradient grad (body.withAlpha (0.95f), polar (c, radius, angle + 0.3f),
                                   body.darker (0.55f).withAlpha (0.95f), inner, false);
        g.setGradientFill (grad);
        g.fillPath (p);
        g.setColour (ink.withAlpha (0.55f));
        g.strokePath (p, juce::PathStrokeType (radius * 0.012f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
}

juce::Image blank (int size)
{
    // The final true clears the image to transparent, so only drawn areas show.
    return juce::Image (juce::Image::ARGB, size, size, true, juce::SoftwareImageType());
}

juce::Image knob (int size, juce::Colour tint, bool wave)
{
    auto image = blank (size);
    juce::Graphics g (image);
    const float s = (float) size;
    const juce::Point<float> c (s * 0.5f, s * 0.5f);

    drawAperture (g, c, s * 0.46f, tint, 0.3f);

    // The open centre glows in the accent.
    juce::ColourGradient glow (tint.withAlpha (0.9f), c, tint.withAlpha (0.0f), c.translated (s * 0.16f, 0), true);
    g.setGradientFill (glow);
    g.fillEllipse (c.x - s * 0.16f, c.y - s * 0.16f, s * 0.32f, s * 0.32f);

    if (wave)
    {
        // The clean engine's mark: one calm period of a sine across the opening.
        juce::Path p;
        const float w = s * 0.2f;
        // 65 points trace one full period, 0.4 s wide and 0.05 s high.
        for (int i = 0; i <= 64; ++i)
        {
            const float t = (float) i / 64.0f;
            const juce::Point<float> q (c.x - w + 2.0f * w * t, c.y - s * 0.05f * std::sin (2.0f * pi * t));
            if (i == 0)
                p.startNewSubPath (q);
            else
                p.lineTo (q);
        }
        g.setColour (paper);
        g.strokePath (p, juce::PathStrokeType (s * 0.018f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
    else
    {
        g.setColour (paper.withAlpha (0.92f));
        g.fillEllipse (c.x - s * 0.035f, c.y - s * 0.035f, s * 0.07f, s * 0.07f);
    }

    // Orientation mark at 12 o'clock, so the turn of the knob shows in the picture.
    g.setColour (paper);
    // The mark spans y from 0.02 s to 0.09 s, at the top of the aperture.
    g.fillRoundedRectangle (c.x - s * 0.012f, s * 0.02f, s * 0.024f, s * 0.07f, s * 0.012f);
    return image;
}

// Sizes are pixel sides of the square images.
const Picture table[] = {
    { "knob_logo.png", 512, drawKnobLogo },
    { "clean_knob_logo.png", 512, drawCleanKnobLogo },
    { "emblem.png", 128, drawEmblem },
    { "header_logo.png", 256, drawHeaderLogo },
};
} // namespace

juce::Image drawKnobLogo (int size) { return knob (size, teal, false); }

juce::Image drawCleanKnobLogo (int size) { return knob (size, green, true); }

juce::Image drawEmblem (int size)
{
    auto image = blank (size);
    juce::Graphics g (image);
    const float s = (float) size;
    const juce::Point<float> c (s * 0.5f, s * 0.5f);
    drawAperture (g, c, s * 0.44f, teal, 0.34f);
    g.setColour (paper.withAlpha (0.7f));
    g.drawEllipse (c.x - s * 0.47f, c.y - s * 0.47f, s * 0.94f, s * 0.94f, s * 0.03f);
    return image;
}

juce::Image drawHeaderLogo (int size)
{
    auto image = blank (size);
    juce::Graphics g (image);
    const float s = (float) size;
    const juce::Point<float> c (s * 0.5f, s * 0.5f);

    // A ring in the two accents, an aperture inside and a spark of light in the opening.
    juce::ColourGradient ring (teal, c.translated (-s * 0.45f, 0), green, c.translated (s * 0.45f, 0), false);
    g.setGradientFill (ring);
    juce::Path outer;
    // A full turn from 0 to 2 pi gives a closed ring.
    outer.addCentredArc (c.x, c.y, s * 0.45f, s * 0.45f, 0.0f, 0.0f, 2.0f * pi, true);
    g.strokePath (outer, juce::PathStrokeType (s * 0.045f));
    drawAperture (g, c, s * 0.38f, teal.interpolatedWith (green, 0.5f), 0.28f);
    g.setColour (paper);
    g.fillEllipse (c.x - s * 0.05f, c.y - s * 0.05f, s * 0.1f, s * 0.1f);
    return image;
}

const Picture* pictures (int& count)
{
    // The count comes from the array itself, so adding an entry to table needs no other change.
    count = (int) (sizeof (table) / sizeof (table[0]));
    return table;
}
} // namespace editor_artwork
