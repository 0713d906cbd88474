#pragma once

#include "dsp/venue/VenueBand.h"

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

class DangerProfileChart : public juce::Component
{
public:
    float danger[numVenueBands] {}, gainDb[numVenueBands] {}, measured[numVenueBands] {};
    void paint (juce::Graphics&) override;
};

class StatCard : public juce::Component
{
public:
    StatCard (juce::String title, juce::String value, juce::String subtitle, juce::Colour accent);
    const juce::String title, value, subtitle;
    const juce::Colour accent;
    void paint (juce::Graphics&) override;
};

class TopBandCell : public juce::Component
{
public:
    juce::String label;
    float gainValue = 0.0f;
    float danger = 0.5f;
    std::int32_t hits = 0;
    void paint (juce::Graphics&) override;
};

class VenueCmpRow : public juce::Component
{
public:
    VenueCmpRow (juce::String name, float percent, bool highlighted);
    const juce::String name;
    const float percent;
    const bool highlighted;
    void paint (juce::Graphics&) override;
};

// The venue analyser page: danger profile, summary cards, the eight most dangerous bands, a
// comparison with other stored venues and recommendations. Laid over the whole editor.
class VenueAnalyzerComponent : public juce::Component
{
public:
    VenueAnalyzerComponent();

    std::function<void()> onClose;

    void setContent (const VenueAnalyzerContent&);

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;
    void mouseDown (const juce::MouseEvent&) override;

    juce::TextButton backButton, compareButton { "COMPARE" };
    juce::ComboBox venueBox;
    DangerProfileChart chart;
    TopBandCell topBands[8];
    std::vector<std::unique_ptr<StatCard>> statCards;
    std::vector<std::unique_ptr<VenueCmpRow>> comparisonRows;
    std::vector<std::pair<juce::Colour, juce::String>> recommendations;

    juce::Rectangle<int> panel, dangerSection, topSection, comparisonSection, recommendationSection;

private:
    void requestClose();
};
