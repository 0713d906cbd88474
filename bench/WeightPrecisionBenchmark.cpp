// The networks' layer projections stored as 16-bit floats (converted once at binding, float32
// arithmetic), against float32 storage:
//
//   weight_precision/accuracy   the processor in Studio mode, every module on, seeded
//                               non-trivial weights, over the benchmark voice, once with each
//                               storage: the largest difference of any band gain, mask value
//                               or lattice control (max_mask_gain_difference), and the output
//                               error relative to the output (output_error_db).
//   weight_precision/product_*  one pass of paired products over 8.4 MB of float32 weights
//                               (about what a hop streams), and over the same matrix in 16-bit
//                               floats.

#include "EveryModuleOn.h"
#include "SeededWeights.h"
#include "SimdLanes.h"
#include "TestVoice.h"
#include "dsp/networks/DenseKernels.h"
#include "processor/ZirizororuAudioProcessor.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>

namespace
{
constexpr double rate = 48000.0;

// Compares only the overlapping length, so vectors of different sizes never index out of range and
// an empty one gives 0. Example: {1, 2} against {1.5, 2, 9} gives 0.5.
float largestDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    float d = 0.0f;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        d = std::max (d, std::abs (a[i] - b[i]));
    return d;
}

// Each pass builds two processors from the same seeded table, feeds both the same stereo voice
// block by block, and compares their outputs and four per-channel vectors after every block.
void accuracy (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const SeededWeights weights;
    const auto left = makeTestVoice (rate, 1);
    const auto right = makeTestVoice (rate, 2);
    constexpr int block = 256;

    for (auto _ : state)
    {
        ZirizororuAudioProcessor a, b;
        // This flag is the only setting that differs between the two processors, so any difference
        // measured comes from the 16-bit storage.
        a.halfLayerProjections = false;
        b.halfLayerProjections = true;
        a.loadModelsFrom (weights.table());
        b.loadModelsFrom (weights.table());
        for (auto* p : { &a, &b })
        {
            switchEveryModuleOn (*p, 0);
            p->setRateAndBufferSizeDetails (rate, block);
            p->prepareToPlay (rate, block);
        }

        juce::AudioBuffer<float> x (2, block), y (2, block);
        juce::MidiBuffer midi;
        double signal = 0.0, error = 0.0;
        float worst = 0.0f;
        // Only whole 256-sample blocks are run. A voice of 1000 samples gives blocks at 0, 256 and
        // 512, and its last 232 samples are never compared.
        for (size_t pos = 0; pos + block <= left.size(); pos += block)
        {
            // processBlock works in place, so both buffers are refilled with the same input before
            // every block.
            for (auto* buffer : { &x, &y })
            {
                buffer->copyFrom (0, 0, left.data() + pos, block);
                buffer->copyFrom (1, 0, right.data() + pos, block);
            }
            a.processBlock (x, midi);
            b.processBlock (y, midi);
            for (int c = 0; c < 2; ++c)
            {
                for (int i = 0; i < block; ++i)
                {
                    const double d = (double) y.getSample (c, i) - x.getSample (c, i);
                    signal += (double) x.getSample (c, i) * x.getSample (c, i);
                    error += d * d;
                }
                // The vectors are read after each block, so `worst` keeps the largest difference
                // over every block and both channels.
                const auto& ca = a.spectralChannels[c];
                const auto& cb = b.spectralChannels[c];
                for (auto member : { &SpectralChannelState::coreBandGains, &SpectralChannelState::coreOutputs,
                                     &SpectralChannelState::bleedMask, &SpectralChannelState::morvinMask })
                    worst = std::max (worst, largestDifference (ca.*member, cb.*member));
            }
        }
        state.counters["max_mask_gain_difference"] = worst;
        // The ratio is error energy over signal energy. An error of 1e-6 times the signal gives
        // -60 dB. The 1e-30 floors keep the logarithm finite when the outputs are identical or the
        // input is silent.
        state.counters["output_error_db"] = 10.0 * std::log10 (std::max (error, 1e-30) / std::max (signal, 1e-30));
    }
}

// Paired products over one matrix of 8.4 MB of float32 (4.2 MB as 16-bit floats).
constexpr int productRows = 4100, productCols = 512;

// Only `run` sits between the two clock reads, and the seconds are summed over every iteration.
// `us_per_pass` is their mean in microseconds.
template <typename Run>
void timeProducts (benchmark::State& state, Run&& run)
{
    double seconds = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        run();
        seconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }
    state.counters["us_per_pass"] = seconds / (double) state.iterations() * 1e6;
}

// 4100 × 512 floats × 4 bytes = 8,396,800 bytes, about 8.4 MB. The values i % 97 × 0.01 run from 0
// to 0.96, and the 16-bit run uses the same values.
void productFloat32 (benchmark::State& state)
{
    std::vector<float> w ((size_t) productRows * productCols), x0 (productCols, 0.5f), x1 (productCols, 0.25f), y0 (productRows), y1 (productRows);
    for (size_t i = 0; i < w.size(); ++i)
        w[i] = (float) (i % 97) * 0.01f;
    timeProducts (state, [&] {
        DenseKernels::productPair (w.data(), nullptr, x0.data(), x1.data(), y0.data(), y1.data(), productRows, productCols);
        benchmark::DoNotOptimize (y0.data());
    });
}

void productHalf (benchmark::State& state)
{
    std::vector<float> weights ((size_t) productRows * productCols);
    for (size_t i = 0; i < weights.size(); ++i)
        weights[i] = (float) (i % 97) * 0.01f;
    std::vector<std::uint16_t> w (weights.size());
    // The conversion happens before `timeProducts`, so only the products are timed. Two bytes per
    // weight halve the matrix to about 4.2 MB.
    Simd::toHalf (weights.data(), w.data(), w.size());
    std::vector<float> x0 (productCols, 0.5f), x1 (productCols, 0.25f), y0 (productRows), y1 (productRows);
    timeProducts (state, [&] {
        DenseKernels::productPairHalf (w.data(), nullptr, x0.data(), x1.data(), y0.data(), y1.data(), productRows, productCols);
        benchmark::DoNotOptimize (y0.data());
    });
}
} // namespace

// A single iteration, because one pass already covers the whole voice and yields its counters.
BENCHMARK (accuracy)->Name ("weight_precision/accuracy")->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (productFloat32)->Name ("weight_precision/product_float32_8_4_MB")->MinTime (1.0);
BENCHMARK (productHalf)->Name ("weight_precision/product_float16_4_2_MB")->MinTime (1.0);
