/*
 * Builds and draws the venue analyser page. fromProcessor copies the first channel's venue store,
 * under its exchange lock, into a VenueAnalyzerContent snapshot. setContent turns that snapshot
 * into stat cards, chart arrays, top-band cells, comparison rows and recommendation lines,
 * clamping each value to the range it is drawn in. Each drawn part lists its texts in a texts()
 * method and paints from that list, so text positions can be read without painting. resized sizes
 * the sheet inside the viewport, and layOutSheet places the children and the section rectangles
 * that paintSheet and texts() read.
 */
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

// Non-finite input becomes 0 rather than a bound, then finite values are clamped: finiteIn (1.7f,
// 0, 1) gives 1, finiteIn (NaN, 0, 1) gives 0.
float finiteIn (float v, float lo, float hi) { return std::isfinite (v) ? juce::jlimit (lo, hi, v) : 0.0f; }

// Peak estimate of a stored venue's bands in percent; each estimate is clamped to 0..1 first, so
// the result stays within 0..100 and an empty set gives 0.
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
    // Shrinking by one pixel about the centre puts the rectangle's edges on half-pixel lines, so
    // the one-pixel border drawCard strokes on it stays inside the component instead of being
    // clipped.
    return c.getLocalBounds().toFloat().withSizeKeepingCentre ((float) c.getWidth() - 1, (float) c.getHeight() - 1);
}

// A legend item: its text, its dot and the dot's colour.
struct LegendItem
{
    ShownText text;
    juce::Rectangle<float> dot;
    juce::Colour colour;
};

// The legend of a section, right-aligned on the title's line, laid out from the last item to
// the first.
std::vector<LegendItem> legendItems (juce::Rectangle<int> r, const juce::StringArray& legend)
{
    const auto font = uiFont (11);
    std::vector<LegendItem> items;
    // The cursor starts 16 px in from the right and moves left, so the last legend entry ends up
    // rightmost. Each item uses its text width, then 26 px for its dot and gap. For example, with
    // the right edge at 500 and a 60 px text, the text starts at 424 and its dot at 410.
    float cursor = (float) (r.getRight() - 16);
    for (int i = legend.size(); --i >= 0;)
    {
        // Entries have the form "colour|text"; only the part after the first "|" is shown, and the
        // dot's colour comes from the entry's index, not from that prefix.
        const auto text = legend[i].fromFirstOccurrenceOf ("|", false, false);
        const float width = font.getStringWidthFloat (text);
        cursor -= width;
        items.push_back ({ { text, { cursor, (float) r.getY() + 14, width + 2, 14 }, font, textSecondary },
                           { cursor - 14, (float) r.getY() + 18, 8, 8 },
                           i == 0 ? accentTeal : i == 1 ? accentAmber : accentRed });
        cursor -= 26;
    }
    return items;
}

void addSectionTexts (std::vector<ShownText>& texts, juce::Rectangle<int> r, const juce::String& title, const juce::StringArray& legend)
{
    // The title is inset 16 px on each side, and its width is held at zero or more for sections
    // narrower than 32 px.
    texts.push_back ({ title, juce::Rectangle<int> (r.getX() + 16, r.getY() + 14, juce::jmax (r.getWidth() - 32, 0), 14).toFloat(),
                       monoFontWide (10), textDim });
    for (const auto& item : legendItems (r, legend))
        texts.push_back (item.text);
}

void drawTexts (juce::Graphics& g, const std::vector<ShownText>& texts)
{
    for (const auto& t : texts)
        t.draw (g);
}

const juce::StringArray& dangerLegend()
{
    // Built once as a function-local static; the entry order fixes the dot colours legendItems
    // assigns.
    static const juce::StringArray legend { "cyan|Peligro estimado", "amber|Ganancia aplicada", utf8 ("red|Zona cr\xc3\xadtica") };
    return legend;
}
} // namespace

juce::String venueBandLabel (int band, bool axis)
{
    // Bands are spaced logarithmically: 0.025641026 is 1/39, so band 0 is 20 Hz and band 39 is 20
    // kHz. Band 20 gives 20 * 1000^(20/39), about 691 Hz.
    const float f = 20.0f * std::pow (1000.0f, (float) band * 0.025641026f);
    // Below 1 kHz the value is truncated to whole hertz.
    if (f < 1000.0f)
        return juce::String ((int) f);
    const float k = f * 0.001f;
    // Axis labels from 10 kHz up use the general float format with no fixed number of decimals.
    if (axis && f >= 10000.0f)
        return juce::String (k) + "k";
    // Otherwise one decimal, with a trailing ".0" dropped: 1.2 stays "1.2k", and 20.0 becomes
    // "20k".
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
        // The bands are read while exchangeLock is held, so the loop sees them as one set with
        // respect to any other holder of the lock; the measured profile is fetched before taking
        // it.
        const juce::SpinLock::ScopedLockType lock (store.exchangeLock);
        for (int i = 0; i < numVenueBands; ++i)
        {
            const auto& band = store.bands[(size_t) i];
            c.danger[i] = finiteIn (band.estimate, 0.0f, 1.0f);
            // Non-finite gains become 0; finite gains pass unclamped here, and setContent clamps
            // them for display.
            c.gainDb[i] = std::isfinite (band.gainDB) ? band.gainDB : 0.0f;
            // Negative hit counts count as 0. The 64-bit total cannot overflow from 32-bit
            // per-band counts.
            c.hits[i] = std::max (band.hitCount, 0);
            c.totalHits += c.hits[i];
            // Starts at 0 and takes the lowest gain, so it stays 0 unless some band has a negative
            // gain; gains of -2 and -7.5 give -7.5.
            c.maxSuppressionDb = std::min (c.maxSuppressionDb, c.gainDb[i]);
        }
    }

    // The venue map and the current name change together when a host restores a state.
    const auto [venues, activeName] = p.getStoredVenues();
    // Stored names are UTF-8 byte strings; each is paired with its venue's peak danger in percent.
    for (const auto& [name, record] : venues)
        c.venues.emplace_back (juce::String (juce::CharPointer_UTF8 (name.c_str())), peakPercentOf (record.bands));
    // A non-empty selected name wins; an empty one falls back to the processor's active venue.
    c.venueName = selectedVenue.isNotEmpty() ? selectedVenue : activeName;
    return c;
}

//==============================================================================
void DangerProfileChart::paint (juce::Graphics& g)
{
    const float W = (float) getWidth(), H = (float) getHeight();
    // d is the plot height, with 20 px above and 30 px below; base is the zero line. bw is one of
    // 40 columns between 48 px side margins. For W = 896 and H = 250: bw = 20, d = 200, base =
    // 220.
    const float d = juce::jmax (H - 50, 0.0f), base = d + 20, bw = (W - 96) * 0.025f;

    g.setColour (juce::Colours::white.withAlpha (0.04f));
    // Grid lines every 10 %, at y = 20 + (1 - gv/100) * d, so 100 % lies on the top line and 0 %
    // on the base.
    for (int gv = 0; gv <= 100; gv += 10)
        g.drawHorizontalLine ((int) ((1 - (float) gv * 0.01f) * d + 20), 48, W - 48);

    juce::Path area;
    for (int i = 0; i < numVenueBands; ++i)
    {
        // Each measured point sits at its column's centre; a value of 1 reaches the top line.
        const juce::Point<float> q (((float) i + 0.5f) * bw + 48, base - d * measured[i]);
        if (i == 0)
            area.startNewSubPath (q);
        else
            area.lineTo (q);
    }
    // Running the path down to the base at the last and first column centres closes the area onto
    // the zero line, so the fill covers everything under the curve.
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
        // Danger above 0.55 is red, above 0.32 amber, otherwise teal; exactly 0.55 is amber.
        g.setColour (danger[i] > 0.55f ? accentRed : danger[i] > 0.32f ? accentAmber : accentTeal);
        // Bars start 1 px into their column and are 2 px narrower than it, leaving a gap between
        // neighbours; the width is never negative.
        g.fillRoundedRectangle ((float) i * bw + 49, base - height, juce::jmax (bw - 2, 0.0f), height, 1);
    }

    juce::Path gain;
    for (int i = 0; i < numVenueBands; ++i)
    {
        // 0 dB maps to the top line and -10 dB to the base, so the gain curve shares the percent
        // grid. With d = 200, -5 dB lands at y = 120, the 50 % line.
        const juce::Point<float> q (((float) i + 0.5f) * bw + 48, 20 - gainDb[i] * 0.1f * d);
        if (i == 0)
            gain.startNewSubPath (q);
        else
            gain.lineTo (q);
    }
    // A wide translucent stroke under the 2 px line gives the curve a soft edge.
    g.setColour (accentTeal.withAlpha (0.35f));
    g.strokePath (gain, juce::PathStrokeType (4.0f));
    g.setColour (accentTeal);
    g.strokePath (gain, juce::PathStrokeType (2.0f));

    drawTexts (g, texts());
}

std::vector<ShownText> DangerProfileChart::texts() const
{
    const float W = (float) getWidth(), H = (float) getHeight();
    const float d = juce::jmax (H - 50, 0.0f), bw = (W - 96) * 0.025f;
    const auto font = monoFont (9);
    std::vector<ShownText> texts;
    for (int gv = 0; gv <= 100; gv += 10)
    {
        const float y = (1 - (float) gv * 0.01f) * d + 20;
        texts.push_back ({ juce::String (gv) + "%", { 8, y - 6, 36, 12 }, font, textDim, juce::Justification::centredRight });
        // (gv - 100) / 10 runs from -10 dB at 0 % to 0 dB at 100 %, matching the gain mapping in
        // paint.
        texts.push_back ({ juce::String ((gv - 100) / 10) + "dB", { W - 48 + 6, y - 6, 36, 12 }, font, textDim, juce::Justification::centredLeft });
    }
    // Only even bands are labelled; each 40 px box is centred on its column's centre (x = centre -
    // 20).
    for (int k = 0; k < numVenueBands; k += 2)
        texts.push_back ({ venueBandLabel (k, true), juce::Rectangle<int> ((int) (((float) k + 0.5f) * bw + 28), (int) H - 16, 40, 12).toFloat(),
                           font, textDim, juce::Justification::centred });
    return texts;
}

StatCard::StatCard (juce::String t, juce::String v, juce::String s, juce::Colour a)
    : title (std::move (t)), value (std::move (v)), subtitle (std::move (s)), accent (a)
{
}

void StatCard::paint (juce::Graphics& g)
{
    drawCard (g, cardBounds (*this), backgroundRaised, 4);
    drawTexts (g, texts());
}

std::vector<ShownText> StatCard::texts() const
{
    // Laid out top down: a 14 px title, an 8 px gap, a 28 px value, a 4 px gap, and the rest for
    // the subtitle, each rounded to whole pixels.
    auto inner = cardBounds (*this).reduced (14);
    const auto titleArea = inner.removeFromTop (14).toNearestInt().toFloat();
    inner.removeFromTop (8);
    const auto valueArea = inner.removeFromTop (28).toNearestInt().toFloat();
    inner.removeFromTop (4);
    return { { title, titleArea, monoFontWide (9.5f), textDim, juce::Justification::centredLeft },
             { value, valueArea, uiFont (24), accent, juce::Justification::centredLeft },
             { subtitle, inner.toNearestInt().toFloat(), uiFont (11), textSecondary, juce::Justification::topLeft } };
}

void TopBandCell::paint (juce::Graphics& g)
{
    const auto r = cardBounds (*this);
    drawCard (g, r, backgroundControl, 3);
    // The bar's full height is the cell height minus 52 px kept for the texts, scaled by danger;
    // an 80 px cell gives at most 28 px. The bar ends 38 px above the bottom, above the gain and
    // hit lines.
    const float t = juce::jmax (r.getHeight() - 52, 0.0f) * danger;
    g.setColour (accentRed);
    g.fillRoundedRectangle (r.getX() + r.getWidth() / 2 - 7, r.getY() + r.getHeight() - 38 - t, 14, t, 1);
    drawTexts (g, texts());
}

std::vector<ShownText> TopBandCell::texts() const
{
    const auto r = cardBounds (*this);
    return { { label, { r.getX() + 6, r.getY() + 6, r.getWidth() - 12, 14 }, monoFont (10), textSecondary, juce::Justification::centredTop },
             { display_text::fixed (gainValue, 1) + "dB", { r.getX(), r.getBottom() - 30, r.getWidth(), 14 }, monoFont (11), accentRed,
               juce::Justification::centred },
             { juce::String (hits) + " hits", { r.getX(), r.getBottom() - 14, r.getWidth(), 12 }, monoFont (9.5f), textDim,
               juce::Justification::centred } };
}

// Non-finite percentages become 0.
VenueCmpRow::VenueCmpRow (juce::String n, float p, bool h) : name (std::move (n)), percent (finiteIn (p, 0.0f, 100.0f)), highlighted (h) {}

void VenueCmpRow::paint (juce::Graphics& g)
{
    auto area = getLocalBounds();
    const auto nameArea = area.removeFromLeft (juce::jmin (area.getWidth(), 180));
    area.removeFromRight (juce::jmin (area.getWidth(), 50));
    // The track lies between the name column (at most 180 px) and the percent column (at most 50
    // px), 12 px in from each; its filled part is percent / 100 of its width.
    const juce::Rectangle<float> track ((float) nameArea.getRight() + 12, (float) area.getCentreY() - 3, (float) juce::jmax (area.getWidth() - 24, 0), 6);
    g.setColour (backgroundControl);
    g.fillRoundedRectangle (track, 3);
    g.setColour (accentTeal);
    g.fillRoundedRectangle (track.withWidth (track.getWidth() * percent * 0.01f), 3);
    drawTexts (g, texts());
}

std::vector<ShownText> VenueCmpRow::texts() const
{
    auto area = getLocalBounds();
    const auto nameArea = area.removeFromLeft (juce::jmin (area.getWidth(), 180));
    const auto percentArea = area.removeFromRight (juce::jmin (area.getWidth(), 50));
    return { { name, nameArea.toFloat(), uiFont (13), highlighted ? textPrimary : textSecondary, juce::Justification::centredLeft },
             { juce::String ((int) percent) + "%", percentArea.toFloat(), monoFont (12), accentTeal, juce::Justification::centredRight } };
}

//==============================================================================
VenueAnalyzerComponent::VenueAnalyzerComponent()
{
    setWantsKeyboardFocus (true);
    viewport.setWantsKeyboardFocus (false); // the page keeps the focus and hands it the scroll keys
    // Vertical scroll bar only; resized narrows the sheet to fit the width instead.
    viewport.setScrollBarsShown (true, false);
    // Passing false leaves ownership of the sheet with this page, which holds it as a member.
    viewport.setViewedComponent (&sheet, false);
    addAndMakeVisible (viewport);

    backButton.setButtonText (utf8 ("\xe2\x86\x90 BACK"));
    backButton.onClick = [this] { requestClose(); };
    venueBox.setTextWhenNothingSelected ("Session Venues");
    for (auto* c : std::initializer_list<juce::Component*> { &backButton, &compareButton, &venueBox, &chart })
        sheet.addAndMakeVisible (c);
    for (auto& cell : topBands)
        sheet.addAndMakeVisible (cell);
}

void VenueAnalyzerComponent::requestClose()
{
    if (onClose)
        onClose();
}

void VenueAnalyzerComponent::setContent (const VenueAnalyzerContent& c)
{
    // Item IDs start at 1, because a ComboBox uses ID 0 for "nothing selected".
    venueBox.clear (juce::dontSendNotification);
    for (size_t i = 0; i < c.venues.size(); ++i)
        venueBox.addItem (c.venues[i].first, (int) i + 1);

    float peakDanger = 0.0f;
    for (float d : c.danger)
        peakDanger = std::max (peakDanger, finiteIn (d, 0.0f, 1.0f));
    // peakBand is the lowest band holding the peak danger; when every danger is 0 it stays band 0.
    int peakBand = 0;
    for (int i = 0; i < numVenueBands; ++i)
        if (peakDanger > 0.0f && finiteIn (c.danger[i], 0.0f, 1.0f) == peakDanger)
        {
            peakBand = i;
            break;
        }
    const auto peakLabel = venueBandLabel (peakBand);

    // Destroying the old cards also removes them from the sheet before the new ones are added.
    statCards.clear();
    // The peak band's hit count is appended only when there are hits at all.
    const auto hitsPart = c.totalHits >= 1 ? " | " + juce::String ((juce::int64) c.hits[peakBand]) + " hits" : juce::String();
    statCards.push_back (std::make_unique<StatCard> ("VENUE", c.venueName, "Session Profile", accentTeal));
    statCards.push_back (std::make_unique<StatCard> (utf8 ("BANDA M\xc3\x81S PELIGROSA"), peakLabel,
                                                     juce::String (peakDanger * 100.0f) + "% danger" + hitsPart, accentAmber));
    statCards.push_back (std::make_unique<StatCard> ("TOTAL DISPAROS", juce::String ((juce::int64) c.totalHits), "Filtros latentes", textPrimary));
    // The figure is shown within the range the chart draws (a hostile store may hold any gain).
    statCards.push_back (std::make_unique<StatCard> (utf8 ("ATENUACI\xc3\x93N M\xc3\x81XIMA"),
                                                     display_text::fixed (finiteIn (c.maxSuppressionDb, -10.0f, 0.0f), 1) + " dB",
                                                     "Max suppression", accentRed));
    for (auto& card : statCards)
        sheet.addAndMakeVisible (*card);

    recommendations.clear();
    // Each rule is checked on its own, so up to three lines can appear. Note that the suppression
    // rule reads the unclamped maxSuppressionDb, while the card shows it clamped.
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
        // These clamps match the chart's geometry: danger and measured values in 0..1 stay inside
        // the plot, and gains in -10..0 stay between the top line and the base.
        chart.danger[i] = finiteIn (c.danger[i], 0.0f, 1.0f);
        chart.gainDb[i] = finiteIn (c.gainDb[i], -10.0f, 0.0f);
        chart.measured[i] = finiteIn (c.measured[i], 0.0f, 1.0f);
    }
    chart.repaint();

    // The most dangerous bands first; equal dangers keep band order.
    int order[numVenueBands];
    std::iota (order, order + numVenueBands, 0);
    // Band indices are sorted by danger, highest first. The stable sort keeps lower bands first on
    // ties, and the first eight fill the cells.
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
    // The current venue comes first and highlighted, with its percent taken from the live danger
    // values. Then each of the first three stored venues whose name differs is added, giving one
    // to four rows.
    comparisonRows.push_back (std::make_unique<VenueCmpRow> (c.venueName, peakDanger * 100.0f, true));
    for (size_t i = 0; i < c.venues.size() && i < 3; ++i)
        if (c.venues[i].first != c.venueName)
            comparisonRows.push_back (std::make_unique<VenueCmpRow> (c.venues[i].first, c.venues[i].second, false));
    for (auto& row : comparisonRows)
        sheet.addAndMakeVisible (*row);

    // New cards and rows have no bounds until this runs.
    layOutSheet();
    repaint();
}

void VenueAnalyzerComponent::resized()
{
    viewport.setBounds (getLocalBounds());
    // The sheet is at least fullHeight tall. When that exceeds the window, its width gives up the
    // scroll bar's thickness so nothing sits under the bar.
    const int sheetHeight = juce::jmax (getHeight(), fullHeight);
    const bool scrolls = sheetHeight > getHeight();
    const auto position = viewport.getViewPosition();
    sheet.setSize (juce::jmax (getWidth() - (scrolls ? viewport.getScrollBarThickness() : 0), 0), sheetHeight);
    // Restores the scroll offset read before the sheet was resized.
    viewport.setViewPosition (position);
    // Sheet::resized runs only when the sheet's size changes, so layout is also run here for the
    // unchanged case.
    layOutSheet();
}

void VenueAnalyzerComponent::layOutSheet()
{
    const int W = sheet.getWidth(), H = sheet.getHeight();
    // The panel is at most 1000 x 900, keeps a 16 px margin on each side, and is centred on the
    // sheet.
    panel = juce::Rectangle<int> (0, 0, juce::jmax (juce::jmin (W - 32, 1000), 0), juce::jmax (juce::jmin (H - 32, 900), 0))
                .withCentre (sheet.getLocalBounds().getCentre());
    auto content = panel.reduced (16);
    const int l = content.getWidth();

    auto header = content.removeFromTop (juce::jmin (50, content.getHeight()));
    backButton.setBounds (header.removeFromLeft (juce::jmin (110, header.getWidth())));
    // Leaves room for the two-line title that texts() draws at panel x + 140.
    header.removeFromLeft (juce::jmin (14 + 100 + 14, header.getWidth()));
    compareButton.setBounds (header.removeFromRight (juce::jmin (130, header.getWidth())));
    header.removeFromRight (juce::jmin (10, header.getWidth()));
    venueBox.setBounds (header);

    // Each section at its full height (the sheet is tall enough for all of them).
    auto take = [&content] (int height) {
        content.removeFromTop (juce::jmin (14, content.getHeight()));
        return content.removeFromTop (juce::jmin (height, content.getHeight()));
    };
    const auto cardRow = take (84);
    dangerSection = take (340);
    topSection = take (130);
    auto bottom = take (180);

    // Four cards with three 10 px gaps: for l = 968, each card is 234 px wide.
    const int cardWidth = juce::jmax ((l - 30) / 4, 0);
    for (size_t i = 0; i < statCards.size(); ++i)
        statCards[i]->setBounds (cardRow.getX() + (int) i * (cardWidth + 10), cardRow.getY(), cardWidth, cardRow.getHeight());

    // A section's contents sit 16 px in from its sides, below its 38 px title and above a
    // bottom margin.
    auto inside = [] (juce::Rectangle<int> section, int bottomMargin) {
        // The horizontal inset is at most half the width, so the result's width never goes
        // negative.
        section = section.reduced (juce::jmin (16, section.getWidth() / 2), 0);
        section.removeFromTop (juce::jmin (38, section.getHeight()));
        section.removeFromBottom (juce::jmin (bottomMargin, section.getHeight()));
        return section;
    };
    chart.setBounds (inside (dangerSection, 38));
    const auto cells = inside (topSection, 12);
    // Eight cells with seven 8 px gaps, hence the 56.
    const int cellWidth = juce::jmax ((cells.getWidth() - 56) / 8, 0);
    for (int n = 0; n < 8; ++n)
        topBands[n].setBounds (cells.getX() + n * (cellWidth + 8), cells.getY(), cellWidth, cells.getHeight());

    // The bottom strip splits into two equal halves with a 10 px gap; the recommendation section
    // copies the comparison section's width.
    comparisonSection = bottom.removeFromLeft (juce::jmax ((l - 10) / 2, 0));
    bottom.removeFromLeft (juce::jmin (10, bottom.getWidth()));
    recommendationSection = bottom.withWidth (comparisonSection.getWidth());

    const auto rows = inside (comparisonSection, 0);
    for (size_t j = 0; j < comparisonRows.size(); ++j)
        comparisonRows[j]->setBounds (rows.getX(), rows.getY() + 30 * (int) j, rows.getWidth(), 26);
}

void VenueAnalyzerComponent::paint (juce::Graphics& g)
{
    // Only dims the editor; the panel itself is painted by the sheet through paintSheet.
    g.fillAll (juce::Colours::black.withAlpha (0.75f));
}

std::vector<std::pair<juce::Colour, ShownText>> VenueAnalyzerComponent::recommendationLines() const
{
    std::vector<std::pair<juce::Colour, ShownText>> lines;
    const auto& r = recommendationSection;
    for (const auto& [colour, text] : recommendations)
    {
        // Lines sit on a 38 px pitch below the 38 px title, and each is 34 px tall. In a 180 px
        // section, the offsets 38, 76 and 114 fit, but 152 + 34 exceeds 180, so at most three
        // lines are shown.
        const int lineY = r.getY() + 38 + 38 * (int) lines.size();
        if (lineY + 34 > r.getBottom())
            break; // no room for more lines
        // The text is inset 32 px on the left, leaving space for the dot paintSheet draws, and 16
        // px on the right.
        lines.push_back ({ colour, { text, juce::Rectangle<int> (r.getX() + 32, lineY, juce::jmax (r.getWidth() - 32, 0) - 16, 34).toFloat(),
                                     uiFont (12.5f), textPrimary, juce::Justification::topLeft, 2 } });
    }
    return lines;
}

std::vector<ShownText> VenueAnalyzerComponent::texts() const
{
    std::vector<ShownText> texts;
    const auto titleFont = monoFontWide (12);
    texts.push_back ({ "VENUE", juce::Rectangle<int> (panel.getX() + 140, panel.getY() + 14, 120, 14).toFloat(), titleFont, textPrimary });
    texts.push_back ({ "ANALYZER", juce::Rectangle<int> (panel.getX() + 140, panel.getY() + 30, 120, 14).toFloat(), titleFont, textPrimary });

    // Only the danger section has a legend; the other sections pass an empty list.
    addSectionTexts (texts, dangerSection, utf8 ("DANGER PROFILE \xe2\x80\x94 40 BANDS \xc2\xb7 20 Hz \xe2\x80\x93 20 kHz"), dangerLegend());
    addSectionTexts (texts, topSection, "TOP 8 BANDAS POR ACTIVIDAD", {});
    addSectionTexts (texts, comparisonSection, "COMPARATIVA DE VENUES", {});
    addSectionTexts (texts, recommendationSection, "RECOMENDACIONES", {});
    for (const auto& line : recommendationLines())
        texts.push_back (line.second);
    return texts;
}

void VenueAnalyzerComponent::paintSheet (juce::Graphics& g)
{
    drawCard (g, panel.toFloat(), backgroundDeep, 6);
    // The panel card comes first, then the four section cards, the dots, and finally the texts, so
    // the texts lie on top of the cards.
    for (const auto section : { dangerSection, topSection, comparisonSection, recommendationSection })
        drawCard (g, section.toFloat(), backgroundRaised, 4);

    // The dots come from the same legendItems call texts() uses, so each dot stays beside its
    // text.
    for (const auto& item : legendItems (dangerSection, dangerLegend()))
    {
        g.setColour (item.colour);
        g.fillEllipse (item.dot);
    }
    for (const auto& [colour, line] : recommendationLines())
    {
        g.setColour (colour);
        // Each dot sits 16 px left of its line's text and 6 px below the line's top.
        g.fillEllipse (line.area.getX() - 16, line.area.getY() + 6, 8, 8);
    }
    drawTexts (g, texts());
}

bool VenueAnalyzerComponent::keyPressed (const juce::KeyPress& key)
{
    if (key != juce::KeyPress::escapeKey)
        return viewport.keyPressed (key); // arrow and page keys scroll a page taller than the window
    // Escape closes the page and consumes the key.
    requestClose();
    return true;
}

void VenueAnalyzerComponent::mouseDown (const juce::MouseEvent& e)
{
    // The position is in page coordinates (Sheet forwards its clicks that way). It is converted to
    // sheet coordinates so the scroll offset counts, and any click outside the panel closes the
    // page.
    if (! panel.contains (sheet.getLocalPoint (this, e.getPosition())))
        requestClose();
}
