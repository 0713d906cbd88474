#pragma once

#include <juce_graphics/juce_graphics.h>

// Text colours that stay readable on the surface under them. Contrast is the WCAG ratio of
// relative luminances, (L1 + 0.05) / (L2 + 0.05), from 1 (same colour) to 21 (black on white).
namespace readable_text
{
// The smallest contrast any text of the analysers has against what lies under it.
constexpr float minimumContrast = 3.0f;

// Relative luminance (0..1) of an opaque colour.
float luminance (juce::Colour);
float contrast (juce::Colour a, juce::Colour b);

// `text` as drawn on the opaque `background` (its alpha composited), moved toward white on a
// dark background or toward black on a light one just far enough to reach `minimum`. A colour
// that already reaches it comes back unchanged (made opaque). The result is opaque.
juce::Colour on (juce::Colour background, juce::Colour text, float minimum = minimumContrast);
} // namespace readable_text
