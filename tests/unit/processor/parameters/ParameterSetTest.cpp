/*
 * Checks the parameter list that hosts see against a table, position by position: ID, name,
 * version hint, range, default and, for floats, the 0.01 step. Further tests check the choice
 * labels, and that float writes in real units or normalised form are clamped and snapped to
 * hundredths. They also cover the typed accessors of `parameters` (index, on, value), text
 * conversion, and that listeners are notified only when the stored value actually changes.
 */
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
// One table row per host parameter. hint is compared with getVersionHint().
struct Expected
{
    const char* id;
    const char* name;
    float minimum, maximum, defaultValue; // bools: 0..1; choices: 0..last index
    int hint;
};

// What hosts must see, in order (index 0 = strength).
const Expected expectedParameters[] = {
    { "strength", "Strength", 0, 1, 0, 1 },
    { "latency_mode", "Mode", 0, 1, 0, 2 },
    { "resonance_on", "Resonance", 0, 1, 0, 3 },
    { "resonance_sens", "Resonance Sens", 0, 1, 0, 4 },
    { "resonance_depth", "Resonance Depth", 0, 1, 0, 13 },
    { "tonal_lock_on", "Tonal Lock", 0, 1, 0, 47 },
    { "low_tonal_lock_on", "Low Tonal Lock", 0, 1, 0, 59 },
    { "dns_on", "DNS On", 0, 1, 0, 7 },
    { "dns_bias", "DNS Bias", 0, 1, 0.5f, 8 },
    { "dns_attenuation", "DNS Attenuation", 0, 1, 0, 17 },
    { "expanse_on", "Expanse On", 0, 1, 0, 9 },
    { "expanse_threshold", "Expanse Threshold", -60, 0, -60, 10 },
    { "expanse_depth", "Expanse Depth", -24, 0, 0, 15 },
    { "expanse_time", "Expanse Speed", 0, 1, 0, 16 },
    { "bypass", "Bypass", 0, 1, 0, 11 },
    { "ghost_mode", "Ghost Mode", 0, 1, 0, 12 },
    { "tavo_on", "TAVO Core (Anti-Feedback)", 0, 1, 1, 23 },
    { "morvin_on", "MORVIN", 0, 1, 0, 24 },
    { "morvin_amount", "MORVIN Amount", 0, 1, 0.4f, 56 },
    { "bleed_on", "BLEED", 0, 1, 0, 45 },
    { "bleed_amount", "BLEED Amount", 0, 1, 0, 46 },
    { "turbo_mode", "TURBO", 0, 1, 0, 35 },
    { "deriru_on", "Lumenfold", 0, 1, 0, 60 },
    { "deriru_strength", "Lumenfold Strength", 0, 1, 0.65f, 61 },
    { "deriru_denoise", "Lumenfold Denoise", 0, 1, 0.72f, 62 },
    { "deriru_dereverb", "Lumenfold Dereverb", 0, 1, 0.45f, 63 },
    { "body_on", "BODY VOG", 0, 1, 0, 36 },
    { "body_freq", "BODY Freq", 20, 200, 60, 37 },
    { "body_amount", "BODY Amount", 0, 1, 0, 38 },
    { "body_mode", "BODY Mode", 0, 1, 0, 39 },
    { "clean_on", "Clean On", 0, 1, 0, 22 },
    { "clean_focus_mode", "Clean Focus", 0, 3, 0, 17 },
    { "clean_focus_gain", "Focus Gain", -1, 1, 0, 18 },
    { "clean_clarity_mode", "Clean Clarity", 0, 3, 0, 19 },
    { "clean_clarity_gain", "Clarity Gain", -1, 1, 0, 20 },
    { "src_mode_on", "Auto SRC 96k", 0, 1, 1, 21 },
    { "finisher_on", "Vocal Finisher", 0, 1, 0, 30 },
    { "finisher_drive", "Finisher Drive", 0, 1, 0, 31 },
    { "finisher_opto", "Finisher Opto", 0, 1, 0, 32 },
    { "finisher_air", "Finisher Air", 0, 1, 0, 33 },
    { "ssl_on", "SSL Buss", 0, 1, 0, 25 },
    { "ssl_threshold", "SSL Threshold", -40, 0, -18, 26 },
    { "ssl_ratio", "SSL Ratio", 2, 10, 4, 27 },
    { "ssl_makeup", "SSL Makeup", 0, 18, 0, 28 },
    { "ssl_automakeup", "SSL Auto Makeup", 0, 1, 1, 29 },
    { "deess_on", "DeEss On", 0, 1, 0, 48 },
    { "deess_mode", "DeEss Mode", 0, 2, 2, 49 },
    { "deess_threshold", "DeEss Threshold", -40, 0, -18, 50 },
    { "deess_range", "DeEss Range", 0, 30, 12, 51 },
    { "deess_frequency", "DeEss Frequency", 3000, 14000, 6500, 52 },
    { "deess_sharpness", "DeEss Sharpness", 0, 1, 0.3f, 53 },
    { "deess_listen", "DeEss Listen", 0, 1, 0, 54 },
    { "auto_gain_on", "Auto Gain", 0, 1, 1, 57 },
    { "output_trim_db", "Output Trim", -12, 12, 0, 58 },
};

// Linear search of getParameters(). It returns nullptr when no parameter has the ID or when the
// match is not an AudioParameterFloat; callers assert against nullptr.
juce::AudioParameterFloat* floatById (ZirizororuAudioProcessor& p, const char* id)
{
    for (auto* param : p.getParameters())
        if (auto* f = dynamic_cast<juce::AudioParameterFloat*> (param); f != nullptr && f->getParameterID() == id)
            return f;
    return nullptr;
}
} // namespace

TEST (ParameterSet, HostsSeeTheFiftyFourParametersInOrder)
{
    ZirizororuAudioProcessor processor;
    const auto& params = processor.getParameters();
    // Asserted first, so that indexing the 54-row table with i stays in bounds.
    ASSERT_EQ (params.size(), 54);

    std::set<juce::String> ids;
    for (int i = 0; i < params.size(); ++i)
    {
        SCOPED_TRACE (expectedParameters[i].id);
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (p, nullptr);
        const auto& e = expectedParameters[i];

        EXPECT_EQ (p->getParameterID(), e.id);
        // The 100-character limit leaves even the longest name, "TAVO Core (Anti-Feedback)",
        // whole.
        EXPECT_EQ (p->getName (100), e.name);
        EXPECT_EQ (p->getVersionHint(), e.hint);
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_FALSE (p->isMetaParameter());
        EXPECT_TRUE (p->getLabel().isEmpty());
        EXPECT_FLOAT_EQ (p->getNormalisableRange().start, e.minimum);
        EXPECT_FLOAT_EQ (p->getNormalisableRange().end, e.maximum);
        // The normalised default is converted back to real units before comparing. The next line
        // checks that a newly constructed processor also holds that default.
        EXPECT_NEAR (p->convertFrom0to1 (p->getDefaultValue()), e.defaultValue, 1e-5f);
        EXPECT_NEAR (p->convertFrom0to1 (p->getValue()), e.defaultValue, 1e-5f);
        ids.insert (p->getParameterID());

        if (auto* f = dynamic_cast<juce::AudioParameterFloat*> (p))
        {
            EXPECT_FLOAT_EQ (f->range.interval, 0.01f);
            EXPECT_FLOAT_EQ (f->range.skew, 1.0f);
        }
    }
    // A duplicate ID would leave the set smaller than 54.
    EXPECT_EQ (ids.size(), 54u);
}

TEST (ParameterSet, ChoiceLabelsAreTheSystemsOwn)
{
    ZirizororuAudioProcessor processor;
    const struct { Param p; juce::StringArray labels; } cases[] = {
        { Param::latencyMode, { "Studio 21 ms", "Zero Latency" } },
        { Param::bodyMode, { "12 dB/Oct", "24 dB/Oct" } },
        { Param::cleanFocusMode, { "TIGHT", "PUNCH", "WARM", "SUB" } },
        { Param::cleanClarityMode, { "PRESENCE", "AIR", "SHEEN", "SILK" } },
        { Param::deessMode, { "Wideband", "Split-Band", "Spectral" } },
    };
    // Labels are compared in order, so choice index i shows label i; for example, deessMode 2 is
    // "Spectral".
    for (const auto& c : cases)
        EXPECT_EQ (processor.parameters.choiceParam (c.p)->choices, c.labels);
}

TEST (ParameterSet, FloatValuesAreClampedAndSnappedToHundredths)
{
    ZirizororuAudioProcessor processor;
    // Out-of-range values clamp to the limits: -70 reads back as the -60 minimum, 40 as the +12
    // maximum. Others round to the nearest hundredth: 0.1249 gives 0.12, 3.456 gives 3.46.
    const struct { const char* id; float sent; float readBack; } cases[] = {
        { "dns_bias", 0.123f, 0.12f },
        { "dns_bias", 0.1249f, 0.12f },
        { "deess_frequency", 6500.004f, 6500.0f },
        { "expanse_threshold", -70.0f, -60.0f },
        { "output_trim_db", 40.0f, 12.0f },
        { "ssl_ratio", 3.456f, 3.46f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        auto* p = floatById (processor, c.id);
        ASSERT_NE (p, nullptr);
        *p = c.sent;
        EXPECT_NEAR (p->get(), c.readBack, 1e-4f);
        // Hosts send normalised values; they are snapped the same way.
        p->setValueNotifyingHost (p->convertTo0to1 (c.sent));
        EXPECT_NEAR (p->get(), c.readBack, 1e-4f);
    }
}

TEST (ParameterSet, TypedReadsFollowTheConventions)
{
    ZirizororuAudioProcessor processor;
    auto& params = processor.parameters;

    params.set (Param::deessMode, 7.0f);
    // index() clamps: 7 gives 2, the last of three modes, and -3 gives 0.
    EXPECT_EQ (params.index (Param::deessMode), 2);
    params.set (Param::deessMode, -3.0f);
    EXPECT_EQ (params.index (Param::deessMode), 0);

    // For on(), a normalised 0.49 is off and 0.5 is on.
    params.get (Param::dnsOn)->setValueNotifyingHost (0.49f);
    EXPECT_FALSE (params.on (Param::dnsOn));
    params.get (Param::dnsOn)->setValueNotifyingHost (0.5f);
    EXPECT_TRUE (params.on (Param::dnsOn));

    // A NaN written to strength reads back as 0.
    params.set (Param::strength, std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ (params.value (Param::strength), 0.0f);

    // Text conversion round trips (what hosts show and type).
    auto* trim = params.floatParam (Param::outputTrimDb);
    *trim = -3.25f;
    // Values show as text with two decimals.
    EXPECT_EQ (trim->getCurrentValueAsText(), "-3.25");
    EXPECT_NEAR (trim->convertFrom0to1 (static_cast<juce::AudioProcessorParameter*> (trim)->getValueForText ("4.5")), 4.5f, 1e-5f);

    // Typed text that is no finite number reads as 0, clamped into the range: never NaN.
    auto* bodyFreq = params.floatParam (Param::bodyFreq);
    // Non-numeric or non-finite text reads as 0 clamped into the range. For trim (-12 to 12) that
    // is 0; for body_freq (20 to 200) it is raised to 20.
    for (const char* typed : { "nan", "-nan", "NaN", "inf", "-inf", "abc" })
    {
        EXPECT_FLOAT_EQ (trim->convertFrom0to1 (static_cast<juce::AudioProcessorParameter*> (trim)->getValueForText (typed)), 0.0f) << typed;
        EXPECT_FLOAT_EQ (bodyFreq->convertFrom0to1 (static_cast<juce::AudioProcessorParameter*> (bodyFreq)->getValueForText (typed)), 20.0f) << typed;
    }
}

TEST (ParameterSet, TheHostHearsOfAValueOnlyWhenItChanges)
{
    // Compared after clamping and snapping: -70 on a parameter already at its -60 minimum,
    // or a value that snaps to the current one, is no change.
    struct Counter : juce::AudioProcessorParameter::Listener
    {
        int changes = 0;
        // Counts value notifications only; gestures are ignored.
        void parameterValueChanged (int, float) override { ++changes; }
        void parameterGestureChanged (int, bool) override {}
    };

    ZirizororuAudioProcessor p;
    Counter counter;
    // One counter listens to all four parameters and is reset before each write.
    for (const auto param : { Param::expanseThreshold, Param::strength, Param::bypass, Param::deessMode })
        p.parameters.get (param)->addListener (&counter);

    // Rows apply in order, each starting from the value the previous row left. For example,
    // strength 0.004 snaps to the current 0, so nothing is reported; 2.0 clamps to 1 and is
    // reported; 1.5 clamps to 1 again and is not.
    const struct { Param param; float value; int changes; } writes[] = {
        { Param::expanseThreshold, -70.0f, 0 },  // default -60 is the minimum
        { Param::expanseThreshold, -60.004f, 0 },
        { Param::expanseThreshold, -59.0f, 1 },
        { Param::expanseThreshold, -58.996f, 0 }, // snaps to -59.0
        { Param::strength, 0.004f, 0 },
        { Param::strength, 2.0f, 1 },
        { Param::strength, 1.5f, 0 },
        { Param::bypass, 0.2f, 0 },
        { Param::bypass, 0.7f, 1 },
        { Param::deessMode, 9.0f, 0 },           // default Spectral is the last choice
        { Param::deessMode, 0.0f, 1 },
    };
    for (const auto& w : writes)
    {
        counter.changes = 0;
        p.parameters.set (w.param, w.value);
        EXPECT_EQ (counter.changes, w.changes) << parameterSpec (w.param).id << " = " << w.value;
    }

    // counter is destroyed before p, so it is removed to leave no listener pointer behind in the
    // parameters.
    for (const auto param : { Param::expanseThreshold, Param::strength, Param::bypass, Param::deessMode })
        p.parameters.get (param)->removeListener (&counter);
}
