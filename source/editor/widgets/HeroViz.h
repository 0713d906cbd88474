#pragma once

#include "editor/style/Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

class ZirizororuAudioProcessor;

// The pair of activity rings in the upper part of the editor: the outer ring shows the core's
// activity, the inner one the resonance suppressor's (0..1, 270-degree arcs through the top).
//
// The rings surround the main knob, whose drawing is costly, and the readings move a little
// in nearly every block. So the rings draw the readings they were last given by `updateFrame`,
// which takes new ones only when an arc end moved by a visible amount and then repaints just
// the stretch of ring between the old and the new end.
class HeroViz : public juce::Component
{
public:
    explicit HeroViz (ZirizororuAudioProcessor& processor);

    // The colour of the arcs (the editor calls `repaintArcs` when it changes it).
    juce::Colour accent { palette::accentTeal };

    // Repaints the arcs as drawn now (the parts of the rings in the accent), not the tracks.
    void repaintArcs();

    // An activity reading as drawn: 0..1, 0 for a negative or non-finite reading.
    static float clampedActivity (float v) noexcept;
    // The length an arc is drawn with for a reading: 0 (no arc) at or below the drawing
    // threshold of 0.01, else the clamped reading.
    static float drawnActivity (float v) noexcept;

    static constexpr float outerRadius = 155.0f, innerRadius = 139.0f;
    // An arc end is moved on screen once it is this far (px along the ring) from where it is drawn.
    static constexpr float visibleStepPx = 1.0f;

    // Once per display frame: takes the processor's readings and display state, and repaints
    // the parts of the rings that visibly change.
    void updateFrame();

    // The arcs as drawn now (0 where no arc is drawn).
    float shownCore() const noexcept { return core; }
    float shownResonance() const noexcept { return resonance; }

    // What must be repainted when an arc of `radius` drawn with strokes up to `strokeWidth`
    // wide changes from length `from` to length `to` (each 0 for no arc, else 0..1): small
    // rectangles along the stretch of ring between the two ends, in local coordinates.
    juce::RectangleList<int> arcChangeArea (float radius, float strokeWidth, float from, float to) const;

    // The widest stroke of each ring (the outer one is wider in the turbo state).
    float outerStrokeWidth() const noexcept { return turbo ? 16.0f : 6.0f; }
    static constexpr float innerStrokeWidth = 4.0f;

    void paint (juce::Graphics&) override;

private:
    ZirizororuAudioProcessor* processor;
    float core = 0.0f, resonance = 0.0f; // drawn lengths
    bool turbo = false;                  // drawn in the turbo style

    juce::Point<float> centre() const noexcept;
};
