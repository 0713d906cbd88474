#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// An 8 x 8 grid of cells that ease towards their targets once per display frame. Built by the
// editor but kept hidden; a hidden grid does no per-frame work.
class KalmanGrid : public juce::Component
{
public:
    KalmanGrid();

    bool allOff = false;
    bool allRed = false;
    float shown[64] {};
    float targets[64] {};

    // Each shown value moves 12 % of the way to its target (a non-finite value restarts at 0),
    // and the grid is repainted. Skipped while the grid is hidden (the frame attachment runs for
    // every child of a window, shown or not).
    void updateFrame();

    void paint (juce::Graphics&) override;

private:
    juce::VBlankAttachment frameAttachment;
};
