// The clean engine alone, through its block calls as the processor uses it: one stereo hop
// (the samples of one hop, the last of which carries the analysis and both networks) and the
// per-sample cost of the bell cascade between hops; and the accuracy of its networks' matrices
// stored as 16-bit floats against float32 storage (engine_weight_precision/*: the largest
// difference of any band value, max_band_value_difference, and the output error relative to
// the output, output_error_db, over a noisy stereo voice; with the embedded tables and with the
// tests' seeded random combiner, which moves the band values).

#include "BlockTiming.h"
#include "CleanEngineFixture.h"
#include "TestVoice.h"

#include "engine/LiteralProcessor.h"
#include "processor/resources/EmbeddedResources.h"
#include "processor/resources/EncryptedResourceReader.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
std::vector<EngineTables::Table> embeddedTables()
{
    static const char* const names[8] = { "runtime0", "runtime1", "active", "frequencyBaseDoubles",
                                          "qBaseDoubles", "frequencyBaseFloats", "pattern16", "activationLut" };
    std::vector<EngineTables::Table> tables;
    for (int i = 0; i < 8; ++i)
    {
        const auto& entry = embeddedResources()[ResourceEntry::runtime0 + i];
        tables.push_back ({ names[i], readEncryptedResource (entry.data, entry.size, names[i]) });
    }
    return tables;
}

std::unique_ptr<LiteralProcessor> engineWith (const std::vector<EngineTables::Table>& tables, double rate, bool halfWeights)
{
    auto engine = std::make_unique<LiteralProcessor>();
    engine->loadResources (engine_test::resourceSet (tables));
    engine->useHalfWeights (halfWeights);
    engine->init (rate);
    engine->setOutputMute (0.0f);
    engine->setStrength (65.0f);
    return engine;
}

std::unique_ptr<LiteralProcessor> embeddedEngine (double rate, bool halfWeights = true)
{
    return engineWith (embeddedTables(), rate, halfWeights);
}

// One hop of stereo samples per iteration; every iteration ends with the hop stage. The input
// is the voice-like signal or, with `noise`, white noise at -20 dBFS.
void cleanEngineStereoHop (benchmark::State& state, double rate, bool noise = false, bool halfWeights = true)
{
    auto engine = embeddedEngine (rate, halfWeights);
    const auto hop = (int) engine->readU32 (EngineState::hopLength);
    const auto voice = noise ? makeTestNoise (rate, 7) : makeTestVoice (rate, 7);
    BlockTiming timing (rate, hop);
    std::vector<float> left ((size_t) hop), right ((size_t) hop);
    size_t at = 0;
    float sink = 0.0f;
    for (auto _ : state)
    {
        if (at + (size_t) hop > voice.size())
            at = 0;
        for (size_t i = 0; i < (size_t) hop; ++i)
        {
            left[i] = voice[at + i];
            right[i] = 0.7f * voice[at + i];
        }
        timing.time ([&] { engine->processStereoBlock (left.data(), right.data(), hop); });
        sink += left[0] + right[(size_t) hop - 1];
        at += (size_t) hop;
    }
    benchmark::DoNotOptimize (sink);
    timing.report (state);
    state.counters["hop_samples"] = hop;
}

// Stereo samples between hops only: the bell cascade and the trackers.
void cleanEngineStereoSample (benchmark::State& state, double rate)
{
    auto engine = embeddedEngine (rate);
    const auto hop = (int) engine->readU32 (EngineState::hopLength);
    const auto voice = makeTestVoice (rate, 7);
    for (int i = 0; i < 4 * hop; ++i)
        engine->processStereoSample (voice[(size_t) i], voice[(size_t) i]);
    // Stay clear of the hop boundary: run hop - 1 samples as one block, then one untimed sample.
    std::vector<float> left ((size_t) hop), right ((size_t) hop);
    size_t at = 0;
    float sink = 0.0f;
    std::int64_t samples = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        if (at + (size_t) hop > voice.size())
            at = 0;
        std::copy_n (voice.begin() + (std::ptrdiff_t) at, hop, left.begin());
        std::copy_n (voice.begin() + (std::ptrdiff_t) at, hop, right.begin());
        state.ResumeTiming();
        engine->processStereoBlock (left.data(), right.data(), hop - 1);
        samples += hop - 1;
        state.PauseTiming();
        engine->processStereoBlock (left.data() + hop - 1, right.data() + hop - 1, 1);
        sink += left[0];
        at += (size_t) hop;
        state.ResumeTiming();
    }
    benchmark::DoNotOptimize (sink);
    state.SetItemsProcessed (samples);
    state.counters["ns_per_stereo_sample"] = benchmark::Counter ((double) samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The engine with 16-bit and with float32 matrices side by side over four seconds of a noisy
// stereo voice, hop by hop; with the embedded tables, or with their runtimes and the tests'
// seeded random combiner.
void weightPrecision (benchmark::State& state, bool seededCombiner)
{
    constexpr double rate = 48000.0;
    auto tables = embeddedTables();
    if (seededCombiner)
        tables[2].bytes = engine_test::randomActive (11);
    auto left = makeTestVoice (rate, 3);
    auto right = makeTestVoice (rate, 4);
    const auto noise = makeTestNoise (rate, 5);
    for (size_t i = 0; i < left.size(); ++i)
    {
        left[i] += 0.1f * noise[i];
        right[i] = 0.6f * right[i] - 0.1f * noise[i];
    }
    left.resize ((size_t) (4.0 * rate));
    right.resize (left.size());

    for (auto _ : state)
    {
        auto half = engineWith (tables, rate, true);
        auto full = engineWith (tables, rate, false);
        const auto d = engine_test::differenceBetween (*half, *full, left, right);
        state.counters["max_band_value_difference"] = d.largestBandValueDifference;
        state.counters["output_error_db"] = d.outputErrorDb;
    }
}
} // namespace

BENCHMARK_CAPTURE (cleanEngineStereoHop, rate48000, 48000.0)->MinTime (2.0)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (cleanEngineStereoHop, rate44100, 44100.0)->MinTime (2.0)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (cleanEngineStereoHop, rate48000_noise, 48000.0, true)->MinTime (2.0)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (cleanEngineStereoHop, rate48000_float32_weights, 48000.0, false, false)->MinTime (2.0)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (weightPrecision, embedded_tables, false)->Name ("engine_weight_precision/embedded_tables")->Iterations (1);
BENCHMARK_CAPTURE (weightPrecision, seeded_combiner, true)->Name ("engine_weight_precision/seeded_combiner")->Iterations (1);
BENCHMARK_CAPTURE (cleanEngineStereoSample, rate48000, 48000.0)->MinTime (1.0);
