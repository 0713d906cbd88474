#include "editor/style/AccentColour.h"

#include "editor/style/Palette.h"

#include <cmath>

using namespace palette;

juce::Colour accentColourFor (int displayState, int latencyModeIndex, double timeMs)
{
    const auto base = latencyModeIndex != 0 ? accentGreen : accentTealAlt;
    switch (displayState)
    {
        case 5: return textDim;
        case 4: return accentRed;
        case 7:
        {
            const double pulse = (std::sin ((double) 0.0045f * timeMs) + 1.0) / 2.0;
            return base.interpolatedWith (accentAmber.brighter (0.22f), (float) (0.32 + 0.18 * pulse));
        }
        case 3: return base.interpolatedWith (accentGreen, 0.5f);
        case 2:
        {
            const double pulse = (std::sin ((double) 0.003f * timeMs) + 1.0) / 2.0;
            return base.interpolatedWith (juce::Colours::white, (float) (0.1 * (1.0 + pulse)));
        }
        case 1: return base.interpolatedWith (accentGreen, 0.45f);
        default: return base;
    }
}
