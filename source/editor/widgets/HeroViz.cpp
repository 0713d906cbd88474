#include "editor/widgets/HeroViz.h"

#include "editor/style/RoundStroke.h"
#include "processor/ZirizororuAudioProcessor.h"

using namespace palette;

namespace
{
constexpr float arcStart = 3.9269907f; // 5 pi / 4, lower left
constexpr float arcSpan = 4.712389f;   // 270 degrees through the top

void strokeRing (juce::Graphics& g, juce::Point<float> c, float radius, float value, const juce::PathStrokeType& stroke)
{
    juce::Path arc;
    arc.addCentredArc (c.x, c.y, radius, radius, 0.0f, arcStart, arcStart + value * arcSpan, true);
    g.strokePath (arc, stroke);
}

// Whether an arc drawn at length `from` looks different at length `to` on a ring of `radius`.
bool visiblyDifferent (float from, float to, float radius)
{
    if ((from > 0.0f) != (to > 0.0f))
        return true; // an arc appears or disappears
    return std::abs (to - from) * arcSpan * radius >= HeroViz::visibleStepPx;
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

float HeroViz::drawnActivity (float v) noexcept
{
    const float a = clampedActivity (v);
    return a > 0.01f ? a : 0.0f;
}

juce::Point<float> HeroViz::centre() const noexcept
{
    const auto b = getLocalBounds().toFloat();
    return { b.getX() + 0.5f * b.getWidth(), b.getY() + 0.5f * b.getHeight() + 10.0f };
}

void HeroViz::updateFrame()
{
    const bool nowTurbo = processor->getDisplayState() == DisplayState::turbo;
    const float nextCore = drawnActivity (processor->coreActivity.load());
    const float nextResonance = drawnActivity (processor->resonanceActivity.load());

    if (nowTurbo != turbo)
    {
        // The outer arc changes its style.
        turbo = nowTurbo;
        core = nextCore;
        resonance = nextResonance;
        repaint();
        return;
    }

    juce::RectangleList<int> changed;
    if (visiblyDifferent (core, nextCore, outerRadius))
    {
        changed.add (arcChangeArea (outerRadius, outerStrokeWidth(), core, nextCore));
        core = nextCore;
    }
    if (visiblyDifferent (resonance, nextResonance, innerRadius))
    {
        changed.add (arcChangeArea (innerRadius, innerStrokeWidth, resonance, nextResonance));
        resonance = nextResonance;
    }
    for (const auto& r : changed)
        repaint (r);
}

void HeroViz::repaintArcs()
{
    juce::RectangleList<int> area;
    if (core > 0.0f)
        area.add (arcChangeArea (outerRadius, outerStrokeWidth(), 0.0f, core));
    if (resonance > 0.0f)
        area.add (arcChangeArea (innerRadius, innerStrokeWidth, 0.0f, resonance));
    repaint (area.getBounds()); // one rectangle: a clip of many small ones costs more to draw in
}

juce::RectangleList<int> HeroViz::arcChangeArea (float radius, float strokeWidth, float from, float to) const
{
    // Pieces of at most 0.1 rad: a piece's box is then barely larger than the stroke around it.
    // The margin takes the stroke's half width (round caps included) and its anti-aliasing.
    // The arc is drawn as chords every 0.05 rad from its start (JUCE's arc step) and a last
    // chord to its end, so the chord before the shorter end changes too.
    constexpr float pieceRadians = 0.1f, chordRadians = 0.05f;
    const float margin = 0.5f * strokeWidth + 2.0f;
    const float a0 = juce::jmax (arcStart, arcStart + juce::jmin (from, to) * arcSpan - chordRadians);
    const float a1 = arcStart + juce::jmax (from, to) * arcSpan;
    const auto c = centre();
    const int pieces = juce::jmax (1, (int) std::ceil ((a1 - a0) / pieceRadians));

    juce::RectangleList<int> area;
    for (int i = 0; i < pieces; ++i)
    {
        const float p = a0 + (a1 - a0) * (float) i / (float) pieces;
        const float q = a0 + (a1 - a0) * (float) (i + 1) / (float) pieces;
        const auto box = juce::Rectangle<float> (c.getPointOnCircumference (radius, p), c.getPointOnCircumference (radius, q))
                             .expanded (margin);
        area.add (box.getSmallestIntegerContainer());
    }
    return area;
}

void HeroViz::paint (juce::Graphics& g)
{
    const auto c = centre();
    const float cx = c.x, cy = c.y;

    g.setColour (backgroundControl.withAlpha (0.72f));
    strokeRing (g, c, outerRadius, 1.0f, roundStroke (6.0f));

    if (core > 0.0f)
    {
        if (turbo)
        {
            juce::ColourGradient grad (accentAmber.brighter (0.2f), cx - 155, cy, accent.brighter (0.18f), cx + 155, cy, false);
            grad.addColour (0.5, juce::Colours::white.withAlpha (0.92f));
            g.setGradientFill (grad);
            strokeRing (g, c, outerRadius, core, roundStroke (8.0f));
            g.setColour (accent.withAlpha (0.1f));
            strokeRing (g, c, outerRadius, core, roundStroke (16.0f));
        }
        else
        {
            g.setGradientFill (juce::ColourGradient (accent.withAlpha (0.82f), cx - 155, cy, accent.brighter (0.32f), cx + 155, cy, false));
            strokeRing (g, c, outerRadius, core, roundStroke (6.0f));
        }
    }

    g.setColour (backgroundControl.withAlpha (0.7f));
    strokeRing (g, c, innerRadius, 1.0f, roundStroke (4.0f));

    if (resonance > 0.0f)
    {
        g.setColour (accent.withAlpha (0.72f));
        strokeRing (g, c, innerRadius, resonance, roundStroke (4.0f));
    }
}
