#include "processor/parameters/ParameterSet.h"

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

std::unique_ptr<juce::RangedAudioParameter> makeParameter (const ParameterSpec& entry)
{
    const juce::ParameterID id { entry.id, entry.versionHint };

    switch (entry.kind)
    {
        case ParameterKind::floating:
            return std::make_unique<juce::AudioParameterFloat> (
                id, entry.name, juce::NormalisableRange<float> (entry.minimum, entry.maximum, 0.01f), entry.defaultValue,
                juce::AudioParameterFloatAttributes().withValueFromStringFunction (valueFromText));

        case ParameterKind::boolean:
            return std::make_unique<juce::AudioParameterBool> (id, entry.name, entry.defaultValue >= 0.5f);

        case ParameterKind::choice:
        {
            juce::StringArray labels;
            for (int i = 0; i < numChoiceLabels (entry); ++i)
                labels.add (entry.labels[(size_t) i]);
            return std::make_unique<juce::AudioParameterChoice> (id, entry.name, labels, (int) entry.defaultValue);
        }
    }

    jassertfalse;
    return {};
}
} // namespace

void ParameterSet::createAll (juce::AudioProcessor& processor)
{
    for (const auto& entry : kParameterTable)
    {
        auto parameter = makeParameter (entry);
        parameters[(size_t) entry.index] = parameter.get();
        processor.addParameter (parameter.release());
    }
}

void ParameterSet::set (Param p, float plainValue)
{
    if (! std::isfinite (plainValue))
        return;

    switch (parameterSpec (p).kind)
    {
        case ParameterKind::floating:
        {
            // Compared as it would be stored (clamped to the range and snapped to its step), so
            // that writing a value the parameter already holds does not notify the host.
            auto* parameter = floatParam (p);
            const auto& range = parameter->range;
            const float clamped = juce::jlimit (range.start, range.end, plainValue);
            const float normalised = parameter->convertTo0to1 (clamped);
            const float current = parameter->get();
            if (clamped != current && parameter->convertFrom0to1 (normalised) != current)
                parameter->setValueNotifyingHost (normalised);
            break;
        }
        case ParameterKind::boolean:  *boolParam (p) = plainValue >= 0.5f; break;
        case ParameterKind::choice:
        {
            const int last = choiceParam (p)->choices.size() - 1;
            *choiceParam (p) = juce::jlimit (0, last, (int) std::lround (plainValue));
            break;
        }
    }
}
