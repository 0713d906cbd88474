// The whole processor at 48 kHz stereo with every module on, in both latency modes, timed
// block by block. The classical peer (speexdsp's preprocessor) runs in the same program:
// SpeexPreprocessBenchmark.cpp.

#include "BlockTiming.h"
#include "TestVoice.h"
#include "processor/ZirizororuAudioProcessor.h"

#include <benchmark/benchmark.h>

#include <random>

namespace
{
constexpr double rate = 48000.0;
constexpr int studioMode = 0, zeroLatencyMode = 1;

// The input: the voice-like signal, or white noise at -20 dBFS, which keeps every follower,
// detector and gate busy (the costlier of the two).
enum class Input
{
    voice,
    noise
};

// Every switch on except Bypass (and the clean engine when `cleanEngine` is false); every
// value and choice in the middle of its range.
void switchEverythingOn (ZirizororuAudioProcessor& processor, int latencyMode, bool cleanEngine)
{
    for (const auto& entry : kParameterTable)
    {
        float value = 0.0f;
        switch (entry.kind)
        {
            case ParameterKind::boolean:  value = entry.index == Param::bypass ? 0.0f : 1.0f; break;
            case ParameterKind::floating: value = 0.5f * (entry.minimum + entry.maximum); break;
            case ParameterKind::choice:   value = (float) ((numChoiceLabels (entry) - 1) / 2); break;
        }
        processor.parameters.set (entry.index, value);
    }
    processor.parameters.set (Param::latencyMode, (float) latencyMode);
    processor.parameters.set (Param::deriruOn, cleanEngine ? 1.0f : 0.0f);
}

void wholeProcessor (benchmark::State& state, int latencyMode, int blockSize, bool cleanEngine, Input input = Input::voice,
                     bool halfProjections = true)
{
    juce::ScopedJuceInitialiser_GUI juce;
    ZirizororuAudioProcessor processor;
    if (! halfProjections)
    {
        processor.halfLayerProjections = false;
        processor.loadModels();
    }
    switchEverythingOn (processor, latencyMode, cleanEngine);
    processor.setRateAndBufferSizeDetails (rate, blockSize);
    processor.prepareToPlay (rate, blockSize);

    const auto left = input == Input::voice ? makeTestVoice (rate, 1) : makeTestNoise (rate, 1);
    const auto right = input == Input::voice ? makeTestVoice (rate, 2) : makeTestNoise (rate, 2);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    size_t position = 0;

    auto next = [&] {
        if (position + (size_t) blockSize > left.size())
            position = 0;
        buffer.copyFrom (0, 0, left.data() + position, blockSize);
        buffer.copyFrom (1, 0, right.data() + position, blockSize);
        position += (size_t) blockSize;
    };

    // Half a second to settle (first use of buffers, followers, networks), not timed.
    for (int i = 0; i < (int) (rate * 0.5) / blockSize; ++i)
    {
        next();
        processor.processBlock (buffer, midi);
    }

    BlockTiming timing (rate, blockSize, std::string (latencyMode == studioMode ? "studio" : "zero_latency")
                                             + (cleanEngine ? " all on + clean engine" : " all on")
                                             + (halfProjections ? "" : ", float32 weights")
                                             + ", block " + std::to_string (blockSize)
                                             + (input == Input::noise ? ", noise" : ""));
    for (auto _ : state)
    {
        next();
        // The Studio hop runs in the block during which the hop counter reaches the hop size; the
        // clean engine's hop in the block that takes its hop countdown to 0.
        const bool studioHop = latencyMode == studioMode && processor.hopCounter + blockSize >= processor.hopSize;
        const bool engineHop = cleanEngine && processor.cleanEngineReady
                               && processor.cleanEngine.readU32 (EngineState::hopCountdown) <= (std::uint32_t) blockSize;
        timing.time ([&] { processor.processBlock (buffer, midi); },
                     (studioHop ? BlockTiming::firstHopKind : 0) | (engineHop ? BlockTiming::secondHopKind : 0));
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    timing.report (state);
    processor.releaseResources();
}

// Studio mode while a calibration runs: the test signal, the per-hop hand-off of both
// channels and the venue decay. A calibration that ends is started again outside the timing.
void calibratingRealTime (benchmark::State& state, int calibrationMode, int blockSize)
{
    juce::ScopedJuceInitialiser_GUI juce;
    ZirizororuAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (48000.0, blockSize);
    processor.prepareToPlay (48000.0, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    std::mt19937 rng (1);
    std::uniform_real_distribution<float> noise (-0.3f, 0.3f);

    for (auto _ : state)
    {
        state.PauseTiming();
        if (! processor.calibrationActive.load())
        {
            processor.completePendingCalibration();
            processor.startCalibration (calibrationMode);
        }
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (c, i, noise (rng));
        state.ResumeTiming();
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    const double audioSeconds = (double) state.iterations() * blockSize / 48000.0;
    state.counters["audio_s_per_cpu_s"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
}
} // namespace

// Every module on, without and with the clean engine, at 64 and 128 samples per block; the
// blocks that carry the Studio hop or the clean engine's hop are reported apart (hop_*
// counters), those that carry both once more (both_hops_*). The 64-sample rows run on the voice
// and on noise; the costlier of the two counts.
BENCHMARK_CAPTURE (wholeProcessor, zero_latency_all_on_block64, zeroLatencyMode, 64, false)->MinTime (3.0);
BENCHMARK_CAPTURE (wholeProcessor, zero_latency_all_on_block128, zeroLatencyMode, 128, false)->MinTime (2.0);
BENCHMARK_CAPTURE (wholeProcessor, studio_all_on_block64, studioMode, 64, false)->MinTime (3.0);
BENCHMARK_CAPTURE (wholeProcessor, studio_all_on_block128, studioMode, 128, false)->MinTime (3.0);
BENCHMARK_CAPTURE (wholeProcessor, zero_latency_all_on_clean_engine_block64, zeroLatencyMode, 64, true)->MinTime (2.0);
BENCHMARK_CAPTURE (wholeProcessor, studio_all_on_clean_engine_block64, studioMode, 64, true)->MinTime (3.0);
BENCHMARK_CAPTURE (wholeProcessor, studio_all_on_clean_engine_block128, studioMode, 128, true)->MinTime (2.0);
BENCHMARK_CAPTURE (wholeProcessor, studio_all_on_block512, studioMode, 512, false)->MinTime (2.0);
BENCHMARK_CAPTURE (wholeProcessor, zero_latency_all_on_block64_noise, zeroLatencyMode, 64, false, Input::noise)->MinTime (3.0);
BENCHMARK_CAPTURE (wholeProcessor, studio_all_on_block64_noise, studioMode, 64, false, Input::noise)->MinTime (3.0);
BENCHMARK_CAPTURE (wholeProcessor, zero_latency_all_on_clean_engine_block64_noise, zeroLatencyMode, 64, true, Input::noise)->MinTime (2.0);
BENCHMARK_CAPTURE (wholeProcessor, studio_all_on_clean_engine_block64_noise, studioMode, 64, true, Input::noise)->MinTime (3.0);
// The networks' layer projections in float32 instead of 16-bit storage.
BENCHMARK_CAPTURE (wholeProcessor, studio_all_on_float32_weights_block64, studioMode, 64, false, Input::voice, false)->MinTime (3.0);
BENCHMARK_CAPTURE (calibratingRealTime, pink_noise_block512, 1, 512);
BENCHMARK_CAPTURE (calibratingRealTime, passive_block64, 3, 64);
