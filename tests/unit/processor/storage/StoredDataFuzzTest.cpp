/*
 * Stress-tests the stored-data readers by feeding them randomly edited copies of valid inputs.
 * `Mutator` applies one to four random byte-level edits per round. `fuzz` picks a seed, runs one
 * to three rounds of mutation on it and hands the result to a test body. It stops at an iteration
 * count, a time limit or the first fatal failure. The three tests cover the plug-in state round
 * trip, the preset state text and JSON guard with whole preset operations, and the venue file
 * parse/format round trip with its file-level load and save rules.
 */
#include "UserFolder.h"

#include "ProcessorHarness.h"
#include "processor/storage/VenueFile.h"
#include "processor/storage/StateText.h"
#include "processor/storage/UserDataFiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

// Seeded random mutations of valid stored data (plug-in state, presets file, venue file), fed
// to the readers for a bounded time. The readers must never crash (the sanitizer build runs
// these too), never leave a value out of its range and never rewrite a file they could not read.

namespace
{
// Every choice comes from one `mt19937` seeded in the constructor, so a given seed repeats the
// same sequence of edits.
class Mutator
{
public:
    explicit Mutator (unsigned seed) : rng (seed) {}

    // Returns a value in [0, n). Any n of zero or less gives 0, so callers may pass the size of an
    // empty string; for example, `below (1)` is always 0.
    int below (int n) { return n <= 0 ? 0 : (int) (rng() % (unsigned) n); }

    std::string mutate (std::string data)
    {
        // Runs one to four edits per call.
        const int steps = 1 + below (4);
        for (int s = 0; s < steps; ++s)
        {
            // The position may equal the size, so inserts can append and a cut can keep the whole
            // string.
            const int at = below ((int) data.size() + 1);
            switch (below (8))
            {
                case 0: // flip a bit
                    if (! data.empty())
                        data[(size_t) below ((int) data.size())] ^= (char) (1 << below (8));
                    break;
                case 1: // overwrite a byte with an interesting one
                {
                    static const char interesting[] = { 0, 1, '\x7f', '\x80', '\xff', '{', '}', '[', ']', '"', '\\', ':', ',', '-', 'e', '9', '.', 'u' };
                    if (! data.empty())
                        data[(size_t) below ((int) data.size())] = interesting[below ((int) sizeof (interesting))];
                    break;
                }
                case 2: // an interesting 32-bit value
                {
                    // Each value is copied in native byte order. `below (size - 3)` keeps all four
                    // bytes inside: for size 10 the offset is 0 to 6, and the last write covers
                    // bytes 6 to 9.
                    static const std::int32_t values[] = { 0, -1, 1, 2, 3, 4, 32, 33, 40, 0x7fffffff, (std::int32_t) 0x80000000, 0x7fc00000, 0x7f800000, 645 };
                    const auto v = values[below ((int) std::size (values))];
                    if (data.size() >= 4)
                        std::memcpy (&data[(size_t) below ((int) data.size() - 3)], &v, 4);
                    break;
                }
                case 3: // cut
                    // When `at` equals the size, this cut leaves the data unchanged.
                    data.resize ((size_t) at);
                    break;
                case 4: // delete a range
                    // `erase` clamps the count at the end of the string, and `at == size` erases
                    // nothing.
                    data.erase ((size_t) at, (size_t) below (64));
                    break;
                case 5: // insert random bytes
                {
                    // Inserts 0 to 15 bytes, each 0 to 255, so NUL and non-UTF-8 bytes appear.
                    std::string bytes ((size_t) below (16), '\0');
                    for (auto& b : bytes)
                        b = (char) below (256);
                    data.insert ((size_t) at, bytes);
                    break;
                }
                case 6: // duplicate a range
                {
                    const auto from = (size_t) below ((int) data.size() + 1);
                    // `from` is at most the size, so `substr` is valid and clamps the length. The
                    // copy is taken before the insert changes the string.
                    data.insert ((size_t) at, data.substr (from, (size_t) below (200)));
                    break;
                }
                default: // insert a text fragment
                {
                    static const char* fragments[] = { "\"name\": \"", "\"bands\": [", "{\"estimate\":", "\\u0000", "\\ud800",
                                                       "1e999", "-", "nan", "\"\": ", "[[[[", "}}}", "\"currentVenue\":", "99999999999999999999" };
                    data.insert ((size_t) at, fragments[below ((int) std::size (fragments))]);
                    break;
                }
            }
        }
        return data;
    }

private:
    std::mt19937 rng;
};

// Runs `body` with a fresh mutation of one of the seeds until the iterations or the time are used up.
template <typename Body>
int fuzz (unsigned seed, const std::vector<std::string>& seeds, int iterations, double maxSeconds, Body&& body)
{
    Mutator mutator (seed);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    int done = 0;
    // `done` counts finished bodies and is checked against both the count and the wall-clock
    // budget on every pass.
    for (; done < iterations && juce::Time::getMillisecondCounterHiRes() - start < maxSeconds * 1000.0; ++done)
    {
        auto input = seeds[(size_t) mutator.below ((int) seeds.size())];
        // `below (3)` gives 0 to 2, and the loop runs generation + 1 times, so each input gets one
        // to three rounds of mutation.
        for (int generation = mutator.below (3); generation >= 0; --generation)
            input = mutator.mutate (input);
        body (input);
        // A failed `ASSERT` inside the body returns only from the body, so the loop checks for a
        // fatal failure itself. A `break` here skips `++done`, so the failing run is not counted.
        if (::testing::Test::HasFatalFailure())
            break;
    }
    return done;
}

std::string stateBytes (ZirizororuAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    // Copies the block into a `std::string` so states can be compared byte for byte with `==`.
    return std::string (static_cast<const char*> (block.getData()), block.getSize());
}

void expectSaneBands (const VenueBands& bands)
{
    for (const auto& band : bands)
    {
        ASSERT_TRUE (band.estimate >= 0.0f && band.estimate <= 1.0f);
        // The uncertainty must be strictly positive, unlike the estimate, which may be 0.
        ASSERT_TRUE (band.uncertainty > 0.0f && band.uncertainty <= 1.0f);
        ASSERT_TRUE (std::isfinite (band.gainDB));
        ASSERT_GE (band.hitCount, 0);
    }
}

void expectSaneProcessor (ZirizororuAudioProcessor& p)
{
    for (const auto& entry : kParameterTable)
    {
        const float v = p.parameters.value (entry.index);
        ASSERT_TRUE (std::isfinite (v)) << entry.id;
        // Every parameter must be finite, but only floating kinds are also held to their table
        // range.
        if (entry.kind == ParameterKind::floating)
        {
            ASSERT_TRUE (v >= entry.minimum && v <= entry.maximum) << entry.id;
        }
    }
    for (const auto& store : p.venueStates)
    {
        expectSaneBands (store.bands);
        for (const auto& [name, record] : store.venues)
        {
            ASSERT_TRUE (VenueCalibrationState::isValidVenueName (name));
            ASSERT_GE (record.totalHits, 0);
            expectSaneBands (record.bands);
        }
    }
}
} // namespace

class StoredDataFuzz : public UserFolderTest
{
};

TEST_F (StoredDataFuzz, StateReaderSurvivesMutatedStates)
{
    ZirizororuAudioProcessor source;
    // The first seed is a default state. The second adds band data and two venues per store, one
    // of them with a quoted name.
    std::vector<std::string> seeds { stateBytes (source) };
    for (int c = 0; c < 2; ++c)
    {
        source.venueStates[c].bands[4] = { 0.5f, 0.3f, -4.5f, 2 };
        source.venueStates[c].storeVenue ("Club");
        source.venueStates[c].storeVenue ("Hall \"B\"");
    }
    source.activeVenueName = "Club";
    source.parameters.set (Param::deessRange, 20.0f);
    seeds.push_back (stateBytes (source));

    // A name in an overlong form (C1 90 for "P"), as the active venue and as a venue.
    auto overlong = seeds.back();
    const auto club = overlong.find ("Club");
    ASSERT_NE (club, std::string::npos);
    // The "Club" edit goes into a copy, and the "Hall" edit below changes `overlong` in place. The
    // third seed therefore has only Club overlong and the fourth only Hall.
    seeds.push_back (std::string (overlong).replace (club, 4, "C\xc1\x90" "b"));
    const auto hall = overlong.find ("Hall");
    ASSERT_NE (hall, std::string::npos);
    seeds.push_back (overlong.replace (hall, 4, "H\xc1\x90l"));

    // `p` is reused, so each run reads on top of whatever the previous runs left, while `again` is
    // cleared every time.
    ZirizororuAudioProcessor p, again;
    const int runs = fuzz (1234, seeds, 20000, 3.0, [&] (const std::string& data)
    {
        p.setStateInformation (data.data(), (int) data.size());
        expectSaneProcessor (p);

        // Whatever was read is written, and reads back into a clean processor unchanged.
        const auto written = stateBytes (p);
        for (auto& store : again.venueStates)
        {
            // Clearing `again` first means a field missing from `written` cannot be covered by
            // data left from an earlier run.
            store.reset();
            store.venues.clear();
        }
        again.setStateInformation (written.data(), (int) written.size());
        ASSERT_TRUE (stateBytes (again) == written);

        // Clearing every store once store 0 holds more than 64 venues bounds what carries over
        // into later runs.
        if (p.venueStates[0].venues.size() > 64)
            for (auto& store : p.venueStates)
                store.venues.clear();
    });
    // The time limit must still allow more than 100 runs.
    EXPECT_GT (runs, 100);
}

TEST_F (StoredDataFuzz, PresetReadersSurviveMutatedFilesAndTexts)
{
    ZirizororuAudioProcessor p;
    ASSERT_TRUE (p.saveUserPreset ("First"));
    p.parameters.set (Param::strength, 0.5f);
    // The quoted name makes the presets file need escaping.
    ASSERT_TRUE (p.saveUserPreset ("Second \"quoted\""));
    const auto validFile = readRaw (presetsFile());

    juce::MemoryBlock state;
    p.getStateInformation (state);
    const auto validText = state.toBase64Encoding().toStdString();

    // The text form of a state alone, many times.
    const int decoded = fuzz (99, { validText, "0.", "3.AAAA" }, 200000, 1.5, [&] (const std::string& text)
    {
        // Only valid UTF-8 without an embedded NUL is passed on to be decoded.
        if (! juce::CharPointer_UTF8::isValidString (text.data(), (int) text.size()) || text.find ('\0') != std::string::npos)
            return;
        juce::MemoryBlock block;
        if (state_text::decode (juce::String::fromUTF8 (text.data(), (int) text.size()), block))
        {
            // A successful decode must never yield more than `maxStateBytes`.
            ASSERT_LE (block.getSize(), state_text::maxStateBytes);
        }
    });
    EXPECT_GT (decoded, 100);

    // The JSON check that guards JUCE's parser, on mutated files.
    const int parsed = fuzz (7, { validFile, "{}", "[]" }, 200000, 1.5, [&] (const std::string& text)
    {
        // Only text that `isStrictJson` accepts reaches `juce::JSON::parse`. The check is that
        // parsing such text does not crash.
        if (user_data::isStrictJson (text, 64) && juce::CharPointer_UTF8::isValidString (text.data(), (int) text.size()))
            juce::JSON::parse (juce::String::fromUTF8 (text.data(), (int) text.size()));
    });
    EXPECT_GT (parsed, 100);

    // Whole operations on mutated files: a save either fails and leaves the file as it was,
    // or leaves a readable file that lists the new preset.
    Mutator choose (3);
    const int operations = fuzz (5, { validFile }, 400, 3.0, [&] (const std::string& text)
    {
        writeRaw (presetsFile(), text);
        const auto names = p.getPresetNames();
        for (const auto& name : names)
            if (! name.startsWith ("[F] "))
                p.loadPreset (name);
        expectSaneProcessor (p);

        if (choose.below (4) == 0)
        {
            if (p.saveUserPreset ("Fuzzed"))
            {
                EXPECT_TRUE (p.getPresetNames().contains ("Fuzzed"));

                // Save, restore, save: the same file.
                const auto saved = readRaw (presetsFile());
                p.loadPreset ("Fuzzed");
                ASSERT_TRUE (p.saveUserPreset ("Fuzzed"));
                ASSERT_TRUE (readRaw (presetsFile()) == saved);
            }
            else
            {
                // A refused save must leave the mutated bytes untouched.
                EXPECT_EQ (readRaw (presetsFile()), text);
            }
        }
    });
    EXPECT_GT (operations, 20);
}

TEST_F (StoredDataFuzz, VenueReaderSurvivesMutatedFiles)
{
    VenueCalibrationState writer;
    for (const char* name : { "Club", "Hall {B}", "Say \"hi\"" })
    {
        // The same band values are stored under all three names, which include braces and quotes.
        writer.bands[3] = { 0.25f, 0.5f, -2.25f, 4 };
        writer.storeVenue (name);
    }
    const auto valid = venue_file::formatText (writer.venues, "Club");
    auto overlong = valid;
    overlong.replace (overlong.find ("Club"), 4, "C\xc1\x90" "b");

    const int parsed = fuzz (42, { valid, "{\"venues\": []}", overlong }, 100000, 3.0, [&] (const std::string& text)
    {
        const auto contents = venue_file::parse (text);
        for (const auto& record : contents.venues)
        {
            ASSERT_TRUE (VenueCalibrationState::isValidVenueName (record.name));
            ASSERT_GE (record.totalHits, 0);
            // A parsed sample rate must lie between 1000 and one million.
            ASSERT_TRUE (record.sampleRate >= 1000.0 && record.sampleRate <= 1.0e6);
            expectSaneBands (record.bands);
        }

        // A complete file written back reads the same.
        if (contents.complete)
        {
            // Keying by name collapses duplicate names to the last record, which is why the reread
            // is compared with the map's size.
            std::map<std::string, VenueRecord> map;
            for (const auto& record : contents.venues)
                map[record.name] = record;
            const auto written = venue_file::formatText (map, contents.currentVenue);
            const auto again = venue_file::parse (written);
            ASSERT_TRUE (again.complete);
            ASSERT_EQ (again.venues.size(), map.size());
            ASSERT_EQ (again.currentVenue, contents.currentVenue);

            // Save, restore, save: the same text.
            std::map<std::string, VenueRecord> reread;
            for (const auto& record : again.venues)
                reread[record.name] = record;
            // Formatting what was reread must reproduce the written text exactly.
            ASSERT_TRUE (venue_file::formatText (reread, again.currentVenue) == written);
        }
    });
    EXPECT_GT (parsed, 100);

    // Through the file: loading never writes, and a delete rewrites only a file read completely.
    const int operations = fuzz (43, { valid }, 300, 2.0, [&] (const std::string& text)
    {
        writeRaw (venueFile(), text);
        VenueCalibrationState state;
        state.storeVenue ("Mine");
        // Loading the venue file must not change it, whatever it holds.
        state.loadVenues();
        ASSERT_EQ (readRaw (venueFile()), text);

        // Text that is empty or only whitespace counts as complete, since `find_first_not_of`
        // returns `npos` for it.
        const bool complete = venue_file::parse (text).complete || text.find_first_not_of (" \t\r\n") == std::string::npos;
        std::string utf8;
        const bool readable = user_data::readText (venueFile(), utf8);
        // The save must succeed exactly when the file was both parsed completely and readable as
        // text.
        EXPECT_EQ (state.saveVenuesJson ("Club"), complete && readable);
        if (! (complete && readable))
        {
            // A refused save must leave the file byte for byte as it was.
            ASSERT_EQ (readRaw (venueFile()), text);
        }
    });
    EXPECT_GT (operations, 20);
}
