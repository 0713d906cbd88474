#pragma once

#include "processor/parameters/ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

// Owns nothing: the parameter objects belong to the processor once added. Holds one typed
// pointer per parameter, in table order, and gives lock-free typed reads for the audio thread.
class ParameterSet
{
public:
    // Creates the 54 parameters in table order, adding each to the processor before the next.
    void createAll (juce::AudioProcessor& processor);

    juce::RangedAudioParameter* get (Param p) const noexcept { return parameters[(size_t) p]; }

    juce::AudioParameterFloat* floatParam (Param p) const noexcept
    {
        jassert (parameterSpec (p).kind == ParameterKind::floating);
        return static_cast<juce::AudioParameterFloat*> (get (p));
    }

    juce::AudioParameterBool* boolParam (Param p) const noexcept
    {
        jassert (parameterSpec (p).kind == ParameterKind::boolean);
        return static_cast<juce::AudioParameterBool*> (get (p));
    }

    juce::AudioParameterChoice* choiceParam (Param p) const noexcept
    {
        jassert (parameterSpec (p).kind == ParameterKind::choice);
        return static_cast<juce::AudioParameterChoice*> (get (p));
    }

    // Plain value: the float itself, 0/1 for a bool, the label index for a choice.
    float value (Param p) const noexcept
    {
        switch (parameterSpec (p).kind)
        {
            case ParameterKind::floating: return floatParam (p)->get();
            case ParameterKind::boolean:  return boolParam (p)->get() ? 1.0f : 0.0f;
            case ParameterKind::choice:   return (float) choiceParam (p)->getIndex();
        }
        return 0.0f;
    }

    bool on (Param p) const noexcept { return value (p) >= 0.5f; }

    int index (Param p) const noexcept { return choiceParam (p)->getIndex(); }

    // Sets a plain value through the parameter's own assignment, notifying the host
    // only when the value changes.
    void set (Param p, float plainValue);

private:
    std::array<juce::RangedAudioParameter*, kNumParameters> parameters {};
};
