/*
 * Tests the processor's factory and user presets. Factory presets are checked against a table
 * built here: the shared defaults, then a studio or live base, then each preset's own values. User
 * presets go to the fixture's presetsFile() as a JSON object, written with CRLF line endings. That
 * file is listed after the factory names, which carry a "[F] " prefix, and its presets can be
 * loaded, overwritten and deleted. Unreadable files, hostile state text and writes that fail
 * against a FileSizeLimit must leave both the parameters and the file bytes unchanged, and must be
 * reported through the return value or a Deletion code.
 */
#include "UserFolder.h"

#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
using Deletion = ZirizororuAudioProcessor::PresetDeletion;

// The order of this list is the order getPresetNames is expected to give, via factoryList, when
// there is no user file.
const char* const factoryNames[] = { "Vocal Booth", "Live DPA", "Podcast Room", "Stage Monitor", "Dialogue Rescue", "Soft Clean" };

// What a factory preset gives every parameter but strength and latency_mode before its own values.
const std::map<std::string, float> factoryDefaults {
    { "ghost_mode", 0 }, { "bypass", 0 }, { "src_mode_on", 1 }, { "tavo_on", 1 }, { "turbo_mode", 0 },
    { "tonal_lock_on", 0 }, { "low_tonal_lock_on", 0 }, { "morvin_on", 0 }, { "morvin_amount", 0.4f },
    { "bleed_on", 0 }, { "bleed_amount", 0 }, { "deriru_on", 0 }, { "deriru_strength", 0.65f },
    { "deriru_denoise", 0.72f }, { "deriru_dereverb", 0.45f }, { "auto_gain_on", 1 }, { "output_trim_db", 0 },
    { "expanse_on", 0 }, { "expanse_threshold", -60 }, { "expanse_depth", 0 }, { "expanse_time", 0 },
    { "resonance_on", 0 }, { "resonance_sens", 0 }, { "resonance_depth", 0 }, { "dns_on", 0 }, { "dns_bias", 0.5f },
    { "dns_attenuation", 0 }, { "clean_on", 0 }, { "clean_focus_mode", 0 }, { "clean_focus_gain", 0 },
    { "clean_clarity_mode", 0 }, { "clean_clarity_gain", 0 }, { "deess_on", 0 }, { "deess_mode", 2 },
    { "deess_threshold", -18 }, { "deess_range", 12 }, { "deess_frequency", 6500 }, { "deess_sharpness", 0.3f },
    { "deess_listen", 0 }, { "body_on", 0 }, { "body_freq", 60 }, { "body_amount", 0 }, { "body_mode", 0 },
    { "finisher_on", 0 }, { "finisher_drive", 0 }, { "finisher_opto", 0 }, { "finisher_air", 0 }, { "ssl_on", 0 },
    { "ssl_threshold", -18 }, { "ssl_ratio", 4 }, { "ssl_makeup", 0 }, { "ssl_automakeup", 1 },
};

// Base of the studio presets: latency_mode 0, strength a, and deriru switched on with strength b,
// denoise c and dereverb d.
std::map<std::string, float> studio (float a, float b, float c, float d)
{
    return { { "latency_mode", 0 }, { "strength", a }, { "deriru_on", 1 }, { "deriru_strength", b }, { "deriru_denoise", c }, { "deriru_dereverb", d } };
}

// Base of the live presets: latency_mode 1, turbo and both tonal locks on, and resonance on with
// sensitivity b and depth c.
std::map<std::string, float> live (float a, float b, float c)
{
    return { { "latency_mode", 1 }, { "strength", a }, { "turbo_mode", 1 }, { "tonal_lock_on", 1 }, { "low_tonal_lock_on", 1 },
             { "resonance_on", 1 }, { "resonance_sens", b }, { "resonance_depth", c } };
}

// Merges factoryDefaults, then base, then extra, so a later map overrides an earlier one. For
// example, in "Live DPA" extra sets deriru_strength to 0.34 over the default 0.65. An unknown name
// gets the 52 defaults alone.
std::map<std::string, float> expectedPreset (const std::string& name)
{
    std::map<std::string, float> base, extra;
    if (name == "Vocal Booth")
    {
        base = studio (0.36f, 0.45f, 0.55f, 0.36f);
        extra = { { "resonance_on", 1 }, { "resonance_sens", 0.3f }, { "resonance_depth", 0.22f }, { "deess_on", 1 }, { "deess_range", 7 } };
    }
    else if (name == "Live DPA")
    {
        base = live (0.48f, 0.52f, 0.42f);
        extra = { { "dns_on", 1 }, { "dns_attenuation", 0.18f }, { "deriru_on", 1 }, { "deriru_strength", 0.34f },
                  { "deriru_denoise", 0.46f }, { "deriru_dereverb", 0.16f } };
    }
    else if (name == "Podcast Room")
    {
        base = studio (0.22f, 0.56f, 0.7f, 0.48f);
        extra = { { "dns_on", 1 }, { "dns_attenuation", 0.2f }, { "deess_on", 1 }, { "deess_range", 5.5f },
                  { "clean_on", 1 }, { "clean_clarity_gain", 0.18f } };
    }
    else if (name == "Stage Monitor")
    {
        base = live (0.58f, 0.64f, 0.5f);
    }
    else if (name == "Dialogue Rescue")
    {
        base = studio (0.3f, 0.76f, 0.86f, 0.62f);
        extra = { { "dns_on", 1 }, { "dns_attenuation", 0.24f }, { "clean_on", 1 }, { "clean_focus_gain", 0.12f } };
    }
    else if (name == "Soft Clean")
    {
        base = studio (0.18f, 0.32f, 0.42f, 0.28f);
        extra = { { "clean_on", 1 }, { "clean_clarity_gain", 0.12f }, { "deess_on", 1 }, { "deess_range", 4 } };
    }

    // The 52 defaults plus strength and latency_mode, which studio and live always add, give the
    // 54 entries checked below.
    auto all = factoryDefaults;
    for (const auto& m : { base, extra })
        for (const auto& [id, value] : m)
            all[id] = value;
    return all;
}

// Every parameter away from its factory value, and venue data and flags set.
void disturb (ZirizororuAudioProcessor& p)
{
    for (const auto& entry : kParameterTable)
    {
        // Floating parameters go to 91% of their range (a 0 to 1 range gives 0.91). Booleans flip
        // their default, and choices go to 0 unless the default is below 1. Each value is then
        // unlikely to match a factory value by chance.
        const float v = entry.kind == ParameterKind::floating ? entry.minimum + (entry.maximum - entry.minimum) * 0.91f
                      : entry.kind == ParameterKind::boolean  ? 1.0f - entry.defaultValue
                                                             : (entry.defaultValue >= 1.0f ? 0.0f : 1.0f);
        p.parameters.set (entry.index, v);
    }
    // Venue data and the interface flag are set as well, so the test can show that a factory
    // preset leaves them alone.
    p.activeVenueName = "Club";
    p.venueStates[0].storeVenue ("Club");
    p.uiBasicView = false;
}

// Snapshot of every parameter in table order, compared whole to show that an operation changed
// nothing.
std::vector<float> allValues (ZirizororuAudioProcessor& p)
{
    std::vector<float> v;
    for (const auto& entry : kParameterTable)
        v.push_back (p.parameters.value (entry.index));
    return v;
}

// Factory names as getPresetNames shows them, each with the "[F] " prefix.
juce::StringArray factoryList()
{
    juce::StringArray list;
    for (const char* name : factoryNames)
        list.add (juce::String ("[F] ") + name);
    return list;
}
} // namespace

class Presets : public UserFolderTest
{
};

TEST_F (Presets, FactoryPresetsSetEveryParameterExactly)
{
    // 52 defaults plus strength and latency_mode equal 54, one entry for each parameter in the
    // table.
    EXPECT_EQ (factoryDefaults.size(), 52u);

    for (const char* name : factoryNames)
    {
        SCOPED_TRACE (name);
        ZirizororuAudioProcessor p;
        disturb (p);
        ASSERT_TRUE (p.applyFactoryPreset (juce::String ("[F] ") + name));

        const auto expected = expectedPreset (name);
        ASSERT_EQ (expected.size(), 54u);
        // expected.at throws for any table ID missing from the map, so every parameter must be
        // covered by an explicit expectation.
        for (const auto& entry : kParameterTable)
            EXPECT_NEAR (p.parameters.value (entry.index), expected.at (entry.id), 1e-5f) << entry.id;

        // No venue data and neither interface flag.
        EXPECT_EQ (p.activeVenueName, "Club");
        EXPECT_EQ (p.venueStates[0].venues.count ("Club"), 1u);
        // disturb set this flag to false; it is still false, so the preset did not set it.
        EXPECT_FALSE (p.uiBasicView.load());
    }
}

TEST_F (Presets, FactoryNamesAreMatchedExactlyWithOrWithoutThePrefix)
{
    // Surrounding white space is trimmed and extra spaces after "[F]" are accepted. Matching is
    // case-sensitive, "[F]" needs at least one space after it, and a bare prefix or an empty name
    // matches nothing.
    const struct { const char* name; bool applies; } cases[] = {
        { "Vocal Booth", true }, { "  [F] Vocal Booth \t", true }, { "[F]    Live DPA  ", true }, { "vocal booth", false },
        { "[F]Vocal Booth", false }, { "[F] ", false }, { "", false }, { "Vocal Booth 2", false },
    };
    for (const auto& c : cases)
    {
        ZirizororuAudioProcessor p;
        // Every factory preset sets output_trim_db to 0 from the defaults, so the value 5 survives
        // only when no preset was applied.
        p.parameters.set (Param::outputTrimDb, 5.0f);
        EXPECT_EQ (p.applyFactoryPreset (c.name), c.applies) << c.name;
        EXPECT_EQ (p.parameters.value (Param::outputTrimDb), c.applies ? 0.0f : 5.0f) << c.name;
    }
}

TEST_F (Presets, SaveListLoadOverwriteAndDelete)
{
    ZirizororuAudioProcessor p;
    EXPECT_EQ (p.getPresetNames(), factoryList());
    // With no file at all, deletion reports notStored and creates no file.
    EXPECT_EQ (p.deleteUserPreset ("Mine"), Deletion::notStored); // no file yet
    EXPECT_FALSE (presetsFile().exists());

    // The first save creates the folder and a file with one preset.
    p.parameters.set (Param::strength, 0.42f);
    p.parameters.set (Param::deessRange, 21.0f); // carried by the state's extension
    ASSERT_TRUE (p.saveUserPreset ("Mine"));
    ASSERT_TRUE (presetsFile().existsAsFile());

    const auto text = readRaw (presetsFile());
    // The file is one JSON object whose lines all end in CR LF. A line feed at index 0, or one
    // without a CR before it, fails.
    EXPECT_EQ (text.front(), '{');
    EXPECT_EQ (text.substr (text.size() - 1), "}");
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n')
        {
            ASSERT_TRUE (i > 0 && text[i - 1] == '\r') << "bare line feed at " << i;
        }
    // Each preset value is a string that starts with the state's byte count and a dot, the prefix
    // of juce::MemoryBlock::toBase64Encoding.
    const auto value = juce::JSON::parse (juce::String (text)).getProperty ("Mine", {}).toString();
    juce::MemoryBlock state;
    p.getStateInformation (state);
    EXPECT_TRUE (value.startsWith (juce::String ((int) state.getSize()) + "."));

    ASSERT_TRUE (p.saveUserPreset ("Second"));
    auto names = factoryList();
    names.add ("Mine");
    names.add ("Second");
    // User presets follow the factory ones in the order they were saved.
    EXPECT_EQ (p.getPresetNames(), names);

    // Loading brings back every parameter.
    p.parameters.set (Param::strength, 0.9f);
    p.parameters.set (Param::deessRange, 3.0f);
    p.loadPreset ("Mine");
    EXPECT_NEAR (p.parameters.value (Param::strength), 0.42f, 1e-6f);
    EXPECT_EQ (p.parameters.value (Param::deessRange), 21.0f);

    // Saving an existing name replaces it in place.
    p.parameters.set (Param::strength, 0.11f);
    ASSERT_TRUE (p.saveUserPreset ("Mine"));
    // Overwriting "Mine" keeps its place in the list and adds no second entry.
    EXPECT_EQ (p.getPresetNames(), names);
    p.parameters.set (Param::strength, 0.5f);
    p.loadPreset ("Mine");
    EXPECT_NEAR (p.parameters.value (Param::strength), 0.11f, 1e-6f);

    EXPECT_EQ (p.deleteUserPreset ("Mine"), Deletion::deleted);
    // A second delete of the same name finds nothing and reports notStored.
    EXPECT_EQ (p.deleteUserPreset ("Mine"), Deletion::notStored);
    names.removeString ("Mine");
    EXPECT_EQ (p.getPresetNames(), names);
}

TEST_F (Presets, FactoryNamesWinOverUserPresetsOfTheSameName)
{
    ZirizororuAudioProcessor p;
    p.parameters.set (Param::strength, 0.77f);
    ASSERT_TRUE (p.saveUserPreset ("Vocal Booth"));
    ASSERT_TRUE (p.saveUserPreset ("[F] Custom"));

    const auto names = p.getPresetNames();
    EXPECT_TRUE (names.contains ("Vocal Booth"));
    EXPECT_TRUE (names.contains ("[F] Custom"));

    // The factory preset wins: strength becomes Vocal Booth's 0.36, not the saved 0.77.
    p.loadPreset ("Vocal Booth");
    EXPECT_NEAR (p.parameters.value (Param::strength), 0.36f, 1e-6f);

    // "[F] Custom" is no factory name, so the user preset loads.
    p.loadPreset ("[F] Custom");
    EXPECT_NEAR (p.parameters.value (Param::strength), 0.77f, 1e-6f);
    // Deletion still refuses any name with the "[F] " prefix, and also the empty name, even though
    // such a user preset exists and stays listed.
    EXPECT_EQ (p.deleteUserPreset ("[F] Custom"), Deletion::notAUserPreset);
    EXPECT_EQ (p.deleteUserPreset (""), Deletion::notAUserPreset);
    EXPECT_TRUE (p.getPresetNames().contains ("[F] Custom"));
}

TEST_F (Presets, EmptyNamesAreRefusedAndTheFileStaysReadable)
{
    ZirizororuAudioProcessor p;
    ASSERT_TRUE (p.saveUserPreset ("Keep"));
    const auto before = readRaw (presetsFile());

    // Names that are empty or only white space are refused before the file is touched, so its
    // bytes stay as they were.
    for (const char* name : { "", " ", "\t \r\n" })
        EXPECT_FALSE (p.saveUserPreset (name)) << "[" << name << "]";

    EXPECT_EQ (readRaw (presetsFile()), before);
    EXPECT_TRUE (p.getPresetNames().contains ("Keep"));

    // Names with white space around them are kept as given.
    ASSERT_TRUE (p.saveUserPreset (" spaced "));
    EXPECT_TRUE (p.getPresetNames().contains (" spaced "));
}

TEST_F (Presets, UnreadableFilesListOnlyTheFactoryPresetsAndAreNeverOverwritten)
{
    // Not JSON, a non-object, an empty key, cut text, nesting 100000 deep, invalid UTF-8, a
    // trailing zero byte, a huge number, a bad token, an escaped NUL key, a nested object,
    // trailing text and broken escapes. Each one makes the whole file unreadable.
    const std::string cases[] = {
        "not json",
        "[1, 2, 3]",
        "{\"\": \"0.\"}",
        "{\"a\": ",
        std::string (100000, '[') + std::string (100000, ']'),
        "{\"bad\xff\": \"x\"}",
        std::string ("{\"a\": \"x\"}\0", 11),
        "{\"a\": \"x\", \"b\": 123456789012345678901234567890}",
        "{\"a\": \"x\", \"b\": [-x]}",
        "{\"a\": \"x\", \"\\u0000\": 1}",
        "{\"a\": \"x\", \"b\": { \"\": 1 }}",
        "{\"a\": \"x\"} trailing",
        "{\"a\": \"x\\ud83c",
        "{\"a\": \"x\\ud83c\\u",
        "{\"a\": \"x\\",
    };

    for (const auto& text : cases)
    {
        SCOPED_TRACE (text.substr (0, 40));
        writeRaw (presetsFile(), text);
        ZirizororuAudioProcessor p;
        const auto before = allValues (p);

        EXPECT_EQ (p.getPresetNames(), factoryList());
        // Loading "a", which is a key in several of these texts, must change no parameter.
        p.loadPreset ("a");
        EXPECT_EQ (allValues (p), before);
        EXPECT_FALSE (p.saveUserPreset ("New"));
        // Saving and deleting both refuse the file rather than replace it, so its bytes stay
        // exactly as written.
        EXPECT_EQ (p.deleteUserPreset ("a"), Deletion::fileUnreadable);
        EXPECT_EQ (readRaw (presetsFile()), text);
    }
}

TEST_F (Presets, HostileStateTextIsNeverDecoded)
{
    ZirizororuAudioProcessor reference;
    juce::MemoryBlock valid;
    reference.getStateInformation (valid);
    const auto good = valid.toBase64Encoding();

    // Size prefixes that are negative, too large, signed, hexadecimal, padded, exponent-style,
    // missing or out of step with the payload, and a valid state that is cut short, extended or
    // has a character replaced. None of them may be decoded into parameters.
    const juce::String values[] = {
        "-5.xxxx", "99999999999.AAAA", "4294967295.", "2147483647.A", "12.ABC", "2.AAAA", "3.@@@@", "", ".", "5",
        "1e3.xxxx", " 5.AAAAAAA", "+5.AAAAAAA", "0x10.AAAAAAAAAAA", good.substring (0, good.length() - 1), good + "A",
        good.replaceCharacter ('A', '*'),
    };

    for (const auto& value : values)
    {
        SCOPED_TRACE (value.substring (0, 40));
        auto presets = std::make_unique<juce::DynamicObject>();
        presets->setProperty ("hostile", value);
        writeRaw (presetsFile(), juce::JSON::toString (juce::var (presets.release())).toStdString());

        ZirizororuAudioProcessor p;
        // strength is moved away from its default first, so a partial decode that reset it would
        // show up in the snapshot.
        p.parameters.set (Param::strength, 0.66f);
        const auto before = allValues (p);
        p.loadPreset ("hostile");
        EXPECT_EQ (allValues (p), before);
    }

    // A well-formed text of arbitrary bytes is read under the state's own guards.
    juce::MemoryBlock noise (3000);
    // The fixed seed makes the 3000 random bytes the same on every run. The text is valid, so the
    // bytes reach the state reader and its own checks.
    juce::Random random (7);
    random.fillBitsRandomly (noise.getData(), noise.getSize());
    auto presets = std::make_unique<juce::DynamicObject>();
    presets->setProperty ("noise", noise.toBase64Encoding());
    presets->setProperty ("number", 5);
    writeRaw (presetsFile(), juce::JSON::toString (juce::var (presets.release())).toStdString());
    ZirizororuAudioProcessor p;
    p.loadPreset ("noise");
    // A number where a string is expected is also loaded. Afterwards only finiteness is required,
    // because random bytes may legitimately set some values.
    p.loadPreset ("number");
    for (const auto& entry : kParameterTable)
        EXPECT_TRUE (std::isfinite (p.parameters.value (entry.index)));
}

TEST_F (Presets, AFailedWriteKeepsTheOldFileAndIsReported)
{
    ZirizororuAudioProcessor p;
    ASSERT_TRUE (p.saveUserPreset ("One"));
    const auto before = readRaw (presetsFile());

    {
        // Allows the current file size plus 10 bytes, too little to add a second preset, so the
        // save fails. The test requires the limit to be in effect.
        FileSizeLimit limit (before.size() + 10);
        ASSERT_TRUE (limit.active);
        EXPECT_FALSE (p.saveUserPreset ("Two"));
    }
    {
        FileSizeLimit limit (1); // even "{}" does not fit
        ASSERT_TRUE (limit.active);
        // Deleting the last preset would write "{}", which is over the one-byte limit, so this
        // reports fileNotWritten.
        EXPECT_EQ (p.deleteUserPreset ("One"), Deletion::fileNotWritten);
    }

    // Both failed writes left the old bytes in place, and once the limits end, the same save
    // succeeds.
    EXPECT_EQ (readRaw (presetsFile()), before);
    EXPECT_TRUE (p.saveUserPreset ("Two"));
}
