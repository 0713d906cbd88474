#include "CleanEngineFixture.h"
#include "SignalTools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace engine_test;

// With the generated tables the combiner settles at band value 1 by the third hop: strength 0
// leaves every sample untouched, and at any strength the glide that the first two hops began
// has died out a few hops later. The high-frequency extension rule stays active (quiet top
// bins: extension values 1).
TEST (CleanEngineNeutrality, GeneratedTablesLeaveSpeechAndPinkNoiseUntouched)
{
    for (double rate : { 44100.0, 48000.0 })
        for (int signal = 0; signal < 2; ++signal)
        {
            const auto x = signal == 0 ? voiceLike (rate, 0.25, 7) : signals::pinkNoise ((int) (rate * 0.25), 0.1, 8);
            for (float strength : { 0.0f, 33.0f, 65.0f, 95.0f, 100.0f })
            {
                SCOPED_TRACE (testing::Message() << rate << " Hz, signal " << signal << ", strength " << strength);
                auto engine = preparedEngine (rate, strength);
                const auto hop = engine->readU32 (EngineState::hopLength);
                std::vector<float> y (x.size());
                for (size_t i = 0; i < x.size(); ++i)
                {
                    y[i] = engine->processSample (x[i]);
                    if (i + 1 == 3 * (size_t) hop)
                    {
                        const auto* values = static_cast<const float*> (engine->readPointer (EngineState::bandValues));
                        for (std::uint32_t b = 0; b < 128; ++b)
                            ASSERT_EQ (values[b], 1.0f) << "band " << b << " after the third hop";
                    }
                }
                const auto bands = engine->readU32 (EngineState::bandCount);
                const auto* values = static_cast<const float*> (engine->readPointer (EngineState::bandValues));
                for (std::uint32_t b = 128; b < bands; ++b)
                    EXPECT_EQ (values[b], 1.0f) << "extension band " << b;

                const auto from = identicalFrom (x, y);
                if (strength == 0.0f)
                    EXPECT_EQ (from, 0u);
                else
                    EXPECT_LE (from, 8 * (size_t) hop) << "identical from hop " << (double) from / hop;
            }
        }
}

// Not-a-number, infinities, huge values, subnormals and DC, then speech: the output stays
// finite, is close to the input again within two transforms and untouched once the bells'
// glide has died out. (The broadband hostile part raises the high-frequency activity, which
// the extension rule lets fall back by 0.01 per hop.)
TEST (CleanEngineNeutrality, HostileInputIsSurvivedInBothPaths)
{
    const double rate = 48000.0;
    const float hostile[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), 1e30f, -1e30f, 1e-40f, 0.5f };
    for (int stereo = 0; stereo < 2; ++stereo)
        for (float strength : { 0.0f, 65.0f, 100.0f })
        {
            SCOPED_TRACE (testing::Message() << (stereo ? "stereo" : "mono") << ", strength " << strength);
            auto engine = preparedEngine (rate, strength);
            const auto n = (size_t) engine->readU32 (EngineState::fftLength);
            for (float value : hostile)
                for (int i = 0; i < 700; ++i)
                {
                    const float in = i % 3 == 0 ? value : 0.1f * std::sin ((float) i);
                    if (stereo)
                    {
                        const auto out = engine->processStereoSample (in, -in);
                        ASSERT_TRUE (std::isfinite (out.first) && std::isfinite (out.second)) << value;
                    }
                    else
                        ASSERT_TRUE (std::isfinite (engine->processSample (in))) << value;
                }

            const auto x = voiceLike (rate, 1.0, 9);
            std::vector<float> left, right;
            if (stereo)
                runStereo (*engine, x, x, left, right);
            else
                left = runMono (*engine, x);
            for (size_t i = 0; i < x.size(); ++i)
                ASSERT_TRUE (std::isfinite (left[i])) << i;
            double deviation = 0.0;
            for (size_t i = 2 * n; i < x.size(); ++i)
                deviation = std::max (deviation, (double) std::fabs (left[i] - x[i]));
            EXPECT_LT (signals::toDb (deviation / signals::rms (x, 0, (int) x.size())), -20.0);
            EXPECT_LT (identicalFrom (x, left), x.size() - 4 * n) << "untouched before the end";
        }
}
