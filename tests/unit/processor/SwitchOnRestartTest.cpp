#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

// A module, a mode or the whole path that is switched off keeps no audio for later: after
// tone, switch off, silence and switch on, the output stays silent. (A module that resumed
// from the filter and envelope values it had when switched off would replay seconds-old audio
// into the silence.)

namespace
{
using Settings = std::vector<std::pair<Param, float>>;

struct SwitchCase
{
    const char* name;
    Settings setup;           // applied first; the switch is on afterwards
    Param switchParam;
    float offValue, onValue;
    const char* preset = nullptr; // a factory preset applied before `setup`
};

void PrintTo (const SwitchCase& test, std::ostream* os) { *os << test.name; }

constexpr int zeroLatency = 1;
constexpr int studio = 0;

const SwitchCase switchCases[] = {
    { "Expanse", { { Param::expanseOn, 1 }, { Param::expanseThreshold, -20 }, { Param::expanseDepth, -24 } }, Param::expanseOn, 0, 1 },
    { "DeEsserWideband", { { Param::deessOn, 1 }, { Param::deessMode, 0 }, { Param::deessThreshold, -40 }, { Param::deessRange, 30 } }, Param::deessOn, 0, 1 },
    { "DeEsserSplitBand", { { Param::deessOn, 1 }, { Param::deessMode, 1 }, { Param::deessThreshold, -40 }, { Param::deessRange, 30 } }, Param::deessOn, 0, 1 },
    { "DeEsserSpectral", { { Param::deessOn, 1 }, { Param::deessMode, 2 }, { Param::deessThreshold, -40 }, { Param::deessRange, 30 } }, Param::deessOn, 0, 1 },
    { "CleanEq", { { Param::cleanOn, 1 }, { Param::cleanFocusGain, 1 }, { Param::cleanClarityGain, 1 } }, Param::cleanOn, 0, 1 },
    { "Body", { { Param::bodyOn, 1 }, { Param::bodyAmount, 1 }, { Param::bodyMode, 1 }, { Param::bodyFreq, 200 } }, Param::bodyOn, 0, 1 },
    { "Finisher", { { Param::finisherOn, 1 }, { Param::finisherDrive, 1 }, { Param::finisherOpto, 1 }, { Param::finisherAir, 1 } }, Param::finisherOn, 0, 1 },
    { "SslBuss", { { Param::sslOn, 1 }, { Param::sslThreshold, -40 }, { Param::sslRatio, 10 } }, Param::sslOn, 0, 1 },
    { "TavoZeroLatency", { { Param::latencyMode, zeroLatency }, { Param::strength, 1 } }, Param::tavoOn, 0, 1 },
    { "TurboZeroLatency", { { Param::latencyMode, zeroLatency }, { Param::strength, 1 }, { Param::turboMode, 1 } }, Param::turboMode, 0, 1 },
    { "DnsZeroLatency", { { Param::latencyMode, zeroLatency }, { Param::dnsOn, 1 }, { Param::dnsAttenuation, 1 } }, Param::dnsOn, 0, 1 },
    { "TavoStudio", { { Param::strength, 1 } }, Param::tavoOn, 0, 1 },
    { "DnsStudio", { { Param::dnsOn, 1 }, { Param::dnsAttenuation, 1 } }, Param::dnsOn, 0, 1 },
    { "Resonance", { { Param::resonanceOn, 1 }, { Param::resonanceSens, 1 }, { Param::resonanceDepth, 1 } }, Param::resonanceOn, 0, 1 },
    { "Morvin", { { Param::morvinOn, 1 }, { Param::morvinAmount, 1 } }, Param::morvinOn, 0, 1 },
    { "Bleed", { { Param::bleedOn, 1 }, { Param::bleedAmount, 1 } }, Param::bleedOn, 0, 1 },
    { "Ghost", { { Param::ghostMode, 1 }, { Param::strength, 1 } }, Param::ghostMode, 0, 1 },
    { "TonalLock", { { Param::tonalLockOn, 1 }, { Param::strength, 1 } }, Param::tonalLockOn, 0, 1 },
    { "LowTonalLock", { { Param::lowTonalLockOn, 1 }, { Param::strength, 1 } }, Param::lowTonalLockOn, 0, 1 },
    { "CleanEngine", { { Param::deriruOn, 1 } }, Param::deriruOn, 0, 1 },
    { "AutoGain", { { Param::autoGainOn, 1 } }, Param::autoGainOn, 0, 1 },
    // Modes: "off" is the other mode.
    { "ZeroLatencyAfterStudioWithClean",
      { { Param::latencyMode, zeroLatency }, { Param::strength, 1 }, { Param::dnsOn, 1 }, { Param::dnsAttenuation, 1 },
        { Param::cleanOn, 1 }, { Param::cleanFocusGain, 1 }, { Param::cleanClarityGain, 1 } },
      Param::latencyMode, studio, zeroLatency },
    { "StudioAfterZeroLatency",
      { { Param::strength, 1 }, { Param::dnsOn, 1 }, { Param::dnsAttenuation, 1 }, { Param::resonanceOn, 1 },
        { Param::morvinOn, 1 }, { Param::bleedOn, 1 }, { Param::bleedAmount, 1 } },
      Param::latencyMode, zeroLatency, studio },
    { "FactoryPresetBackToZeroLatency", {}, Param::latencyMode, studio, zeroLatency, "[F] Stage Monitor" },
    // Bypass: "off" is bypassed.
    { "BypassStudio",
      { { Param::cleanOn, 1 }, { Param::cleanFocusGain, 1 }, { Param::deessOn, 1 }, { Param::deessMode, 1 },
        { Param::deessThreshold, -40 }, { Param::finisherOn, 1 }, { Param::finisherAir, 1 }, { Param::bodyOn, 1 },
        { Param::bodyAmount, 1 }, { Param::dnsOn, 1 }, { Param::dnsAttenuation, 1 } },
      Param::bypass, 1, 0 },
    { "BypassZeroLatency",
      { { Param::latencyMode, zeroLatency }, { Param::strength, 1 }, { Param::cleanOn, 1 }, { Param::cleanFocusGain, 1 },
        { Param::deessOn, 1 }, { Param::deessMode, 1 }, { Param::deessThreshold, -40 }, { Param::finisherOn, 1 },
        { Param::finisherAir, 1 }, { Param::dnsOn, 1 }, { Param::dnsAttenuation, 1 } },
      Param::bypass, 1, 0 },
};

// Lows, mids and highs at once, so that every filter holds energy when the tone stops.
float tone (int, int i)
{
    const float t = (float) i / 48000.0f;
    const float twoPi = juce::MathConstants<float>::twoPi;
    return 0.3f * std::sin (twoPi * 110.0f * t) + 0.3f * std::sin (twoPi * 2900.0f * t) + 0.3f * std::sin (twoPi * 7100.0f * t);
}

float peakOf (const std::vector<std::vector<float>>& signal)
{
    float peak = 0.0f;
    for (const auto& channel : signal)
        for (float v : channel)
            peak = std::max (peak, std::abs (v));
    return peak;
}

class SwitchOnRestart : public ::testing::TestWithParam<SwitchCase>
{
};
} // namespace

TEST_P (SwitchOnRestart, OutputStaysSilentAfterSwitchingOnIntoSilence)
{
    const auto& test = GetParam();
    ProcessorHarness h;
    if (test.preset != nullptr)
    {
        ASSERT_TRUE (h.processor->applyFactoryPreset (test.preset));
    }
    for (const auto& [param, value] : test.setup)
        h.set (param, value);
    h.set (test.switchParam, test.onValue);
    h.prepare (48000.0, 512);

    const auto silence = makeSignal (2, 48000, [] (int, int) { return 0.0f; });
    const auto toneOut = h.run (makeSignal (2, 24000, tone), 512);
    ASSERT_GT (peakOf (toneOut), 0.01f); // the path carried the tone

    h.set (test.switchParam, test.offValue);
    h.run (silence, 512);

    h.set (test.switchParam, test.onValue);
    const auto after = h.run (silence, 512);
    EXPECT_LT (peakOf (after), 1.0e-4f);
}

INSTANTIATE_TEST_SUITE_P (EverySwitch, SwitchOnRestart, ::testing::ValuesIn (switchCases),
                          [] (const ::testing::TestParamInfo<SwitchCase>& param) { return std::string (param.param.name); });
