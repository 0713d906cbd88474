/*
 * Computes the analyser overlay's boxes from its size: header buttons, source toggles, a column of
 * buttons on the left, and the plot with its labels and legend. The helpers then place per-item
 * labels relative to the plot. Positions are fixed pixel offsets from the top-left or the right
 * edge, so apart from the helpers' arguments only the width and the height move anything.
 */
#include "editor/analyser/OverlayLayout.h"

#include "editor/analyser/AnalyserTraces.h"

namespace
{
constexpr int columnButtonWidth = 20;
} // namespace

OverlayLayout::OverlayLayout (int w, int h) : width ((float) w), height ((float) h)
{
    const int x = 0;
    for (int i = 0; i < 3; ++i)
    {
        modeButtons[i] = { x + 220 + 62 * i, 12, 58, 20 };
        speedButtons[i] = { x + 416 + 44 * i, 12, 40, 20 };
    }
    closeButton = { x + w - 50, 9, 36, 26 };
    for (int k = 0; k < numSources; ++k)
        sourceToggles[k] = { x + w - 130 - (7 - k) * 68, 10, 62, 24 };
    for (int i = 0; i < columnSize; ++i)
        column[i] = { x + 2, 48 + 24 * i, columnButtonWidth, 22 };

    header = { 0, 0, width, 44 };
    title = { 18, 12, 300, 20 };
    hint = { 18, 30, 500, 12 };
    // The offset label sits 2 px under the zoomOut button and is as wide as the column.
    offsetLabel = column[zoomOut].toFloat().withY ((float) column[zoomOut].getBottom() + 2).withHeight (10);

    plotLeft = 54;
    plotTop = 44;
    // The plot leaves 54 px on the left for level labels and 14 px on the right; it starts 44 px
    // down and ends 36 px above the bottom.
    plotWidth = width - 68;
    plotHeight = height - 80;
    plotBottom = height - 36;
    plotRight = plotLeft + plotWidth;
    plot = { plotLeft, plotTop, plotWidth, plotHeight };
    rangeLegend = { plotLeft + 4, plotTop + 4, 80, 11 };
    scrollHint = { plotLeft + 4, plotTop + 16, 250, 10 };
    inputLabel = { plotRight - 45, plotTop + 6, 40, 10 };
    outputLabel = { plotRight - 55, plotTop + 18, 50, 10 };
    legendY = plotBottom + 15;
}

float OverlayLayout::xOf (float hz) const { return analyserXOf (hz, plotLeft, plotWidth); }

OverlayLayout::Box OverlayLayout::toggleDot (int source) const
{
    const auto b = sourceToggles[source].toFloat();
    return { b.getX() + 7, b.getY() + b.getHeight() / 2 - 2.5f, 5, 5 };
}

OverlayLayout::Box OverlayLayout::toggleText (int source, bool withDot) const
{
    const auto b = sourceToggles[source].toFloat();
    return { b.getX() + (withDot ? 16.0f : 6.0f), b.getY(), b.getWidth() - 12, b.getHeight() };
}

OverlayLayout::Box OverlayLayout::levelLabel (float y) const { return { 7, y - 5, 46, 11 }; }

OverlayLayout::Box OverlayLayout::frequencyLabel (float x) const { return { x - 15, plotBottom + 3, 30, 11 }; }

OverlayLayout::Box OverlayLayout::markerLabel (float y) const { return { plotLeft + 6, y - 11, 80, 10 }; }

OverlayLayout::LegendEntry OverlayLayout::legendEntry (int n) const
{
    const float lx = plotLeft + legendEntryWidth * (float) n, ly = legendY;
    // An entry is a 7 px swatch, a name box and a value box; the last value is the x just after
    // the entry.
    return { { lx, ly + 1.5f, 7, 7 }, { lx + 12, ly, 44, 11 }, { lx + 57, ly, 42, 11 }, lx + 102 };
}
