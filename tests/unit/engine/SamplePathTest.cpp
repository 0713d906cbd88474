/*
 * Tests the per-sample and block paths of prepared engines at several rates. It covers when the
 * first hop runs, that silence stays silent, how tiny stereo input, mute and the strength curve
 * behave, that the noise table does not depend on the rate, and that block calls match per-sample
 * calls bit for bit. Engines come from preparedEngine or actingEngine, and state is inspected
 * through readF32 and readU32 at EngineState offsets.
 */
#include "CleanEngineFixture.h"
#include "SignalTools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <tuple>

using namespace engine_test;

TEST (CleanEngineSamplePath, FirstHopRunsOnTheHopthSampleAndSilenceStaysSilent)
{
    auto engine = preparedEngine (48000.0);
    const auto levelBefore = engine->readF32 (EngineState::levelEstimate);
    // At 48 kHz the hop is 192 samples. The first 191 calls leave the level estimate unchanged;
    // the 192nd runs the hop and reloads the countdown with 192.
    for (int i = 0; i < 191; ++i)
        EXPECT_EQ (engine->processSample (0.0f), 0.0f);
    EXPECT_EQ (engine->readF32 (EngineState::levelEstimate), levelBefore) << "no hop yet";
    EXPECT_EQ (engine->processSample (0.0f), 0.0f);
    EXPECT_NE (engine->readF32 (EngineState::levelEstimate), levelBefore) << "the hop ran on sample 192";
    EXPECT_EQ (engine->readU32 (EngineState::hopCountdown), 192u);

    for (int i = 0; i < 48000; ++i)
        ASSERT_EQ (engine->processSample (0.0f), 0.0f) << i;
    for (int i = 0; i < 4800; ++i)
    {
        const auto out = engine->processStereoSample (0.0f, 0.0f);
        ASSERT_EQ (out.first, 0.0f);
        ASSERT_EQ (out.second, 0.0f);
    }
}

TEST (CleanEngineSamplePath, TinyStereoInputCountsAsZeroWhileMonoPassesIt)
{
    auto engine = preparedEngine (48000.0, 0.0f);
    // At strength 0, a mono 1e-11 comes out exactly, while the same magnitude in stereo returns 0
    // on both sides.
    EXPECT_EQ (engine->processSample (1e-11f), 1e-11f);
    const auto out = engine->processStereoSample (1e-11f, -1e-11f);
    EXPECT_EQ (out.first, 0.0f);
    EXPECT_EQ (out.second, 0.0f);
}

TEST (CleanEngineSamplePath, MuteSilencesTheOutputWhileTheAnalysisRuns)
{
    auto muted = preparedEngine (48000.0);
    auto open = preparedEngine (48000.0);
    const auto x = voiceLike (48000.0, 0.3, 5);
    // The muted engine keeps analysing, so once mute is lifted its output equals the open engine's
    // sample for sample.
    muted->setOutputMute (1.0f);
    for (size_t i = 0; i < x.size() / 2; ++i)
    {
        ASSERT_EQ (muted->processSample (x[i]), 0.0f);
        open->processSample (x[i]);
    }
    muted->setOutputMute (0.0f);
    for (size_t i = x.size() / 2; i < x.size(); ++i)
        ASSERT_EQ (muted->processSample (x[i]), open->processSample (x[i])) << i;
}

TEST (CleanEngineSamplePath, StrengthCurveCases)
{
    auto engine = preparedEngine (48000.0);
    const auto curve = [&] (int i) { return engine->readF32 (EngineState::strengthCurve + 4 * (size_t) i); };
    const auto blend = [&] { return engine->readF32 (EngineState::strengthBlend); };

    // Strength 33.3 gives blend 0.5 and 66.6 gives blend 0, both with the linear curve i / 1023.
    // Strength 100 bends every inner entry below linear.
    engine->buildStrengthCurve (33.3);
    EXPECT_NEAR (blend(), 0.5f, 1e-6f);
    EXPECT_EQ (curve (700), (float) (700.0 / 1023.0));
    engine->buildStrengthCurve (66.6);
    EXPECT_EQ (blend(), 0.0f);
    EXPECT_EQ (curve (700), (float) (700.0 / 1023.0));
    engine->buildStrengthCurve (100.0);
    EXPECT_EQ (blend(), 0.0f);
    for (int i = 1; i < 1023; i += 50)
        EXPECT_LT (curve (i), (float) (i / 1023.0)) << i;
    // Entry 1024 lies past the linear range of 0 to 1023 and is fixed at 1.
    EXPECT_EQ (curve (1024), 1.0f) << "guard";
    const float shaped = curve (512);
    // Values of 100.5, -1 and NaN each leave the curve built for 100, and blend 0, as they were.
    engine->buildStrengthCurve (100.5);
    engine->buildStrengthCurve (-1.0);
    engine->buildStrengthCurve (std::nan (""));
    EXPECT_EQ (curve (512), shaped);
    EXPECT_EQ (blend(), 0.0f);
}

TEST (CleanEngineSamplePath, NoiseTableIsTheSameAtEveryRate)
{
    auto a = preparedEngine (32000.0);
    auto b = preparedEngine (192000.0);
    std::vector<float> ta (128), tb (128);
    for (size_t i = 0; i < 128; ++i)
    {
        ta[i] = a->readF32 (EngineState::noiseTable + 4 * i);
        tb[i] = b->readF32 (EngineState::noiseTable + 4 * i);
        // The 128 floats are read as 64 pairs, even index with odd, each with a magnitude of at
        // most 1. They must be identical at 32 kHz and 192 kHz.
        ASSERT_LE (std::hypot (ta[i & ~1u], ta[i | 1u]), 1.0f);
    }
    EXPECT_EQ (ta, tb);
    EXPECT_NE (ta[0], 0.0f);
}

// The block calls run the bells over many samples at once; they must give exactly the bits of
// the per-sample calls, whatever the block sizes and wherever the hops fall: through speech,
// a silent window (the bell states restart), hostile values and full-scale noise.
TEST (CleanEngineSamplePath, BlocksGiveTheBitsOfSampleBySampleProcessing)
{
    struct Case
    {
        double rate;
        bool stereo;
        float strength;
        // Sizes are used in turn and repeated until the signal ends. The last block is cut to what
        // remains.
        std::vector<int> blocks; // repeated
    };
    const Case cases[] = {
        { 48000.0, true, 65.0f, { 64 } },          { 48000.0, true, 100.0f, { 1, 7, 191, 192, 193, 4096 } },
        { 44100.0, true, 95.0f, { 257, 33, 512 } }, { 48000.0, false, 95.0f, { 64, 1000, 3 } },
        { 96000.0, false, 30.0f, { 8192, 5 } },    { 192000.0, true, 80.0f, { 700, 1 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, " << (c.stereo ? "stereo" : "mono") << ", first block " << c.blocks[0]);
        const auto voice = voiceLike (c.rate, 0.6, 3);
        const auto noise = signals::whiteNoise ((int) voice.size(), 1.0, 4);
        std::vector<float> x[2];
        for (int ch = 0; ch < 2; ++ch)
        {
            x[ch] = voice;
            // Each channel holds speech, then a silent second quarter, then 300 samples with NaN
            // at every 50th index and 1e30 at every 71st. From the start of the last quarter come
            // 2000 samples of full-scale noise, negated and halved on the right.
            const size_t quarter = voice.size() / 4;
            std::fill (x[ch].begin() + (std::ptrdiff_t) quarter, x[ch].begin() + (std::ptrdiff_t) (2 * quarter), 0.0f);
            for (size_t i = 2 * quarter; i < 2 * quarter + 300; ++i)
                x[ch][i] = i % 50 == 0 ? std::numeric_limits<float>::quiet_NaN() : (i % 71 == 0 ? 1e30f : x[ch][i]);
            for (size_t i = 3 * quarter; i < 3 * quarter + 2000; ++i)
                x[ch][i] = noise[i] * (ch == 0 ? 1.0f : -0.5f);
        }

        auto bySample = actingEngine (c.rate, c.strength);
        auto byBlock = actingEngine (c.rate, c.strength);
        // Both start as copies of x. expected is overwritten sample by sample, and got is
        // processed in place by the block calls.
        std::vector<float> expected[2] = { x[0], x[1] }, got[2] = { x[0], x[1] };
        size_t at = 0;
        for (size_t b = 0; at < voice.size(); ++b)
        {
            const auto n = std::min ((size_t) c.blocks[b % c.blocks.size()], voice.size() - at);
            for (size_t i = at; i < at + n; ++i)
            {
                if (c.stereo)
                    std::tie (expected[0][i], expected[1][i]) = bySample->processStereoSample (x[0][i], x[1][i]);
                else
                    expected[0][i] = bySample->processSample (x[0][i]);
            }
            if (c.stereo)
                byBlock->processStereoBlock (&got[0][at], &got[1][at], (int) n);
            else
                byBlock->processBlock (&got[0][at], (int) n);
            at += n;
        }
        for (int ch = 0; ch < (c.stereo ? 2 : 1); ++ch)
            for (size_t i = 0; i < voice.size(); ++i)
                ASSERT_EQ (std::memcmp (&expected[ch][i], &got[ch][i], sizeof (float)), 0)
                    << "channel " << ch << ", sample " << i << ": " << expected[ch][i] << " vs " << got[ch][i];
    }
}
