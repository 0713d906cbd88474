#pragma once

#include <juce_graphics/juce_graphics.h>

// Every place of the spectrum overlay for a window of `width` x `height`, in px from its
// top-left corner: the header with its buttons, the column of window buttons left of the plot,
// the plot and the labels around it. The overlay's `resized` and `paint` and the tests read it.
//
// A few places are nudged so that no text lies under another element: the window buttons are
// 20 px wide (26 would cover the minus signs of the level labels), the level labels end 1 px
// before the plot (3 px further right, room for "-145 dB"), the offset label sits under the
// column (under "AUTO" it would lie under "▼"), the legend row starts 15 px below the plot (at
// 10 it would cover the frequency labels) and the header hint sits at y 30 (at 28 its tallest
// letters reach under "RAW").
struct OverlayLayout
{
    OverlayLayout() = default;
    OverlayLayout (int width, int height);

    using Box = juce::Rectangle<float>;
    static constexpr int numSources = 8;
    // The column of window buttons, top to bottom.
    enum ColumnButton { zoomIn, offsetUp, autoRange, offsetDown, zoomOut, columnSize };

    float width = 0, height = 0;
    juce::Rectangle<int> modeButtons[3], speedButtons[3], closeButton, sourceToggles[numSources], column[columnSize];

    Box header, title, hint;
    Box offsetLabel;
    float plotLeft = 0, plotTop = 0, plotWidth = 0, plotHeight = 0, plotBottom = 0, plotRight = 0;
    Box plot, rangeLegend, scrollHint, inputLabel, outputLabel;

    // x of frequency f (20 Hz .. 20 kHz, log) on the plot.
    float xOf (float hz) const;

    // A source toggle's dot (5 x 5) and its text area, with or without the dot.
    Box toggleDot (int source) const;
    Box toggleText (int source, bool withDot) const;

    // The level label of a grid line at height y; the frequency label of a grid line at x; the
    // label of a gain marker line at height y.
    Box levelLabel (float y) const;
    Box frequencyLabel (float x) const;
    Box markerLabel (float y) const;

    // The n-th drawn entry of the legend row under the plot.
    struct LegendEntry
    {
        Box dot, name, value;
        float separatorX;
    };
    static constexpr float legendEntryWidth = 112.0f;
    float legendY = 0;
    LegendEntry legendEntry (int n) const;
};
