#pragma once

#include <juce_graphics/juce_graphics.h>

// The editor's named colours (ARGB), shared by every component.
namespace palette
{
inline const juce::Colour coreTeal { 0xff2adbc4 };
inline const juce::Colour inkDark { 0xff171818 };
inline const juce::Colour knobFace { 0xff45494a };
inline const juce::Colour silverGrey { 0xffaaaeb1 };
inline const juce::Colour slateGrey { 0xff858b8f };
inline const juce::Colour paperWhite { 0xfffcfdfe };
inline const juce::Colour backgroundDeep { 0xff080a0a };
inline const juce::Colour backgroundPanel { 0xff171818 };
inline const juce::Colour backgroundRaised { 0xff242728 };
inline const juce::Colour backgroundControl { 0xff343839 };
inline const juce::Colour borderSubtle { 0xff303435 };
inline const juce::Colour borderStrong { 0xff45494a };
inline const juce::Colour borderLight { 0xffaaaeb1 };
inline const juce::Colour accentTeal { 0xff2adbc4 };
inline const juce::Colour accentTealDeep { 0xff1b9f91 };
inline const juce::Colour accentTealAlt { 0xff2adbc4 };
inline const juce::Colour accentAmber { 0xffffb020 };
inline const juce::Colour accentRed { 0xffff4757 };
inline const juce::Colour accentRedDeep { 0xff8a2530 };
inline const juce::Colour accentGreen { 0xff00c896 };
inline const juce::Colour gridLine { 0x22ffffff };
inline const juce::Colour textPrimary { 0xfffcfdfe };
inline const juce::Colour textSecondary { 0xffaaaeb1 };
inline const juce::Colour textDim { 0xff676d70 };
inline const juce::Colour textMuted { 0xff858b8f };

// Text on the light theme's pale surfaces: the accents and greys made for the dark theme read
// at about 1.5 : 1 there, so a text takes a darker variant of its colour (its alpha kept). This
// is one fixed variant per theme, whatever lies under the text; for a text on one known
// surface, readable_text::on finds the smallest change that reaches a contrast instead.
inline juce::Colour textOnLight (juce::Colour c) { return c.darker (1.2f); }
inline juce::Colour themedText (juce::Colour c, bool lightTheme) { return lightTheme ? textOnLight (c) : c; }
} // namespace palette
