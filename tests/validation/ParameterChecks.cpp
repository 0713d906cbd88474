/*
 * Checks every hosted parameter against the processor's parameter table. The checks cover the
 * count, the bypass parameter, unique names and IDs, automatability, position in the table, the
 * numeric VST3 ID derived from the string ID, the same ID in a second instance, the default value,
 * discreteness and step count. Each parameter then goes through value-to-text round trips and
 * parsing of arbitrary typed text. A parameter missing from the table is reported, and its
 * remaining checks are skipped. A single Random with a fixed seed serves all parameters, so the
 * random values tried are the same on every run.
 */
#include "Checks.h"
#include "ValidationSupport.h"

#include <cmath>
#include <set>

namespace validation
{
namespace
{
// The VST3 wrapper derives each parameter's numeric ID from its string ID (JUCE's hash,
// top bit cleared). Hosts store automation under that number, so it must never change.
juce::String expectedVst3Id (const ParameterSpec& entry)
{
    // hashCode gives a signed int; after the cast, the mask clears the top bit, so a hash of -5
    // (0xFFFFFFFB) becomes 0x7FFFFFFB, that is 2147483643.
    const auto hash = (juce::uint32) juce::String (entry.id).hashCode() & 0x7fffffffu;
    // Decimal text, because hosted parameter IDs are compared as strings.
    return juce::String (hash);
}

void checkTextRoundTrips (juce::AudioProcessorParameter& parameter, const ParameterSpec& entry, juce::Random& random)
{
    const auto name = parameter.getName (1024);
    // Nine fixed values, including both ends and values next to them, plus 24 random ones: 33 in
    // all.
    std::vector<float> values { 0.0f, 0.001f, 0.01f, 0.25f, 0.333f, 0.5f, 0.75f, 0.999f, 1.0f };
    for (int i = 0; i < 24; ++i)
        values.push_back (random.nextFloat());

    for (float v : values)
    {
        const auto text = parameter.getText (v, 1024);
        if (! expect (text.isNotEmpty(), name + ": no text for value " + juce::String (v)))
            continue;

        // Text must survive a parse-and-print cycle unchanged, and sameValue must judge the parsed
        // value equal to the original; the message gives both in plain units.
        const float parsed = parameter.getValueForText (text);
        const auto again = parameter.getText (parsed, 1024);
        expect (again == text, name + ": value " + juce::String (v) + " reads \"" + text + "\", which parses to "
                                   + juce::String (parsed) + " reading \"" + again + "\"");
        expect (sameValue (entry, v, parsed), name + ": \"" + text + "\" parses to " + juce::String (plainFromNormalised (entry, parsed))
                                                 + ", the value was " + juce::String (plainFromNormalised (entry, v)) + " (normalised " + juce::String (v, 6) + ")");
    }

    // Each choice index k, turned into a normalised value through the table entry, must read
    // exactly the declared label.
    if (entry.kind == ParameterKind::choice)
        for (int k = 0; k < numChoiceLabels (entry); ++k)
            expect (parameter.getText (normalisedFromPlain (entry, (float) k), 1024) == entry.labels[(size_t) k],
                    name + ": choice " + juce::String (k) + " reads \"" + parameter.getText (normalisedFromPlain (entry, (float) k), 1024)
                        + "\", expected \"" + entry.labels[(size_t) k] + "\"");

    if (entry.kind == ParameterKind::boolean)
        expect (parameter.getText (0.0f, 1024) != parameter.getText (1.0f, 1024), name + ": on and off read the same");

    // Whatever a user types, the result is a valid normalised value.
    for (const char* typed : { "", "abc", "-", "1e30", "-1e30", "nan", "inf", "999999", "-999999", "0x10", "1,5" })
    {
        // Every typed string, including empty text, "nan" and "inf", must parse to a finite value
        // between 0 and 1.
        const float parsed = parameter.getValueForText (typed);
        expect (std::isfinite (parsed) && parsed >= 0.0f && parsed <= 1.0f,
                name + ": typing \"" + juce::String (typed) + "\" gives " + juce::String (parsed));
    }
}
} // namespace

void checkParameters()
{
    auto plugin = loadPlugin();
    if (plugin == nullptr)
        return;
    // This second instance may be null; it is used only to compare IDs and is skipped when absent.
    auto other = loadPlugin();

    const auto& parameters = plugin->getParameters();
    expect (parameters.size() == kNumParameters,
            juce::String (parameters.size()) + " parameters, the processor declares " + juce::String (kNumParameters));

    // The host's bypass parameter must map to the table entry whose ID is "bypass".
    auto* bypass = plugin->getBypassParameter();
    if (expect (bypass != nullptr, "no bypass parameter"))
    {
        const auto* entry = specFor (*bypass);
        expect (entry != nullptr && juce::String (entry->id) == "bypass", "the bypass parameter is \"" + bypass->getName (1024) + "\"");
    }

    // insert returns false in second when the key is already present, which catches duplicate
    // names and IDs.
    std::set<juce::String> names, ids;
    juce::Random random (2024);

    for (int i = 0; i < parameters.size(); ++i)
    {
        auto& parameter = *parameters[i];
        const auto name = parameter.getName (1024);
        // Only hosted parameters give an ID; any other type leaves it empty, and that fails the ID
        // check.
        const auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (&parameter);
        const auto id = hosted != nullptr ? hosted->getParameterID() : juce::String();

        expect (name.isNotEmpty(), "parameter " + juce::String (i) + " has no name");
        expect (names.insert (name).second, "two parameters are named \"" + name + "\"");
        expect (id.isNotEmpty() && ids.insert (id).second, name + ": ID \"" + id + "\" is empty or not unique");
        expect (parameter.isAutomatable(), name + ": not automatable");

        const auto* entry = specFor (parameter);
        if (! expect (entry != nullptr, "parameter " + juce::String (i) + " \"" + name + "\" is not in the processor's parameter table"))
            continue;

        // The table's declared index must equal the parameter's position in the host's list.
        expect ((int) entry->index == i, name + ": at position " + juce::String (i) + ", declared at " + juce::String ((int) entry->index));
        expect (id == expectedVst3Id (*entry), name + ": VST3 ID " + id + ", expected " + expectedVst3Id (*entry) + " from \"" + entry->id + "\"");

        // Bounds check, in case the second instance publishes fewer parameters.
        if (other != nullptr && i < other->getParameters().size())
        {
            const auto* otherHosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (other->getParameters()[i]);
            expect (otherHosted != nullptr && otherHosted->getParameterID() == id, name + ": a second instance gives another ID");
        }

        // Defaults: what the host is told, and what a new instance holds.
        const float expectedDefault = normalisedDefault (*entry);
        // The default and a new instance's value must both lie within 1e-4 of the table default,
        // in normalised units.
        expect (std::abs (parameter.getDefaultValue() - expectedDefault) < 1.0e-4f,
                name + ": default " + juce::String (parameter.getDefaultValue()) + ", expected " + juce::String (expectedDefault));
        expect (std::abs (parameter.getValue() - expectedDefault) < 1.0e-4f,
                name + ": a new instance holds " + juce::String (parameter.getValue()) + ", the default is " + juce::String (expectedDefault));

        // Floating parameters must be continuous; choice and boolean ones must be discrete, with
        // steps equal to choiceCount.
        if (entry->kind == ParameterKind::floating)
        {
            expect (! parameter.isDiscrete(), name + ": a continuous value is published as discrete");
        }
        else
        {
            expect (parameter.isDiscrete(), name + ": published as continuous");
            expect (parameter.getNumSteps() == choiceCount (*entry),
                    name + ": " + juce::String (parameter.getNumSteps()) + " steps, expected " + juce::String (choiceCount (*entry)));
        }

        // Uses the shared Random, so each parameter gets different random values from the others.
        checkTextRoundTrips (parameter, *entry, random);
    }
}
} // namespace validation
