// A classical peer measured the same way as the whole processor: speexdsp's preprocessor with
// its noise suppression on, at 48 kHz, one state per channel of a stereo signal. Its input is
// 16-bit; the conversion from and to float is part of each timed block.

#include "BlockTiming.h"
#include "TestVoice.h"

#include <benchmark/benchmark.h>
#include <speex/speex_preprocess.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>

namespace
{
constexpr double rate = 48000.0;

void speexPreprocessor (benchmark::State& state, int frameSize)
{
    std::array<SpeexPreprocessState*, 2> channels {};
    for (auto& channel : channels)
    {
        channel = speex_preprocess_state_init (frameSize, (int) rate);
        int on = 1;
        speex_preprocess_ctl (channel, SPEEX_PREPROCESS_SET_DENOISE, &on);
    }

    const std::array<std::vector<float>, 2> input { makeTestVoice (rate, 1), makeTestVoice (rate, 2) };
    std::vector<float> output ((size_t) frameSize);
    std::vector<spx_int16_t> frame ((size_t) frameSize);
    size_t position = 0;

    auto processFrame = [&] {
        if (position + (size_t) frameSize > input[0].size())
            position = 0;
        for (size_t c = 0; c < channels.size(); ++c)
        {
            const float* in = input[c].data() + position;
            for (int i = 0; i < frameSize; ++i)
                frame[(size_t) i] = (spx_int16_t) std::lround (std::clamp (in[i], -1.0f, 1.0f) * 32767.0f);
            speex_preprocess_run (channels[c], frame.data());
            for (int i = 0; i < frameSize; ++i)
                output[(size_t) i] = (float) frame[(size_t) i] * (1.0f / 32768.0f);
        }
        position += (size_t) frameSize;
    };

    // Half a second to settle its noise estimate, not timed.
    for (int i = 0; i < (int) (rate * 0.5) / frameSize; ++i)
        processFrame();

    BlockTiming timing (rate, frameSize, "speexdsp denoise (stereo), block " + std::to_string (frameSize));
    for (auto _ : state)
    {
        timing.time (processFrame);
        benchmark::DoNotOptimize (output.data());
    }
    timing.report (state);

    for (auto* channel : channels)
        speex_preprocess_state_destroy (channel);
}
} // namespace

// The machine itself: a block of plain arithmetic lasting about as long as the Zero Latency
// processor's 64-sample block. Its late blocks and worst case show what the rows above owe to
// the machine (preemption, a virtual processor taken away) rather than to the code measured.
void machineBaseline (benchmark::State& state)
{
    const auto input = makeTestVoice (rate, 3);
    std::vector<float> output (128);
    size_t position = 0;
    BlockTiming timing (rate, 64, "machine baseline: arithmetic, block 64");
    for (auto _ : state)
    {
        timing.time ([&] {
            if (position + 128 > input.size())
                position = 0;
            float y = 0.0f;
            for (int pass = 0; pass < 12; ++pass)
                for (size_t i = 0; i < 128; ++i)
                {
                    y = 0.999f * y + 0.001f * input[position + i];
                    output[i] = y;
                }
            position += 128;
        });
        benchmark::DoNotOptimize (output.data());
    }
    timing.report (state);
}

// The machine's memory: one read pass over 8.4 MB of floats, what the Studio hop's networks
// stream per hop (both channels). `gb_per_s` is the rate reached; `us_per_pass` the time.
void machineMemoryBaseline (benchmark::State& state)
{
    std::vector<float> data ((size_t) (8.4e6 / sizeof (float)), 1.0f);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = (float) (i & 1023) * 1e-3f;
    double seconds = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        float sums[8] = {};
        for (size_t i = 0; i + 8 <= data.size(); i += 8)
            for (int j = 0; j < 8; ++j)
                sums[j] += data[i + (size_t) j];
        benchmark::DoNotOptimize (sums);
        seconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }
    const double passes = (double) state.iterations();
    state.counters["gb_per_s"] = passes * (double) data.size() * sizeof (float) / seconds * 1e-9;
    state.counters["us_per_pass"] = seconds / passes * 1e6;
}

BENCHMARK_CAPTURE (speexPreprocessor, speex_denoise_block64, 64)->MinTime (3.0);
BENCHMARK_CAPTURE (speexPreprocessor, speex_denoise_block480, 480)->MinTime (2.0);
BENCHMARK (machineBaseline)->Name ("machine_baseline/arithmetic_block64")->MinTime (3.0);
BENCHMARK (machineMemoryBaseline)->Name ("machine_baseline/read_8_4_MB")->MinTime (1.0);
