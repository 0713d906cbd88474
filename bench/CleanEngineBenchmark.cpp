// The clean engine alone, through its block calls as the processor uses it: one stereo hop
// (the samples of one hop, the last of which carries the analysis and both networks) and the
// per-sample cost of the bell cascade between hops.

#include "BlockTiming.h"
#include "TestVoice.h"

#include "engine/LiteralProcessor.h"
#include "processor/resources/EmbeddedResources.h"
#include "processor/resources/EncryptedResourceReader.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace
{
std::unique_ptr<LiteralProcessor> embeddedEngine (double rate)
{
    static const char* const names[8] = { "runtime0", "runtime1", "active", "frequencyBaseDoubles",
                                          "qBaseDoubles", "frequencyBaseFloats", "pattern16", "activationLut" };
    std::vector<std::uint8_t> plain[8];
    LiteralResourceSet set;
    for (int i = 0; i < 8; ++i)
    {
        const auto& entry = embeddedResources()[ResourceEntry::runtime0 + i];
        plain[i] = readEncryptedResource (entry.data, entry.size, names[i]);
        set.resources[i] = { plain[i].data(), plain[i].size() };
    }
    auto engine = std::make_unique<LiteralProcessor>();
    engine->loadResources (set);
    engine->init (rate);
    engine->setOutputMute (0.0f);
    engine->setStrength (65.0f);
    return engine;
}

// One hop of stereo samples per iteration; every iteration ends with the hop stage. The input
// is the voice-like signal or, with `noise`, white noise at -20 dBFS.
void cleanEngineStereoHop (benchmark::State& state, double rate, bool noise = false)
{
    auto engine = embeddedEngine (rate);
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
} // namespace

BENCHMARK_CAPTURE (cleanEngineStereoHop, rate48000, 48000.0)->MinTime (2.0)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (cleanEngineStereoHop, rate44100, 44100.0)->MinTime (2.0)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (cleanEngineStereoHop, rate48000_noise, 48000.0, true)->MinTime (2.0)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (cleanEngineStereoSample, rate48000, 48000.0)->MinTime (1.0);
