#include "CleanEngineFixture.h"
#include "SignalTools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

using namespace engine_test;

namespace
{
// A prepared engine with the seeded random combiner, its matrices stored in 16 or 32 bits.
std::unique_ptr<LiteralProcessor> actingEngineWith (bool halfWeights, std::vector<EngineTables::Table> tables = generatedTables())
{
    tables[2].bytes = randomActive (11);
    auto engine = std::make_unique<LiteralProcessor>();
    engine->loadResources (resourceSet (tables));
    engine->useHalfWeights (halfWeights);
    engine->init (48000.0);
    engine->setOutputMute (0.0f);
    engine->setStrength (100.0f);
    return engine;
}

const void* gruHalfCopy (const LiteralProcessor& engine, std::size_t runtime, std::size_t field)
{
    return engine.readPointer (runtime + offsetof (NetworkRuntime, gru) + field);
}

// The blocks of 16-bit copies: each runtime's and the combiner's (null where none was stored).
std::vector<const void*> halfCopyBlocks (const LiteralProcessor& engine)
{
    return { engine.readPointer (EngineState::runtime0 + offsetof (NetworkRuntime, halfWeights)),
             engine.readPointer (EngineState::runtime1 + offsetof (NetworkRuntime, halfWeights)),
             engine.readPointer (EngineState::combinerHalfWeights) };
}
} // namespace

// 16-bit storage of the networks' matrices with float32 arithmetic: over two seconds of a
// noisy stereo voice the band values stay within 1e-3 of the float32 engine's, and the
// output differs from it by less than -60 dB.
TEST (CleanEngineHalfWeights, BandValuesAndOutputStayCloseToFloat32)
{
    auto half = actingEngineWith (true);
    auto full = actingEngineWith (false);
    for (const void* block : halfCopyBlocks (*half))
        EXPECT_NE (block, nullptr);
    for (const void* block : halfCopyBlocks (*full))
        EXPECT_EQ (block, nullptr);

    const double rate = 48000.0;
    auto left = voiceLike (rate, 2.0, 5);
    auto right = voiceLike (rate, 2.0, 6);
    const auto noise = signals::whiteNoise ((int) left.size(), 0.01, 9);
    for (size_t i = 0; i < left.size(); ++i)
    {
        left[i] += noise[i];
        right[i] = 0.6f * right[i] - noise[i];
    }

    const auto d = differenceBetween (*half, *full, left, right);
    EXPECT_LT (d.largestBandValueDifference, 1e-3);
    EXPECT_GT (d.largestBandValueDifference, 0.0) << "the 16-bit copies are in use";
    EXPECT_LT (d.outputErrorDb, -60.0);
}

// A matrix with a value beyond the largest 16-bit float keeps float32; the others are copied.
TEST (CleanEngineHalfWeights, AMatrixBeyondTheSixteenBitRangeKeepsFloat32)
{
    auto tables = generatedTables();
    const float huge = 1.0e6f;
    std::memcpy (tables[1].bytes.data() + 111200, &huge, sizeof (huge)); // runtime 1, GRU input weights
    const auto engine = actingEngineWith (true, tables);
    EXPECT_EQ (gruHalfCopy (*engine, EngineState::runtime1, offsetof (GruLayer, wIhHalf)), nullptr);
    EXPECT_NE (gruHalfCopy (*engine, EngineState::runtime1, offsetof (GruLayer, wHhHalf)), nullptr);
    EXPECT_NE (gruHalfCopy (*engine, EngineState::runtime0, offsetof (GruLayer, wIhHalf)), nullptr);
}
