/*
 * Places, draws and checks one listed text, taking one toolkit path for a single line and another
 * for wrapped text, chosen by maxLines. draw hands the text to the toolkit's drawText or
 * drawFittedText, while glyphs rebuilds the same layout by hand so that inkBounds and drawnWhole
 * measure what draw puts on screen.
 */
#include "editor/style/ShownText.h"

juce::GlyphArrangement ShownText::glyphs() const
{
    juce::GlyphArrangement arrangement;
    if (maxLines <= 1)
    {
        // The line is laid out at the origin and then justified into the area; with the ellipsis
        // flag set, a text wider than the area is cut with an ellipsis, as drawText does with its
        // last argument true.
        arrangement.addCurtailedLineOfText (font, text, 0.0f, 0.0f, area.getWidth(), true);
        arrangement.justifyGlyphs (0, arrangement.getNumGlyphs(), area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                   justification);
    }
    else
    {
        // Rounded because drawFittedText takes an integer rectangle, so the measured glyphs sit
        // exactly where the drawn ones do.
        const auto box = area.toNearestInt().toFloat();
        arrangement.addFittedText (font, text, box.getX(), box.getY(), box.getWidth(), box.getHeight(), justification, maxLines, 0.0f);
    }
    return arrangement;
}

void ShownText::draw (juce::Graphics& g) const
{
    // The toolkit's own calls, which keep their arrangements cached between frames.
    g.setColour (colour);
    g.setFont (font);
    if (maxLines <= 1)
        g.drawText (text, area, justification, true);
    else
        g.drawFittedText (text, area.toNearestInt(), justification, maxLines, 0.0f);
}

juce::Rectangle<float> ShownText::inkBounds() const
{
    auto arrangement = glyphs();
    // Every glyph's outline goes into one path, so its bounds cover all the drawn ink, and
    // whitespace adds none.
    juce::Path outlines;
    for (int i = 0; i < arrangement.getNumGlyphs(); ++i)
        arrangement.getGlyph (i).createPath (outlines);
    return outlines.getBounds();
}

bool ShownText::drawnWhole() const
{
    // Measured by the font's string width; a text exactly as wide as the area counts as fitting.
    if (maxLines <= 1)
        return font.getStringWidthFloat (text) <= area.getWidth();

    // Wrapping drops the spaces where it breaks lines and nothing else.
    auto arrangement = glyphs();
    int drawn = 0;
    for (int i = 0; i < arrangement.getNumGlyphs(); ++i)
        drawn += arrangement.getGlyph (i).isWhitespace() ? 0 : 1;
    // For example, "GAIN REDUCTION" needs 13 drawn glyphs, and any dropped or curtailed letter
    // changes the count; the outlines must also lie inside the area.
    return drawn == text.removeCharacters (" \t\r\n").length() && ! arrangement.getBoundingBox (0, -1, false).isEmpty()
        && area.contains (inkBounds());
}
