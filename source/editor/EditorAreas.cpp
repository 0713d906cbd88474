/*
 * Builds the editor's place table for one width and view by turning each row of the area macro
 * into one rectangle assignment, using the local W, q, splitY, bottomY and helpers.
 */
#include "editor/EditorAreas.h"

#include "editor/widgets/GainReductionMeters.h"

EditorAreas EditorAreas::forView (int width, bool basic)
{
    const int W = width, q = W / 4;
    const int splitY = basic ? 440 : 585, bottomY = basic ? 440 : 735;
    auto captionUnder = [] (juce::Rectangle<int> knob, int y) { return juce::Rectangle<int> (knob.getCentreX() - 32, y, 64, 12); };
    auto meterWithValue = [] (juce::Rectangle<int> bar) { return GainReductionMeter::boundsWithValueBelow (bar); };

    EditorAreas a;
    a.width = width;
    a.basicView = basic;
// Rows are assigned in table order, so a row that reads `a.name` gets an earlier row already
// placed.
#define LUMENFOLD_PLACE_AREA(name, ...) a.name = juce::Rectangle<int> (__VA_ARGS__);
    LUMENFOLD_EDITOR_AREAS (LUMENFOLD_PLACE_AREA)
#undef LUMENFOLD_PLACE_AREA
    return a;
}
