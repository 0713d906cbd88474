/*
 * Draws a vertical 0..1 amount bar and edits the processor parameter it is bound to; two
 * subclasses differ only in their Style. A press opens a change gesture and sets the value, a drag
 * keeps setting it, and a release ends the gesture, so the host sees one gesture for each click
 * and drag. paint reads the parameter each time it runs, and the Style's numbers and gradient
 * function give each variant its track, fill and value line.
 */
#include "editor/widgets/AmountBars.h"

#include "editor/style/Palette.h"
#include "processor/ZirizororuAudioProcessor.h"

using namespace palette;

AmountBar::AmountBar (ZirizororuAudioProcessor& p, Param a, Style s) : processor (&p), amount (a), style (s) {}

void AmountBar::visibilityChanged()
{
    // The dragging hand is set only while the bar is visible: JUCE builds that X11 cursor from
    // a GIF when the cursor is set, through a decoder that indexes out of bounds (UBSan).
    setMouseCursor (isVisible() ? juce::MouseCursor::DraggingHandCursor : juce::MouseCursor::NormalCursor);
}

float AmountBar::amountFromY (float y, float height) noexcept
{
    // The usable span is the height less a 3 px inset at each end, kept at least 1 so the division
    // below is defined: a height of 106 gives a span of 100, and y = 53 gives 1 - 50 / 100 = 0.5.
    const float span = juce::jmax (juce::jmax (height - 6.0f, 0.0f), 1.0f);
    // Clamped, so a drag above or below the bar pins the value at 1 or 0.
    return juce::jlimit (0.0f, 1.0f, 1.0f - (y - 3.0f) / span);
}

void AmountBar::setAmountFromY (const juce::MouseEvent& e)
{
    processor->parameters.set (amount, amountFromY (e.position.y, (float) getHeight()));
    // Repainted here so the bar follows the pointer at once.
    repaint();
}

void AmountBar::mouseDown (const juce::MouseEvent& e)
{
    processor->parameters.get (amount)->beginChangeGesture();
    setAmountFromY (e);
}

void AmountBar::mouseDrag (const juce::MouseEvent& e) { setAmountFromY (e); }

void AmountBar::mouseUp (const juce::MouseEvent&) { processor->parameters.get (amount)->endChangeGesture(); }

void AmountBar::paint (juce::Graphics& g)
{
    // Clamped so that an out-of-range value cannot draw the fill beyond the track.
    const float v = juce::jlimit (0.0f, 1.0f, processor->parameters.value (amount));
    // The track is inset 5 px at the sides and 3 px at the top and bottom, the same vertical
    // insets amountFromY uses, so the value line sits under the pointer; jmax keeps the size
    // non-negative on a tiny component.
    const juce::Rectangle<float> T (5, 3, juce::jmax ((float) getWidth() - 10, 0.0f), juce::jmax ((float) getHeight() - 6, 0.0f));
    const float cx = T.getCentreX(), b = T.getBottom();

    g.setGradientFill (juce::ColourGradient (backgroundRaised.brighter (style.trackBrightening), cx, T.getY(), backgroundDeep, cx, b, false));
    g.fillRoundedRectangle (T, 6.0f);

    // The fill grows up from the bottom: at v = 0.25 on a 100 px track it is 25 px tall, starting
    // at b - 25.
    const float filled = v * T.getHeight();
    // The gradient runs from the bottom to the fill's top, so it stretches with the fill.
    g.setGradientFill (style.fill (cx, b, b - filled));
    g.fillRoundedRectangle (T.withTop (b - filled), 6.0f);

    g.setColour (borderLight.withAlpha (style.outlineAlpha));
    g.drawRoundedRectangle (T, 6.0f, 1.0f);
    g.setColour (juce::Colours::white.withAlpha (0.1f));
    g.drawLine (cx, T.getY() + 4, cx, b - 4, 1.0f);

    const float y = b - T.getHeight() * v;
    g.setColour (juce::Colours::white.withAlpha (style.valueLineAlpha));
    g.drawLine (T.getX() - 3, y, T.getRight() + 3, y, style.valueLineThickness);
    g.setColour (juce::Colours::black.withAlpha (style.shadowAlpha));
    g.drawLine (T.getX() - 3, y + 1, T.getRight() + 3, y + 1, 0.8f);
}

namespace
{
juce::ColourGradient morvinFill (float x, float bottom, float top)
{
    // Teal at the bottom, green at 58% and near-white at the fill's top.
    juce::ColourGradient grad (accentTeal.withAlpha (0.78f), x, bottom, paperWhite.withAlpha (0.92f), x, top, false);
    grad.addColour (0.58, accentGreen.withAlpha (0.88f));
    return grad;
}

juce::ColourGradient bleedFill (float x, float bottom, float top)
{
    // Teal at the bottom, then green at 34%, amber at 72% and red at the top.
    juce::ColourGradient grad (accentTeal, x, bottom, accentRed, x, top, false);
    grad.addColour (0.34, accentGreen);
    grad.addColour (0.72, accentAmber);
    return grad;
}
} // namespace

MorvinAmountBar::MorvinAmountBar (ZirizororuAudioProcessor& p)
    : AmountBar (p, Param::morvinAmount, { 0.03f, morvinFill, 0.5f, 0.82f, 1.2f, 0.3f })
{
}

BleedAmountBar::BleedAmountBar (ZirizororuAudioProcessor& p)
    : AmountBar (p, Param::bleedAmount, { 0.04f, bleedFill, 0.55f, 0.86f, 1.3f, 0.34f })
{
}
