/*
 * Checks the venue file end to end, through VenueCalibrationState, venue_file's parser and scanner
 * helpers, and the processor's store, select and delete. The fixture supplies the user folder,
 * venueFile(), and readRaw and writeRaw, which work on bytes exactly as they are on disk. The
 * tests pin down the exact CR LF layout the writer produces, the precision a round trip keeps, and
 * how the reader treats reordered keys, unknown keys and out-of-range numbers. They also check
 * that a file which cannot be read fully is never replaced, and that a write which fails leaves
 * the old file in place. Further tests show that deletes and stores merge with what the file
 * holds, so that two instances sharing the file keep each other's changes.
 */
#include "UserFolder.h"

#include "ProcessorHarness.h"
#include "dsp/venue/VenueCalibrationState.h"
#include "processor/storage/VenueFile.h"

#include <gtest/gtest.h>

#if JUCE_LINUX
 #include <sys/inotify.h>
 #include <unistd.h>
#endif

namespace
{
// Turns every LF into CR LF, as the writer lays lines out on disk, so that the expected texts can
// be written with plain "\n"; for example, "a\nb" becomes "a\r\nb".
std::string crlf (const std::string& text)
{
    std::string out;
    for (char c : text)
    {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// One band line at the writer's eight-space indent, holding the default band: estimate 0,
// uncertainty 1, gain 0 and no hits. Only the last of the 40 bands in a venue has no trailing
// comma.
std::string defaultBandLine (bool last)
{
    return std::string ("        {\"estimate\":0.000000,\"uncertainty\":1.000000,\"gainDB\":0.0000,\"hitCount\":0}") + (last ? "\n" : ",\n");
}

} // namespace

// An empty fixture, so that these tests get UserFolderTest's folder and raw file helpers under
// their own suite name.
class VenueFile : public UserFolderTest
{
};

// Even with no venues the writer emits the whole frame: an empty line between the brackets of the
// list and an empty currentVenue.
TEST_F (VenueFile, EmptyStoreWritesTheBareSkeleton)
{
    VenueCalibrationState state;
    ASSERT_TRUE (state.saveVenuesJson());
    EXPECT_EQ (readRaw (venueFile()), "{\r\n  \"venues\": [\r\n\r\n  ],\r\n  \"currentVenue\": \"\"\r\n}\r\n");
}

// Spells out the whole file: two spaces per level, one line per band, six decimals for estimate
// and uncertainty, four for gainDB, and sampleRate as a whole number. Venues come in map order, so
// Club comes before Hall.
TEST_F (VenueFile, WriterOutputIsExactlyTheDocumentedLayout)
{
    VenueCalibrationState state;
    VenueRecord club;
    club.name = "Club";
    club.totalHits = 2;
    club.sampleRate = 44100.0;
    // The fields are listed in the order estimate, uncertainty, gainDB, hitCount. The estimate
    // 0.123456789 is written as 0.123457 and the gain -1.11111 as -1.1111.
    club.bands[0] = { 0.123456789f, 0.5f, -1.11111f, 3 };
    club.bands[1] = { 0.0f, 1.0f, -0.0f, 0 }; // decayed to zero: the sign of gainDB stays
    state.venues["Club"] = club;

    VenueRecord hall;
    hall.name = "Hall";
    state.venues["Hall"] = hall;
    state.currentVenue = "Club";

    ASSERT_TRUE (state.saveVenuesJson());

    std::string expected = "{\n  \"venues\": [\n";
    expected += "    {\n      \"name\": \"Club\",\n      \"totalHits\": 2,\n      \"sampleRate\": 44100,\n      \"bands\": [\n";
    expected += "        {\"estimate\":0.123457,\"uncertainty\":0.500000,\"gainDB\":-1.1111,\"hitCount\":3},\n";
    expected += "        {\"estimate\":0.000000,\"uncertainty\":1.000000,\"gainDB\":-0.0000,\"hitCount\":0},\n";
    // Bands 2 to 39 were never set, so they keep their defaults. Only index 39 drops the comma.
    for (int i = 2; i < 40; ++i)
        expected += defaultBandLine (i == 39);
    expected += "      ]\n    },\n";
    // Hall was never filled in, so the record's defaults show: 0 hits and a sample rate of 48000.
    expected += "    {\n      \"name\": \"Hall\",\n      \"totalHits\": 0,\n      \"sampleRate\": 48000,\n      \"bands\": [\n";
    for (int i = 0; i < 40; ++i)
        expected += defaultBandLine (i == 39);
    expected += "      ]\n    }\n  ],\n  \"currentVenue\": \"Club\"\n}\n";

    EXPECT_EQ (readRaw (venueFile()), crlf (expected));
}

// The tolerances follow from the written precision. Six decimals can be off by up to 5e-7, and
// gainDB's four decimals by up to 5e-5.
TEST_F (VenueFile, RoundTripKeepsEveryVenueToTheWrittenPrecision)
{
    VenueCalibrationState writer;
    for (const char* name : { "Club", "Hall", "Studio A" })
    {
        VenueRecord record;
        record.name = name;
        record.totalHits = (int) std::string (name).size();
        record.sampleRate = 96000.0;
        for (int i = 0; i < 40; ++i)
        {
            // e takes values k/11 with k from 0 to 10, most of which six decimals cannot hold
            // exactly, so rounding is exercised. For Club (totalHits 4) at i = 1: (7 + 4) % 11 =
            // 0, so e = 0.
            const float e = (float) ((i * 7 + record.totalHits) % 11) / 11.0f;
            // The uncertainty runs from 0.01 to 0.79 and so stays positive. The gain runs from 0
            // down to about -8.18, and hitCount is i * 3.
            record.bands[(size_t) i] = { e, 0.01f + (float) i / 50.0f, -9.0f * e, i * 3 };
        }
        writer.venues[name] = record;
    }
    writer.currentVenue = "Hall";
    ASSERT_TRUE (writer.saveVenuesJson());

    VenueCalibrationState reader;
    ASSERT_TRUE (reader.loadVenues());
    EXPECT_EQ (reader.currentVenue, "Hall");
    ASSERT_EQ (reader.venues.size(), 3u);
    for (const auto& [name, written] : writer.venues)
    {
        const auto& read = reader.venues.at (name);
        EXPECT_EQ (read.name, name);
        EXPECT_EQ (read.totalHits, written.totalHits);
        EXPECT_EQ (read.sampleRate, 96000.0);
        for (int i = 0; i < 40; ++i)
        {
            EXPECT_NEAR (read.bands[(size_t) i].estimate, written.bands[(size_t) i].estimate, 5e-7) << name << i;
            EXPECT_NEAR (read.bands[(size_t) i].uncertainty, written.bands[(size_t) i].uncertainty, 5e-7) << name << i;
            EXPECT_NEAR (read.bands[(size_t) i].gainDB, written.bands[(size_t) i].gainDB, 5e-5) << name << i;
            EXPECT_EQ (read.bands[(size_t) i].hitCount, written.bands[(size_t) i].hitCount) << name << i;
        }
    }
}

// These names hold what a text scanner could take for structure: quotes, braces, brackets, a
// backslash, a tab and a line end, a fragment shaped like a key and value, and non-ASCII UTF-8.
TEST_F (VenueFile, NamesWithQuotesBracesAndControlCharactersSurviveARoundTrip)
{
    const std::string names[] = {
        "Say \"hi\"", "{odd} name", "bands [1]", "back\\slash", "tab\tand\nline", "\"name\": \"x\"}, {",
        juce::String (juce::CharPointer_UTF8 ("Sal\xc3\xb3n \xe2\x99\xaa")).toStdString(),
    };

    VenueCalibrationState writer;
    for (const auto& name : names)
    {
        writer.storeVenue (name);
        // Band 5 carries a mark so that the check after reading shows each name led to its own
        // record.
        writer.venues[name].bands[5].estimate = 0.5f;
    }
    writer.currentVenue = names[0];
    ASSERT_TRUE (writer.saveVenuesJson());

    VenueCalibrationState reader;
    reader.loadVenues();
    EXPECT_EQ (reader.currentVenue, names[0]);
    // The count must match exactly, which shows no name was split into several entries or merged
    // with another.
    ASSERT_EQ (reader.venues.size(), std::size (names));
    for (const auto& name : names)
    {
        ASSERT_EQ (reader.venues.count (name), 1u) << name;
        EXPECT_NEAR (reader.venues[name].bands[5].estimate, 0.5f, 1e-6f) << name;
    }

    // The written file is plain JSON.
    EXPECT_TRUE (juce::JSON::parse (venueFile().loadFileAsString()).isObject());
}

// The keys come in an unusual order, the extra object has its own "name" key, and negative,
// oversized and missing numbers are mixed in.
TEST_F (VenueFile, ReaderIsTolerantOfLayoutAndChecksEveryNumber)
{
    writeRaw (venueFile(), R"({"currentVenue":"B","venues":[
        {"bands":[{"hitCount":-4,"gainDB":3,"estimate":5},{"estimate":-2,"uncertainty":-1},{"uncertainty":1e30}],
         "name":"A","sampleRate":-5,"totalHits":-9},
        {"name":"B","extra":{"name":"not this"},"totalHits":99999999999},
        {"name":"A","totalHits":7}
    ]})");

    VenueCalibrationState state;
    ASSERT_TRUE (state.loadVenues());
    EXPECT_EQ (state.currentVenue, "B");
    ASSERT_EQ (state.venues.size(), 2u);

    // A second entry of a name replaces the first.
    EXPECT_EQ (state.venues["A"].totalHits, 7);
    // The second "A" has no bands, so its band 0 is the default. The first entry's estimate of 5
    // did not carry over.
    EXPECT_EQ (state.venues["A"].bands[0].estimate, 0.0f);

    const auto& b = state.venues["B"];
    // 99999999999 is above the int32 range and is held at its maximum.
    EXPECT_EQ (b.totalHits, std::numeric_limits<std::int32_t>::max());
    // With no sampleRate in the entry, the default of 48000 is used.
    EXPECT_EQ (b.sampleRate, 48000.0);
    for (const auto& band : b.bands) // no "bands": 40 default bands
    {
        EXPECT_EQ (band.estimate, 0.0f);
        EXPECT_EQ (band.uncertainty, 1.0f);
    }

    // The first "A", had it been kept: out-of-range values are brought into range.
    const auto contents = venue_file::parse (R"({"venues":[{"name":"A","sampleRate":-5,"totalHits":-9,"bands":[
        {"hitCount":-4,"gainDB":3,"estimate":5},{"estimate":-2,"uncertainty":-1},{"uncertainty":1e30}]}]})");
    ASSERT_EQ (contents.venues.size(), 1u);
    const auto& a = contents.venues[0];
    // A negative totalHits of -9 reads as 0.
    EXPECT_EQ (a.totalHits, 0);
    // A negative sample rate falls back to 48000.
    EXPECT_EQ (a.sampleRate, 48000.0);
    // An estimate of 5 is held at 1, and in the same band a gainDB of 3 reads as -9.
    EXPECT_EQ (a.bands[0].estimate, 1.0f);
    EXPECT_EQ (a.bands[0].gainDB, -9.0f);
    // A negative hitCount of -4 reads as 0.
    EXPECT_EQ (a.bands[0].hitCount, 0);
    // An estimate of -2 is raised to 0.
    EXPECT_EQ (a.bands[1].estimate, 0.0f);
    EXPECT_GT (a.bands[1].uncertainty, 0.0f); // a band object without a usable uncertainty stays positive
    // An uncertainty of 1e30 reads as the default of 1.
    EXPECT_EQ (a.bands[2].uncertainty, 1.0f);
    EXPECT_EQ (a.bands[3].uncertainty, 1.0f); // bands not in the file keep their defaults
}

TEST_F (VenueFile, MalformedFilesAreReadWithoutHarmAndNeverOverwritten)
{
    const std::string cases[] = {
        "{",
        "no brackets at all",
        "[",
        "{\"venues\": [ {\"name\": \"A\", \"bands\": [ {\"estimate\": 0.5}",
        "{\"venues\": [ {\"name\": \"A\"} ], \"currentVenue\": \"unterminated}",
        "{\"venues\": [ {\"name\": \"\\u0000\"} ], \"currentVenue\": \"\"}",
        "{\"venues\": [ {\"name\": 5} ], \"currentVenue\": \"\"}",
        std::string ("{\"venues\": [ {\"name\": \"A\xc1\x90\"} ]}"), // overlong UTF-8
        "{\"venues\": [ {\"name\": \"A\"} }",
        std::string ("{\"venues\": [ {\"name\": \"A\xff\"} ]}"),
        std::string ("{\"venues\": [ {\"name\": \"A\"} ]}\0garbage", 30),
        std::string (200000, '[') + std::string (200000, '{'),
        "]}{[",
    };

    for (const auto& text : cases)
    {
        writeRaw (venueFile(), text);

        VenueCalibrationState state;
        state.storeVenue ("Mine");
        // The load's result is not checked, only that the map keeps what it had.
        state.loadVenues();
        EXPECT_EQ (state.venues.count ("Mine"), 1u); // the map keeps what it had
        // The save is refused because the existing file could not be read completely, and
        // rewriting it would discard whatever it holds. The first 80 characters label any failure.
        EXPECT_FALSE (state.saveVenuesJson ("Mine")) << text.substr (0, 80);
        EXPECT_EQ (readRaw (venueFile()), text) << text.substr (0, 80);

        // The processor's store reports the refused file and keeps the venue in its state.
        ZirizororuAudioProcessor p;
        // The processor reports the refused write, yet it still lists the venue from its in-memory
        // state.
        EXPECT_FALSE (p.storeVenue ("Mine")) << text.substr (0, 80);
        EXPECT_EQ (p.getVenueNames(), juce::StringArray ("Mine"));
        EXPECT_EQ (readRaw (venueFile()), text) << text.substr (0, 80);
    }
}

#if JUCE_LINUX
// Linux only. inotify counts how many times the file is opened while prepare runs. Both stores
// must end up with the same two venues and current venue from that single read.
TEST_F (VenueFile, PreparationReadsTheFileOnceForBothChannels)
{
    {
        VenueCalibrationState other;
        other.storeVenue ("Hall");
        other.storeVenue ("Club");
        ASSERT_TRUE (other.saveVenuesJson());
    }

    // inotify counts the opens of the file; an open and a close alternate, so no two notices merge.
    const int watch = inotify_init1 (IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE (watch, 0);
    ASSERT_GE (inotify_add_watch (watch, venueFile().getFullPathName().toRawUTF8(), IN_OPEN | IN_CLOSE_NOWRITE), 0);

    ProcessorHarness h;
    h.prepare (48000.0, 256);

    int opens = 0;
    // The buffer is aligned for inotify_event so that the casts are valid. Each record is a header
    // followed by len bytes of name, so the next record starts sizeof (inotify_event) + len bytes
    // further on.
    alignas (inotify_event) char events[4096];
    for (ssize_t got; (got = ::read (watch, events, sizeof (events))) > 0;)
        for (char* e = events; e < events + got; e += sizeof (inotify_event) + reinterpret_cast<inotify_event*> (e)->len)
            opens += (reinterpret_cast<inotify_event*> (e)->mask & IN_OPEN) != 0 ? 1 : 0;
    ::close (watch);

    EXPECT_EQ (opens, 1);
    for (const auto& store : h.processor->venueStates)
    {
        EXPECT_EQ (store.venues.size(), 2u);
        EXPECT_EQ (store.currentVenue, "Club");
    }
}
#endif

// A missing file and an empty file both make loadVenues return false and leave the state
// untouched.
TEST_F (VenueFile, MissingOrEmptyFileLeavesTheMapAsItWas)
{
    VenueCalibrationState state;
    state.storeVenue ("Mine");
    EXPECT_TRUE (state.venues.size() == 1);
    EXPECT_FALSE (state.loadVenues());

    writeRaw (venueFile(), "");
    EXPECT_FALSE (state.loadVenues());
    EXPECT_EQ (state.venues.size(), 1u);
    EXPECT_EQ (state.currentVenue, "Mine");

    // An empty file holds nothing that could be lost: it may be replaced.
    EXPECT_TRUE (state.saveVenuesJson());
    VenueCalibrationState reader;
    EXPECT_TRUE (reader.loadVenues());
    EXPECT_EQ (reader.venues.count ("Mine"), 1u);
}

// FileSizeLimit caps the size of files written while it is in scope. The ten added venues make the
// new text more than 100 bytes longer than the old one, so the save must fail.
TEST_F (VenueFile, AFailedWriteLeavesTheOldFileIntact)
{
    VenueCalibrationState state;
    state.storeVenue ("Old");
    ASSERT_TRUE (state.saveVenuesJson());
    const auto before = readRaw (venueFile());

    for (int i = 0; i < 10; ++i)
        state.storeVenue ("Venue " + std::to_string (i));

    {
        FileSizeLimit limit (before.size() + 100);
        ASSERT_TRUE (limit.active);
        EXPECT_FALSE (state.saveVenuesJson());
    }

    EXPECT_EQ (readRaw (venueFile()), before);
    // No temporary file is left behind.
    EXPECT_EQ (venueFile().getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 1);
    // No dot-named file is left over from the failed write.
    EXPECT_EQ (venueFile().getParentDirectory().getNumberOfChildFiles (juce::File::findFiles, ".*"), 0);

    // Once the limit is gone, the same state saves.
    EXPECT_TRUE (state.saveVenuesJson());
    EXPECT_NE (readRaw (venueFile()), before);
}

// The delete rewrites the file from what it reads there, not only from this instance's stores.
TEST_F (VenueFile, DeletingKeepsTheFilesOtherVenuesAndRemovesOnlyTheOneNamed)
{
    // "Only in file" was written by another instance; "Shared" is in both; "Session" only here.
    {
        VenueCalibrationState other;
        other.storeVenue ("Only in file");
        other.storeVenue ("Shared");
        ASSERT_TRUE (other.saveVenuesJson());
    }

    ProcessorHarness h;
    h.prepare (48000.0, 256); // merges the file into both stores
    auto& p = *h.processor;
    // After these erases the instance no longer knows "Only in file", yet the delete below must
    // still keep it in the file.
    p.venueStates[0].venues.erase ("Only in file");
    p.venueStates[1].venues.erase ("Only in file");
    ASSERT_TRUE (p.storeVenue ("Session"));

    EXPECT_TRUE (p.deleteVenue ("Shared"));
    // The venue is in neither the stores nor the file, so the call returns false.
    EXPECT_FALSE (p.deleteVenue ("Shared")); // already gone: nothing written
    for (const auto& store : p.venueStates)
        EXPECT_EQ (store.venues.count ("Shared"), 0u);

    VenueCalibrationState reader;
    reader.loadVenues();
    EXPECT_EQ (reader.venues.count ("Only in file"), 1u);
    EXPECT_EQ (reader.venues.count ("Session"), 1u);
    EXPECT_EQ (reader.venues.count ("Shared"), 0u);
}

TEST_F (VenueFile, ScannerHelpersReadNumbersAndEscapedText)
{
    EXPECT_EQ (venue_file::extractJsonFloat (R"({"a": 1.5e2, "b": "x"})", "a"), 150.0f);
    EXPECT_EQ (venue_file::extractJsonFloat (R"({"a": 1.5})", "missing"), 0.0f);
    // The text "a": 7 inside b's string value is skipped, so the real key "a" gives 3.
    EXPECT_EQ (venue_file::extractJsonFloat (R"({"b": "\"a\": 7", "a": 3})", "a"), 3.0f);
    EXPECT_EQ (venue_file::extractJsonString (R"({"n": "q\"uo\\te"})", "n"), "q\"uo\\te");
    EXPECT_EQ (venue_file::extractJsonString (R"({"n": 5})", "n"), "");
    EXPECT_EQ (venue_file::extractJsonString (R"({"n": "\u00e9\ud83c\udfb5"})", "n"),
               juce::String (juce::CharPointer_UTF8 ("\xc3\xa9\xf0\x9f\x8e\xb5")));
}

TEST_F (VenueFile, NumbersTooLargeForTheNumberReaderReadAsNone)
{
    // JUCE's number reader overflows on a huge exponent; such a number is screened out and
    // reads like a missing one, whatever its sign.
    const char* numbers[] = { "1e999999999", "-1e-2147483649", "9e99999", "123456789012345678901234567890", "1e5e5" };
    for (const char* number : numbers)
    {
        const auto text = std::string ("{\"venues\": [ {\"name\": \"A\", \"totalHits\": 2, \"sampleRate\": ") + number
                        + ", \"bands\": [ {\"estimate\": " + number + ", \"uncertainty\": 0.5, \"gainDB\": " + number
                        + ", \"hitCount\": 1} ]} ], \"currentVenue\": \"A\"}";
        const auto contents = venue_file::parse (text);
        ASSERT_EQ (contents.venues.size(), 1u) << number;
        // Estimate and gain read as 0, as if missing, and the sample rate falls back to 48000.
        EXPECT_EQ (contents.venues[0].bands[0].estimate, 0.0f) << number;
        EXPECT_EQ (contents.venues[0].bands[0].gainDB, 0.0f) << number;
        EXPECT_EQ (contents.venues[0].sampleRate, 48000.0) << number;
        EXPECT_EQ (venue_file::extractJsonFloat (juce::String ("{\"a\": ") + number + "}", "a"), 0.0f) << number;
    }
    // An ordinary negative number with an exponent still reads: -12.5e1 is -125.
    EXPECT_EQ (venue_file::extractJsonFloat ("{\"a\": -12.5e1}", "a"), -125.0f);
}

TEST_F (VenueFile, ANamelessEntryDoesNotBlockADelete)
{
    // The nameless entry is skipped when read; nothing could address it, so the rewrite may
    // drop it. The delete writes first and then forgets the venue, for good.
    writeRaw (venueFile(), "{\"venues\": [ {\"totalHits\": 3}, {\"name\": \"\"}, {\"name\": \"Hall\"}, {\"name\": \"Club\"} ], "
                           "\"currentVenue\": \"Hall\"}");
    ProcessorHarness h;
    h.prepare (48000.0, 256);
    auto& p = *h.processor;
    // Neither nameless entry, one with no name and one with an empty name, is listed. The names
    // come sorted.
    ASSERT_EQ (p.getVenueNames(), juce::StringArray ("Club", "Hall"));

    EXPECT_TRUE (p.deleteVenue ("Hall"));
    EXPECT_EQ (p.getVenueNames(), juce::StringArray ("Club"));
    // Preparing again rereads the file, which shows the delete reached the disk.
    h.prepare (48000.0, 256);
    EXPECT_EQ (p.getVenueNames(), juce::StringArray ("Club"));

    const auto contents = venue_file::parse (readRaw (venueFile()));
    // The rewritten file reads back completely. currentVenue was "Hall", so deleting Hall clears
    // it.
    EXPECT_TRUE (contents.complete);
    ASSERT_EQ (contents.venues.size(), 1u);
    EXPECT_EQ (contents.venues[0].name, "Club");
    EXPECT_EQ (contents.currentVenue, "");
}

TEST_F (VenueFile, TwoInstancesSharingTheFileKeepEachOthersChanges)
{
    ProcessorHarness a, b;
    a.prepare (48000.0, 256);
    b.prepare (48000.0, 256);
    auto& pa = *a.processor;
    auto& pb = *b.processor;

    ASSERT_TRUE (pa.storeVenue ("Shared"));
    ASSERT_TRUE (pa.storeVenue ("Only A"));
    ASSERT_TRUE (pb.storeVenue ("Only B"));

    // B's newer "Shared" must survive A's later writes; A's older copy does not win.
    for (auto& store : pb.venueStates)
        store.bands[5].estimate = 0.75f;
    ASSERT_TRUE (pb.storeVenue ("Shared"));
    ASSERT_TRUE (pa.deleteVenue ("Only A"));

    // B deletes "Only B"; A, which never knew it, stores another venue: it does not come back.
    ASSERT_TRUE (pb.deleteVenue ("Only B"));
    // A never knew "Only B", so its later store must not bring the venue back.
    ASSERT_TRUE (pa.storeVenue ("Later A"));

    VenueCalibrationState reader;
    reader.loadVenues();
    EXPECT_EQ (reader.venues.count ("Only A"), 0u);
    EXPECT_EQ (reader.venues.count ("Only B"), 0u);
    EXPECT_EQ (reader.venues.count ("Later A"), 1u);
    ASSERT_EQ (reader.venues.count ("Shared"), 1u);
    EXPECT_FLOAT_EQ (reader.venues.at ("Shared").bands[5].estimate, 0.75f);
}

// Spaces, tabs and line ends around a name are stripped before store, select and delete. A name
// that is nothing but whitespace is refused.
TEST_F (VenueFile, VenueNamesAreTrimmedWhenStoredSelectedAndDeleted)
{
    ZirizororuAudioProcessor p;
    ASSERT_TRUE (p.storeVenue (" Hall "));
    EXPECT_EQ (p.getVenueNames(), juce::StringArray ("Hall"));
    EXPECT_EQ (p.activeVenueName, "Hall");

    EXPECT_TRUE (p.selectVenue ("\tHall  "));
    EXPECT_EQ (p.activeVenueName, "Hall");
    EXPECT_FALSE (p.selectVenue ("   "));
    EXPECT_TRUE (p.deleteVenue ("  Hall\n"));
    EXPECT_TRUE (p.getVenueNames().isEmpty());
    EXPECT_FALSE (p.storeVenue (" \t "));
}
