#pragma once

#include <juce_graphics/juce_graphics.h>

// The editor's three fonts on its two embedded typefaces (JetBrains Mono Regular and Geist
// Regular). Each typeface is created once, on first use, and lives until program exit.
juce::Font monoFont (float height);     // JetBrains Mono, extra kerning 0.04
juce::Font monoFontWide (float height); // JetBrains Mono, extra kerning 0.2
juce::Font uiFont (float height);       // Geist, extra kerning 0.02
