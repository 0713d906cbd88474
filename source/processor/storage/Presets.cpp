/*
 * Lists, applies, saves and deletes presets for the processor. Factory presets live in a table
 * built on first use. Applying one first puts every parameter except strength and latency mode
 * back to its default in resetOrder, then sets the preset's assignments in order, so a later
 * assignment to the same parameter wins. User presets are one JSON object in the user data folder:
 * each property is a preset name, and its value is the text form of a block from
 * getStateInformation. Saving reads the whole object, changes one property and replaces the file;
 * loading decodes the text and hands the bytes to setStateInformation. Each public method here
 * finishes any pending calibration first, directly or through applyFactoryPreset.
 */
#include "dsp/venue/StreamFields.h"
#include "processor/storage/JsonEscapes.h"
#include "processor/storage/StateText.h"
#include "processor/storage/UserDataFiles.h"
#include "processor/ZirizororuAudioProcessor.h"

#include <vector>

// Six factory presets applied in code, and user presets: one JSON object in
// "global_presets.json" mapping each preset name to the text form of a state block.

namespace
{
// Marks factory names in the list getPresetNames returns; applyFactoryPreset strips it, and
// deleteUserPreset refuses any name that starts with it.
const juce::String factoryPrefix = "[F] ";
// Deepest nesting of objects and arrays the presets file may have before it is treated as
// unreadable.
constexpr int maxJsonNesting = 64;

// One parameter and the value a factory preset sets it to.
struct Assignment
{
    Param param;
    float value;
};

struct FactoryPreset
{
    const char* name;
    std::vector<Assignment> assignments; // base, then extra values
};

// Every parameter but strength and latency_mode goes back to its default first, in this order.
const Param resetOrder[] = {
    Param::ghostMode, Param::bypass, Param::srcModeOn, Param::tavoOn, Param::turboMode, Param::tonalLockOn,
    Param::lowTonalLockOn, Param::morvinOn, Param::morvinAmount, Param::bleedOn, Param::bleedAmount,
    Param::deriruOn, Param::deriruStrength, Param::deriruDenoise, Param::deriruDereverb, Param::autoGainOn,
    Param::outputTrimDb, Param::expanseOn, Param::expanseThreshold, Param::expanseDepth, Param::expanseTime,
    Param::resonanceOn, Param::resonanceSens, Param::resonanceDepth, Param::dnsOn, Param::dnsBias,
    Param::dnsAttenuation, Param::cleanOn, Param::cleanFocusMode, Param::cleanFocusGain, Param::cleanClarityMode,
    Param::cleanClarityGain, Param::deessOn, Param::deessMode, Param::deessThreshold, Param::deessRange,
    Param::deessFrequency, Param::deessSharpness, Param::deessListen, Param::bodyOn, Param::bodyFreq,
    Param::bodyAmount, Param::bodyMode, Param::finisherOn, Param::finisherDrive, Param::finisherOpto,
    Param::finisherAir, Param::sslOn, Param::sslThreshold, Param::sslRatio, Param::sslMakeup, Param::sslAutomakeup,
};
// Ties the reset list to the parameter count: a new parameter left out of this list makes the
// sizes differ and stops the build.
static_assert (std::size (resetOrder) == kNumParameters - 2, "every parameter but strength and latency_mode");

// Base for the studio presets: latency mode 0, strength a, and the deriru stage on with strength
// b, denoise c and dereverb d.
std::vector<Assignment> studioBase (float a, float b, float c, float d)
{
    return { { Param::latencyMode, 0.0f }, { Param::strength, a }, { Param::deriruOn, 1.0f },
             { Param::deriruStrength, b }, { Param::deriruDenoise, c }, { Param::deriruDereverb, d } };
}

// Base for the live presets: latency mode 1, turbo and both tonal locks on, and resonance on with
// sensitivity b and depth c. Every factory preset starts from one of the two bases, so each one
// sets strength and latency mode, the two parameters the reset leaves alone.
std::vector<Assignment> liveBase (float a, float b, float c)
{
    return { { Param::latencyMode, 1.0f }, { Param::strength, a }, { Param::turboMode, 1.0f },
             { Param::tonalLockOn, 1.0f }, { Param::lowTonalLockOn, 1.0f }, { Param::resonanceOn, 1.0f },
             { Param::resonanceSens, b }, { Param::resonanceDepth, c } };
}

// Takes the base by value and appends the extras after it, so an extra that repeats a base
// parameter is applied later and wins.
std::vector<Assignment> operator+ (std::vector<Assignment> base, std::initializer_list<Assignment> extra)
{
    base.insert (base.end(), extra.begin(), extra.end());
    return base;
}

const std::vector<FactoryPreset>& factoryPresets()
{
    // Built on the first call and kept from then on; its order is the order the names appear in
    // getPresetNames.
    static const std::vector<FactoryPreset> presets {
        { "Vocal Booth", studioBase (0.36f, 0.45f, 0.55f, 0.36f)
                             + std::initializer_list<Assignment> { { Param::resonanceOn, 1.0f }, { Param::resonanceSens, 0.3f },
                                                                   { Param::resonanceDepth, 0.22f }, { Param::deessOn, 1.0f },
                                                                   { Param::deessRange, 7.0f } } },
        { "Live DPA", liveBase (0.48f, 0.52f, 0.42f)
                          + std::initializer_list<Assignment> { { Param::dnsOn, 1.0f }, { Param::dnsAttenuation, 0.18f },
                                                                { Param::deriruOn, 1.0f }, { Param::deriruStrength, 0.34f },
                                                                { Param::deriruDenoise, 0.46f }, { Param::deriruDereverb, 0.16f } } },
        { "Podcast Room", studioBase (0.22f, 0.56f, 0.7f, 0.48f)
                              + std::initializer_list<Assignment> { { Param::dnsOn, 1.0f }, { Param::dnsAttenuation, 0.2f },
                                                                    { Param::deessOn, 1.0f }, { Param::deessRange, 5.5f },
                                                                    { Param::cleanOn, 1.0f }, { Param::cleanClarityGain, 0.18f } } },
        { "Stage Monitor", liveBase (0.58f, 0.64f, 0.5f) },
        { "Dialogue Rescue", studioBase (0.3f, 0.76f, 0.86f, 0.62f)
                                 + std::initializer_list<Assignment> { { Param::dnsOn, 1.0f }, { Param::dnsAttenuation, 0.24f },
                                                                       { Param::cleanOn, 1.0f }, { Param::cleanFocusGain, 0.12f } } },
        { "Soft Clean", studioBase (0.18f, 0.32f, 0.42f, 0.28f)
                            + std::initializer_list<Assignment> { { Param::cleanOn, 1.0f }, { Param::cleanClarityGain, 0.12f },
                                                                  { Param::deessOn, 1.0f }, { Param::deessRange, 4.0f } } },
    };
    return presets;
}

// The presets file inside the user data folder; only saveUserPreset creates that folder.
juce::File presetsFile() { return user_data::folder().getChildFile ("global_presets.json"); }

// The presets object of the file, or nothing when the file is missing, unreadable or not a
// JSON object (a property with an empty name makes the whole text unreadable). Characters
// above U+FFFF that earlier versions wrote as escaped surrogate pairs, and the bell character
// they wrote as "\a", are read whole.
juce::DynamicObject::Ptr readPresets()
{
    // A missing file and a file readText refuses (not a regular file, too long, holding a zero
    // byte, not strict UTF-8) both give nothing.
    const auto file = presetsFile();
    std::string text;
    if (! file.existsAsFile() || ! user_data::readText (file, text))
        return nullptr;
    // Rewritten before the strict check, which refuses "\a" and so would refuse a file that holds
    // one.
    text = json_escapes::withWholeCharacters (text);
    if (! user_data::isStrictJson (text, maxJsonNesting))
        return nullptr;

    juce::var parsed;
    if (juce::JSON::parse (juce::String::fromUTF8 (text.data(), (int) text.size()), parsed).failed())
        return nullptr;
    // Null when the top-level value is not an object, an array or a string for example.
    return parsed.getDynamicObject();
}

bool writePresets (juce::DynamicObject& presets)
{
    // Multi-line output with up to 15 decimal places; the escape rewrite then keeps surrogate
    // pairs and "\a" out of the file.
    const auto text = juce::JSON::toString (juce::var (&presets), false, 15);
    return user_data::writeTextReplacing (presetsFile(), json_escapes::withWholeCharacters (text.toStdString()));
}

// Compares each property's name as text, so an empty name is simply not found. The pointer points
// into `presets` and is only valid while that object stays unchanged.
const juce::var* findPreset (juce::DynamicObject& presets, const juce::String& name)
{
    for (const auto& property : presets.getProperties())
        if (property.name.toString() == name)
            return &property.value;
    return nullptr;
}
} // namespace

juce::StringArray ZirizororuAudioProcessor::getPresetNames()
{
    completePendingCalibration();

    juce::StringArray names;
    // Factory names come first, with the prefix, then user names in the file's property order; an
    // unreadable file adds none.
    for (const auto& preset : factoryPresets())
        names.add (factoryPrefix + preset.name);

    if (const auto presets = readPresets())
        for (const auto& property : presets->getProperties())
            names.add (property.name.toString());
    return names;
}

bool ZirizororuAudioProcessor::applyFactoryPreset (const juce::String& name)
{
    completePendingCalibration();

    // Trimmed, stripped of the prefix and trimmed again: "  [F]  Soft Clean " becomes "Soft
    // Clean". A bare factory name without the prefix matches too.
    auto wanted = name.trim();
    if (wanted.startsWith (factoryPrefix))
        wanted = wanted.substring (factoryPrefix.length()).trim();

    for (const auto& preset : factoryPresets())
    {
        if (wanted != preset.name)
            continue;

        // Reset first, so parameters the preset does not name keep nothing from the previous
        // state.
        for (const auto p : resetOrder)
            parameters.set (p, parameterSpec (p).defaultValue);
        for (const auto& assignment : preset.assignments)
            parameters.set (assignment.param, assignment.value);
        return true;
    }
    return false;
}

void ZirizororuAudioProcessor::loadPreset (const juce::String& name)
{
    // A factory name, with or without the prefix, is applied and never looked up in the file; an
    // empty name is not looked up either.
    if (applyFactoryPreset (name) || name.isEmpty())
        return;

    const auto presets = readPresets();
    if (presets == nullptr)
        return;

    const auto* value = findPreset (*presets, name);
    juce::MemoryBlock state;
    // Nothing changes when the preset is missing, its value is not a string, or its text fails the
    // strict decode.
    if (value != nullptr && value->isString() && state_text::decode (value->toString(), state))
        setStateInformation (state.getData(), (int) state.getSize());
}

bool ZirizororuAudioProcessor::saveUserPreset (const juce::String& name)
{
    completePendingCalibration();

    // A property with an empty name would make the whole file unreadable; a name that is not
    // valid Unicode (a lone surrogate half) could not be read back as it was given.
    if (name.trim().isEmpty() || ! stream_fields::isStrictUtf8 (name.toStdString()))
        return false;

    // createDirectory also succeeds when the folder is already there.
    if (! user_data::folder().createDirectory())
        return false;

    juce::DynamicObject::Ptr presets;
    if (presetsFile().existsAsFile())
    {
        presets = readPresets();
        if (presets == nullptr)
            return false; // never overwrite a file that could not be read
    }
    else
    {
        // No file yet: the new file holds this preset alone.
        presets = new juce::DynamicObject();
    }

    juce::MemoryBlock state;
    getStateInformation (state);
    // Saving under a name already stored replaces its state; the name is stored as given,
    // untrimmed.
    presets->setProperty (juce::Identifier (name), state_text::encode (state));
    return writePresets (*presets);
}

ZirizororuAudioProcessor::PresetDeletion ZirizororuAudioProcessor::deleteUserPreset (const juce::String& name)
{
    completePendingCalibration();

    // Names with the factory prefix are never removed from the file.
    if (name.startsWith (factoryPrefix) || name.isEmpty())
        return PresetDeletion::notAUserPreset;
    if (! presetsFile().existsAsFile())
        return PresetDeletion::notStored;

    const auto presets = readPresets();
    if (presets == nullptr)
        return PresetDeletion::fileUnreadable;
    // Checked first, so deleting a missing name leaves the file untouched instead of rewriting it.
    if (findPreset (*presets, name) == nullptr)
        return PresetDeletion::notStored;

    presets->removeProperty (juce::Identifier (name));
    // The whole object is written back without the property; the status separates a failed write
    // from the other cases.
    return writePresets (*presets) ? PresetDeletion::deleted : PresetDeletion::fileNotWritten;
}
