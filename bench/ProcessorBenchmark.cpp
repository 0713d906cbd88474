#include "processor/ZirizororuAudioProcessor.h"

#include <benchmark/benchmark.h>

#include <random>

namespace
{
// Real-time factor of the whole processor: audio seconds processed per second of CPU,
// reported per channel (stereo processing time split over two channels).
void processorRealTime (benchmark::State& state, int latencyMode, int blockSize)
{
    juce::ScopedJuceInitialiser_GUI juce;
    ZirizororuAudioProcessor processor;
    processor.parameters.set (Param::latencyMode, (float) latencyMode);
    processor.setRateAndBufferSizeDetails (48000.0, blockSize);
    processor.prepareToPlay (48000.0, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    std::mt19937 rng (1);
    std::uniform_real_distribution<float> noise (-0.3f, 0.3f);

    for (auto _ : state)
    {
        state.PauseTiming();
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (c, i, noise (rng));
        state.ResumeTiming();
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    const double audioSeconds = (double) state.iterations() * blockSize / 48000.0;
    state.counters["audio_s_per_cpu_s"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
    state.counters["rtf_per_channel"] = benchmark::Counter (audioSeconds * 2.0, benchmark::Counter::kIsRate);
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

BENCHMARK_CAPTURE (calibratingRealTime, pink_noise_block512, 1, 512);
BENCHMARK_CAPTURE (calibratingRealTime, passive_block64, 3, 64);

BENCHMARK_CAPTURE (processorRealTime, studio_block64, 0, 64);
BENCHMARK_CAPTURE (processorRealTime, studio_block512, 0, 512);
BENCHMARK_CAPTURE (processorRealTime, zero_latency_block64, 1, 64);
BENCHMARK_CAPTURE (processorRealTime, zero_latency_block512, 1, 512);

BENCHMARK_MAIN();
