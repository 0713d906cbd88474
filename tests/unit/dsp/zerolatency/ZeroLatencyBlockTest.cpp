// The zero-latency suppressors over whole blocks give, bit for bit, what they give sample by
// sample, also when a non-finite sample in the middle of a block restarts them there, and with
// every instruction set the TAVO bank can run on.

#include "BlockPieces.h"
#include "EachInstructionSet.h"
#include "dsp/chain/VocalChainState.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>

namespace
{
constexpr int length = 6000;

// The moving test signal with damaged samples inside runs and at a run's end.
std::vector<float> damagedSignal()
{
    auto x = blockPieces::movingSignal (length, 9);
    x[700] = std::numeric_limits<float>::quiet_NaN();
    x[2000] = std::numeric_limits<float>::infinity();
    x[2047] = -std::numeric_limits<float>::infinity();
    x[2048] = std::numeric_limits<float>::quiet_NaN();
    return x;
}

std::unique_ptr<VocalChainState> preparedState()
{
    auto st = std::make_unique<VocalChainState>();
    st->prepare (48000.0, 256);
    return st;
}
} // namespace

TEST (ZeroLatencyBlock, TavoGivesTheSameBitsInBlocksAsSampleBySample)
{
    const auto x = damagedSignal();
    struct TavoCase { float strength; bool turbo; };
    for (const auto& c : { TavoCase { 1.0f, false }, TavoCase { 0.45f, true } })
    {
        SCOPED_TRACE (testing::Message() << "strength " << c.strength << " turbo " << c.turbo);
        auto one = preparedState();
        std::vector<float> expected ((size_t) length), expectedDb ((size_t) length);
        for (int i = 0; i < length; ++i)
            expected[(size_t) i] = one->processTavoZeroLatency (x[(size_t) i], c.strength, true, c.turbo, expectedDb[(size_t) i]);

        EachInstructionSet scope;
        for (auto set : scope.sets())
        {
            Simd::useInstructionSet (set);
            for (int blockLength : blockPieces::lengths())
            {
                SCOPED_TRACE (testing::Message() << "instruction set " << (int) set << " block " << blockLength);
                auto st = preparedState();
                std::vector<float> y = x, db ((size_t) length, 1.0f);
                blockPieces::inBlocks (length, blockLength, [&] (int start, int count) {
                    st->processTavoZeroLatencyBlock (y.data() + start, count, c.strength, true, c.turbo, db.data() + start);
                });
                EXPECT_EQ (0, std::memcmp (y.data(), expected.data(), sizeof (float) * (size_t) length));
                EXPECT_EQ (0, std::memcmp (db.data(), expectedDb.data(), sizeof (float) * (size_t) length));
                EXPECT_EQ (0, std::memcmp (st->tavoBandGain, one->tavoBandGain, sizeof (one->tavoBandGain)));
                EXPECT_EQ (0, std::memcmp (st->tavoSlowEnv, one->tavoSlowEnv, sizeof (one->tavoSlowEnv)));
            }
        }
    }
}

TEST (ZeroLatencyBlock, DnsGivesTheSameBitsAndFeatureGainsInBlocksAsSampleBySample)
{
    const auto x = damagedSignal();
    constexpr int bands = VocalChainState::numFeatureBands;
    for (float bias : { 0.0f, 0.7f })
    {
        SCOPED_TRACE (bias);
        auto one = preparedState();
        std::vector<float> expected ((size_t) length), featureGains ((size_t) (length * bands));
        for (int i = 0; i < length; ++i)
        {
            expected[(size_t) i] = one->processDnsZeroLatency (x[(size_t) i], bias, 30.0f, true);
            std::memcpy (featureGains.data() + i * bands, one->dnsBandGain, sizeof (one->dnsBandGain));
        }

        for (int blockLength : blockPieces::lengths())
        {
            SCOPED_TRACE (blockLength);
            auto st = preparedState();
            std::vector<float> y = x;
            blockPieces::inBlocks (length, blockLength, [&] (int start, int count) {
                st->processDnsZeroLatencyBlock (y.data() + start, count, bias, 30.0f, true);
                // The feature bands hold the gains of the last sample that passed.
                ASSERT_EQ (0, std::memcmp (st->dnsBandGain, featureGains.data() + (start + count - 1) * bands, sizeof (st->dnsBandGain)))
                    << "after sample " << start + count - 1;
            });
            EXPECT_EQ (0, std::memcmp (y.data(), expected.data(), sizeof (float) * (size_t) length));
        }
    }
}
