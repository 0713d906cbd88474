/*
 * Gain-reduction meters share one painter, which reads the first channel's atomic reading at paint
 * time and maps it onto a bar that grows downward; the four subclasses differ only in their Style
 * and in whether they take clicks. barArea, valueArea and boundsWithValueBelow share valueMargin
 * and valueHeight, so a meter sized by boundsWithValueBelow gets its bar back, in local
 * coordinates, from barArea. The value is built as a ShownText, so what is checked about it is
 * what is drawn.
 */
#include "editor/widgets/GainReductionMeters.h"

#include "editor/style/DisplayText.h"
#include "editor/style/EditorFonts.h"
#include "editor/style/Palette.h"
#include "processor/ZirizororuAudioProcessor.h"

using namespace palette;

GainReductionMeter::GainReductionMeter (ZirizororuAudioProcessor& p, std::atomic<float>* r, Style s)
    : processor (&p), readings (r), style (s)
{
}

float GainReductionMeter::barLength (float gr, float fullScaleDb, float height) noexcept
{
    // For example, gr = -9 on an 18 dB scale and a 100 px height gives 50 px; a positive reading
    // gives a negative length.
    const float length = height * (-display_text::finiteOrZero (gr) / fullScaleDb);
    // This also returns 0 for a length of zero or below.
    if (! (length > 0.0f))
        return 0.0f;
    // Capped: -36 dB on an 18 dB scale would be 200 px, and is drawn as 100.
    return juce::jmin (length, height);
}

juce::String GainReductionMeter::readingText (float gr)
{
    // Whole dB towards zero; a reading beyond any meter's scale is shown at +-999 dB, so that
    // the conversion to an integer stays defined.
    return juce::String ((int) display_text::shownDb (gr, 999.0f)) + "dB";
}

float GainReductionMeter::currentReading() const noexcept
{
    // Only the first channel's reading is shown, and a non-finite reading is shown as 0.
    return display_text::finiteOrZero (readings[0].load());
}

juce::Rectangle<int> GainReductionMeter::boundsWithValueBelow (juce::Rectangle<int> bar)
{
    return bar.expanded (valueMargin, 0).withHeight (bar.getHeight() + valueHeight);
}

juce::Rectangle<int> GainReductionMeter::barArea() const
{
    if (! style.showsText)
        return getLocalBounds();
    return getLocalBounds().reduced (valueMargin, 0).withTrimmedBottom (valueHeight);
}

juce::Rectangle<int> GainReductionMeter::valueArea() const
{
    // The full-width bottom row of valueHeight px.
    return style.showsText ? getLocalBounds().removeFromBottom (valueHeight) : juce::Rectangle<int>();
}

void GainReductionMeter::paint (juce::Graphics& g)
{
    const auto bar = barArea().toFloat();
    const float gr = currentReading();

    g.setColour (backgroundControl);
    g.fillRoundedRectangle (bar, 2.0f);

    const float length = barLength (gr, style.fullScaleDb, bar.getHeight());
    if (length > 0.0f)
    {
        // Amber once the reading falls below amberBelowDb: on the SSL meter, -7 dB is amber and -5
        // dB is teal.
        g.setColour (gr >= style.amberBelowDb ? style.normal : accentAmber);
        g.fillRoundedRectangle (bar.withHeight (length), 2.0f);
    }

    if (style.showsText)
        valueText().draw (g);
}

ShownText GainReductionMeter::valueText() const
{
    return { readingText (currentReading()), valueArea().toFloat(), monoFont (7.5f), textDim, juce::Justification::centred };
}

ExpanseGRMeter::ExpanseGRMeter (ZirizororuAudioProcessor& p)
    : GainReductionMeter (p, p.expanderGainReduction, { 24.0f, -1.0e30f, accentAmber, false })
{
    // The meter passes clicks through to the components beneath it; the finisher meter keeps the
    // default.
    setInterceptsMouseClicks (false, false);
}

SSLGRMeter::SSLGRMeter (ZirizororuAudioProcessor& p)
    : GainReductionMeter (p, p.sslGainReduction, { 18.0f, -6.0f, accentTeal.withAlpha (0.8f), true })
{
    setInterceptsMouseClicks (false, false);
}

FinisherGRMeter::FinisherGRMeter (ZirizororuAudioProcessor& p)
    : GainReductionMeter (p, p.finisherGainReduction, { 18.0f, -6.0f, textPrimary.withAlpha (0.8f), true })
{
}

DeEssGRMeter::DeEssGRMeter (ZirizororuAudioProcessor& p)
    : GainReductionMeter (p, p.deEssGainReduction, { 30.0f, -12.0f, accentTeal.withAlpha (0.7f), true })
{
    setInterceptsMouseClicks (false, false);
}
