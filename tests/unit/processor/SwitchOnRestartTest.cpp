#include "ProcessorHarness.h"
#include "SignalTools.h"
#include "TestVoice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

// A module, a mode or the whole path that is switched off keeps no audio for later: after
// tone, switch off, silence and switch on, the output stays silent. (A module that resumed
// from the filter and envelope values it had when switched off would replay seconds-old audio
// into the silence.) Nor does it keep levels for later: after a loud passage, switch off and
// switch on, a noisy voice comes out as from a freshly prepared processor. (A module that
// resumed from a noise floor or a gain it had learnt on the loud passage would hold the voice
// down.)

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

namespace
{
// A voice with a noise floor, different on the two channels.
std::vector<std::vector<float>> noisyVoice (int length)
{
    std::vector<std::vector<float>> x;
    for (std::uint32_t c = 0; c < 2; ++c)
    {
        auto voice = makeTestVoice (48000.0, 21 + c);
        voice.resize ((size_t) length);
        const auto noise = signals::whiteNoise (length, 0.01, 31 + c);
        for (size_t i = 0; i < voice.size(); ++i)
            voice[i] += noise[i];
        x.push_back (voice);
    }
    return x;
}

// The largest difference in level, in dB, between two outputs over 1024-sample segments from
// `from` on, where the reference is above -70 dBFS.
double largestLevelDifferenceDb (const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& reference, int from)
{
    constexpr int segment = 1024;
    double worst = 0.0;
    for (size_t c = 0; c < reference.size(); ++c)
        for (int start = from; start + segment <= (int) reference[c].size(); start += segment)
        {
            const double want = signals::rms (reference[c], start, segment);
            if (want < signals::fromDb (-70.0))
                continue;
            const double got = std::max (signals::rms (a[c], start, segment), 1e-9);
            worst = std::max (worst, std::abs (signals::toDb (got / want)));
        }
    return worst;
}
} // namespace

// The processor whose switch goes off after a loud passage and on again, against one prepared
// with the switch off that hears the same signal and is switched on at the same moment: the
// module starts afresh in both, and everything else has the same history. After the first
// 4096 samples (the fades of a switch-on) the two stay within 0.5 dB in every segment. (A module
// that kept a floor or a gain learnt on the loud passage is several dB off for seconds.)
TEST_P (SwitchOnRestart, OutputAfterALoudPassageMatchesAFreshlyPreparedProcessor)
{
    const auto& test = GetParam();
    // Automatic gain follows the output whatever is switched; it stays off unless it is the switch.
    const auto prepare = [&test] (ProcessorHarness& h, float switchValue)
    {
        if (test.preset != nullptr)
        {
            ASSERT_TRUE (h.processor->applyFactoryPreset (test.preset));
        }
        h.set (Param::autoGainOn, 0.0f);
        for (const auto& [param, value] : test.setup)
            h.set (param, value);
        h.set (test.switchParam, switchValue);
        h.prepare (48000.0, 512);
    };
    ProcessorHarness switched, fresh;
    prepare (switched, test.onValue);
    prepare (fresh, test.offValue);

    const auto loud = makeSignal (2, 48000, [] (int c, int i) { return 2.5f * tone (c, i); });
    ASSERT_GT (peakOf (switched.run (loud, 512)), 0.01f);
    fresh.run (loud, 512);
    switched.set (test.switchParam, test.offValue);
    const auto quiet = noisyVoice (24000);
    for (auto* h : { &switched, &fresh })
    {
        h->run (quiet, 512);
        h->set (test.switchParam, test.onValue);
    }

    const auto voice = noisyVoice (96000);
    const auto after = switched.run (voice, 512);
    const auto reference = fresh.run (voice, 512);
    EXPECT_LT (largestLevelDifferenceDb (after, reference, 4096), 0.5);
}
