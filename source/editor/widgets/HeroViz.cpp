#include "editor/widgets/HeroViz.h"

#include "processor/ZirizororuAudioProcessor.h"

using namespace palette;

namespace
{
constexpr float arcStart = 3.9269907f; // 5 pi / 4, lower left
constexpr float arcSpan = 4.712389f;   // 270 degrees through the top

void strokeRing (juce::Graphics& g, float cx, float cy, float radius, float value, const juce::PathStrokeType& stroke)
{
    juce::Path arc;
    arc.addCentredArc (cx, cy, radius, radius, 0.0f, arcStart, arcStart + value * arcSpan, true);
    g.strokePath (arc, stroke);
}

juce::PathStrokeType ringStroke (float width)
{
    return { width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };
}
} // namespace

HeroViz::HeroViz (ZirizororuAudioProcessor& p) : processor (&p)
{
    setInterceptsMouseClicks (false, false);
}

float HeroViz::clampedActivity (float v) noexcept
{
    return v > 0.0f ? juce::jmin (v, 1.0f) : 0.0f; // NaN fails the comparison
}

void HeroViz::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    const float cx = b.getX() + 0.5f * b.getWidth();
    const float cy = b.getY() + 0.5f * b.getHeight() + 10.0f;

    g.setColour (backgroundControl.withAlpha (0.72f));
    strokeRing (g, cx, cy, 155.0f, 1.0f, ringStroke (6.0f));

    const float a = clampedActivity (processor->coreActivity.load());
    if (a > 0.01f)
    {
        if (processor->getDisplayState() == DisplayState::turbo)
        {
            juce::ColourGradient grad (accentAmber.brighter (0.2f), cx - 155, cy, accent.brighter (0.18f), cx + 155, cy, false);
            grad.addColour (0.5, juce::Colours::white.withAlpha (0.92f));
            g.setGradientFill (grad);
            strokeRing (g, cx, cy, 155.0f, a, ringStroke (8.0f));
            g.setColour (accent.withAlpha (0.1f));
            strokeRing (g, cx, cy, 155.0f, a, ringStroke (16.0f));
        }
        else
        {
            g.setGradientFill (juce::ColourGradient (accent.withAlpha (0.82f), cx - 155, cy, accent.brighter (0.32f), cx + 155, cy, false));
            strokeRing (g, cx, cy, 155.0f, a, ringStroke (6.0f));
        }
    }

    g.setColour (backgroundControl.withAlpha (0.7f));
    strokeRing (g, cx, cy, 139.0f, 1.0f, ringStroke (4.0f));

    const float r = clampedActivity (processor->resonanceActivity.load());
    if (r > 0.01f)
    {
        g.setColour (accent.withAlpha (0.72f));
        strokeRing (g, cx, cy, 139.0f, r, ringStroke (4.0f));
    }
}
