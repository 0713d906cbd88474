/*
 * Turns the embedded weight blobs into bound network states for the processor. Each binder accepts
 * a blob only when its byte size equals its layout's, copies it into a vector the processor owns,
 * and points both channel states at offsets inside that one copy. storeLayerProjectionsAsHalf can
 * then add 16-bit copies of the large matrices in one arena block, read from channel 0 and shared
 * with channel 1. loadModelsFrom resets every state, vector and the arena first, then binds the
 * core, TAVO, BLEED and MORVIN networks in turn. It derives mambaActive from the core network
 * alone.
 */
#include "processor/resources/ModelLoading.h"

#include "SimdLanes.h"
#include "dsp/networks/DenseKernels.h"
#include "processor/ZirizororuAudioProcessor.h"

#include <array>
#include <climits>
#include <cstring>

namespace
{
// Copies `count` little-endian float32 values.
void copyFloats (const float* blob, std::size_t count, std::vector<float>& weights)
{
    // The states end up pointing into this vector, not into the blob.
    weights.resize (count);
    std::memcpy (weights.data(), blob, count * sizeof (float));
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    for (auto& w : weights)
    {
        std::uint32_t bits;
        std::memcpy (&bits, &w, 4);
        bits = __builtin_bswap32 (bits);
        std::memcpy (&w, &bits, 4);
    }
#endif
}

bool fits (const float* blob, int sizeBytes, std::size_t layoutBytes) noexcept
{
    // Requires an exact match: a zero size, the -1 that sizeOf gives for oversized entries, or a
    // blob one float short all fail.
    return blob != nullptr && sizeBytes > 0 && (std::size_t) sizeBytes == layoutBytes;
}

template <typename State>
void bindLayers (State& s, const float* base, std::size_t (*layerStart) (int), const NetworkLayout::Layer& layout)
{
    // layerStart gives each layer's float offset from the start of the copied weights; every layer
    // is bound with the same layout description.
    for (int l = 0; l < NetworkLayout::numLayers; ++l)
        s.layers[l] = bindMambaLayer (base + layerStart (l), layout);
}

// The size of a table entry as the binders take it; anything larger than an int cannot be
// a weight blob and is passed as -1.
int sizeOf (const EmbeddedResource& entry) noexcept
{
    return entry.size <= (std::size_t) INT_MAX ? (int) entry.size : -1;
}

const float* floatsOf (const EmbeddedResource& entry) noexcept
{
    return entry.isPresent() ? reinterpret_cast<const float*> (entry.data) : nullptr;
}
} // namespace

bool bindCoreWeights (const float* blob, int sizeBytes, std::vector<float>& weights, MambaCoreState* states)
{
    namespace L = NetworkLayout::Core;
    // Returns before touching weights or states, so a rejected blob leaves them as they were.
    if (! fits (blob, sizeBytes, L::totalBytes))
        return false;

    copyFloats (blob, L::totalFloats, weights);
    const float* w = weights.data();
    // Only states[0] and states[1] are bound, and both get the same addresses; the caller must
    // pass at least two states.
    for (int c = 0; c < 2; ++c)
    {
        auto& s = states[c];
        s.inWeight = w + L::inWeight;
        s.inBias = w + L::inBias;
        s.bandWeight = w + L::bandWeight;
        s.bandBias = w + L::bandBias;
        s.controlWeight = w + L::controlWeight;
        s.controlBias = w + L::controlBias;
        bindLayers (s, w, L::layerStart, L::layer);
    }
    return true;
}

bool bindNet512Weights (const float* blob, int sizeBytes, std::vector<float>& weights, Net512State* states)
{
    namespace L = NetworkLayout::Net512;
    if (! fits (blob, sizeBytes, L::totalBytes))
        return false;

    copyFloats (blob, L::totalFloats, weights);
    const float* w = weights.data();
    for (int c = 0; c < 2; ++c)
    {
        auto& s = states[c];
        s.inWeight = w + L::inWeight;
        s.inBias = w + L::inBias;
        s.gateWeight = w + L::gateWeight;
        s.gateBias = w + L::gateBias;
        s.maskWeight = w + L::maskWeight;
        s.maskBias = w + L::maskBias;
        s.controlWeight = w + L::controlWeight;
        s.controlBias = w + L::controlBias;
        bindLayers (s, w, L::layerStart, L::layer);
    }
    return true;
}

bool bindMorvinWeights (const float* blob, int sizeBytes, std::vector<float>& weights, MorvinMambaState* states)
{
    namespace L = NetworkLayout::Morvin;
    if (! fits (blob, sizeBytes, L::totalBytes))
        return false;

    copyFloats (blob, L::totalFloats, weights);
    const float* w = weights.data();
    for (int c = 0; c < 2; ++c)
    {
        auto& s = states[c];
        s.inWeight = w + L::inWeight;
        s.inBias = w + L::inBias;
        s.maskWeight = w + L::maskWeight;
        s.maskBias = w + L::maskBias;
        bindLayers (s, w, L::layerStart, L::layer);
    }
    return true;
}

namespace
{
// A matrix outside the layers that the 16-bit storage covers: the float32 weights, their
// 16-bit copy and the number of values.
template <typename State>
struct HalfMatrix
{
    // Member pointers let one loop read the float matrix and set the 16-bit pointer on any of the
    // three state types.
    const float* State::*source;
    const std::uint16_t* State::*half;
    std::size_t size;
};

constexpr std::size_t sizeOf (int rows, int cols) { return (std::size_t) rows * (std::size_t) cols; }

// The unused pointer argument only selects the overload for the state type; each matrix's size is
// rows times columns from the layout.
std::array<HalfMatrix<MambaCoreState>, 3> headMatrices (const MambaCoreState*)
{
    namespace L = NetworkLayout::Core;
    return { { { &MambaCoreState::inWeight, &MambaCoreState::inWeightHalf, sizeOf (L::dims.dModel, L::dims.inputs) },
               { &MambaCoreState::bandWeight, &MambaCoreState::bandWeightHalf, sizeOf (L::bandOutputs, L::headInputs) },
               { &MambaCoreState::controlWeight, &MambaCoreState::controlWeightHalf, sizeOf (L::controlOutputs, L::headInputs) } } };
}

std::array<HalfMatrix<Net512State>, 4> headMatrices (const Net512State*)
{
    namespace L = NetworkLayout::Net512;
    return { { { &Net512State::inWeight, &Net512State::inWeightHalf, sizeOf (L::dims.dModel, L::dims.inputs) },
               { &Net512State::gateWeight, &Net512State::gateWeightHalf, sizeOf (L::bands, L::gateInputs) },
               { &Net512State::maskWeight, &Net512State::maskWeightHalf, sizeOf (L::bands, L::headInputs) },
               { &Net512State::controlWeight, &Net512State::controlWeightHalf, sizeOf (L::controlOutputs, L::headInputs) } } };
}

std::array<HalfMatrix<MorvinMambaState>, 2> headMatrices (const MorvinMambaState*)
{
    namespace L = NetworkLayout::Morvin;
    return { { { &MorvinMambaState::inWeight, &MorvinMambaState::inWeightHalf, sizeOf (L::dims.dModel, L::dims.inputs) },
               { &MorvinMambaState::maskWeight, &MorvinMambaState::maskWeightHalf, sizeOf (L::bands, L::headInputs) } } };
}
} // namespace

template <typename State>
void storeLayerProjectionsAsHalf (State* states, const NetworkLayout::Dimensions& dims, LargePageArena& memory)
{
    // Per-layer sizes follow the projection shapes: the input projection is 2 * dInner by dModel,
    // the output projection dModel by dInner, and the x projection dtRank + 2 * dState by dInner.
    const auto inSize = sizeOf (2 * dims.dInner, dims.dModel);
    const auto outSize = sizeOf (dims.dModel, dims.dInner);
    const auto xSize = sizeOf (dims.dtRank + 2 * dims.dState, dims.dInner);
    const auto heads = headMatrices (states);
    // All copies are summed first so that one arena allocation holds them, laid out as each
    // layer's in, out and x copies in layer order, then the head matrices.
    std::size_t total = (inSize + outSize + xSize) * NetworkLayout::numLayers;
    for (const auto& m : heads)
        total += m.size;
    // Both channels share the weights and so their 16-bit copies.
    std::uint16_t* next = memory.allocateArray<std::uint16_t> (total);
    // Each call hands out the next size values of the block and advances next; the calls below
    // must add up to exactly total, or they would run past the allocation.
    const auto copy = [&] (const float* source, std::size_t size) {
        std::uint16_t* half = next;
        Simd::toHalf (source, half, size);
        next += size;
        return half;
    };
    for (int l = 0; l < NetworkLayout::numLayers; ++l)
    {
        // Only channel 0 is read: the binder gave both channels the same float pointers, so one
        // copy serves both.
        auto& layer = states[0].layers[l];
        const std::uint16_t* in = copy (layer.inProj, inSize);
        const std::uint16_t* out = copy (layer.outProj, outSize);
        const std::uint16_t* x = copy (layer.xProj, xSize);
        for (int c = 0; c < 2; ++c)
        {
            states[c].layers[l].inProjHalf = in;
            states[c].layers[l].outProjHalf = out;
            states[c].layers[l].xProjHalf = x;
        }
    }
    for (const auto& m : heads)
    {
        const std::uint16_t* half = copy (states[0].*m.source, m.size);
        for (int c = 0; c < 2; ++c)
            states[c].*m.half = half;
    }
}

// The template is defined in this file, so each state type it is used with needs an explicit
// instantiation here.
template void storeLayerProjectionsAsHalf (MambaCoreState*, const NetworkLayout::Dimensions&, LargePageArena&);
template void storeLayerProjectionsAsHalf (Net512State*, const NetworkLayout::Dimensions&, LargePageArena&);
template void storeLayerProjectionsAsHalf (MorvinMambaState*, const NetworkLayout::Dimensions&, LargePageArena&);

void ZirizororuAudioProcessor::loadModels()
{
    // loadModelsFrom takes the table as an argument, so a different table can be loaded through
    // the same path.
    loadModelsFrom (embeddedResources());
}

void ZirizororuAudioProcessor::loadModelsFrom (const EmbeddedResourceTable& table)
{
    // Start from unbound states, so that the outcome depends on `table` alone.
    for (int c = 0; c < maxChannels; ++c)
    {
        // States are reset to default-constructed values before the vectors and arena are cleared.
        // This way no state keeps pointers into storage dropped below, and a network absent from
        // table does not keep an earlier binding.
        mambaCoreStates[c] = MambaCoreState();
        tavo512States[c] = Net512State();
        bleedStates[c] = Net512State();
        morvinStates[c] = MorvinMambaState();
    }
    mambaCoreWeights.clear();
    tavo512Weights.clear();
    bleedWeights.clear();
    morvinWeights.clear();
    // Releases the previous 16-bit copies; each successful bind below allocates fresh ones.
    networkHalfWeights.releaseAll();

    // Stays false until the core network's outcome is known below.
    mambaActive = false;

    // A weight entry counts only when its size is exactly its layout's size.
    const auto& core = table[ResourceEntry::coreWeights];
    // floatsOf and sizeOf turn an absent or oversized entry into a null pointer or -1, which the
    // binder refuses.
    if (bindCoreWeights (floatsOf (core), sizeOf (core), mambaCoreWeights, mambaCoreStates))
    {
        for (auto& s : mambaCoreStates)
            s.loaded = true;
        // The 16-bit copies are made only after a successful bind, since they are read from the
        // float pointers the binder just set.
        if (halfLayerProjections)
            storeLayerProjectionsAsHalf (mambaCoreStates, NetworkLayout::Core::dims, networkHalfWeights);
    }

    const auto& tavo = table[ResourceEntry::tavo512Weights];
    if (bindNet512Weights (floatsOf (tavo), sizeOf (tavo), tavo512Weights, tavo512States))
    {
        for (auto& s : tavo512States)
            s.loaded = true;
        if (halfLayerProjections)
            storeLayerProjectionsAsHalf (tavo512States, NetworkLayout::Net512::dims, networkHalfWeights);
        juce::Logger::writeToLog ("TAVO-512 V8 (46 input, stateful gate) Loaded.");
    }

    // BLEED: the first version that binds wins.
    const struct { int entry; const char* line; } bleedVersions[] = {
        { ResourceEntry::bleedV4Weights, "BLEED-512 V4 BEST (46 input, 44 mask) Loaded." },
        { ResourceEntry::bleedV2Weights, "BLEED-512 V4 failed; fallback BLEED-512 V2 Loaded." },
        { ResourceEntry::bleedV1Weights, "BLEED-512 V4/V2 failed; fallback BLEED-512 V1 Loaded." },
    };
    // Tried in the order V4, V2, V1, stopping at the first that binds. A refused version leaves
    // bleedWeights and bleedStates untouched. With V4 absent and V2 the wrong size, V1 is bound
    // and only its line is logged. If none binds, BLEED stays unloaded and nothing is logged for
    // it.
    for (const auto& version : bleedVersions)
    {
        const auto& entry = table[version.entry];
        if (bindNet512Weights (floatsOf (entry), sizeOf (entry), bleedWeights, bleedStates))
        {
            for (auto& s : bleedStates)
                s.loaded = true;
            if (halfLayerProjections)
                storeLayerProjectionsAsHalf (bleedStates, NetworkLayout::Net512::dims, networkHalfWeights);
            juce::Logger::writeToLog (version.line);
            break;
        }
    }

    const auto& morvin = table[ResourceEntry::morvinWeights];
    if (bindMorvinWeights (floatsOf (morvin), sizeOf (morvin), morvinWeights, morvinStates))
    {
        for (auto& s : morvinStates)
            s.loaded = true;
        if (halfLayerProjections)
            storeLayerProjectionsAsHalf (morvinStates, NetworkLayout::Morvin::dims, networkHalfWeights);
        juce::Logger::writeToLog ("MORVIN Mamba V6 POWER ep074 (82 input, 80 mask) Loaded.");
    }

    // Only the core network decides mambaActive; a missing TAVO, BLEED or MORVIN network does not
    // change it.
    mambaActive = mambaCoreStates[0].loaded;

    // The closing lines say what actually happened.
    if (mambaActive)
        juce::Logger::writeToLog ("Mamba Engine (TAVO + MORVIN + BLEED slot) Activated.");
    else
        juce::Logger::writeToLog ("Mamba Engine (TAVO + MORVIN + BLEED slot) not activated: core network weights missing or damaged.");

    // cleanEngineTablesLoaded and cleanEngineTablesError are not set in this function, only
    // reported.
    if (cleanEngineTablesLoaded)
        juce::Logger::writeToLog ("Lumenfold 1.1.4 literal engine resources loaded.");
    else
        juce::Logger::writeToLog ("Lumenfold 1.1.4 literal engine resources not loaded: " + cleanEngineTablesError);
}
