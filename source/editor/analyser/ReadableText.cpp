/*
 * Computes WCAG contrast from sRGB channels and lifts a text colour toward white or black until it
 * reaches a required ratio over its background. `on` composites the text over an opaque background
 * and returns it unchanged if it already reads; otherwise it binary-searches the smallest blend
 * amount that does.
 */
#include "editor/analyser/ReadableText.h"

#include <cmath>

namespace readable_text
{
namespace
{
float linear (juce::uint8 channel)
{
    const float c = (float) channel / 255.0f;
    // Undoes the sRGB transfer curve: a linear segment up to 0.04045 and a 2.4 power above it. For
    // example, channel 128 gives c ≈ 0.502 and a linear value of about 0.216.
    return c <= 0.04045f ? c / 12.92f : std::pow ((c + 0.055f) / 1.055f, 2.4f);
}
} // namespace

float luminance (juce::Colour c)
{
    return 0.2126f * linear (c.getRed()) + 0.7152f * linear (c.getGreen()) + 0.0722f * linear (c.getBlue());
}

float contrast (juce::Colour a, juce::Colour b)
{
    const float la = luminance (a), lb = luminance (b);
    return (juce::jmax (la, lb) + 0.05f) / (juce::jmin (la, lb) + 0.05f);
}

juce::Colour on (juce::Colour background, juce::Colour text, float minimum)
{
    const auto under = background.withAlpha (1.0f);
    const auto drawn = under.overlaidWith (text).withAlpha (1.0f);
    if (contrast (drawn, under) >= minimum)
        return drawn;

    const auto white = juce::Colours::white, black = juce::Colours::black;
    const auto target = contrast (white, under) >= contrast (black, under) ? white : black;
    // The smallest step toward the target that reaches the minimum; colours are 8-bit, so
    // 256 steps cover every distinct result.
    int lo = 0, hi = 255;
    while (lo < hi)
    {
        const int mid = (lo + hi) / 2;
        if (contrast (drawn.interpolatedWith (target, (float) mid / 255.0f), under) >= minimum)
            hi = mid;
        else
            lo = mid + 1;
    }
    return drawn.interpolatedWith (target, (float) lo / 255.0f);
}
} // namespace readable_text
