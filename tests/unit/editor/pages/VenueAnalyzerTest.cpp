#include "../EditorTestSupport.h"

#include "editor/ZirizororuAudioProcessorEditor.h"
#include "editor/pages/VenueAnalyzerComponent.h"

#include <gtest/gtest.h>

#include <limits>

using editor_test::pumpMessages;

namespace
{
void expectEveryChildInside (const juce::Component& page)
{
    for (auto* child : page.getChildren())
    {
        if (! child->isVisible())
            continue;
        EXPECT_TRUE (page.getLocalBounds().contains (child->getBounds())) << child->getBounds().toString();
        EXPECT_GE (child->getWidth(), 0);
        EXPECT_GE (child->getHeight(), 0);
    }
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

TEST (VenueAnalyzer, EmptyStoreAndEveryChildInsideAtBothHeights)
{
    ZirizororuAudioProcessor p;
    const auto content = VenueAnalyzerContent::fromProcessor (p, {});
    VenueAnalyzerComponent page;
    page.setContent (content);
    ASSERT_EQ (page.recommendations.size(), 1u);
    EXPECT_TRUE (page.recommendations[0].second.startsWith ("Sistema inactivo."));
    EXPECT_EQ (page.statCards[1]->value, "20");
    for (int height : { 480, 775 })
    {
        page.setSize (1420, height);
        expectEveryChildInside (page);
        for (auto* section : { &page.dangerSection, &page.topSection, &page.comparisonSection, &page.recommendationSection })
            EXPECT_TRUE (page.panel.contains (*section)) << height;
        EXPECT_GT (page.chart.getHeight(), 60) << height;
        EXPECT_GT (page.topBands[0].getHeight(), 0) << height;
        EXPECT_TRUE (editor_test::snapshot (page).isValid());
    }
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
