#include "editor/pages/VenueAnalyzerComponent.h"

#include "editor/style/DisplayText.h"
#include "editor/style/EditorFonts.h"
#include "editor/style/Palette.h"
#include "processor/ZirizororuAudioProcessor.h"

#include <algorithm>
#include <numeric>

using namespace palette;

namespace
{
juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }

float finiteIn (float v, float lo, float hi) { return std::isfinite (v) ? juce::jlimit (lo, hi, v) : 0.0f; }

float peakPercentOf (const VenueBands& bands)
{
    float peak = 0.0f;
    for (const auto& b : bands)
        peak = std::max (peak, finiteIn (b.estimate, 0.0f, 1.0f));
    return peak * 100.0f;
}

// A rounded card: filled, with a one-pixel border in borderSubtle.
void drawCard (juce::Graphics& g, juce::Rectangle<float> r, juce::Colour fill, float corner)
{
    g.setColour (fill);
    g.fillRoundedRectangle (r, corner);
    g.setColour (borderSubtle);
    g.drawRoundedRectangle (r, corner, 1);
}

juce::Rectangle<float> cardBounds (const juce::Component& c)
{
    return c.getLocalBounds().toFloat().withSizeKeepingCentre ((float) c.getWidth() - 1, (float) c.getHeight() - 1);
}

void drawSection (juce::Graphics& g, juce::Rectangle<int> r, const juce::String& title, const juce::StringArray& legend)
{
    drawCard (g, r.toFloat(), backgroundRaised, 4);
    g.setColour (textDim);
    g.setFont (monoFontWide (10));
    g.drawText (title, r.getX() + 16, r.getY() + 14, juce::jmax (r.getWidth() - 32, 0), 14, juce::Justification::centredLeft, true);

    float cursor = (float) (r.getRight() - 16);
    g.setFont (uiFont (11));
    for (int i = legend.size(); --i >= 0;)
    {
        const auto text = legend[i].fromFirstOccurrenceOf ("|", false, false);
        cursor -= uiFont (11).getStringWidthFloat (text);
        g.setColour (textSecondary);
        g.drawText (text, juce::Rectangle<float> (cursor, (float) r.getY() + 14, uiFont (11).getStringWidthFloat (text) + 2, 14),
                    juce::Justification::centredLeft, false);
        g.setColour (i == 0 ? accentTeal : i == 1 ? accentAmber : accentRed);
        g.fillEllipse (cursor - 14, (float) r.getY() + 18, 8, 8);
        cursor -= 26;
    }
}
} // namespace

juce::String venueBandLabel (int band, bool axis)
{
    const float f = 20.0f * std::pow (1000.0f, (float) band * 0.025641026f);
    if (f < 1000.0f)
        return juce::String ((int) f);
    const float k = f * 0.001f;
    if (axis && f >= 10000.0f)
        return juce::String (k) + "k";
    auto text = juce::String (k, 1);
    if (text.endsWith (".0"))
        text = text.dropLastCharacters (2);
    return text + "k";
}

VenueAnalyzerContent VenueAnalyzerContent::fromProcessor (ZirizororuAudioProcessor& p, const juce::String& selectedVenue)
{
    VenueAnalyzerContent c;
    auto& store = p.venueStates[0];
    store.getMeasuredProfile (c.measured);
    {
        const juce::SpinLock::ScopedLockType lock (store.exchangeLock);
        for (int i = 0; i < numVenueBands; ++i)
        {
            const auto& band = store.bands[(size_t) i];
            c.danger[i] = finiteIn (band.estimate, 0.0f, 1.0f);
            c.gainDb[i] = std::isfinite (band.gainDB) ? band.gainDB : 0.0f;
            c.hits[i] = std::max (band.hitCount, 0);
            c.totalHits += c.hits[i];
            c.maxSuppressionDb = std::min (c.maxSuppressionDb, c.gainDb[i]);
        }
        for (const auto& [name, record] : store.venues)
            c.venues.emplace_back (juce::String (juce::CharPointer_UTF8 (name.c_str())), peakPercentOf (record.bands));
    }
    c.venueName = selectedVenue.isNotEmpty() ? selectedVenue : p.activeVenueName;
    return c;
}

//==============================================================================
void DangerProfileChart::paint (juce::Graphics& g)
{
    const float W = (float) getWidth(), H = (float) getHeight();
    const float d = juce::jmax (H - 50, 0.0f), base = d + 20, bw = (W - 96) * 0.025f;
    g.setFont (monoFont (9));

    for (int gv = 0; gv <= 100; gv += 10)
    {
        const float y = (1 - (float) gv * 0.01f) * d + 20;
        g.setColour (juce::Colours::white.withAlpha (0.04f));
        g.drawHorizontalLine ((int) y, 48, W - 48);
        g.setColour (textDim);
        g.drawText (juce::String (gv) + "%", juce::Rectangle<float> (8, y - 6, 36, 12), juce::Justification::centredRight, false);
        g.drawText (juce::String ((gv - 100) / 10) + "dB", juce::Rectangle<float> (W - 48 + 6, y - 6, 36, 12), juce::Justification::centredLeft, false);
    }

    juce::Path area;
    for (int i = 0; i < numVenueBands; ++i)
    {
        const juce::Point<float> q (((float) i + 0.5f) * bw + 48, base - d * measured[i]);
        if (i == 0)
            area.startNewSubPath (q);
        else
            area.lineTo (q);
    }
    area.lineTo ((numVenueBands - 0.5f) * bw + 48, base);
    area.lineTo (0.5f * bw + 48, base);
    area.closeSubPath();
    g.setColour (textMuted.withAlpha (0.08f));
    g.fillPath (area);
    g.setColour (textMuted.withAlpha (0.15f));
    g.strokePath (area, juce::PathStrokeType (1.0f));

    for (int i = 0; i < numVenueBands; ++i)
    {
        const float height = danger[i] * d;
        g.setColour (danger[i] > 0.55f ? accentRed : danger[i] > 0.32f ? accentAmber : accentTeal);
        g.fillRoundedRectangle ((float) i * bw + 49, base - height, juce::jmax (bw - 2, 0.0f), height, 1);
    }

    juce::Path gain;
    for (int i = 0; i < numVenueBands; ++i)
    {
        const juce::Point<float> q (((float) i + 0.5f) * bw + 48, 20 - gainDb[i] * 0.1f * d);
        if (i == 0)
            gain.startNewSubPath (q);
        else
            gain.lineTo (q);
    }
    g.setColour (accentTeal.withAlpha (0.35f));
    g.strokePath (gain, juce::PathStrokeType (4.0f));
    g.setColour (accentTeal);
    g.strokePath (gain, juce::PathStrokeType (2.0f));

    g.setColour (textDim);
    for (int k = 0; k < numVenueBands; k += 2)
        g.drawText (venueBandLabel (k, true), (int) (((float) k + 0.5f) * bw + 28), (int) H - 16, 40, 12, juce::Justification::centred, false);
}

StatCard::StatCard (juce::String t, juce::String v, juce::String s, juce::Colour a)
    : title (std::move (t)), value (std::move (v)), subtitle (std::move (s)), accent (a)
{
}

void StatCard::paint (juce::Graphics& g)
{
    const auto r = cardBounds (*this);
    drawCard (g, r, backgroundRaised, 4);
    auto inner = r.reduced (14);
    g.setColour (textDim);
    g.setFont (monoFontWide (9.5f));
    g.drawText (title, inner.removeFromTop (14).toNearestInt(), juce::Justification::centredLeft, true);
    inner.removeFromTop (8);
    g.setColour (accent);
    g.setFont (uiFont (24));
    g.drawText (value, inner.removeFromTop (28).toNearestInt(), juce::Justification::centredLeft, true);
    inner.removeFromTop (4);
    g.setColour (textSecondary);
    g.setFont (uiFont (11));
    g.drawText (subtitle, inner.toNearestInt(), juce::Justification::topLeft, true);
}

void TopBandCell::paint (juce::Graphics& g)
{
    const auto r = cardBounds (*this);
    drawCard (g, r, backgroundControl, 3);
    g.setColour (textSecondary);
    g.setFont (monoFont (10));
    g.drawText (label, juce::Rectangle<float> (r.getX() + 6, r.getY() + 6, r.getWidth() - 12, 14), juce::Justification::centredTop, true);
    const float t = juce::jmax (r.getHeight() - 52, 0.0f) * danger;
    g.setColour (accentRed);
    g.fillRoundedRectangle (r.getX() + r.getWidth() / 2 - 7, r.getY() + r.getHeight() - 38 - t, 14, t, 1);
    g.setFont (monoFont (11));
    g.drawText (display_text::fixed (gainValue, 1) + "dB", juce::Rectangle<float> (r.getX(), r.getBottom() - 30, r.getWidth(), 14),
                juce::Justification::centred, true);
    g.setColour (textDim);
    g.setFont (monoFont (9.5f));
    g.drawText (juce::String (hits) + " hits", juce::Rectangle<float> (r.getX(), r.getBottom() - 14, r.getWidth(), 12), juce::Justification::centred, true);
}

VenueCmpRow::VenueCmpRow (juce::String n, float p, bool h) : name (std::move (n)), percent (p), highlighted (h) {}

void VenueCmpRow::paint (juce::Graphics& g)
{
    auto area = getLocalBounds();
    const auto nameArea = area.removeFromLeft (juce::jmin (area.getWidth(), 180));
    const auto percentArea = area.removeFromRight (juce::jmin (area.getWidth(), 50));
    g.setFont (uiFont (13));
    g.setColour (highlighted ? textPrimary : textSecondary);
    g.drawText (name, nameArea, juce::Justification::centredLeft, true);
    const juce::Rectangle<float> track ((float) nameArea.getRight() + 12, (float) area.getCentreY() - 3, (float) juce::jmax (area.getWidth() - 24, 0), 6);
    g.setColour (backgroundControl);
    g.fillRoundedRectangle (track, 3);
    g.setColour (accentTeal);
    g.fillRoundedRectangle (track.withWidth (juce::jmax (track.getWidth() * percent * 0.01f, 0.0f)), 3);
    g.setFont (monoFont (12));
    g.drawText (juce::String ((int) percent) + "%", percentArea, juce::Justification::centredRight, true);
}

//==============================================================================
VenueAnalyzerComponent::VenueAnalyzerComponent()
{
    setWantsKeyboardFocus (true);
    backButton.setButtonText (utf8 ("\xe2\x86\x90 BACK"));
    backButton.onClick = [this] { requestClose(); };
    venueBox.setTextWhenNothingSelected ("Session Venues");
    for (auto* c : std::initializer_list<juce::Component*> { &backButton, &compareButton, &venueBox, &chart })
        addAndMakeVisible (c);
    for (auto& cell : topBands)
        addAndMakeVisible (cell);
}

void VenueAnalyzerComponent::requestClose()
{
    if (onClose)
        onClose();
}

void VenueAnalyzerComponent::setContent (const VenueAnalyzerContent& c)
{
    venueBox.clear (juce::dontSendNotification);
    for (size_t i = 0; i < c.venues.size(); ++i)
        venueBox.addItem (c.venues[i].first, (int) i + 1);

    float peakDanger = 0.0f;
    for (float d : c.danger)
        peakDanger = std::max (peakDanger, finiteIn (d, 0.0f, 1.0f));
    int peakBand = 0;
    for (int i = 0; i < numVenueBands; ++i)
        if (peakDanger > 0.0f && finiteIn (c.danger[i], 0.0f, 1.0f) == peakDanger)
        {
            peakBand = i;
            break;
        }
    const auto peakLabel = venueBandLabel (peakBand);

    statCards.clear();
    const auto hitsPart = c.totalHits >= 1 ? " | " + juce::String ((juce::int64) c.hits[peakBand]) + " hits" : juce::String();
    statCards.push_back (std::make_unique<StatCard> ("VENUE", c.venueName, "Session Profile", accentTeal));
    statCards.push_back (std::make_unique<StatCard> (utf8 ("BANDA M\xc3\x81S PELIGROSA"), peakLabel,
                                                     juce::String (peakDanger * 100.0f) + "% danger" + hitsPart, accentAmber));
    statCards.push_back (std::make_unique<StatCard> ("TOTAL DISPAROS", juce::String ((juce::int64) c.totalHits), "Filtros latentes", textPrimary));
    statCards.push_back (std::make_unique<StatCard> (utf8 ("ATENUACI\xc3\x93N M\xc3\x81XIMA"), display_text::fixed (c.maxSuppressionDb, 1) + " dB",
                                                     "Max suppression", accentRed));
    for (auto& card : statCards)
        addAndMakeVisible (*card);

    recommendations.clear();
    if (peakDanger > 0.6f)
        recommendations.push_back ({ accentRed, utf8 ("Frecuencia cr\xc3\xadtica > 60% en ") + peakLabel
                                                    + utf8 (" \xe2\x80\x94 Preatacar manualmente el PA antes del show.") });
    if (c.totalHits > 8)
        recommendations.push_back ({ accentAmber, utf8 ("Exceso de resonancias sist\xc3\xa9micas latentes detectadas. Activa Voice Veto para proteger las voces.") });
    if (c.maxSuppressionDb < -6.0f)
        recommendations.push_back ({ accentTeal, utf8 ("M\xc3\xbaltiples supresiones profundas. El recinto requiere absorci\xc3\xb3n ac\xc3\xbastica.") });
    if (recommendations.empty())
        recommendations.push_back ({ textSecondary, c.totalHits == 0 ? utf8 ("Sistema inactivo. Genera ruido rosa para sondear la geometr\xc3\xad" "a de la sala.")
                                                                     : juce::String ("Perfil adaptativo bajo control. Room Flatness estable.") });

    for (int i = 0; i < numVenueBands; ++i)
    {
        chart.danger[i] = finiteIn (c.danger[i], 0.0f, 1.0f);
        chart.gainDb[i] = finiteIn (c.gainDb[i], -10.0f, 0.0f);
        chart.measured[i] = finiteIn (c.measured[i], 0.0f, 1.0f);
    }
    chart.repaint();

    // The most dangerous bands first; equal dangers keep band order.
    int order[numVenueBands];
    std::iota (order, order + numVenueBands, 0);
    std::stable_sort (order, order + numVenueBands, [&] (int a, int b) { return chart.danger[a] > chart.danger[b]; });
    for (int n = 0; n < 8; ++n)
    {
        const int band = order[n];
        topBands[n].label = venueBandLabel (band);
        topBands[n].gainValue = chart.gainDb[band];
        topBands[n].danger = chart.danger[band];
        topBands[n].hits = c.hits[band];
        topBands[n].repaint();
    }

    comparisonRows.clear();
    comparisonRows.push_back (std::make_unique<VenueCmpRow> (c.venueName, peakDanger * 100.0f, true));
    for (size_t i = 0; i < c.venues.size() && i < 3; ++i)
        if (c.venues[i].first != c.venueName)
            comparisonRows.push_back (std::make_unique<VenueCmpRow> (c.venues[i].first, c.venues[i].second, false));
    for (auto& row : comparisonRows)
        addAndMakeVisible (*row);

    resized();
    repaint();
}

void VenueAnalyzerComponent::resized()
{
    const int W = getWidth(), H = getHeight();
    panel = juce::Rectangle<int> (0, 0, juce::jmax (juce::jmin (W - 32, 1000), 0), juce::jmax (juce::jmin (H - 32, 900), 0))
                .withCentre (getLocalBounds().getCentre());
    auto content = panel.reduced (16);
    const int l = content.getWidth();

    auto header = content.removeFromTop (juce::jmin (50, content.getHeight()));
    backButton.setBounds (header.removeFromLeft (110));
    header.removeFromLeft (14 + 100 + 14);
    compareButton.setBounds (header.removeFromRight (juce::jmin (130, header.getWidth())));
    header.removeFromRight (juce::jmin (10, header.getWidth()));
    venueBox.setBounds (header);

    // The four sections share what the content height allows, in their preferred proportions.
    const int gaps = 4 * 14;
    const int wanted = 84 + 340 + 130 + 180;
    const float scale = juce::jlimit (0.0f, 1.0f, (float) (content.getHeight() - gaps) / (float) wanted);
    auto take = [&content] (int height) {
        content.removeFromTop (juce::jmin (14, content.getHeight()));
        return content.removeFromTop (juce::jmin (height, content.getHeight()));
    };
    auto cardRow = take ((int) (84 * scale));
    dangerSection = take ((int) (340 * scale));
    topSection = take ((int) (130 * scale));
    auto bottom = take ((int) (180 * scale));

    const int cardWidth = juce::jmax ((l - 30) / 4, 0);
    for (size_t i = 0; i < statCards.size(); ++i)
        statCards[i]->setBounds (cardRow.getX() + (int) i * (cardWidth + 10), cardRow.getY(), cardWidth, cardRow.getHeight());

    // Section contents sit below the section title (38 px) and leave a margin at the bottom,
    // both shrinking with a small section.
    auto inside = [] (juce::Rectangle<int> section, int titleHeight, int bottomMargin) {
        const int top = juce::jmin (titleHeight, section.getHeight() / 3);
        return section.reduced (juce::jmin (16, section.getWidth() / 4), 0)
            .withTrimmedTop (top)
            .withTrimmedBottom (juce::jmin (bottomMargin, juce::jmax (section.getHeight() - 2 * top, 0)));
    };
    chart.setBounds (inside (dangerSection, 38, 38));
    auto cells = inside (topSection, 38, 12);
    const int cellWidth = juce::jmax ((cells.getWidth() - 56) / 8, 0);
    for (int n = 0; n < 8; ++n)
        topBands[n].setBounds (cells.getX() + n * (cellWidth + 8), cells.getY(), cellWidth, cells.getHeight());

    comparisonSection = bottom.removeFromLeft (juce::jmax ((l - 10) / 2, 0));
    bottom.removeFromLeft (juce::jmin (10, bottom.getWidth()));
    recommendationSection = bottom.withWidth (comparisonSection.getWidth());

    auto rows = inside (comparisonSection, 38, 12);
    const int count = (int) comparisonRows.size();
    const int pitch = count > 0 ? juce::jmin (30, rows.getHeight() / count) : 30;
    for (int j = 0; j < count; ++j)
        comparisonRows[(size_t) j]->setBounds (rows.getX(), rows.getY() + pitch * j, rows.getWidth(), juce::jmin (26, pitch));
}

void VenueAnalyzerComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha (0.75f));
    drawCard (g, panel.toFloat(), backgroundDeep, 6);

    g.setColour (textPrimary);
    g.setFont (monoFontWide (12));
    g.drawText ("VENUE", panel.getX() + 140, panel.getY() + 14, 120, 14, juce::Justification::centredLeft, true);
    g.drawText ("ANALYZER", panel.getX() + 140, panel.getY() + 30, 120, 14, juce::Justification::centredLeft, true);

    drawSection (g, dangerSection, utf8 ("DANGER PROFILE \xe2\x80\x94 40 BANDS \xc2\xb7 20 Hz \xe2\x80\x93 20 kHz"),
                 { "cyan|Peligro estimado", "amber|Ganancia aplicada", utf8 ("red|Zona cr\xc3\xadtica") });
    drawSection (g, topSection, "TOP 8 BANDAS POR ACTIVIDAD", {});
    drawSection (g, comparisonSection, "COMPARATIVA DE VENUES", {});
    drawSection (g, recommendationSection, "RECOMENDACIONES", {});

    g.setFont (uiFont (12.5f));
    int lineY = recommendationSection.getY() + 38;
    for (const auto& [colour, text] : recommendations)
    {
        if (lineY + 34 > recommendationSection.getBottom())
            break; // the section is too short for more lines
        g.setColour (colour);
        g.fillEllipse ((float) recommendationSection.getX() + 16, (float) lineY + 6, 8, 8);
        g.setColour (textPrimary);
        g.drawFittedText (text, recommendationSection.getX() + 32, lineY, juce::jmax (recommendationSection.getWidth() - 32, 0) - 16, 34,
                          juce::Justification::topLeft, 2, 0.0f);
        lineY += 38;
    }
}

bool VenueAnalyzerComponent::keyPressed (const juce::KeyPress& key)
{
    if (key != juce::KeyPress::escapeKey)
        return false;
    requestClose();
    return true;
}

void VenueAnalyzerComponent::mouseDown (const juce::MouseEvent& e)
{
    if (! panel.contains (e.getPosition()))
        requestClose();
}
