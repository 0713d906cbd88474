/*
 * Turns each entry of the parameter table into a host parameter and later writes plain values into
 * those parameters. createAll gives ownership of every parameter to the processor and keeps a
 * non-owning pointer to it, in the slot named by the spec's index. set relies on that: it has to
 * run after createAll. It ignores non-finite values and coerces each value to the parameter's
 * kind.
 */
#include "processor/ParameterSet.h"

#include <cmath>

namespace
{
// Text typed into a host's value field. "nan" or "inf" would otherwise become a non-finite
// parameter value; like any other text that is no number, they read as 0 (then clamped).
float valueFromText (const juce::String& text)
{
    const float value = text.getFloatValue();
    return std::isfinite (value) ? value : 0.0f;
}

std::unique_ptr<juce::RangedAudioParameter> makeParameter (const ParameterSpec& spec)
{
    const juce::ParameterID id { spec.id, spec.versionHint };

    switch (spec.kind)
    {
        case ParameterKind::floating:
            // With an interval of 0.01 the range steps values at that grid.
            return std::make_unique<juce::AudioParameterFloat> (
                id, spec.name, juce::NormalisableRange<float> (spec.minimum, spec.maximum, 0.01f), spec.defaultValue,
                juce::AudioParameterFloatAttributes().withValueFromStringFunction (valueFromText));

        case ParameterKind::boolean:
            // The float default becomes a bool at 0.5, so 0.4 gives off and 0.5 gives on.
            return std::make_unique<juce::AudioParameterBool> (id, spec.name, spec.defaultValue >= 0.5f);

        case ParameterKind::choice:
        {
            juce::StringArray labels;
            for (int i = 0; i < numChoiceLabels (spec); ++i)
                labels.add (spec.labels[(size_t) i]);
            // The default is truncated to an index, so 1.9 selects label 1.
            return std::make_unique<juce::AudioParameterChoice> (id, spec.name, labels, (int) spec.defaultValue);
        }
    }

    // Only a kind outside the three handled ones gets here.
    jassertfalse;
    return {};
}
} // namespace

void ParameterSet::createAll (juce::AudioProcessor& processor)
{
    for (const auto& spec : kParameterTable)
    {
        auto parameter = makeParameter (spec);
        // Taking the pointer before release() keeps it valid once the processor owns the object.
        parameters[(size_t) spec.index] = parameter.get();
        processor.addParameter (parameter.release());
    }
}

void ParameterSet::set (Param p, float plainValue)
{
    if (! std::isfinite (plainValue))
        return;

    switch (parameterSpec (p).kind)
    {
        case ParameterKind::floating: *floatParam (p) = plainValue; break;
        case ParameterKind::boolean:  *boolParam (p) = plainValue >= 0.5f; break;
        case ParameterKind::choice:
        {
            // Rounds to the nearest index and clamps it. With three choices, 4.6 rounds to 5 and
            // is clamped to 2, and -0.4 becomes 0.
            const int last = choiceParam (p)->choices.size() - 1;
            *choiceParam (p) = juce::jlimit (0, last, (int) std::lround (plainValue));
            break;
        }
    }
}
