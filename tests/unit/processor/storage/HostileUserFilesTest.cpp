#include "UserFolder.h"

#include "ProcessorHarness.h"
#include "processor/storage/UserDataFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

// The user's files are whatever the user (or someone else) put there: devices, FIFOs, links,
// write-protected files. Reading them never hangs or exhausts memory; writing follows a link
// to its target, keeps the file's permissions and leaves a write-protected file alone.

namespace
{
enum class Kind { zeroDevice, randomDevice, fifo, folder };

struct NotAFile
{
    const char* name;
    Kind kind;
};

const NotAFile notFiles[] = {
    { "LinkToDevZero", Kind::zeroDevice },
    { "LinkToDevUrandom", Kind::randomDevice },
    { "Fifo", Kind::fifo },
    { "Folder", Kind::folder },
};

void PrintTo (const NotAFile& c, std::ostream* os) { *os << c.name; }

void makeNotAFile (const juce::File& file, Kind kind)
{
    file.getParentDirectory().createDirectory();
    const auto path = file.getFullPathName().toStdString();
    switch (kind)
    {
        case Kind::zeroDevice:   ASSERT_EQ (::symlink ("/dev/zero", path.c_str()), 0); break;
        case Kind::randomDevice: ASSERT_EQ (::symlink ("/dev/urandom", path.c_str()), 0); break;
        case Kind::fifo:         ASSERT_EQ (::mkfifo (path.c_str(), 0644), 0); break;
        case Kind::folder:       ASSERT_TRUE (file.createDirectory()); break;
    }
}

mode_t permissionsOf (const juce::File& file)
{
    struct stat info {};
    ::stat (file.getFullPathName().toRawUTF8(), &info);
    return info.st_mode & 07777;
}

class HostileUserFiles : public UserFolderTest
{
};

class NotARegularFile : public UserFolderTest,
                        public ::testing::WithParamInterface<NotAFile>
{
};
} // namespace

TEST_P (NotARegularFile, IsNeitherReadNorReplaced)
{
    for (const auto& file : { venueFile(), presetsFile() })
    {
        makeNotAFile (file, GetParam().kind);
        if (HasFatalFailure())
            return;
    }

    std::string text;
    EXPECT_FALSE (user_data::readText (venueFile(), text));

    // Preparation reads the venue file, the preset commands the presets file: neither blocks
    // nor runs out of memory, and neither replaces what is there.
    ProcessorHarness h;
    h.prepare (48000.0, 256);
    auto& p = *h.processor;
    EXPECT_EQ (p.getPresetNames().size(), 6); // the factory presets only
    EXPECT_FALSE (p.saveUserPreset ("Mine"));
    EXPECT_FALSE (p.storeVenue ("Hall")); // the file is refused, and that is reported ...
    EXPECT_FALSE (p.deleteVenue ("Hall"));
    EXPECT_EQ (p.getVenueNames(), juce::StringArray ("Hall")); // ... but the venue is kept with the plug-in state
    EXPECT_EQ (p.activeVenueName, "Hall");

    for (const auto& file : { venueFile(), presetsFile() })
    {
        struct stat info {};
        ASSERT_EQ (::lstat (file.getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_FALSE (S_ISREG (info.st_mode)) << file.getFileName();
    }
}

INSTANTIATE_TEST_SUITE_P (UserFiles, NotARegularFile, ::testing::ValuesIn (notFiles),
                          [] (const ::testing::TestParamInfo<NotAFile>& param) { return std::string (param.param.name); });

TEST_F (HostileUserFiles, ReadingStopsAtTheLimitWhileReading)
{
    writeRaw (venueFile(), std::string (5000, ' '));
    std::string text;
    EXPECT_FALSE (user_data::readText (venueFile(), text, 4999));
    EXPECT_TRUE (user_data::readText (venueFile(), text, 5000));
    EXPECT_EQ (text.size(), 5000u);
}

TEST_F (HostileUserFiles, ALinkedFileIsWrittenThroughTheLink)
{
    const auto elsewhere = folder().getChildFile ("synced");
    ASSERT_TRUE (elsewhere.createDirectory());
    const auto venueTarget = elsewhere.getChildFile ("my-venues.json");
    const auto presetTarget = elsewhere.getChildFile ("my-presets.json");
    writeRaw (presetTarget, "{}"); // the venue link points to a file not made yet
    ASSERT_EQ (::symlink (venueTarget.getFullPathName().toRawUTF8(), venueFile().getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::symlink (presetTarget.getFullPathName().toRawUTF8(), presetsFile().getFullPathName().toRawUTF8()), 0);

    ZirizororuAudioProcessor p;
    ASSERT_TRUE (p.storeVenue ("Hall"));
    ASSERT_TRUE (p.saveUserPreset ("Mine"));

    EXPECT_TRUE (venueFile().isSymbolicLink());
    EXPECT_TRUE (presetsFile().isSymbolicLink());
    EXPECT_NE (readRaw (venueTarget).find ("\"Hall\""), std::string::npos);
    EXPECT_NE (readRaw (presetTarget).find ("\"Mine\""), std::string::npos);
    EXPECT_TRUE (p.getPresetNames().contains ("Mine"));
}

TEST_F (HostileUserFiles, PermissionsAreKeptAndWriteProtectedFilesStay)
{
    ZirizororuAudioProcessor p;
    ASSERT_TRUE (p.storeVenue ("First"));
    ASSERT_TRUE (p.saveUserPreset ("First"));

    // A private file stays private.
    for (const auto& file : { venueFile(), presetsFile() })
        ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (p.storeVenue ("Second"));
    ASSERT_TRUE (p.saveUserPreset ("Second"));
    EXPECT_EQ (permissionsOf (venueFile()), 0600u);
    EXPECT_EQ (permissionsOf (presetsFile()), 0600u);

    // A write-protected one is not replaced (also when this process could write it anyway).
    for (const auto& file : { venueFile(), presetsFile() })
        ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), 0444), 0);
    const auto venuesBefore = readRaw (venueFile());
    const auto presetsBefore = readRaw (presetsFile());

    EXPECT_FALSE (p.storeVenue ("Third")); // kept with the plug-in state only
    EXPECT_EQ (p.venueStates[1].venues.count ("Third"), 1u);
    EXPECT_FALSE (p.saveUserPreset ("Third"));
    EXPECT_EQ (p.deleteUserPreset ("First"), ZirizororuAudioProcessor::PresetDeletion::fileNotWritten);
    EXPECT_FALSE (p.deleteVenue ("First")); // refused by the file: the venue stays
    EXPECT_EQ (p.venueStates[0].venues.count ("First"), 1u);
    EXPECT_EQ (p.venueStates[1].venues.count ("First"), 1u);

    EXPECT_EQ (readRaw (venueFile()), venuesBefore);
    EXPECT_EQ (readRaw (presetsFile()), presetsBefore);
    EXPECT_EQ (permissionsOf (venueFile()), 0444u);
    EXPECT_EQ (permissionsOf (presetsFile()), 0444u);
}
