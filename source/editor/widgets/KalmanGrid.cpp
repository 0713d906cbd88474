#include "editor/widgets/KalmanGrid.h"

#include "editor/style/DisplayText.h"
#include "editor/style/Palette.h"

using namespace palette;

// Eases each of the 64 shown values towards its target on every display frame through the
// vertical-blank attachment, and paints them as an 8 x 8 grid of rounded cells coloured by level.
KalmanGrid::KalmanGrid()
    : frameAttachment (this, [this] { updateFrame(); })
{
}

void KalmanGrid::updateFrame()
{
    if (! isVisible())
        return;
    for (int i = 0; i < 64; ++i)
    {
        const float target = display_text::finiteOrZero (targets[i]);
        // One-pole easing: from 0 towards a target of 1 the shown value goes 0.12, then 0.2256,
        // closing 12 % of the remaining gap each frame.
        const float next = 0.12f * target + 0.88f * shown[i];
        shown[i] = std::isfinite (next) ? next : 0.0f;
    }
    repaint();
}

void KalmanGrid::paint (juce::Graphics& g)
{
    // The 28 px are the seven 4 px gaps between eight cells, so cells and gaps fill the width
    // exactly: a width of 228 gives cells 25 px wide.
    const float cw = ((float) getWidth() - 28) / 8, ch = ((float) getHeight() - 28) / 8;
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j)
        {
            const juce::Rectangle<float> cell ((float) j * (cw + 4), (float) i * (ch + 4), cw, ch);
            const float v = juce::jmin (display_text::finiteOrZero (shown[i * 8 + j]), 1.0f);
            g.setColour (allOff     ? backgroundControl
                         : allRed   ? accentRed.withAlpha (0.7f * v + 0.2f)
                         : v < 0.025f ? backgroundControl.withAlpha (0.78f)
                         : v < 0.3f   ? accentGreen.withAlpha (0.28f * v + 0.12f)
                         : v >= 0.65f ? accentRed.withAlpha (0.4f * v + 0.5f)
                                      : accentAmber.withAlpha (0.4f * v + 0.35f));
            g.fillRoundedRectangle (cell, 2.5f);
            g.setColour (gridLine.withAlpha (0.2f * (v + 1)));
            g.drawRoundedRectangle (cell.reduced (0.4f), 2.5f, 0.55f);
        }
}
