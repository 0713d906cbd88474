#include "editor/style/ArcArea.h"

juce::RectangleList<int> boxesAlongArc (juce::Point<float> centre, float radius, float fromAngle, float toAngle, float margin)
{
    // Pieces of at most 0.1 rad: a piece's box is then barely larger than the stroke around it
    // (the arc bulges out of a piece's chord by less than radius / 800).
    constexpr float pieceRadians = 0.1f;
    const float a0 = juce::jmin (fromAngle, toAngle), a1 = juce::jmax (fromAngle, toAngle);
    const int pieces = juce::jmax (1, (int) std::ceil ((a1 - a0) / pieceRadians));

    juce::RectangleList<int> area;
    for (int i = 0; i < pieces; ++i)
    {
        const float p = a0 + (a1 - a0) * (float) i / (float) pieces;
        const float q = a0 + (a1 - a0) * (float) (i + 1) / (float) pieces;
        const auto box = juce::Rectangle<float> (centre.getPointOnCircumference (radius, p), centre.getPointOnCircumference (radius, q))
                             .expanded (margin);
        area.add (box.getSmallestIntegerContainer());
    }
    return area;
}
