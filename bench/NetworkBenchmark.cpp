// One hop of each network, per channel and for a stereo pair, on the embedded weights.
// The audio thread runs with denormals flushed, and so do these loops.

#include "SimdLanes.h"
#include "dsp/networks/DenseKernels.h"
#include "processor/resources/EmbeddedResources.h"
#include "processor/resources/ModelLoading.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <benchmark/benchmark.h>

#include <random>

namespace
{
// Holds the weights and a per-channel state for each of the three networks, bound from the
// embedded resources when the object is built. It also holds fixed random inputs and output
// buffers sized for each network.
struct Networks
{
    std::vector<float> coreWeights, netWeights, morvinWeights;
    MambaCoreState core[2];
    Net512State bleed[2];
    MorvinMambaState morvin[2];

    std::vector<float> features[2], netIn[2], morvinIn[2];
    std::vector<float> bands[2], controls[2], mask[2], aux[2], morvinMask[2];

    Networks()
    {
        const auto& t = embeddedResources();
        // The binder receives the entry's data as floats and its size; when it reports failure the
        // constructor throws, so a run without weights stops before timing anything.
        auto bind = [&t] (int entry, auto binder, std::vector<float>& w, auto* states) {
            const auto& e = t[entry];
            if (! binder (reinterpret_cast<const float*> (e.data), (int) e.size, w, states))
                throw std::runtime_error ("weights missing");
        };
        bind (ResourceEntry::coreWeights, bindCoreWeights, coreWeights, core);
        bind (ResourceEntry::bleedV4Weights, bindNet512Weights, netWeights, bleed);
        bind (ResourceEntry::morvinWeights, bindMorvinWeights, morvinWeights, morvin);

        // Seed 1 gives the same inputs on every run, drawn uniformly from [0, 1). The input widths
        // are 22, 46 and 82; the outputs are 22 and 16 for the core, 44 and 16 for the bleed
        // network, and 80 for morvin.
        std::mt19937 rng (1);
        std::uniform_real_distribution<float> d (0.0f, 1.0f);
        auto make = [&] (size_t n) { std::vector<float> v (n); for (auto& x : v) x = d (rng); return v; };
        for (int c = 0; c < 2; ++c)
        {
            features[c] = make (22);
            netIn[c] = make (46);
            morvinIn[c] = make (82);
            bands[c].resize (22);
            controls[c].resize (16);
            mask[c].resize (44);
            aux[c].resize (16);
            morvinMask[c].resize (80);
        }
    }

    // The state in each array slot carries from hop to hop, so each iteration continues that
    // channel's sequence rather than restarting it.
    void coreStep (int c) { core[c].step (features[c].data(), bands[c].data(), controls[c].data()); }
    void bleedStep (int c) { bleed[c].step (netIn[c].data(), mask[c].data(), aux[c].data()); }
    void morvinStep (int c) { morvin[c].step (morvinIn[c].data(), morvinMask[c].data()); }

    // Each stepPair call takes both channels' states and buffers, so the two channels run in one
    // shared pass.
    void corePair() { MambaCoreState::stepPair (core[0], features[0].data(), bands[0].data(), controls[0].data(), core[1], features[1].data(), bands[1].data(), controls[1].data()); }
    void bleedPair() { Net512State::stepPair (bleed[0], netIn[0].data(), mask[0].data(), aux[0].data(), bleed[1], netIn[1].data(), mask[1].data(), aux[1].data()); }
    void morvinPair() { MorvinMambaState::stepPair (morvin[0], morvinIn[0].data(), morvinMask[0].data(), morvin[1], morvinIn[1].data(), morvinMask[1].data()); }
};

// The enumerator values 0, 1 and 2 are the benchmark arguments that modes registers.
enum Mode { oneChannel, stereoOneAfterTheOther, stereoSharedPass };

template <typename OneStep, typename PairStep>
void runHops (benchmark::State& state, OneStep one, PairStep pair)
{
    juce::ScopedNoDenormals noDenormals;
    // The networks are built outside the timed loop, so binding the weights is not timed; each
    // time the library runs the function again, they are rebuilt from scratch.
    Networks n;
    const auto mode = (Mode) state.range (0);
    for (auto _ : state)
    {
        if (mode == oneChannel)
            one (n, 0);
        else if (mode == stereoOneAfterTheOther)
        {
            one (n, 0);
            one (n, 1);
        }
        else
            pair (n);
        // This makes the library treat memory as read and written, so the steps' writes to the
        // output buffers are kept.
        benchmark::ClobberMemory();
    }
}

void coreHop (benchmark::State& s) { runHops (s, [] (Networks& n, int c) { n.coreStep (c); }, [] (Networks& n) { n.corePair(); }); }
void bleedHop (benchmark::State& s) { runHops (s, [] (Networks& n, int c) { n.bleedStep (c); }, [] (Networks& n) { n.bleedPair(); }); }
void morvinHop (benchmark::State& s) { runHops (s, [] (Networks& n, int c) { n.morvinStep (c); }, [] (Networks& n) { n.morvinPair(); }); }

// Everything one Studio hop asks of the networks.
void allThreeNetworksHop (benchmark::State& s)
{
    runHops (s,
             [] (Networks& n, int c) { n.coreStep (c); n.bleedStep (c); n.morvinStep (c); },
             [] (Networks& n) { n.corePair(); n.bleedPair(); n.morvinPair(); });
}

void modes (benchmark::internal::Benchmark* b)
{
    // Each benchmark that applies this is registered three times, as mode:0, mode:1 and mode:2,
    // all reported in microseconds.
    b->ArgName ("mode")->Arg (oneChannel)->Arg (stereoOneAfterTheOther)->Arg (stereoSharedPass)->Unit (benchmark::kMicrosecond);
}
} // namespace

// The same on the SSE2 kernels, for processors without AVX2.
void allThreeNetworksHopSse2 (benchmark::State& s)
{
    // The instruction set is switched for the whole run, including building the networks.
    // Restoring the best set afterwards keeps every benchmark that runs later on the faster
    // kernels.
    Simd::useInstructionSet (Simd::InstructionSet::sse2);
    allThreeNetworksHop (s);
    Simd::useInstructionSet (Simd::bestInstructionSet());
}

// mode 0: one channel; 1: both channels one after the other; 2: both channels in one pass.
BENCHMARK (coreHop)->Apply (modes);
BENCHMARK (bleedHop)->Apply (modes);
BENCHMARK (morvinHop)->Apply (modes);
BENCHMARK (allThreeNetworksHop)->Apply (modes);
BENCHMARK (allThreeNetworksHopSse2)->Apply (modes);
