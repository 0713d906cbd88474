#include "ProcessorHarness.h"
#include "SignalTools.h"

#include <gtest/gtest.h>

#include <cmath>

// What leaves the processor around its own restarts: leaving bypass, switching the latency
// mode, and after a stream that overflowed once.

namespace
{
std::vector<std::vector<float>> stereo (const std::vector<float>& x) { return { x, x }; }

float largestStep (const std::vector<float>& x, size_t from, size_t to)
{
    float step = 0.0f;
    for (size_t i = std::max<size_t> (from, 1); i < std::min (to, x.size()); ++i)
        step = std::max (step, std::abs (x[i] - x[i - 1]));
    return step;
}
} // namespace

TEST (OutputContinuity, NoSampleBeyondFullScaleAfterLeavingBypass)
{
    // +6 dBFS in: the dry hold and the crossfade after bypass must not pass it on.
    for (const int mode : { 0, 1 })
    {
        ProcessorHarness h;
        h.set (Param::latencyMode, (float) mode);
        h.prepare (48000.0, 512);
        const auto loud = stereo (signals::sine (200.0, 48000.0, 24000, 2.0));

        h.run (loud, 512);
        h.set (Param::bypass, 1.0f);
        h.run (loud, 512);
        h.set (Param::bypass, 0.0f);
        const auto after = h.run (loud, 512);

        int over = 0;
        for (const auto& channel : after)
            for (float v : channel)
                over += std::abs (v) > 1.0f ? 1 : 0;
        EXPECT_EQ (over, 0) << "mode " << mode;
    }
}

TEST (OutputContinuity, SwitchingTheLatencyModeDoesNotStepTheOutput)
{
    // A 200 Hz sine at 0.3 moves by at most 0.008 per sample; a restart without a fade
    // stepped by up to 0.9.
    ProcessorHarness h;
    h.prepare (48000.0, 256);
    const auto tone = stereo (signals::sine (200.0, 48000.0, 24000, 0.3));

    for (const int mode : { 1, 0, 1, 0 })
    {
        const auto before = h.run (tone, 256);
        h.set (Param::latencyMode, (float) mode);
        const auto after = h.run (tone, 256);

        for (int c = 0; c < 2; ++c)
        {
            std::vector<float> joined (before[(size_t) c].end() - 64, before[(size_t) c].end());
            joined.insert (joined.end(), after[(size_t) c].begin(), after[(size_t) c].begin() + 2048);
            EXPECT_LT (largestStep (joined, 0, joined.size()), 0.03f) << "into mode " << mode;
        }
    }
}

TEST (OutputContinuity, OneOverflowingBlockLeavesNoLastingDamage)
{
    // One block of noise at 1e18 once made the power sums infinite: noise floors, running
    // statistics and the feedback estimate stayed undefined, and the output low, for good.
    const auto settings = [] (ProcessorHarness& h)
    {
        h.set (Param::dnsOn, 1.0f);
        h.set (Param::dnsAttenuation, 0.5f);
        h.set (Param::bleedOn, 1.0f);
        h.set (Param::bleedAmount, 0.5f);
        h.set (Param::morvinOn, 1.0f);
        h.set (Param::strength, 0.5f);
        h.prepare (48000.0, 512);
    };

    ProcessorHarness damaged, fresh;
    settings (damaged);
    settings (fresh);

    const auto noise = signals::whiteNoise (512, 1.0e18, 7);
    damaged.run (stereo (noise), 512);

    const auto voice = stereo (signals::pinkNoise (48000, 0.05, 3));
    damaged.run (voice, 512);

    auto& p = *damaged.processor;
    EXPECT_TRUE (std::isfinite (p.feedbackRisk.load()));
    EXPECT_TRUE (std::isfinite (p.spectralFlatness.load()));
    for (int c = 0; c < 2; ++c)
    {
        for (float floor : p.chainStates[c].dnsBandFloor)
            ASSERT_TRUE (std::isfinite (floor) && floor < 1.0e6f);
        for (float v : p.spectralChannels[c].bleedMean)
            ASSERT_TRUE (std::isfinite (v));
        for (float v : p.spectralChannels[c].morvinMean)
            ASSERT_TRUE (std::isfinite (v));
    }

    // Prepared again, it sounds as a processor that never saw the block.
    damaged.prepare (48000.0, 512);
    const auto a = damaged.run (voice, 512);
    const auto b = fresh.run (voice, 512);
    const double rmsA = signals::rms (a[0], 24000, 24000);
    const double rmsB = signals::rms (b[0], 24000, 24000);
    EXPECT_NEAR (signals::toDb (rmsA / rmsB), 0.0, 0.5);
}
