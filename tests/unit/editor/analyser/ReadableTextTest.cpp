/*
 * Checks the readable-text helpers with palette colours. contrast must be the WCAG ratio:
 * symmetric, 21 for black and white, and 1 for equal colours. on() must return an opaque colour
 * that reaches the requested minimum. It keeps the blended text colour when that already suffices;
 * otherwise it moves it toward white on dark backgrounds or black on light ones by the fewest
 * 1/255 steps that reach the minimum.
 */
#include "editor/analyser/ReadableText.h"
#include "editor/style/Palette.h"

#include <gtest/gtest.h>

using namespace palette;

TEST (ReadableText, ContrastIsTheWcagRatio)
{
    EXPECT_NEAR (readable_text::contrast (juce::Colours::black, juce::Colours::white), 21.0f, 1.0e-3f);
    EXPECT_NEAR (readable_text::contrast (juce::Colours::white, juce::Colours::black), 21.0f, 1.0e-3f);
    // Equal colours give the lowest ratio, 1.
    EXPECT_FLOAT_EQ (readable_text::contrast (textDim, textDim), 1.0f);
    // Mid grey 0x77 has a relative luminance of 0.184: 4.48 against white.
    EXPECT_NEAR (readable_text::contrast (juce::Colour (0xff777777), juce::Colours::white), 4.48f, 0.01f);
}

TEST (ReadableText, TextIsMovedJustFarEnoughFromItsBackground)
{
    const struct
    {
        const char* what;
        juce::Colour background, text;
        float minimum;
        bool unchanged;
    } cases[] = {
        { "dim text on the dark panel", backgroundPanel, textDim.withAlpha (0.45f), 3.0f, false },
        { "paper white on paper white", paperWhite, paperWhite, 3.0f, false },
        { "gold on paper white", paperWhite, juce::Colour (0xffffd700), 3.0f, false },
        { "dim text, stricter", backgroundRaised, textDim.withAlpha (0.6f), 4.5f, false },
        { "teal on the deep background", backgroundDeep, accentTeal, 3.0f, true },
        { "translucent white on the deep background", backgroundDeep, textPrimary.withAlpha (0.9f), 3.0f, true },
    };
    for (const auto& c : cases)
    {
        // This is how the text looks once drawn, its colour blended over the background and made
        // opaque; on() is judged against it.
        const auto drawn = c.background.overlaidWith (c.text).withAlpha (1.0f);
        const auto result = readable_text::on (c.background, c.text, c.minimum);
        EXPECT_TRUE (result.isOpaque()) << c.what;
        EXPECT_GE (readable_text::contrast (result, c.background), c.minimum) << c.what;
        if (c.unchanged)
        {
            EXPECT_EQ (result, drawn) << c.what;
            continue;
        }
        // Toward white on a dark background, toward black on a light one; one step less would
        // not be enough.
        const bool darkBackground = readable_text::luminance (c.background) < 0.18f;
        EXPECT_EQ (readable_text::luminance (result) > readable_text::luminance (drawn), darkBackground) << c.what;
        const auto target = darkBackground ? juce::Colours::white : juce::Colours::black;
        int steps = 0;
        // Each step of 1/255 toward the target is tried until one reproduces the result. If none
        // matches, steps stops at 255 and the check that follows fails.
        while (steps < 255 && drawn.interpolatedWith (target, (float) steps / 255.0f) != result)
            ++steps;
        ASSERT_GT (steps, 0) << c.what;
        EXPECT_EQ (drawn.interpolatedWith (target, (float) steps / 255.0f), result) << c.what;
        // One step fewer must fall short, which shows that the result is the nearest colour that
        // passes.
        EXPECT_LT (readable_text::contrast (drawn.interpolatedWith (target, (float) (steps - 1) / 255.0f), c.background), c.minimum) << c.what;
    }
}
