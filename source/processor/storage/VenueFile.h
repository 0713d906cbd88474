#pragma once

#include "dsp/venue/VenueBand.h"

#include <juce_core/juce_core.h>

#include <map>
#include <string>
#include <vector>

struct VenueCalibrationState;

// Text form of venues.json. The writer lays the file out line by line (two-space indents,
// one band object per line, estimate and uncertainty with 6 decimals, gainDB with 4); the
// reader is a small tolerant scanner that needs no particular layout, order or spacing,
// ignores keys it does not know, and understands JSON string escapes.
namespace venue_file
{
struct Contents
{
    std::vector<VenueRecord> venues; // in file order; a later entry of a name replaces an earlier one
    std::string currentVenue;        // empty when the file names none
    bool complete = false;           // the whole text was understood; only then may it be rewritten
};

std::string formatText (const std::map<std::string, VenueRecord>& venues, const std::string& currentVenue);

Contents parse (const std::string& text);

// Reads and parses the venue file (making its folder if needed): false, with nothing read,
// when the file is missing, cannot be read or is empty.
bool readFile (Contents& contents);

// Merges what a file held into a store: venues already in its map (restored with the plug-in
// state, or stored in this session) are newer than the file's copy and stay; the file's
// current venue, when it names one, becomes current. Returns whether the map holds a venue.
bool mergeInto (VenueCalibrationState& store, const Contents& contents);

// The number and string scanners: the value after the quoted key and its colon, or 0 and the
// empty string when the key is missing.
float extractJsonFloat (const juce::String& text, const juce::String& key);
juce::String extractJsonString (const juce::String& text, const juce::String& key);
} // namespace venue_file
