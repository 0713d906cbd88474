#include "CleanEngineFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace engine_test;

TEST (CleanEngineSamplePath, FirstHopRunsOnTheHopthSampleAndSilenceStaysSilent)
{
    auto engine = preparedEngine (48000.0);
    const auto levelBefore = engine->readF32 (EngineState::levelEstimate);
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
    EXPECT_EQ (curve (1024), 1.0f) << "guard";
    const float shaped = curve (512);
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
        ASSERT_LE (std::hypot (ta[i & ~1u], ta[i | 1u]), 1.0f);
    }
    EXPECT_EQ (ta, tb);
    EXPECT_NE (ta[0], 0.0f);
}
