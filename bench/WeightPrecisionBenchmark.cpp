// Measurement: would the networks' large weight matrices stored as 16-bit floats (converted
// once at binding, float32 arithmetic) be fast enough to matter and accurate enough to use?
//
//   weight_precision/accuracy   the processor in Studio mode, every module on, over the
//                               benchmark voice, once with seeded float32 weights and once
//                               with the same weights rounded to 16-bit floats (what 16-bit
//                               storage computes): the largest difference of any band gain,
//                               mask value or lattice control (max_mask_gain_difference), and
//                               the output error relative to the output (output_error_db).
//   weight_precision/product_*  one pass of paired products over 8.4 MB of float32 weights
//                               (what a hop streams), and over the same matrix in 16-bit floats.
//
// The 16-bit product here is a measurement kernel only; the processor stores float32.

#include "SeededWeights.h"
#include "TestVoice.h"
#include "dsp/networks/DenseKernels.h"
#include "processor/ZirizororuAudioProcessor.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <immintrin.h>
#include <utility>

namespace
{
constexpr double rate = 48000.0;
using Range = std::pair<std::size_t, std::size_t>;

float roundedToHalf (float v)
{
    return (float) (_Float16) v;
}

void roundRange (std::vector<float>& w, Range r)
{
    for (auto i = r.first; i < r.second; ++i)
        w[i] = roundedToHalf (w[i]);
}

// The layers' projections (input, x, step size, output) of every layer.
void roundLayers (std::vector<float>& w, std::size_t (*layerStart) (int), const NetworkLayout::Layer& layer)
{
    for (int l = 0; l < NetworkLayout::numLayers; ++l)
    {
        const auto s = layerStart (l);
        for (const Range& r : { Range { layer.inProj, layer.convWeight }, Range { layer.xProj, layer.dtBias },
                                Range { layer.outProj, layer.size } })
            roundRange (w, { s + r.first, s + r.second });
    }
}

// The weight matrices rounded to 16-bit floats; biases, convolutions, A, D and step-size
// biases stay float32.
SeededWeights halfPrecision (const SeededWeights& full)
{
    namespace C = NetworkLayout::Core;
    namespace N = NetworkLayout::Net512;
    namespace M = NetworkLayout::Morvin;
    SeededWeights h = full;
    for (const Range& r : { Range { C::inWeight, C::inBias }, Range { C::bandWeight, C::bandBias }, Range { C::controlWeight, C::controlBias } })
        roundRange (h.core, r);
    roundLayers (h.core, C::layerStart, C::layer);
    for (const Range& r : { Range { N::inWeight, N::inBias }, Range { N::gateWeight, N::gateBias }, Range { N::maskWeight, N::maskBias },
                            Range { N::controlWeight, N::controlBias } })
        roundRange (h.net512, r);
    roundLayers (h.net512, N::layerStart, N::layer);
    for (const Range& r : { Range { M::inWeight, M::inBias }, Range { M::maskWeight, M::maskBias } })
        roundRange (h.morvin, r);
    roundLayers (h.morvin, M::layerStart, M::layer);
    return h;
}

void switchModulesOn (ZirizororuAudioProcessor& p)
{
    for (const auto& entry : kParameterTable)
    {
        float value = 0.0f;
        switch (entry.kind)
        {
            case ParameterKind::boolean:  value = entry.index == Param::bypass || entry.index == Param::deriruOn || entry.index == Param::deessListen ? 0.0f : 1.0f; break;
            case ParameterKind::floating: value = 0.5f * (entry.minimum + entry.maximum); break;
            case ParameterKind::choice:   value = (float) ((numChoiceLabels (entry) - 1) / 2); break;
        }
        p.parameters.set (entry.index, value);
    }
    p.parameters.set (Param::latencyMode, 0.0f);
}

float largestDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    float d = 0.0f;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        d = std::max (d, std::abs (a[i] - b[i]));
    return d;
}

void accuracy (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const SeededWeights full;
    const SeededWeights half = halfPrecision (full);
    const auto left = makeTestVoice (rate, 1);
    const auto right = makeTestVoice (rate, 2);
    constexpr int block = 256;

    for (auto _ : state)
    {
        ZirizororuAudioProcessor a, b;
        a.loadModelsFrom (full.table());
        b.loadModelsFrom (half.table());
        for (auto* p : { &a, &b })
        {
            switchModulesOn (*p);
            p->setRateAndBufferSizeDetails (rate, block);
            p->prepareToPlay (rate, block);
        }

        juce::AudioBuffer<float> x (2, block), y (2, block);
        juce::MidiBuffer midi;
        double signal = 0.0, error = 0.0;
        float worst = 0.0f;
        for (size_t pos = 0; pos + block <= left.size(); pos += block)
        {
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
                const auto& ca = a.spectralChannels[c];
                const auto& cb = b.spectralChannels[c];
                for (auto member : { &SpectralChannelState::coreBandGains, &SpectralChannelState::coreOutputs,
                                     &SpectralChannelState::bleedMask, &SpectralChannelState::morvinMask })
                    worst = std::max (worst, largestDifference (ca.*member, cb.*member));
            }
        }
        state.counters["max_mask_gain_difference"] = worst;
        state.counters["output_error_db"] = 10.0 * std::log10 (std::max (error, 1e-30) / std::max (signal, 1e-30));
    }
}

// Paired products over one matrix of 8.4 MB of float32 (4.2 MB as 16-bit floats).
constexpr int productRows = 4100, productCols = 512;

__attribute__ ((target ("avx2,fma,f16c"))) void productPairHalf (const std::uint16_t* w, const float* x0, const float* x1,
                                                                  float* y0, float* y1, int rows, int cols)
{
    for (int r = 0; r < rows; ++r)
    {
        const std::uint16_t* wr = w + (size_t) r * (size_t) cols;
        __m256 a0 = _mm256_setzero_ps(), a1 = _mm256_setzero_ps();
        for (int c = 0; c < cols; c += 8)
        {
            const __m256 wv = _mm256_cvtph_ps (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (wr + c)));
            a0 = _mm256_fmadd_ps (wv, _mm256_loadu_ps (x0 + c), a0);
            a1 = _mm256_fmadd_ps (wv, _mm256_loadu_ps (x1 + c), a1);
        }
        float t0[8], t1[8];
        _mm256_storeu_ps (t0, a0);
        _mm256_storeu_ps (t1, a1);
        y0[r] = ((t0[0] + t0[1]) + (t0[2] + t0[3])) + ((t0[4] + t0[5]) + (t0[6] + t0[7]));
        y1[r] = ((t1[0] + t1[1]) + (t1[2] + t1[3])) + ((t1[4] + t1[5]) + (t1[6] + t1[7]));
    }
}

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
    if (! __builtin_cpu_supports ("f16c") || ! __builtin_cpu_supports ("avx2"))
    {
        state.SkipWithError ("no F16C/AVX2");
        return;
    }
    std::vector<std::uint16_t> w ((size_t) productRows * productCols);
    for (size_t i = 0; i < w.size(); ++i)
    {
        const _Float16 h = (_Float16) ((float) (i % 97) * 0.01f);
        std::memcpy (&w[i], &h, 2);
    }
    std::vector<float> x0 (productCols, 0.5f), x1 (productCols, 0.25f), y0 (productRows), y1 (productRows);
    timeProducts (state, [&] {
        productPairHalf (w.data(), x0.data(), x1.data(), y0.data(), y1.data(), productRows, productCols);
        benchmark::DoNotOptimize (y0.data());
    });
}
} // namespace

BENCHMARK (accuracy)->Name ("weight_precision/accuracy")->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (productFloat32)->Name ("weight_precision/product_float32_8_4_MB")->MinTime (1.0);
BENCHMARK (productHalf)->Name ("weight_precision/product_float16_4_2_MB")->MinTime (1.0);
