#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace juce
{
// JUCE's own message-loop step (juce_events); returns false when nothing was pending.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

// Helpers of the editor tests: a component drawn into an image, and colours compared with a
// tolerance for anti-aliasing and gradients.
namespace editor_test
{
// Delivers the messages posted so far (async calls, async updates, modal callbacks), for
// about `milliseconds`.
inline void pumpMessages (int milliseconds = 20)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    do
    {
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }
        juce::Thread::sleep (1);
    } while (juce::Time::getMillisecondCounter() < end);
}

// The component (and its children) painted over opaque black, as createComponentSnapshot
// would, so that translucent drawing gives well-defined colours.
inline juce::Image snapshot (juce::Component& c, juce::Colour background = juce::Colours::black)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (c.getWidth(), 1), juce::jmax (c.getHeight(), 1), true);
    juce::Graphics g (image);
    g.fillAll (background);
    c.paintEntireComponent (g, true);
    return image;
}

inline juce::Colour pixel (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y);
}

// Whether the pixel's colour lies within `tolerance` (per channel, 0..255) of `expected`.
inline bool near (juce::Colour actual, juce::Colour expected, int tolerance)
{
    return std::abs (actual.getRed() - expected.getRed()) <= tolerance
        && std::abs (actual.getGreen() - expected.getGreen()) <= tolerance
        && std::abs (actual.getBlue() - expected.getBlue()) <= tolerance;
}

// A mouse event on `c` at `at` (pressed at `down`) with `mods`, as the mouse source delivers it.
inline juce::MouseEvent mouseEventAt (juce::Component& c, juce::Point<float> at, juce::Point<float> down,
                                      juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier, bool dragged = false)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    return juce::MouseEvent (source, at, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, juce::Time::getCurrentTime(), down,
                             juce::Time::getCurrentTime(), 1, dragged);
}

// Number of pixels whose colour differs from `background` by more than `tolerance`.
inline int pixelsDifferentFrom (const juce::Image& image, juce::Colour background, int tolerance)
{
    int n = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (! near (image.getPixelAt (x, y), background, tolerance) || image.getPixelAt (x, y).getAlpha() != background.getAlpha())
                ++n;
    return n;
}
} // namespace editor_test
