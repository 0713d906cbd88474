#pragma once

#include "dsp/venue/VenueBand.h"
#include "editor/style/ShownText.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class ZirizororuAudioProcessor;

// What the venue page shows, taken once when it opens.
struct VenueAnalyzerContent
{
    juce::String venueName;
    float danger[numVenueBands] {};   // the bands' estimates, 0..1
    float gainDb[numVenueBands] {};   // the bands' own gainDB
    float measured[numVenueBands] {}; // the last calibration's normalised measurement
    std::int32_t hits[numVenueBands] {};
    std::int64_t totalHits = 0;
    float maxSuppressionDb = 0.0f;
    // Other stored venues with the peak danger of their own bands, in percent.
    std::vector<std::pair<juce::String, float>> venues;

    // From the first channel's venue store (and the stored venues of it).
    static VenueAnalyzerContent fromProcessor (ZirizororuAudioProcessor&, const juce::String& selectedVenue);
};

// Frequency label of venue band i ("691", "1.2k", "20k"); `axis` writes kHz from 10 kHz up in
// the general format ("11.756k").
juce::String venueBandLabel (int band, bool axis = false);

// Each part of the page lists its texts (`texts`, in its own coordinates) and draws them from
// that list.
class DangerProfileChart : public juce::Component
{
public:
    float danger[numVenueBands] {}, gainDb[numVenueBands] {}, measured[numVenueBands] {};
    void paint (juce::Graphics&) override;
    std::vector<ShownText> texts() const; // the percent and dB scales and the frequency axis
};

class StatCard : public juce::Component
{
public:
    StatCard (juce::String title, juce::String value, juce::String subtitle, juce::Colour accent);
    const juce::String title, value, subtitle;
    const juce::Colour accent;
    void paint (juce::Graphics&) override;
    std::vector<ShownText> texts() const;
};

class TopBandCell : public juce::Component
{
public:
    juce::String label;
    float gainValue = 0.0f;
    float danger = 0.5f;
    std::int32_t hits = 0;
    void paint (juce::Graphics&) override;
    std::vector<ShownText> texts() const;
};

class VenueCmpRow : public juce::Component
{
public:
    VenueCmpRow (juce::String name, float percent, bool highlighted); // percent is kept within 0..100
    const juce::String name;
    const float percent;
    const bool highlighted;
    void paint (juce::Graphics&) override;
    std::vector<ShownText> texts() const;
};

// The venue analyser page: danger profile, summary cards, the eight most dangerous bands, a
// comparison with other stored venues and recommendations. Laid over the whole editor.
//
// Every section keeps its full height: the panel lies on a sheet at least `fullHeight` tall in
// a viewport, which scrolls it (wheel, scroll bar, arrow and page keys) where the window is
// shorter.
class VenueAnalyzerComponent : public juce::Component
{
public:
    VenueAnalyzerComponent();

    // The page height that shows every section without scrolling: the header, the card row
    // and the four sections with their gaps, inside the panel's and the page's margins.
    static constexpr int fullHeight = 16 + 16 + 50 + 14 + 84 + 14 + 340 + 14 + 130 + 14 + 180 + 16 + 16;

    std::function<void()> onClose;

    void setContent (const VenueAnalyzerContent&);

    void paint (juce::Graphics&) override; // dims the editor under the page
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;
    void mouseDown (const juce::MouseEvent&) override;

    // The texts the page draws on the sheet itself: title, section titles, legend and
    // recommendations, in the sheet's coordinates.
    std::vector<ShownText> texts() const;

    class Sheet : public juce::Component
    {
    public:
        explicit Sheet (VenueAnalyzerComponent& page) : owner (page) {}
        void paint (juce::Graphics& g) override { owner.paintSheet (g); }
        void resized() override { owner.layOutSheet(); }
        void mouseDown (const juce::MouseEvent& e) override { owner.mouseDown (e.getEventRelativeTo (&owner)); }

    private:
        VenueAnalyzerComponent& owner;
    };

    juce::Viewport viewport;
    Sheet sheet { *this }; // the panel and every child below, in its own coordinates

    juce::TextButton backButton, compareButton { "COMPARE" };
    juce::ComboBox venueBox;
    DangerProfileChart chart;
    TopBandCell topBands[8];
    std::vector<std::unique_ptr<StatCard>> statCards;
    std::vector<std::unique_ptr<VenueCmpRow>> comparisonRows;
    std::vector<std::pair<juce::Colour, juce::String>> recommendations;

    juce::Rectangle<int> panel, dangerSection, topSection, comparisonSection, recommendationSection; // on the sheet

private:
    void requestClose();
    void layOutSheet();
    void paintSheet (juce::Graphics&);
    std::vector<std::pair<juce::Colour, ShownText>> recommendationLines() const; // those with room, with their dots' colours
};
