#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
std::vector<std::vector<float>> noise (int channels, int length, float level, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> d (-level, level);
    return makeSignal (channels, length, [&] (int, int) { return d (rng); });
}

std::vector<std::vector<float>> sineSignal (int channels, int length, double frequency, double rate, float level)
{
    return makeSignal (channels, length, [=] (int, int i) {
        return level * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / rate);
    });
}

// The analysis and synthesis windows overlap-add to a gain of 1.00093 .. 1.00102 (the window
// is the symmetric Hann), so the Studio path is an identity up to about 0.1 %.
float windowRipple (float x) { return 1.1e-3f * std::abs (x) + 1e-6f; }

// The core network is loaded and its lattice coefficients are 0 (nothing sets them yet), so
// the Studio path gives tanh of the delayed input (tanh has a slope of at most 1, so the
// window ripple bound carries over).
float studioTransfer (float x) { return std::tanh (x); }

// Auto gain is off so that a comparison sees the signal path alone.
ProcessorHarness neutralHarness (int mode, double rate = 48000.0, int block = 512, int channels = 2)
{
    ProcessorHarness h;
    h.set (Param::latencyMode, (float) mode);
    h.set (Param::autoGainOn, 0.0f);
    h.prepare (rate, block, channels);
    return h;
}
} // namespace

TEST (BlockPath, StudioModeIsTanhOfTheInputDelayedByItsLatency)
{
    auto h = neutralHarness (0);
    ASSERT_TRUE (h.processor->mambaActive);
    const auto in = noise (2, 20000, 0.5f, 1);
    const auto out = h.run (in, 512);
    const int latency = h.processor->getLatencySamples();
    ASSERT_EQ (latency, 1024);
    for (int c = 0; c < 2; ++c)
        for (int i = latency + 1024; i < 20000; ++i)
        {
            const float x = in[(size_t) c][(size_t) (i - latency)];
            ASSERT_NEAR (out[(size_t) c][(size_t) i], studioTransfer (x), windowRipple (x)) << "channel " << c << " at " << i;
        }
}

TEST (BlockPath, ZeroLatencyModeWithEverythingOffIsTheIdentity)
{
    auto h = neutralHarness (1);
    const auto in = noise (2, 5000, 0.9f, 2);
    const auto out = h.run (in, 333);
    EXPECT_EQ (out, in);
}

TEST (BlockPath, ResultDoesNotDependOnBlockSizes)
{
    // 0, 1, odd, prepared and longer-than-prepared blocks, in both modes.
    for (int mode : { 0, 1 })
    {
        SCOPED_TRACE (mode);
        const auto in = noise (2, 12000, 0.5f, 3);
        auto reference = neutralHarness (mode, 48000.0, 256);
        const auto expected = reference.run (in, 256);

        auto h = neutralHarness (mode, 48000.0, 256);
        const int sizes[] = { 0, 1, 7, 256, 255, 1000, 0, 3000, 13, 256 };
        size_t k = 0;
        const auto got = h.run (in, [&] { return sizes[k++ % std::size (sizes)]; });
        for (int c = 0; c < 2; ++c)
            for (size_t i = 0; i < in[0].size(); ++i)
                ASSERT_NEAR (got[(size_t) c][i], expected[(size_t) c][i], 1e-6f) << "at " << i;
    }
}

TEST (BlockPath, BypassIsBitExactAndKeepsTheLatency)
{
    for (int mode : { 0, 1 })
    {
        SCOPED_TRACE (mode);
        ProcessorHarness h;
        h.set (Param::latencyMode, (float) mode);
        h.set (Param::bypass, 1.0f);
        h.set (Param::outputTrimDb, 6.0f); // the trim does not act in bypass
        h.prepare (48000.0, 512);
        const auto in = noise (2, 6000, 0.99f, 4);
        const auto out = h.run (in, 500);
        const int latency = h.processor->getLatencySamples();
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 6000; ++i)
                ASSERT_EQ (out[(size_t) c][(size_t) i], i >= latency ? in[(size_t) c][(size_t) (i - latency)] : 0.0f) << i;

        EXPECT_EQ (h.processor->autoGainDb.load(), 0.0f);
        EXPECT_EQ (h.processor->outputPeak.load(), h.processor->inputPeak.load());
    }
}

TEST (BlockPath, TogglingBypassDoesNotMoveTheAudioInTime)
{
    auto h = neutralHarness (0);
    const auto in = sineSignal (2, 48000, 220.0, 48000.0, 0.5f);
    int block = 0;
    std::vector<std::vector<float>> out (2, std::vector<float> (48000));
    juce::MidiBuffer midi;
    for (int start = 0; start < 48000; start += 480, ++block)
    {
        h.set (Param::bypass, (block / 10) % 2 == 1 ? 1.0f : 0.0f);
        juce::AudioBuffer<float> b (2, 480);
        for (int c = 0; c < 2; ++c)
            b.copyFrom (c, 0, in[(size_t) c].data() + start, 480);
        h.processor->processBlock (b, midi);
        for (int c = 0; c < 2; ++c)
            std::copy (b.getReadPointer (c), b.getReadPointer (c) + 480, out[(size_t) c].begin() + start);
    }
    // Processed (tanh of the delayed input) and bypassed (the delayed input) stretches line up,
    // and the hand-overs neither drop out nor jump: every sample lies between the two. Near the
    // zero crossings, where the two agree, a shift of one sample would leave that band.
    for (int c = 0; c < 2; ++c)
        for (int i = 1024; i < 48000; ++i)
        {
            const float x = in[(size_t) c][(size_t) (i - 1024)];
            const float lo = std::min (x, studioTransfer (x)) - windowRipple (x);
            const float hi = std::max (x, studioTransfer (x)) + windowRipple (x);
            ASSERT_GE (out[(size_t) c][(size_t) i], lo) << i;
            ASSERT_LE (out[(size_t) c][(size_t) i], hi) << i;
        }
}

TEST (BlockPath, NonFiniteInputNeverReachesTheOutputOrTheState)
{
    for (int mode : { 0, 1 })
    {
        SCOPED_TRACE (mode);
        ProcessorHarness h;
        h.set (Param::latencyMode, (float) mode);
        h.prepare (48000.0, 256);
        auto in = noise (2, 8192, 0.5f, 5);
        const float bad[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), 1e30f };
        for (int i = 0; i < 64; ++i)
            in[(size_t) (i % 2)][(size_t) (100 + i * 37)] = bad[i % 4];
        const auto out = h.run (in, 256);
        for (const auto& ch : out)
            for (float v : ch)
                ASSERT_TRUE (std::isfinite (v) && v >= -1.0f && v <= 1.0f);
        EXPECT_TRUE (std::isfinite (h.processor->inputPeak.load()));
        EXPECT_TRUE (std::isfinite (h.processor->inputRms.load()));

        // Afterwards the path is still alive: a tone comes through.
        const auto tone = sineSignal (2, 8192, 1000.0, 48000.0, 0.3f);
        const auto out2 = h.run (tone, 256);
        EXPECT_GT (h.processor->outputRms.load(), 0.1f);
        juce::ignoreUnused (out2);
    }
}

TEST (BlockPath, ZeroSampleBlockSetsMetersAndChangesNothing)
{
    auto h = neutralHarness (1);
    h.processor->coreActivity = 0.5f;
    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    h.processor->processBlock (empty, midi);
    EXPECT_EQ (h.processor->inputRms.load(), 0.0f);
    EXPECT_EQ (h.processor->outputRms.load(), 0.0f);
    EXPECT_EQ (h.processor->coreActivity.load(), 0.0f);
    EXPECT_EQ (h.processor->coreReductionDb.load(), 0.0f);
    EXPECT_EQ (h.processor->feedbackRisk.load(), 0.0f);
}

TEST (BlockPath, SineThroughAutoSrcHasNoDiscontinuity)
{
    for (double rate : { 88200.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        for (int mode : { 0, 1 })
        {
            auto h = neutralHarness (mode, rate, 512);
            ASSERT_TRUE (h.processor->srcActive);
            const int length = (int) rate;
            const double f = 1000.0;
            const auto in = sineSignal (2, length, f, rate, 0.5f);
            std::mt19937 rng (9);
            std::uniform_int_distribution<int> sizes (1, 512);
            const auto out = h.run (in, [&] { return sizes (rng); });

            // Compare with the ideal sine (through tanh in Studio mode) at the best fractional
            // delay near the reported one.
            const double reported = h.processor->getLatencySamples();
            double bestError = 1e9;
            for (double d = reported - 1.0; d <= reported + 1.0; d += 0.01)
            {
                double worst = 0.0;
                for (int i = length / 4; i < length; ++i)
                {
                    const double ideal = 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * f * (i - d) / rate);
                    worst = std::max (worst, std::abs (out[0][(size_t) i] - (mode == 0 ? std::tanh (ideal) : ideal)));
                }
                bestError = std::min (bestError, worst);
            }
            EXPECT_LT (bestError, 2e-3) << "mode " << mode;
            EXPECT_EQ (h.processor->sampleRateConverter.getUnderruns(), 0);
        }
    }
}

TEST (BlockPath, LargeTrimWithAutoGainOffDrivesTheCorrectionNegative)
{
    auto h = neutralHarness (1);
    h.set (Param::outputTrimDb, 12.0f);
    const auto in = sineSignal (2, 48000 * 3, 440.0, 48000.0, 0.5f);
    const auto out = h.run (in, 256);

    // The ceiling asks for t = 20 log10 (0.985 / 0.5) - 12 dB; with auto gain off the correction
    // also decays by 0.96 per block, so it settles where a = 0.96 (a + 0.026 (t - a)).
    const float t = 20.0f * std::log10 (0.985f / 0.5f) - 12.0f;
    const float settled = 0.96f * 0.026f * t / (1.0f - 0.96f * (1.0f - 0.026f));
    EXPECT_NEAR (h.processor->autoGainDb.load(), settled, 0.05f);
    for (float v : out[0])
        ASSERT_LE (std::abs (v), 1.0f);
}

TEST (BlockPath, TrimAloneScalesTheOutput)
{
    auto h = neutralHarness (1);
    h.set (Param::outputTrimDb, -6.0f);
    const auto in = sineSignal (2, 48000, 440.0, 48000.0, 0.5f);
    const auto out = h.run (in, 480);
    const float expected = std::pow (10.0f, -6.0f / 20.0f);
    EXPECT_NEAR (out[0][40000] / in[0][40000], expected, 1e-3f);
}

TEST (BlockPath, LoopCheckRunsForOnePointTwoSecondsAlsoInBypass)
{
    auto h = neutralHarness (1);
    h.set (Param::bypass, 1.0f);
    auto& p = *h.processor;
    p.loopCheckElapsed = 0.0f;
    p.loopDetected = false;
    p.loopCheckActive = true;

    const auto silence = makeSignal (2, 4800, [] (int, int) { return 0.0f; });
    const auto out = h.run (silence, 480);
    // A 0.4 amplitude 1 kHz tone is added to every channel.
    EXPECT_NEAR (out[0][12], 0.4f * std::sin (12.0f * 6283.1855f / 48000.0f), 1e-4f);
    EXPECT_EQ (out[0][100], out[1][100]);
    EXPECT_NEAR (p.loopCheckElapsed, 0.1f, 1e-4f);
    EXPECT_TRUE (p.loopCheckActive.load());
    EXPECT_FALSE (p.loopDetected);

    const auto loud = makeSignal (2, 48000 * 2, [] (int, int) { return 0.2f; });
    h.run (loud, 480);
    EXPECT_TRUE (p.loopDetected);
    EXPECT_FALSE (p.loopCheckActive.load());
}

TEST (BlockPath, MonoInputProcessesOneChannel)
{
    auto h = neutralHarness (0, 48000.0, 256, 1);
    const auto in = noise (1, 6000, 0.5f, 8);
    const auto out = h.run (in, 256);
    for (int i = 2048; i < 6000; ++i)
        ASSERT_NEAR (out[0][(size_t) i], studioTransfer (in[0][(size_t) (i - 1024)]), windowRipple (in[0][(size_t) (i - 1024)]));
    EXPECT_EQ (h.processor->activeInputChannels.load(), 1);
}
