#pragma once

#include "NeutralWeights.h"
#include "dsp/networks/NetworkLayouts.h"
#include "processor/resources/EmbeddedResources.h"

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

// Network weights that do something: the neutral sets with seeded random output heads and
// biases, so that band gains, masks and lattice controls move with the input and differ from
// band to band. The same seed always gives the same floats (std::mt19937 and integer steps).
struct SeededWeights
{
    std::vector<float> core = NeutralWeights::core();
    std::vector<float> morvin = NeutralWeights::morvin();
    std::vector<float> net512 = NeutralWeights::net512();

    explicit SeededWeights (std::uint32_t seed = 16)
    {
        std::mt19937 rng (seed);
        namespace C = NetworkLayout::Core;
        namespace N = NetworkLayout::Net512;
        namespace M = NetworkLayout::Morvin;
        fill (rng, core, C::bandWeight, C::bandBias, C::headInputs, 0.5f, 2.5f);
        fill (rng, core, C::controlWeight, C::controlBias, C::headInputs, -0.4f, 0.4f);
        fill (rng, net512, N::gateWeight, N::gateBias, N::gateInputs, 0.0f, 3.0f);
        fill (rng, net512, N::maskWeight, N::maskBias, N::headInputs, 0.0f, 2.5f);
        fill (rng, net512, N::controlWeight, N::controlBias, N::headInputs, -0.4f, 0.4f);
        fill (rng, morvin, M::maskWeight, M::maskBias, M::headInputs, 0.5f, 3.0f);
    }

    // Every weight entry of a resource table points at these sets (BLEED takes the -512 set).
    EmbeddedResourceTable table() const
    {
        EmbeddedResourceTable t {};
        t.entries[ResourceEntry::coreWeights] = entry (core);
        t.entries[ResourceEntry::morvinWeights] = entry (morvin);
        for (int e : { ResourceEntry::tavo512Weights, ResourceEntry::bleedV1Weights, ResourceEntry::bleedV2Weights, ResourceEntry::bleedV4Weights })
            t.entries[e] = entry (net512);
        return t;
    }

private:
    // A head of rows x fanIn weights (starting at `weights`) followed by its row biases at
    // `bias`: weights uniform in +-1/sqrt(fanIn) in steps of 2^-16, biases in [low, high).
    static void fill (std::mt19937& rng, std::vector<float>& w, std::size_t weights, std::size_t bias, int fanIn,
                      float low, float high)
    {
        const float bound = 1.0f / std::sqrt ((float) fanIn);
        for (std::size_t i = weights; i < bias; ++i)
            w[i] = bound * (float) ((int) (rng() >> 15) - 65536) / 65536.0f;
        const std::size_t rows = (bias - weights) / (std::size_t) fanIn;
        for (std::size_t i = 0; i < rows; ++i)
            w[bias + i] = low + (high - low) * (float) (rng() >> 16) / 65536.0f;
    }

    static EmbeddedResource entry (const std::vector<float>& v)
    {
        return { reinterpret_cast<const std::uint8_t*> (v.data()), v.size() * sizeof (float) };
    }
};
