#include "editor/style/KnobLayerCache.h"

#include <algorithm>

bool KnobLayerCache::Key::sameExceptAngle (const Key& k) const noexcept
{
    return layer == k.layer && width == k.width && height == k.height && ticks == k.ticks && light == k.light
           && mainLogo == k.mainLogo && cleanLogo == k.cleanLogo;
}

void KnobLayerCache::draw (juce::Graphics& g, const Key& key, int x, int y, juce::Rectangle<float> bounds,
                           const std::function<void (juce::Graphics&)>& paintLayer)
{
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    auto found = std::find_if (entries.begin(), entries.end(), [&] (const Entry& e) { return e.key == key && e.scale == scale; });
    if (found == entries.end())
    {
        // A knob keeps one logo picture, the one of its present position.
        entries.erase (std::remove_if (entries.begin(), entries.end(),
                                       [&] (const Entry& e) { return key.layer == Layer::logo && e.key.sameExceptAngle (key); }),
                       entries.end());
        if (entries.size() >= maxEntries)
            entries.erase (entries.begin());

        // Whole pixels (one more for anti-aliasing) from the drawing area's corner, so that the
        // picture lies on the same pixel grid as a drawing straight into `g`.
        const auto area = bounds.translated ((float) -x, (float) -y).getSmallestIntegerContainer().expanded (1);
        juce::Image image (juce::Image::ARGB, juce::jmax (1, juce::roundToInt ((float) area.getWidth() * scale)),
                           juce::jmax (1, juce::roundToInt ((float) area.getHeight() * scale)), true);
        {
            juce::Graphics layer (image);
            layer.addTransform (juce::AffineTransform::translation ((float) (-x - area.getX()), (float) (-y - area.getY())).scaled (scale));
            paintLayer (layer);
        }
        ++drawn;
        entries.push_back ({ key, scale, area, image });
        found = entries.end() - 1;
    }

    const auto at = juce::AffineTransform::scale (1.0f / scale).translated ((float) (x + found->area.getX()), (float) (y + found->area.getY()));
    g.setOpacity (1.0f); // pictures are drawn with the opacity of the colour last set
    g.drawImageTransformed (found->image, at);
}
