#include "UserFolder.h"

#include "ProcessorHarness.h"
#include "processor/storage/UserDataFiles.h"
#include "processor/storage/VenueFile.h"

#include <gtest/gtest.h>

#include <map>

// The readers of the user's files take at most user_data::maxFileBytes. A save, store or
// delete whose file would be longer is refused and reported: the file stays as it was, and
// this instance and every new one still list everything it holds. (Files are compared with
// ==: a failing EXPECT_EQ would print and diff texts of 16 MB.)

namespace
{
// Bytes on disk of a text the writer is given: every line end becomes CR LF.
size_t bytesOnDisk (const std::string& text)
{
    size_t size = text.size();
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            ++size;
    return size;
}

// Venues named "V000000", "V000001", ... with default bands.
std::map<std::string, VenueRecord> numberedVenues (int count)
{
    std::map<std::string, VenueRecord> venues;
    for (int i = 0; i < count; ++i)
    {
        char name[16];
        std::snprintf (name, sizeof (name), "V%06d", i);
        VenueRecord record;
        record.name = name;
        record.totalHits = 1;
        venues.emplace (name, record);
    }
    return venues;
}

// The largest number of numbered venues whose file, as the writer lays it out, fits.
int venuesThatFit()
{
    const auto one = bytesOnDisk (venue_file::formatText (numberedVenues (1), ""));
    const auto two = bytesOnDisk (venue_file::formatText (numberedVenues (2), ""));
    return (int) ((user_data::maxFileBytes - (2 * one - two)) / (two - one));
}

juce::StringArray venueNamesOfANewInstance()
{
    ProcessorHarness h;
    h.prepare (48000.0, 256);
    return h.processor->getVenueNames();
}

class UserFileSizeLimit : public UserFolderTest
{
};
} // namespace

TEST_F (UserFileSizeLimit, TheWriterRefusesWhatTheReaderWouldNotTakeLineEndsIncluded)
{
    const auto file = folder().getChildFile ("limit.txt");
    ASSERT_TRUE (folder().createDirectory());
    ASSERT_TRUE (user_data::writeTextReplacing (file, "old"));

    // One line end more turns the text of maxFileBytes - 1 characters into one byte too many.
    std::string text (user_data::maxFileBytes - 1, 'a');
    text[10] = '\n';
    ASSERT_TRUE (user_data::writeTextReplacing (file, text));
    std::string read;
    ASSERT_TRUE (user_data::readText (file, read));
    EXPECT_EQ (read.size(), user_data::maxFileBytes);

    ASSERT_TRUE (user_data::writeTextReplacing (file, "old"));
    text[20] = '\n';
    EXPECT_FALSE (user_data::writeTextReplacing (file, text));
    EXPECT_FALSE (user_data::writeTextReplacing (file, std::string (user_data::maxFileBytes + 1, 'a')));
    EXPECT_TRUE (readRaw (file) == "old");
    EXPECT_EQ (folder().getNumberOfChildFiles (juce::File::findFiles, ".*"), 0); // no temporary file left
}

TEST_F (UserFileSizeLimit, APresetSaveOrDeleteThatWouldOverflowTheFileIsRefused)
{
    ASSERT_TRUE (folder().createDirectory());

    // A preset, and one whose text fills the file up to 100 bytes below the limit, laid out
    // as the writer lays it out.
    ZirizororuAudioProcessor p;
    juce::MemoryBlock state;
    p.getStateInformation (state);
    juce::DynamicObject::Ptr presets = new juce::DynamicObject();
    presets->setProperty ("First", state.toBase64Encoding());
    presets->setProperty ("Large", "");
    const auto skeleton = bytesOnDisk (juce::JSON::toString (juce::var (presets.get()), false, 15).toStdString());
    presets->setProperty ("Large", juce::String::repeatedString ("x", (int) (user_data::maxFileBytes - 100 - skeleton)));
    ASSERT_TRUE (user_data::writeTextReplacing (presetsFile(), juce::JSON::toString (juce::var (presets.get()), false, 15).toStdString()));
    const auto before = readRaw (presetsFile());
    ASSERT_EQ (before.size(), user_data::maxFileBytes - 100);

    const auto listed = juce::StringArray ("First", "Large");
    auto userPresets = [] (ZirizororuAudioProcessor& processor) {
        auto names = processor.getPresetNames();
        names.removeRange (0, 6);
        return names;
    };
    ASSERT_EQ (userPresets (p), listed);

    EXPECT_FALSE (p.saveUserPreset ("Second"));
    EXPECT_TRUE (readRaw (presetsFile()) == before);
    EXPECT_EQ (userPresets (p), listed);
    ZirizororuAudioProcessor other;
    EXPECT_EQ (userPresets (other), listed);

    // Replacing a preset by one of the same size still fits.
    EXPECT_TRUE (p.saveUserPreset ("First"));
    EXPECT_EQ (userPresets (other), listed);

    // A compact file just below the limit, which the writer's layout (an indent and a line end
    // per preset) would take beyond it: deleting one preset is refused, nothing is lost.
    std::string compact = "{";
    juce::StringArray names;
    for (int i = 0; i < 3000; ++i)
    {
        const auto name = "p" + juce::String (i);
        names.add (name);
        compact += "\"" + name.toStdString() + "\":\"v\",";
    }
    names.add ("Large");
    compact += "\"Large\":\"" + std::string (user_data::maxFileBytes - 1000 - compact.size(), 'x') + "\"}";
    writeRaw (presetsFile(), compact);
    ASSERT_EQ (userPresets (p), names);

    EXPECT_EQ (p.deleteUserPreset ("p0"), ZirizororuAudioProcessor::PresetDeletion::fileNotWritten);
    EXPECT_TRUE (readRaw (presetsFile()) == compact);
    EXPECT_EQ (userPresets (p), names);
    EXPECT_EQ (userPresets (other), names);
}

TEST_F (UserFileSizeLimit, AVenueStoreOrDeleteThatWouldOverflowTheFileIsRefused)
{
    const int count = venuesThatFit();
    const auto venues = numberedVenues (count);
    ASSERT_TRUE (folder().createDirectory());
    ASSERT_TRUE (user_data::writeTextReplacing (venueFile(), venue_file::formatText (venues, "")));
    const auto before = readRaw (venueFile());
    ASSERT_GT (before.size(), user_data::maxFileBytes - 5000);

    ProcessorHarness h;
    h.prepare (48000.0, 256);
    auto& p = *h.processor;
    ASSERT_EQ (p.getVenueNames().size(), count);

    // The store is kept with the plug-in state, the file refuses it.
    EXPECT_FALSE (p.storeVenue ("Another"));
    EXPECT_TRUE (readRaw (venueFile()) == before);
    EXPECT_EQ (p.getVenueNames().size(), count + 1);
    EXPECT_EQ (p.activeVenueName, "Another");
    const auto fromFile = venueNamesOfANewInstance();
    EXPECT_EQ (fromFile.size(), count);
    EXPECT_FALSE (fromFile.contains ("Another"));

    // The same venues written compactly fit; in the writer's layout, even without one of
    // them, they would not: the delete is refused and the venue stays everywhere.
    std::string compact;
    for (char c : venue_file::formatText (numberedVenues (count + count / 10), ""))
        if (c != ' ' && c != '\n')
            compact += c;
    ASSERT_LT (compact.size(), user_data::maxFileBytes);
    writeRaw (venueFile(), compact);
    h.prepare (48000.0, 256);

    EXPECT_FALSE (p.deleteVenue ("V000000"));
    EXPECT_TRUE (readRaw (venueFile()) == compact);
    for (const auto& store : p.venueStates)
        EXPECT_EQ (store.venues.count ("V000000"), 1u);
    EXPECT_EQ (venueNamesOfANewInstance().size(), count + count / 10);
}
