#pragma once

#include "processor/display/DisplayState.h"

#include <juce_graphics/juce_graphics.h>

// The editor's accent for a display state (ZirizororuAudioProcessor::getDisplayState) and
// latency mode (0 Studio, 1 Zero Latency) at the time `timeMs` of the high-resolution
// millisecond clock: the mode's colour, tinted by the state; turbo and MORVIN with TAVO pulse.
juce::Colour accentColourFor (DisplayState, int latencyModeIndex, double timeMs);
