#pragma once

#include <juce_graphics/juce_graphics.h>

// The pixels a stroked arc covers, as small boxes along it: what a repaint of the arc must
// cover, far less than the arc's bounding box. Angles are clockwise from 12 o'clock (as in
// `juce::Path::addCentredArc`); `margin` is the stroke's half width (round caps included) plus
// room for anti-aliasing.
juce::RectangleList<int> boxesAlongArc (juce::Point<float> centre, float radius, float fromAngle, float toAngle, float margin);
