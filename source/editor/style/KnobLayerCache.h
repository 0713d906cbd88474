#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

// Pictures of the parts of a rotary knob that do not change with the accent colour: drawn once
// for a size, theme and display scale (the logo layer also for a knob position), kept, and then
// copied into every repaint. A pulsing accent repaints every knob about 30 times a second; the
// costly parts (body, tick marks, the rotated logo) are then drawn only when their key changes.
class KnobLayerCache
{
public:
    enum class Layer
    {
        ticksAndTrack, // below the value arc
        body,          // shadows, face, rings and rims, over the value arc
        logo,          // the rotated logo with its gloss and rim (depends on the knob's position)
    };

    struct Key
    {
        Layer layer;
        int width, height; // the knob's drawing area
        int ticks;
        bool light, mainLogo, cleanLogo;
        float angle; // the knob's pointer angle for the logo layer, else 0

        bool sameExceptAngle (const Key&) const noexcept;
        bool operator== (const Key& k) const noexcept { return sameExceptAngle (k) && angle == k.angle; }
    };

    // Draws the layer of `key` for the drawing area at (x, y) into `g`; `bounds` (in the
    // coordinates of `g`) holds everything the layer draws. When no picture of it is kept,
    // `paintLayer` first draws it, in those same coordinates, into a new picture of `bounds` at
    // the display's scale.
    void draw (juce::Graphics& g, const Key& key, int x, int y, juce::Rectangle<float> bounds,
               const std::function<void (juce::Graphics&)>& paintLayer);

    // How many pictures have been drawn so far (each costs one full drawing of its layer).
    int layersDrawn() const noexcept { return drawn; }

private:
    struct Entry
    {
        Key key;
        float scale;
        juce::Rectangle<int> area; // relative to the drawing area's corner
        juce::Image image;
    };
    std::vector<Entry> entries;
    int drawn = 0;

    // Older pictures go once this many are kept (sizes and themes no longer shown).
    static constexpr size_t maxEntries = 48;
};
