#include "processor/ZirizororuAudioProcessor.h"

#include <benchmark/benchmark.h>

#include <algorithm>

#include <cmath>
#include <random>
#include <vector>

// Cost per sample and channel of the vocal chain and of the zero-latency TAVO suppressor at
// 48 kHz. "per_sample_channel" (seconds per sample and channel) is the figure to read.
namespace
{
constexpr double rate = 48000.0;
constexpr int length = 4800;

// A voice-like test signal: a few harmonics with a slow level movement, plus noise.
std::vector<float> testSignal (unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> noise (-0.02f, 0.02f);
    std::vector<float> x ((size_t) length);
    for (int i = 0; i < length; ++i)
    {
        const double t = i / rate;
        const double level = 0.2 * (1.0 + 0.5 * std::sin (2.0 * M_PI * 3.0 * t));
        x[(size_t) i] = (float) (level * (std::sin (2.0 * M_PI * 220.0 * t) + 0.5 * std::sin (2.0 * M_PI * 660.0 * t)
                                          + 0.25 * std::sin (2.0 * M_PI * 6500.0 * t)))
                        + noise (rng);
    }
    return x;
}

void reportPerSample (benchmark::State& state, int channels)
{
    const double items = (double) state.iterations() * length * channels;
    state.SetItemsProcessed ((int64_t) items);
    state.counters["per_sample_channel"] = benchmark::Counter (items, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void setChain (ZirizororuAudioProcessor& p, bool on)
{
    auto& s = p.parameters;
    const float v = on ? 1.0f : 0.0f;
    s.set (Param::expanseOn, v);
    s.set (Param::expanseThreshold, -40.0f);
    s.set (Param::expanseDepth, -12.0f);
    s.set (Param::deessOn, v);
    s.set (Param::deessThreshold, -30.0f);
    s.set (Param::cleanOn, v);
    s.set (Param::cleanFocusGain, 0.4f);
    s.set (Param::cleanClarityGain, 0.3f);
    s.set (Param::bodyOn, v);
    s.set (Param::bodyAmount, 0.4f);
    s.set (Param::bodyMode, 1.0f);
    s.set (Param::finisherOn, v);
    s.set (Param::finisherDrive, 0.5f);
    s.set (Param::finisherOpto, 0.5f);
    s.set (Param::finisherAir, 0.5f);
    s.set (Param::sslOn, v);
    s.set (Param::sslThreshold, -24.0f);
}

// The vocal chain of two channels in 64-sample blocks, as the block path runs it, every module
// on (de-esser in `deEssMode`) or all off.
void vocalChain (benchmark::State& state, bool modulesOn, int deEssMode)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::ScopedNoDenormals noDenormals; // as on the audio thread
    ZirizororuAudioProcessor processor;
    setChain (processor, modulesOn);
    processor.parameters.set (Param::deessMode, (float) deEssMode);
    processor.setRateAndBufferSizeDetails (rate, 512);
    processor.prepareToPlay (rate, 512);

    const auto left = testSignal (1), right = testSignal (2);
    std::vector<float> outLeft ((size_t) length), outRight ((size_t) length);
    constexpr int block = 64;
    for (auto _ : state)
    {
        std::copy (left.begin(), left.end(), outLeft.begin());
        std::copy (right.begin(), right.end(), outRight.begin());
        for (int i = 0; i < length; i += block)
        {
            const int n = std::min (block, length - i);
            processor.processVocalChainBlock (0, outLeft.data() + i, n);
            processor.processVocalChainBlock (1, outRight.data() + i, n);
        }
        benchmark::DoNotOptimize (outLeft.data());
        benchmark::DoNotOptimize (outRight.data());
        benchmark::ClobberMemory();
    }
    reportPerSample (state, 2);
}

// The zero-latency TAVO suppressor of one channel state.
void tavoZeroLatency (benchmark::State& state, bool turbo)
{
    juce::ScopedNoDenormals noDenormals; // as on the audio thread
    VocalChainState st;
    st.prepare (rate, 256);
    const auto x = testSignal (3);
    std::vector<float> out ((size_t) length);
    for (auto _ : state)
    {
        for (int i = 0; i < length; ++i)
        {
            float db = 0.0f;
            out[(size_t) i] = st.processTavoZeroLatency (x[(size_t) i], 1.0f, true, turbo, db);
        }
        benchmark::DoNotOptimize (out.data());
        benchmark::ClobberMemory();
    }
    reportPerSample (state, 1);
}

// The same over 64-sample blocks, as the block path runs it.
void tavoZeroLatencyBlocks (benchmark::State& state, bool turbo)
{
    juce::ScopedNoDenormals noDenormals;
    VocalChainState st;
    st.prepare (rate, 256);
    const auto x = testSignal (3);
    std::vector<float> out ((size_t) length), reduction (64);
    for (auto _ : state)
    {
        std::copy (x.begin(), x.end(), out.begin());
        for (int i = 0; i < length; i += 64)
            st.processTavoZeroLatencyBlock (out.data() + i, std::min (64, length - i), 1.0f, true, turbo, reduction.data());
        benchmark::DoNotOptimize (out.data());
        benchmark::ClobberMemory();
    }
    reportPerSample (state, 1);
}

// The whole processor in Zero Latency mode with TAVO at full strength and the chain off:
// block path, TAVO, meters, auto gain.
void zeroLatencyProcessorWithTavo (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    ZirizororuAudioProcessor processor;
    processor.parameters.set (Param::latencyMode, 1.0f);
    processor.parameters.set (Param::strength, 1.0f);
    processor.setRateAndBufferSizeDetails (rate, 480);
    processor.prepareToPlay (rate, 480);

    const auto left = testSignal (4), right = testSignal (5);
    juce::AudioBuffer<float> buffer (2, length);
    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        state.PauseTiming();
        buffer.copyFrom (0, 0, left.data(), length);
        buffer.copyFrom (1, 0, right.data(), length);
        state.ResumeTiming();
        for (int start = 0; start < length; start += 480)
        {
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, start, 480);
            processor.processBlock (block, midi);
        }
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    reportPerSample (state, 2);
}
} // namespace

BENCHMARK_CAPTURE (vocalChain, all_modules_on_spectral_deess, true, 2);
BENCHMARK_CAPTURE (vocalChain, all_modules_on_split_deess, true, 1);
BENCHMARK_CAPTURE (vocalChain, all_modules_off, false, 2);
BENCHMARK_CAPTURE (tavoZeroLatency, normal, false);
BENCHMARK_CAPTURE (tavoZeroLatency, turbo, true);
BENCHMARK_CAPTURE (tavoZeroLatencyBlocks, normal_block64, false);
BENCHMARK (zeroLatencyProcessorWithTavo);
