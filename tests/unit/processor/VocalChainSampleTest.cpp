#include "ProcessorHarness.h"
#include "SignalTools.h"

#include <gtest/gtest.h>

#include <limits>
#include <utility>

namespace
{
using Settings = std::vector<std::pair<Param, float>>;

ProcessorHarness preparedHarness (const Settings& settings, int latencyMode = 1)
{
    ProcessorHarness h;
    h.set (Param::latencyMode, (float) latencyMode);
    h.set (Param::autoGainOn, 0.0f);
    for (const auto& [p, v] : settings)
        h.set (p, v);
    h.prepare (48000.0, 256);
    return h;
}

// Every chain module on, with settings that make each of them act.
const Settings everyModuleOn = {
    { Param::expanseOn, 1.0f },  { Param::expanseThreshold, -40.0f }, { Param::expanseDepth, -12.0f },
    { Param::deessOn, 1.0f },    { Param::deessThreshold, -30.0f },   { Param::deessMode, 1.0f },
    { Param::cleanOn, 1.0f },    { Param::cleanFocusGain, 0.5f },     { Param::cleanClarityGain, 0.4f },
    { Param::bodyOn, 1.0f },     { Param::bodyAmount, 0.5f },         { Param::bodyMode, 1.0f },
    { Param::finisherOn, 1.0f }, { Param::finisherDrive, 0.8f },      { Param::finisherOpto, 0.5f },
    { Param::finisherAir, 0.5f }, { Param::sslOn, 1.0f },             { Param::sslThreshold, -20.0f },
};

std::vector<float> runChain (ZirizororuAudioProcessor& p, int channel, const std::vector<float>& x)
{
    std::vector<float> y (x.size());
    for (size_t i = 0; i < x.size(); ++i)
        y[i] = p.processVocalChainSample (channel, x[i]);
    return y;
}
} // namespace

TEST (VocalChainSample, OffAndNeutralSettingsAreBitExact)
{
    // Each row switches modules off (with their other knobs far from neutral) or sets the
    // neutral settings: the chain then returns every sample unchanged, on both channels.
    const std::vector<Settings> rows = {
        {},
        { { Param::expanseOn, 1.0f }, { Param::expanseDepth, 0.0f }, { Param::expanseThreshold, 0.0f } },
        { { Param::deessOn, 0.0f }, { Param::deessListen, 1.0f }, { Param::deessThreshold, -40.0f } },
        { { Param::cleanOn, 0.0f }, { Param::cleanFocusGain, 1.0f }, { Param::cleanClarityGain, -1.0f } },
        { { Param::bodyOn, 0.0f }, { Param::bodyAmount, 1.0f }, { Param::bodyFreq, 200.0f }, { Param::bodyMode, 1.0f } },
        { { Param::finisherOn, 0.0f }, { Param::finisherDrive, 1.0f }, { Param::finisherOpto, 1.0f }, { Param::finisherAir, 1.0f } },
        { { Param::sslOn, 0.0f }, { Param::sslThreshold, -40.0f }, { Param::sslMakeup, 18.0f }, { Param::sslAutomakeup, 0.0f } },
    };
    auto x = signals::whiteNoise (24000, 0.9, 1);
    x[100] = 3.0f; // beyond full scale, too
    x[200] = -999.0f;

    for (size_t r = 0; r < rows.size(); ++r)
    {
        SCOPED_TRACE (r);
        auto h = preparedHarness (rows[r]);
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ (runChain (*h.processor, c, x), x);
        for (int c = 0; c < 2; ++c)
        {
            EXPECT_EQ (h.processor->expanderGainReduction[c].load(), 0.0f);
            EXPECT_EQ (h.processor->deEssGainReduction[c].load(), 0.0f);
            EXPECT_EQ (h.processor->finisherGainReduction[c].load(), 0.0f);
            EXPECT_EQ (h.processor->sslGainReduction[c].load(), 0.0f);
        }
    }
}

TEST (VocalChainSample, ZeroLatencyModeIsTheIdentityWhenTheSuppressorsAreNeutral)
{
    // TAVO off or at strength 0.001 and below; DNS off or at attenuation 0.
    const std::vector<Settings> rows = {
        { { Param::tavoOn, 1.0f }, { Param::strength, 0.0f }, { Param::dnsOn, 1.0f }, { Param::dnsAttenuation, 0.0f } },
        { { Param::tavoOn, 0.0f }, { Param::strength, 1.0f }, { Param::turboMode, 1.0f }, { Param::dnsOn, 0.0f }, { Param::dnsAttenuation, 1.0f } },
    };
    const auto x = signals::whiteNoise (12000, 0.95, 2);
    for (size_t r = 0; r < rows.size(); ++r)
    {
        SCOPED_TRACE (r);
        auto h = preparedHarness (rows[r]);
        const auto out = h.run ({ x, x }, 300);
        EXPECT_EQ (out[0], x);
        EXPECT_EQ (out[1], x);
        EXPECT_EQ (h.processor->coreReductionDb.load(), 0.0f);
    }
}

TEST (VocalChainSample, MetersArePublishedPerChannel)
{
    auto h = preparedHarness ({ { Param::expanseOn, 1.0f }, { Param::expanseThreshold, -30.0f }, { Param::expanseDepth, -12.0f },
                                { Param::deessOn, 1.0f }, { Param::deessThreshold, -30.0f }, { Param::deessFrequency, 6000.0f },
                                { Param::finisherOn, 1.0f }, { Param::finisherOpto, 1.0f },
                                { Param::sslOn, 1.0f }, { Param::sslThreshold, -30.0f } });
    auto& p = *h.processor;

    // Channel 0: a quiet tone (only the expander acts); channel 1: a loud 6 kHz tone (the
    // de-esser, the opto and the compressor act, the expander does not).
    const auto quiet = signals::sine (1000.0, 48000.0, 48000, 0.001);
    const auto loud = signals::sine (6000.0, 48000.0, 48000, 0.5);
    for (size_t i = 0; i < quiet.size(); ++i)
    {
        p.processVocalChainSample (0, quiet[i]);
        p.processVocalChainSample (1, loud[i]);
    }

    EXPECT_NEAR (p.expanderGainReduction[0].load(), -12.0f, 0.05f);
    EXPECT_GT (p.expanderGainReduction[1].load(), -0.01f); // opened again after the start
    EXPECT_GT (p.deEssGainReduction[0].load(), -0.01f);
    EXPECT_LT (p.deEssGainReduction[1].load(), -6.0f);
    EXPECT_GT (p.finisherGainReduction[0].load(), -0.01f);
    EXPECT_LT (p.finisherGainReduction[1].load(), -6.0f);
    EXPECT_GT (p.sslGainReduction[0].load(), -0.01f);
    EXPECT_LT (p.sslGainReduction[1].load(), -3.0f);

    // Switched off, the compressor passes the signal but shows where it stopped; the other
    // modules read 0 dB. The change applies from the next sample.
    const float frozen = p.sslGainReduction[1].load();
    h.set (Param::sslOn, 0.0f);
    h.set (Param::finisherOn, 0.0f);
    h.set (Param::expanseOn, 0.0f);
    h.set (Param::deessOn, 0.0f);
    EXPECT_EQ (p.processVocalChainSample (1, 0.3f), 0.3f);
    EXPECT_EQ (p.sslGainReduction[1].load(), frozen);
    EXPECT_EQ (p.finisherGainReduction[1].load(), 0.0f);
    EXPECT_EQ (p.deEssGainReduction[1].load(), 0.0f);
    EXPECT_EQ (p.processVocalChainSample (0, 0.001f), 0.001f);
    EXPECT_EQ (p.expanderGainReduction[0].load(), 0.0f);
}

TEST (VocalChainSample, NonFiniteSamplesActAsSilence)
{
    // With every module on, a NaN or infinite sample leaves exactly the trace a 0 would.
    const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity() };
    for (float b : bad)
    {
        SCOPED_TRACE (b);
        auto x = signals::sine (6000.0, 48000.0, 24000, 0.4);
        auto zeroed = x;
        x[5000] = b;
        zeroed[5000] = 0.0f;

        auto h = preparedHarness (everyModuleOn);
        auto reference = preparedHarness (everyModuleOn);
        const auto y = runChain (*h.processor, 0, x);
        EXPECT_EQ (y, runChain (*reference.processor, 0, zeroed));
        for (float v : y)
            ASSERT_TRUE (std::isfinite (v));
    }
}

TEST (VocalChainSample, AHugeSampleDisablesNothing)
{
    // A +600 dBFS sample must not leave a detector at infinity (the expander stuck open,
    // the compressor stuck at NaN): a second later every meter is back where it would be.
    auto x = signals::sine (6000.0, 48000.0, 2 * 48000, 0.4);
    auto h = preparedHarness (everyModuleOn);
    auto reference = preparedHarness (everyModuleOn);
    const auto clean = runChain (*reference.processor, 0, x);
    x[1000] = 1.0e30f;
    const auto y = runChain (*h.processor, 0, x);
    for (float v : y)
        ASSERT_TRUE (std::isfinite (v));

    auto& p = *h.processor;
    auto& r = *reference.processor;
    EXPECT_NEAR (p.sslGainReduction[0].load(), r.sslGainReduction[0].load(), 0.01f);
    EXPECT_NEAR (p.expanderGainReduction[0].load(), r.expanderGainReduction[0].load(), 0.01f);
    EXPECT_NEAR (p.deEssGainReduction[0].load(), r.deEssGainReduction[0].load(), 0.01f);
    EXPECT_NEAR (p.finisherGainReduction[0].load(), r.finisherGainReduction[0].load(), 0.01f);
    EXPECT_NEAR (y.back(), clean.back(), 1e-3f);
}
