#pragma once

#include "EngineTables.h"
#include "TestVoice.h"
#include "engine/LiteralProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <utility>
#include <vector>

// The clean engine with the data generator's neutral tables (the network tables settle at band
// value 1; the program embeds trained ones), and helpers to run it.
namespace engine_test
{
inline const std::vector<EngineTables::Table>& generatedTables()
{
    static const auto tables = EngineTables::makeNeutral();
    return tables;
}

// A combiner table with seeded random weights and biases: unlike the generated one (which
// settles at band value 1) it makes the engine act on the signal.
inline std::vector<std::uint8_t> randomActive (unsigned seed)
{
    std::vector<float> w (RuntimeLayout::Combiner::tableBytes / 4, 0.0f);
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> inWeight (-0.1f, 0.1f), hiddenWeight (-0.15f, 0.15f), bias (-1.0f, 1.0f);
    for (size_t i = 0; i < 98304; ++i)
        w[i] = inWeight (rng);
    for (size_t i = 98304; i < 147456; ++i)
        w[i] = hiddenWeight (rng);
    for (size_t i = 147456; i < 148224; ++i)
        w[i] = bias (rng);
    std::vector<std::uint8_t> bytes (w.size() * 4);
    std::memcpy (bytes.data(), w.data(), bytes.size());
    return bytes;
}

inline LiteralResourceSet resourceSet (const std::vector<EngineTables::Table>& tables)
{
    LiteralResourceSet set;
    for (int i = 0; i < 8; ++i)
        set.resources[i] = { tables[(size_t) i].bytes.data(), (std::uint64_t) tables[(size_t) i].bytes.size() };
    return set;
}

inline std::unique_ptr<LiteralProcessor> loadedEngine()
{
    auto engine = std::make_unique<LiteralProcessor>();
    engine->loadResources (resourceSet (generatedTables()));
    return engine;
}

inline std::unique_ptr<LiteralProcessor> preparedEngine (double sampleRate, float strengthPercent = 95.0f)
{
    auto engine = loadedEngine();
    engine->init (sampleRate);
    engine->setOutputMute (0.0f);
    engine->setStrength (strengthPercent);
    return engine;
}

// A prepared engine whose combiner has seeded random weights (randomActive): its band values
// move, so every bell and the output gain work on the signal.
inline std::unique_ptr<LiteralProcessor> actingEngine (double sampleRate, float strengthPercent)
{
    auto tables = generatedTables();
    tables[2].bytes = randomActive (11);
    auto engine = std::make_unique<LiteralProcessor>();
    engine->loadResources (resourceSet (tables));
    engine->init (sampleRate);
    engine->setOutputMute (0.0f);
    engine->setStrength (strengthPercent);
    return engine;
}

inline std::vector<float> runMono (LiteralProcessor& engine, const std::vector<float>& x)
{
    std::vector<float> y (x.size());
    for (size_t i = 0; i < x.size(); ++i)
        y[i] = engine.processSample (x[i]);
    return y;
}

inline void runStereo (LiteralProcessor& engine, const std::vector<float>& left, const std::vector<float>& right,
                       std::vector<float>& outLeft, std::vector<float>& outRight)
{
    outLeft.resize (left.size());
    outRight.resize (left.size());
    for (size_t i = 0; i < left.size(); ++i)
    {
        const auto out = engine.processStereoSample (left[i], right[i]);
        outLeft[i] = out.first;
        outRight[i] = out.second;
    }
}

// Two prepared engines over the same stereo signal, hop by hop: the largest difference of any
// band value between them after a hop, and the difference of their outputs relative to the
// second one's output, in dB.
struct EngineDifference
{
    double largestBandValueDifference = 0.0, outputErrorDb = 0.0;
};

inline EngineDifference differenceBetween (LiteralProcessor& a, LiteralProcessor& b, std::vector<float> left, std::vector<float> right)
{
    const auto hop = (size_t) a.readU32 (EngineState::hopLength);
    const auto bands = a.readU32 (EngineState::bandCount);
    std::vector<float> outA[2] = { left, right }, outB[2] = { left, right };
    EngineDifference d;
    double error = 0.0, signal = 0.0;
    for (size_t at = 0; at + hop <= left.size(); at += hop)
    {
        a.processStereoBlock (&outA[0][at], &outA[1][at], (int) hop);
        b.processStereoBlock (&outB[0][at], &outB[1][at], (int) hop);
        const auto* va = static_cast<const float*> (a.readPointer (EngineState::bandValues));
        const auto* vb = static_cast<const float*> (b.readPointer (EngineState::bandValues));
        for (std::uint32_t k = 0; k < bands; ++k)
            d.largestBandValueDifference = std::max (d.largestBandValueDifference, (double) std::fabs (va[k] - vb[k]));
        for (int c = 0; c < 2; ++c)
            for (size_t i = at; i < at + hop; ++i)
            {
                error += std::pow ((double) outA[c][i] - outB[c][i], 2.0);
                signal += std::pow ((double) outB[c][i], 2.0);
            }
    }
    d.outputErrorDb = 10.0 * std::log10 (std::max (error, 1e-30) / std::max (signal, 1e-30));
    return d;
}

// Index of the first sample from which y equals x bit for bit to the end; x.size() if none.
inline size_t identicalFrom (const std::vector<float>& x, const std::vector<float>& y)
{
    size_t from = x.size();
    while (from > 0 && x[from - 1] == y[from - 1])
        --from;
    return from;
}
} // namespace engine_test

namespace engine_test
{
// The first `seconds` of the benchmarks' voice-like test signal (about -20 dBFS: a 140 Hz
// source with harmonics and vibrato in syllables, breath noise between them).
inline std::vector<float> voiceLike (double rate, double seconds, std::uint32_t seed)
{
    static std::map<std::pair<double, std::uint32_t>, std::vector<float>> made;
    auto& voice = made[{ rate, seed }];
    if (voice.empty())
        voice = makeTestVoice (rate, seed);
    return std::vector<float> (voice.begin(), voice.begin() + (std::ptrdiff_t) (rate * seconds));
}
} // namespace engine_test
