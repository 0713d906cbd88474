/*
 * Picks the editor's accent colour from a display state and a latency mode. The mode chooses a
 * base colour, and each state other than normal either replaces that base or tints it. The turbo
 * and morvinWithTavo states also animate, using the caller's millisecond clock.
 */
#include "editor/style/AccentColour.h"

#include "editor/style/Palette.h"

#include <cmath>

using namespace palette;

juce::Colour accentColourFor (DisplayState displayState, int latencyModeIndex, double timeMs)
{
    // Any non-zero mode index takes accentGreen; only index 0 takes accentTealAlt.
    const auto base = latencyModeIndex != 0 ? accentGreen : accentTealAlt;
    switch (displayState)
    {
        case DisplayState::bypassed: return textDim;
        case DisplayState::ghost: return accentRed;
        case DisplayState::turbo:
        {
            // pulse swings 0..1 with a period of 2π / 0.0045 ≈ 1396 ms, so the amber share moves
            // between 0.32 and 0.50.
            const double pulse = (std::sin ((double) 0.0045f * timeMs) + 1.0) / 2.0;
            return base.interpolatedWith (accentAmber.brighter (0.22f), (float) (0.32 + 0.18 * pulse));
        }
        case DisplayState::cleanEngine: return base.interpolatedWith (accentGreen, 0.5f);
        case DisplayState::morvinWithTavo:
        {
            // Period ≈ 2π / 0.003 ≈ 2094 ms; the white share moves between 0.1 and 0.2.
            const double pulse = (std::sin ((double) 0.003f * timeMs) + 1.0) / 2.0;
            return base.interpolatedWith (juce::Colours::white, (float) (0.1 * (1.0 + pulse)));
        }
        case DisplayState::morvin: return base.interpolatedWith (accentGreen, 0.45f);
        case DisplayState::normal: break;
    }
    return base;
}
