#include "UserFolder.h"

#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Names a user types come back byte for byte from every place they are stored: the presets
// file, the venue file and the plug-in state. JUCE's JSON writer escapes a character above
// U+FFFF as a surrogate pair that its reader does not join again, and writes the bell
// character as "\a", which is no JSON.

namespace
{
using Deletion = ZirizororuAudioProcessor::PresetDeletion;

struct NameCase
{
    const char* what;
    std::string name; // UTF-8
};

// 4096 bytes: the longest venue name, of one-, two-, three- and four-byte characters.
std::string nameAtTheLengthLimit()
{
    std::string name;
    while (name.size() + 10 <= 4096)
        name += "a\xc3\xa9\xe8\x88\x9e\xf0\x9f\x8e\xa4";
    while (name.size() < 4096)
        name += 'z';
    return name;
}

const std::vector<NameCase>& nameCases()
{
    static const std::vector<NameCase> cases {
        { "ASCII", "Lead Vocal" },
        { "Latin-1", "Caf\xc3\xa9 Ni\xc3\xb1o \xc3\x9f" },
        { "CJK in the basic plane", "\xe8\x88\x9e\xe5\x8f\xb0 \xe4\xb8\xbb\xe5\x94\xb1" },
        { "emoji", "Lead \xf0\x9f\x8e\xa4" },
        { "CJK Extension B", "\xf0\xa0\x80\x8b\xf0\xa0\xae\xb7" },
        { "mixed", "Caf\xc3\xa9 \xe8\x88\x9e\xf0\x9f\x8e\xa4\xf0\xa0\xae\xb7 \xf0\x9f\x98\x80 end" },
        { "at the length limit", nameAtTheLengthLimit() },
        { "quotes, backslashes and control characters",
          "Say \"hi\" \\ back\\slash \\u0041 \"}, {\"x\": \" \x01 \x07 \x08 \t \n \x0b \x0c \r \x1b \x1f \x7f end" },
    };
    return cases;
}

juce::String text (const std::string& utf8) { return juce::String::fromUTF8 (utf8.data(), (int) utf8.size()); }

std::vector<std::string> utf8Names (const juce::StringArray& names)
{
    std::vector<std::string> out;
    for (const auto& n : names)
        out.push_back (n.toStdString());
    return out;
}

bool lists (const juce::StringArray& names, const std::string& name)
{
    const auto all = utf8Names (names);
    return std::find (all.begin(), all.end(), name) != all.end();
}

// A distinct strength per case, to tell which preset was loaded.
float strengthOf (size_t index) { return 0.1f + 0.05f * (float) index; }
} // namespace

class StoredNames : public UserFolderTest
{
};

TEST_F (StoredNames, ComeBackByteForByteFromThePresetsFile)
{
    const auto& cases = nameCases();
    {
        ZirizororuAudioProcessor writer;
        for (size_t i = 0; i < cases.size(); ++i)
        {
            writer.parameters.set (Param::strength, strengthOf (i));
            ASSERT_TRUE (writer.saveUserPreset (text (cases[i].name))) << cases[i].what;
        }
    }

    // Another instance reads the file afresh: every name is listed as typed, in order.
    ZirizororuAudioProcessor reader;
    const auto listed = utf8Names (reader.getPresetNames());
    ASSERT_EQ (listed.size(), 6 + cases.size());
    for (size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE (cases[i].what);
        EXPECT_EQ (listed[6 + i], cases[i].name);

        reader.parameters.set (Param::strength, 0.95f);
        reader.loadPreset (text (cases[i].name));
        EXPECT_NEAR (reader.parameters.value (Param::strength), strengthOf (i), 1e-6f);
    }

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (reader.deleteUserPreset (text (c.name)), Deletion::deleted);
        EXPECT_FALSE (lists (ZirizororuAudioProcessor().getPresetNames(), c.name));
    }
    EXPECT_EQ (reader.getPresetNames().size(), 6);
}

TEST_F (StoredNames, ComeBackByteForByteFromTheVenueFileAndThePluginState)
{
    for (const auto& c : nameCases())
    {
        SCOPED_TRACE (c.what);
        folder().deleteRecursively();

        juce::MemoryBlock state;
        {
            ProcessorHarness writer;
            writer.prepare (48000.0, 256);
            ASSERT_TRUE (writer.processor->storeVenue (text (c.name)));
            writer.processor->getStateInformation (state);
        }

        // The venue file, read by another instance as it prepares.
        {
            ProcessorHarness reader;
            reader.prepare (48000.0, 256);
            auto& p = *reader.processor;
            EXPECT_EQ (utf8Names (p.getVenueNames()), std::vector<std::string> { c.name });
            EXPECT_EQ (p.venueStates[1].currentVenue, c.name); // the file's current venue
            EXPECT_TRUE (p.selectVenue (text (c.name)));
            EXPECT_EQ (p.activeVenueName.toStdString(), c.name);
            EXPECT_TRUE (p.deleteVenue (text (c.name)));
        }
        {
            ProcessorHarness later;
            later.prepare (48000.0, 256);
            EXPECT_TRUE (later.processor->getVenueNames().isEmpty());
        }

        // The plug-in state alone, with no venue file to help.
        folder().deleteRecursively();
        ZirizororuAudioProcessor restored;
        restored.setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_EQ (restored.activeVenueName.toStdString(), c.name);
        EXPECT_EQ (utf8Names (restored.getVenueNames()), std::vector<std::string> { c.name });
        for (auto& store : restored.venueStates)
            EXPECT_EQ (store.currentVenue, c.name);
    }
}

TEST_F (StoredNames, NamesThatAreNotUnicodeAreRefused)
{
    // A lone surrogate half could not come back as it was given: nothing is stored.
    const auto loneHalf = juce::String::fromUTF8 ("Bad \xed\xa0\xbc");
    ZirizororuAudioProcessor p;
    EXPECT_FALSE (p.saveUserPreset (loneHalf));
    EXPECT_FALSE (presetsFile().exists());
    EXPECT_FALSE (p.storeVenue (loneHalf));
    EXPECT_TRUE (p.getVenueNames().isEmpty());
}

TEST_F (StoredNames, PresetFilesOfEarlierVersionsAreReadWholeAndNotRewritten)
{
    // Earlier versions wrote characters above U+FFFF as escaped surrogate pairs and the bell
    // as "\a"; a hand-edited file may hold a lone or reversed half, which reads as U+FFFD.
    ZirizororuAudioProcessor source;
    source.parameters.set (Param::strength, 0.31f);
    juce::MemoryBlock state;
    source.getStateInformation (state);
    const auto value = "\"" + state.toBase64Encoding().toStdString() + "\"";

    const std::string file = "{\r\n"
                             "  \"Lead \\ud83c\\udfa4\": " + value + ",\r\n"
                             "  \"Upper \\uD840\\uDC0B\": " + value + ",\r\n"
                             "  \"Bell \\a\": " + value + ",\r\n"
                             "  \"Lone \\ud83c end\": " + value + ",\r\n"
                             "  \"Low \\udfa4\": " + value + ",\r\n"
                             "  \"Reversed \\udfa4\\ud83c\": " + value + ",\r\n"
                             "  \"Escaped \\\\ud83c\\\\udfa4\": " + value + ",\r\n"
                             "  \"Plain\": " + value + "\r\n"
                             "}";
    writeRaw (presetsFile(), file);

    const std::vector<std::string> expected {
        "Lead \xf0\x9f\x8e\xa4", "Upper \xf0\xa0\x80\x8b", "Bell \x07", "Lone \xef\xbf\xbd end", "Low \xef\xbf\xbd",
        "Reversed \xef\xbf\xbd\xef\xbf\xbd", "Escaped \\ud83c\\udfa4", "Plain",
    };

    ZirizororuAudioProcessor p;
    const auto listed = utf8Names (p.getPresetNames());
    ASSERT_EQ (listed.size(), 6 + expected.size());
    EXPECT_EQ (std::vector<std::string> (listed.begin() + 6, listed.end()), expected);
    for (const auto& name : expected)
    {
        SCOPED_TRACE (name);
        p.parameters.set (Param::strength, 0.9f);
        p.loadPreset (text (name));
        EXPECT_NEAR (p.parameters.value (Param::strength), 0.31f, 1e-6f);
    }
    EXPECT_EQ (readRaw (presetsFile()), file); // listing and loading never write

    // A delete writes the rest back, each name as it was read.
    EXPECT_EQ (p.deleteUserPreset (text (expected[0])), Deletion::deleted);
    const auto after = utf8Names (ZirizororuAudioProcessor().getPresetNames());
    EXPECT_EQ (std::vector<std::string> (after.begin() + 6, after.end()),
               std::vector<std::string> (expected.begin() + 1, expected.end()));
}
