#include "../EditorTestSupport.h"

#include "editor/ZirizororuAudioProcessorEditor.h"
#include "editor/pages/VenueAnalyzerComponent.h"
#include "editor/style/ReadableText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <map>
#include <thread>

using editor_test::pumpMessages;

namespace
{
// One text of the page with the part that draws it, both placed on the sheet.
struct PlacedText
{
    ShownText text;
    juce::Rectangle<float> ink;   // on the sheet
    juce::Rectangle<int> owner;   // the drawing part's bounds on the sheet
    juce::String part;
};

std::vector<PlacedText> everyText (VenueAnalyzerComponent& page)
{
    std::vector<PlacedText> all;
    auto add = [&all] (const std::vector<ShownText>& texts, juce::Rectangle<int> owner, const juce::String& part) {
        for (const auto& t : texts)
            all.push_back ({ t, t.inkBounds().translated ((float) owner.getX(), (float) owner.getY()), owner, part });
    };
    for (const auto& t : page.texts())
        all.push_back ({ t, t.inkBounds(), page.panel, "page" });
    add (page.chart.texts(), page.chart.getBounds(), "chart");
    for (const auto& card : page.statCards)
        add (card->texts(), card->getBounds(), "card " + card->title);
    for (const auto& cell : page.topBands)
        add (cell.texts(), cell.getBounds(), "cell " + cell.label);
    for (const auto& row : page.comparisonRows)
        add (row->texts(), row->getBounds(), "row " + row->name);
    return all;
}

// The colour around a text's ink box in `image` (the median of a two-pixel ring): what the
// text lies on.
juce::Colour colourAround (const juce::Image& image, juce::Rectangle<int> ink)
{
    std::vector<int> red, green, blue;
    const auto ring = ink.expanded (2);
    for (int y = ring.getY(); y < ring.getBottom(); ++y)
        for (int x = ring.getX(); x < ring.getRight(); ++x)
            if (! ink.contains (x, y))
            {
                const auto c = image.getPixelAt (x, y);
                red.push_back (c.getRed());
                green.push_back (c.getGreen());
                blue.push_back (c.getBlue());
            }
    auto median = [] (std::vector<int>& v) {
        std::nth_element (v.begin(), v.begin() + (long) v.size() / 2, v.end());
        return v[v.size() / 2];
    };
    return juce::Colour ((juce::uint8) median (red), (juce::uint8) median (green), (juce::uint8) median (blue));
}

// Whether the text stands out in `image` where its glyphs are: some pixels inside its ink box
// differ from the colour around the box by at least half of what the text's own colour does.
bool inkShows (const juce::Image& image, juce::Rectangle<int> ink, juce::Colour textColour)
{
    const auto around = colourAround (image, ink);
    const int r = around.getRed(), g = around.getGreen(), b = around.getBlue();
    auto distance = [r, g, b] (juce::Colour c) {
        return std::max ({ std::abs (c.getRed() - r), std::abs (c.getGreen() - g), std::abs (c.getBlue() - b) });
    };
    const int wanted = distance (textColour.withAlpha (1.0f)) / 2;
    int standingOut = 0;
    for (int y = ink.getY(); y < ink.getBottom(); ++y)
        for (int x = ink.getX(); x < ink.getRight(); ++x)
            standingOut += wanted > 8 && distance (image.getPixelAt (x, y)) >= wanted ? 1 : 0;
    return standingOut >= 2;
}

VenueAnalyzerContent busyContent()
{
    VenueAnalyzerContent c;
    c.venueName = "Main Hall";
    for (int i = 0; i < numVenueBands; ++i)
    {
        c.danger[i] = 0.5f + 0.45f * std::sin ((float) i * 0.4f);
        c.gainDb[i] = -9.0f * c.danger[i];
        c.measured[i] = 0.3f + 0.2f * std::cos ((float) i * 0.3f);
        c.hits[i] = 40 - i;
        c.totalHits += c.hits[i];
        c.maxSuppressionDb = std::min (c.maxSuppressionDb, c.gainDb[i]);
    }
    c.venues = { { "Club", 35.0f }, { "Main Hall", 94.0f }, { "Theatre", 61.0f }, { "Arena", 12.0f } };
    return c;
}
} // namespace

TEST (VenueAnalyzer, BandLabels)
{
    const struct { int band; bool axis; const char* text; } cases[] = {
        { 0, false, "20" }, { 20, false, "691" }, { 23, false, "1.2k" }, { 39, false, "20k" }, { 36, true, "11.756k" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (venueBandLabel (c.band, c.axis), c.text) << c.band;
}

TEST (VenueAnalyzer, CraftedStoreShowsTheBandsOwnFiguresWithTrueTotals)
{
    ZirizororuAudioProcessor p;
    auto& bands = p.venueStates[0].bands;
    for (auto& b : bands)
        b = VenueBand {};
    bands[5].estimate = std::numeric_limits<float>::quiet_NaN();
    bands[10].estimate = 0.8f;
    bands[10].gainDB = -7.2f;
    bands[10].hitCount = std::numeric_limits<std::int32_t>::max();
    bands[20].estimate = 0.4f;
    bands[20].gainDB = -3.6f;
    bands[20].hitCount = std::numeric_limits<std::int32_t>::max();
    bands[30].hitCount = 5;

    // Another stored venue, judged by its own bands.
    VenueBands other {};
    other[3].estimate = 0.5f;
    p.venueStates[0].storeVenueBands ("Other Hall", other);

    const auto content = VenueAnalyzerContent::fromProcessor (p, "Main Hall");
    EXPECT_EQ (content.totalHits, 2 * (std::int64_t) std::numeric_limits<std::int32_t>::max() + 5);
    EXPECT_EQ (content.danger[5], 0.0f);
    EXPECT_FLOAT_EQ (content.maxSuppressionDb, -7.2f);

    VenueAnalyzerComponent page;
    page.setSize (1420, 775);
    page.setContent (content);
    EXPECT_EQ (page.statCards[2]->value, "4294967299");
    EXPECT_EQ (page.topBands[0].label, venueBandLabel (10));
    EXPECT_EQ (page.topBands[0].hits, std::numeric_limits<std::int32_t>::max());
    EXPECT_FLOAT_EQ (page.topBands[0].gainValue, -7.2f);
    EXPECT_EQ (page.topBands[1].label, venueBandLabel (20));
    EXPECT_FLOAT_EQ (page.topBands[1].gainValue, -3.6f);
    ASSERT_EQ (page.comparisonRows.size(), 2u);
    EXPECT_TRUE (page.comparisonRows[0]->highlighted);
    EXPECT_NEAR (page.comparisonRows[0]->percent, 80.0f, 1.0e-4f);
    EXPECT_EQ (page.comparisonRows[1]->name, "Other Hall");
    EXPECT_NEAR (page.comparisonRows[1]->percent, 50.0f, 1.0e-4f);
    ASSERT_EQ (page.recommendations.size(), 3u);
    EXPECT_EQ (page.recommendations[0].first, palette::accentRed);
}

TEST (VenueAnalyzer, EmptyStoreShowsTheIdleRecommendation)
{
    ZirizororuAudioProcessor p;
    VenueAnalyzerComponent page;
    page.setSize (1420, 775);
    page.setContent (VenueAnalyzerContent::fromProcessor (p, {}));
    ASSERT_EQ (page.recommendations.size(), 1u);
    EXPECT_TRUE (page.recommendations[0].second.startsWith ("Sistema inactivo."));
    EXPECT_EQ (page.statCards[1]->value, "20");
}

// At the editor's two heights, and at one that needs no scrolling, every text of the page is
// drawn whole, inside the part that draws it, clear of every other text and of the children
// above it, and shows in a picture of the page once the page is scrolled to it.
TEST (VenueAnalyzer, EveryTextIsDrawnWholeAndShowsAtEveryHeight)
{
    for (int height : { 480, 775, VenueAnalyzerComponent::fullHeight })
    {
        SCOPED_TRACE (height);
        VenueAnalyzerComponent page;
        page.setSize (1420, height);
        page.setContent (busyContent());
        const bool scrolls = height < VenueAnalyzerComponent::fullHeight;
        EXPECT_EQ (page.viewport.getVerticalScrollBar().isVisible(), scrolls);
        EXPECT_EQ (page.viewport.getViewHeight(), height);

        const auto texts = everyText (page);
        ASSERT_GT (texts.size(), 80u);
        std::map<int, juce::Image> pictures; // by scroll position
        for (size_t i = 0; i < texts.size(); ++i)
        {
            const auto& t = texts[i];
            const auto what = t.part + " \"" + t.text.text + "\"";
            EXPECT_TRUE (t.text.drawnWhole()) << what;
            EXPECT_TRUE (t.owner.toFloat().contains (t.ink)) << what << " " << t.ink.toString() << " outside " << t.owner.toString();
            EXPECT_TRUE (page.panel.toFloat().contains (t.ink)) << what;
            for (size_t j = i + 1; j < texts.size(); ++j)
                EXPECT_FALSE (t.ink.intersects (texts[j].ink)) << what << " and " << texts[j].part << " \"" << texts[j].text.text << "\"";
            if (t.part == "page")
            {
                for (auto* child : page.sheet.getChildren())
                    EXPECT_FALSE (child->getBounds().toFloat().intersects (t.ink)) << what << " under " << child->getBounds().toString();
            }

            // Scrolled so that the text is in view, the page shows it.
            const auto ink = t.ink.getSmallestIntegerContainer();
            const int position = juce::jlimit (0, page.sheet.getHeight() - height, ink.getCentreY() - height / 2);
            page.viewport.setViewPosition (0, position);
            const auto inPage = page.getLocalArea (&page.sheet, ink);
            if (! page.getLocalBounds().contains (inPage))
            {
                ADD_FAILURE() << what << " never comes into view";
                continue;
            }
            if (pictures.count (position) == 0)
                pictures[position] = editor_test::snapshot (page);
            EXPECT_TRUE (inkShows (pictures[position], inPage, t.text.colour)) << what << " at " << inPage.toString();
            const auto under = colourAround (pictures[position], inPage);
            EXPECT_GE (readable_text::contrast (under.overlaidWith (t.text.colour), under), readable_text::minimumContrast)
                << what << " on " << under.toString();
        }

        // The keys scroll the page; Escape still closes it.
        page.viewport.setViewPosition (0, 0);
        EXPECT_EQ (page.keyPressed (juce::KeyPress (juce::KeyPress::endKey)), scrolls);
        pumpMessages (5); // the scroll bar tells the viewport asynchronously
        EXPECT_EQ (page.viewport.getViewPositionY(), page.sheet.getHeight() - height);
        EXPECT_FALSE (page.keyPressed (juce::KeyPress ('a')));
    }
}

// Figures a hostile or damaged store may hold are clamped before they are converted and
// printed: the attenuation card stays within the chart's -10..0 dB, a comparison within 0..100 %.
TEST (VenueAnalyzer, HugeFiguresArePrintedWithinTheirRange)
{
    auto content = busyContent();
    content.maxSuppressionDb = -3.0e38f;
    content.venues = { { "Club", 1.0e30f }, { "Arena", -1.0e30f } };
    VenueAnalyzerComponent page;
    page.setSize (1420, 775);
    page.setContent (content);
    EXPECT_EQ (page.statCards[3]->value, "-10.0 dB");
    ASSERT_EQ (page.comparisonRows.size(), 3u);
    EXPECT_EQ (page.comparisonRows[1]->texts()[1].text, "100%");
    EXPECT_EQ (page.comparisonRows[2]->texts()[1].text, "0%");
}

// A host restores states on its own thread while the page takes its snapshot: the current
// venue's name and the stored venues always come from the same state.
TEST (VenueAnalyzer, SnapshotWhileAHostRestoresStateOnItsThread)
{
    ZirizororuAudioProcessor p;
    auto stateWith = [&p] (const char* active, float danger) {
        VenueBands bands {};
        for (auto& band : bands)
        {
            band.estimate = danger;
            band.gainDB = -9.0f * danger;
        }
        for (auto& store : p.venueStates)
            store.storeVenueBands ("Shared", bands);
        p.activeVenueName = active;
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    };
    const juce::MemoryBlock states[] = { stateWith ("Alpha", 0.2f), stateWith ("Beta", 0.7f) };

    std::atomic<bool> done { false };
    std::thread host ([&] {
        for (int i = 0; ! done.load(); ++i)
            p.setStateInformation (states[i % 2].getData(), (int) states[i % 2].getSize());
    });

    int mixed = 0, snapshots = 0;
    const auto end = juce::Time::getMillisecondCounter() + 400;
    while (juce::Time::getMillisecondCounter() < end)
    {
        const auto content = VenueAnalyzerContent::fromProcessor (p, {});
        const auto shared = std::find_if (content.venues.begin(), content.venues.end(), [] (const auto& v) { return v.first == "Shared"; });
        ASSERT_NE (shared, content.venues.end());
        const float expected = content.venueName == "Alpha" ? 20.0f : 70.0f;
        mixed += (content.venueName != "Alpha" && content.venueName != "Beta") || std::abs (shared->second - expected) > 1.0e-3f ? 1 : 0;
        ++snapshots;
    }
    done.store (true);
    host.join();
    EXPECT_GT (snapshots, 100);
    EXPECT_EQ (mixed, 0) << "of " << snapshots;
}

TEST (VenueAnalyzer, EditorOpensOncePerRequestAndClosesFromItsHandlers)
{
    ZirizororuAudioProcessor p;
    ZirizororuAudioProcessorEditor editor (p);
    for (int way = 0; way < 3; ++way)
    {
        editor.resultsButton.triggerClick();
        pumpMessages (5);
        auto* page = editor.getVenueAnalyzer();
        ASSERT_NE (page, nullptr);
        editor.openVenueAnalyzer(); // a second request keeps the open page
        EXPECT_EQ (editor.getVenueAnalyzer(), page);
        if (way == 0)
            page->backButton.triggerClick();
        else if (way == 1)
            EXPECT_TRUE (page->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
        else
        {
            const juce::Point<float> outside (2.0f, 2.0f);
            page->mouseDown (editor_test::mouseEventAt (*page, outside, outside));
        }
        pumpMessages (10);
        EXPECT_EQ (editor.getVenueAnalyzer(), nullptr) << way;
    }
}

// A host restoring another view while the page is open lays the editor out again: the page
// still covers the whole editor, over every control.
TEST (VenueAnalyzer, StaysOverTheEditorWhenItIsLaidOutAgain)
{
    ZirizororuAudioProcessor p;
    p.uiBasicView.store (false);
    ZirizororuAudioProcessorEditor editor (p);
    editor.openVenueAnalyzer();
    auto* page = editor.getVenueAnalyzer();
    ASSERT_NE (page, nullptr);
    p.uiBasicView.store (true);
    editor.updateFrame();
    EXPECT_EQ (editor.getHeight(), ZirizororuAudioProcessorEditor::basicHeight);
    EXPECT_EQ (page->getBounds(), editor.getLocalBounds());
    const auto& children = editor.getChildren();
    for (int i = children.indexOf (page) + 1; i < children.size(); ++i)
        EXPECT_TRUE (! children[i]->isVisible() || dynamic_cast<juce::TooltipWindow*> (children[i]) != nullptr)
            << "over the page: " << children[i]->getBounds().toString();
}
