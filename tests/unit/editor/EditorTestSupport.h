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

// Records what a component asks to have repainted, its children's requests included, without
// a window: it stands in as the component's cached image while it lives, and the component
// paints nothing meanwhile.
class RepaintRecorder
{
public:
    explicit RepaintRecorder (juce::Component& c) : component (c)
    {
        component.setCachedComponentImage (new Probe (*this)); // the component owns the probe
        area.clear(); // installing it repaints the component once
    }
    ~RepaintRecorder() { component.setCachedComponentImage (nullptr); }

    juce::RectangleList<int> area; // in the component's coordinates

private:
    struct Probe : juce::CachedComponentImage
    {
        explicit Probe (RepaintRecorder& r) : recorder (r) {}
        void paint (juce::Graphics&) override {}
        bool invalidateAll() override { return invalidate (recorder.component.getLocalBounds()); }
        bool invalidate (const juce::Rectangle<int>& r) override
        {
            recorder.area.add (r);
            return true;
        }
        void releaseResources() override {}
        RepaintRecorder& recorder;
    };

    juce::Component& component;
    JUCE_DECLARE_NON_COPYABLE (RepaintRecorder)
};

// `before` with `c` painted again (over black, as `snapshot` does) inside `area` only: the
// picture a window shows after a repaint of that area.
inline juce::Image repaintedWithin (const juce::Image& before, juce::Component& c, const juce::RectangleList<int>& area)
{
    auto image = before.createCopy();
    juce::Graphics g (image);
    if (g.reduceClipRegion (area))
    {
        g.fillAll (juce::Colours::black);
        c.paintEntireComponent (g, true);
    }
    return image;
}

// Number of pixels in which two pictures of one size differ by more than `tolerance` in a
// channel. (A path cut by the right edge of a clip gets one level less in the last column
// inside: JUCE's edge table ends 1/256 px short there.)
inline int pixelsDiffering (const juce::Image& a, const juce::Image& b, int tolerance = 0)
{
    int n = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            n += near (p, q, tolerance) && std::abs (p.getAlpha() - q.getAlpha()) <= tolerance ? 0 : 1;
        }
    return n;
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
