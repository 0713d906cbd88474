// Set-up, reset and release of the two runtimes and of the combiner: the parameter tensors
// are located through key tables derived from the runtime shapes, and every buffer a hop
// needs is allocated here.

#include "LiteralProcessor.h"

#include "SimdLanes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <stdexcept>

namespace
{
using namespace RuntimeLayout;

// One tensor's position in a runtime table, matched by key against the numbers produced by the
// RuntimeLayout key functions.
struct KeyEntry
{
    std::uint32_t key;
    std::uint32_t offset; // bytes into the runtime table
};

// Main table: the 150 streaming-layer keys; extra table: every other key (45 for the wide
// runtime, 41 for the narrow one with a single GRU layer). Offsets are the running sum of the
// tensor sizes in table order.
struct KeyTables
{
    // Exactly 150 stage keys exist (6 layers x 5 stages x 5 parameters), so every entry is filled
    // for both runtime shapes.
    std::array<KeyEntry, 150> main {};
    // Sized for the wide runtime: 2 input, 30 convolution, 5 final and 8 GRU keys; extraCount
    // records how many are used.
    std::array<KeyEntry, 45> extra {};
    std::size_t extraCount = 0;
};

// Within each layer's block of 30 keys, the first 25 are stage keys and the last 5 are its
// convolution. Example: 2254 gives 24, which is layer 0, stage 4, parameter 4; 2255 gives 25,
// which is convolution 0. Keys from 2410 up are the final convolution and the GRU.
bool isStageKey (std::uint32_t key)
{
    return key >= 2230 && key < 2410 && (key - 2230) % 30 < 25;
}

KeyTables makeKeyTables (const Widths& widths)
{
    KeyTables tables;
    const auto list = tensorsOf (widths);
    std::uint32_t offset = 0;
    std::size_t mainCount = 0;
    for (std::size_t i = 0; i < list.count; ++i)
    {
        const auto& tensor = list.tensors[i];
        if (isStageKey (tensor.key))
            tables.main[mainCount++] = { tensor.key, offset };
        else
            tables.extra[tables.extraCount++] = { tensor.key, offset };
        // Offsets are in bytes. For runtime0 the input weights take 32 x 6 = 192 floats, so the
        // input bias sits at 768 and the first stage taps at 896.
        offset += tensor.floats * (std::uint32_t) sizeof (float);
    }
    return tables;
}

const KeyTables& keyTablesFor (bool singleGru)
{
    // Each table is built once, on the first call, and then shared by every runtime of that shape.
    static const KeyTables wide = makeKeyTables (runtime0);
    static const KeyTables narrow = makeKeyTables (runtime1);
    return singleGru ? narrow : wide;
}

// Searches only the extra table and returns 0 when the key is absent. Offset 0 is the input
// weights, so callers cannot tell a missing key from that tensor.
std::uint32_t offsetOfKey (const KeyTables& tables, std::uint32_t key)
{
    for (std::size_t i = 0; i < tables.extraCount; ++i)
        if (tables.extra[i].key == key)
            return tables.extra[i].offset;
    return 0;
}
} // namespace

// Matrices to store as 16-bit floats in one block, each with the pointer that receives the
// address of its copy.
struct LiteralProcessor::HalfCopies
{
    struct Matrix
    {
        const float* values;
        std::size_t count;
        const std::uint16_t** copy;
    };
    // A runtime's GRU layers (W_ih and W_hh of two at most), block transform and final convolution.
    static constexpr std::size_t capacity = 6;
    std::array<Matrix, capacity> matrices {};
    std::size_t count = 0;

    // at() throws std::out_of_range past six matrices. Six is what runtime0 needs: two GRU layers
    // with two matrices each, plus two convolutions.
    void add (const float* values, std::size_t floats, const std::uint16_t** copy) { matrices.at (count++) = { values, floats, copy }; }
};

// Linear search of the main table, then the extra table. An offset at or beyond the resource size
// throws, and so does an unknown key. Only the tensor's start offset is compared with the block.
const float* LiteralProcessor::resolveRuntimeStatic (const NetworkRuntime& runtime, std::uint32_t key) const
{
    const auto& tables = keyTablesFor (runtime.singleGru);
    for (const auto& entry : tables.main)
        if (entry.key == key)
        {
            if (entry.offset >= runtime.resourceSize)
                throw std::out_of_range ("runtime static pointer offset outside extracted block");
            return reinterpret_cast<const float*> (runtime.resource + entry.offset);
        }
    for (std::size_t i = 0; i < tables.extraCount; ++i)
        if (tables.extra[i].key == key)
        {
            if (tables.extra[i].offset >= runtime.resourceSize)
                throw std::out_of_range ("runtime static extra slot offset outside extracted block");
            return reinterpret_cast<const float*> (runtime.resource + tables.extra[i].offset);
        }
    throw std::out_of_range ("runtime static slot was not extracted from FUN_005168f8");
}

void LiteralProcessor::setupRuntime (std::size_t base, int table, bool singleGru)
{
    NetworkRuntime& rt = runtimeAt (base);
    const auto& resource = resources[table];
    const Widths& shape = singleGru ? runtime1 : runtime0;
    const auto& tables = keyTablesFor (singleGru);

    rt.singleGru = singleGru;
    rt.resource = resource.data();
    rt.resourceSize = resource.size();
    // bind below writes this same slot again for inputWeightsKey, whose offset is 0.
    rt.keySlot[0] = reinterpret_cast<const float*> (rt.resource);

    const auto bind = [&rt] (const KeyEntry& entry) {
        if (entry.offset >= rt.resourceSize)
            throw std::out_of_range ("FUN_005168f8 static slot outside extracted block");
        // Slots are indexed by key - firstKey. For the narrow runtime, the slots of GRU layer 1
        // are not bound here and keep whatever they held before.
        rt.keySlot[entry.key - firstKey] = reinterpret_cast<const float*> (rt.resource + entry.offset);
    };
    for (const auto& entry : tables.main)
        bind (entry);
    for (std::size_t i = 0; i < tables.extraCount; ++i)
        bind (tables.extra[i]);

    const auto slotOf = [&rt] (std::uint32_t key) { return rt.keySlot[key - firstKey]; };
    for (int i = 0; i < 8; ++i)
    {
        rt.widths[i] = shape.c[i];
        rt.lengths[i] = lengths[i];
    }
    // With kernel 3, the input stage maps 257 positions at stride 1 to 255. Each later convolution
    // uses stride 2, giving (L - 3) / 2 + 1 positions: 255 becomes 127, and so on down to 1.
    rt.input = { 2, shape.c[0], inputLength, 1, lengths[0], slotOf (inputWeightsKey), slotOf (inputBiasKey), nullptr, nullptr, nullptr,
                 nullptr };
    for (int layer = 0; layer < layerCount; ++layer)
        rt.conv[layer] = { shape.c[layer], shape.c[layer + 1], lengths[layer], 2, lengths[layer + 1],
                           slotOf (convKey (layer, 0)), slotOf (convKey (layer, 1)), slotOf (convKey (layer, 2)),
                           slotOf (convKey (layer, 3)), slotOf (convKey (layer, 4)), nullptr };
    rt.finalConv = { shape.c[6], shape.c[7], lengths[6], 2, lengths[7], slotOf (finalKey (0)), slotOf (finalKey (1)),
                     slotOf (finalKey (2)), slotOf (finalKey (3)), slotOf (finalKey (4)), nullptr };

    for (int layer = 0; layer < layerCount; ++layer)
    {
        auto& l = rt.layer[layer];
        const int c = shape.c[layer];
        const int n = lengths[layer];
        if (c > maxLayerChannels)
            throw std::runtime_error ("clean engine: a streaming layer holds at most 64 channels");
        if (n > (int) std::size (rt.lastStageRow))
            throw std::runtime_error ("clean engine: a streaming layer's row is longer than the runtime's row buffer");
        // Stage tensors are looked up by key search rather than read from keySlot. Both paths
        // carry the same offsets and bounds checks.
        for (int k = 0; k < stageCount; ++k)
            l.stage[k] = { resolveRuntimeStatic (rt, stageKey (layer, k, 0)), resolveRuntimeStatic (rt, stageKey (layer, k, 1)),
                           resolveRuntimeStatic (rt, stageKey (layer, k, 2)), resolveRuntimeStatic (rt, stageKey (layer, k, 3)),
                           resolveRuntimeStatic (rt, stageKey (layer, k, 4)) };
        l.length = n;
        l.channels = c;
        // Each stage keeps its delay + 1 rows, which adds up to 36 rows of c x n floats. Example:
        // runtime0 layer 0 needs 36 x 32 x 255 = 293,760 floats, all zeroed.
        l.history = static_cast<float*> (allocateZeroedBlock ((std::size_t) (historySlotsTotal * c * n), sizeof (float)));
    }

    const int hidden = shape.c[7];
    for (int g = 0; g < shape.gruLayers; ++g)
    {
        auto& gru = rt.gru[g];
        const float* p[4];
        for (int j = 0; j < 4; ++j)
        {
            // A GRU key missing from the table comes back as offset 0, which passes the check
            // below.
            const auto offset = offsetOfKey (tables, gruKey (g, j));
            if (offset >= rt.resourceSize)
                throw std::out_of_range ("FUN_005168f8 final projection offset outside extracted block");
            p[j] = reinterpret_cast<const float*> (rt.resource + offset);
        }
        gru.wIh = p[0];
        gru.wHh = p[1];
        gru.bIh = p[2];
        gru.bHh = p[3];
    }

    // Work buffer A holds one feature map (channels x positions), B the unfolded windows.
    std::uint32_t sizeA = (std::uint32_t) (255 * (singleGru ? 16 : 32));
    // Both sizes end up as the largest need of any stage. For runtime0, A = max(8160, 32 x 255, 3
    // x 128, 192) = 8160 and B = 3 x 32 x 127 = 12,192. For runtime1, A stays 4080 and B = 3 x 8 x
    // 127 = 3048.
    std::uint32_t sizeB = 1542;
    for (int layer = 0; layer < layerCount; ++layer)
    {
        sizeA = std::max (sizeA, (std::uint32_t) (shape.c[layer] * lengths[layer]));
        sizeB = std::max (sizeB, (std::uint32_t) (3 * shape.c[layer] * lengths[layer + 1]));
    }
    sizeA = std::max ({ sizeA, (std::uint32_t) (3 * shape.c[6]), (std::uint32_t) shape.c[7] });
    sizeB = std::max (sizeB, (std::uint32_t) (3 * shape.c[6]));

    rt.workA = static_cast<float*> (allocateBlock (sizeA * sizeof (float)));
    rt.workASize = sizeA;
    for (int g = 0; g < shape.gruLayers; ++g)
    {
        rt.gru[g].hidden = static_cast<float*> (allocateZeroedBlock ((std::size_t) hidden, sizeof (float)));
        // Six gate rows per hidden unit, three for the input side and three for the recurrent
        // side. This buffer is not zeroed, unlike the hidden state.
        rt.gru[g].gates = static_cast<float*> (allocateBlock (6 * (std::size_t) hidden * sizeof (float)));
    }
    for (auto& r : rt.ringIndex)
        r = 0;
    rt.workB = static_cast<float*> (allocateBlock (sizeB * sizeof (float)));
    rt.workBSize = sizeB;
    // Runs last, because it reads the GRU and convolution weight pointers bound above.
    if (halfWeightsWanted)
        storeHalfWeights (rt);
}

// Clears state only and frees nothing. Null buffers of a runtime that was never set up, or already
// released, are skipped.
void LiteralProcessor::resetRuntimeState()
{
    std::fill_n (inBlock<float> (EngineState::combinerState, RuntimeLayout::Combiner::hidden), RuntimeLayout::Combiner::hidden, 0.0f);
    for (const auto base : { EngineState::runtime0, EngineState::runtime1 })
    {
        NetworkRuntime& rt = runtimeAt (base);
        for (auto& gru : rt.gru)
            if (gru.hidden != nullptr)
                std::fill_n (gru.hidden, rt.widths[7], 0.0f);
        for (auto& layer : rt.layer)
            if (layer.history != nullptr)
                std::fill_n (layer.history, (std::size_t) (historySlotsTotal * layer.channels * layer.length), 0.0f);
    }
}

void LiteralProcessor::releaseRuntime (std::size_t base)
{
    NetworkRuntime& rt = runtimeAt (base);
    releaseBlock (rt.workA);
    for (auto& gru : rt.gru)
    {
        releaseBlock (gru.hidden);
        releaseBlock (gru.gates);
        // Pointers are nulled so that a later reset skips these buffers instead of writing to
        // freed memory.
        gru.hidden = gru.gates = nullptr;
    }
    for (auto& layer : rt.layer)
    {
        releaseBlock (layer.history);
        layer.history = nullptr;
    }
    releaseBlock (rt.workB);
    rt.workA = rt.workB = nullptr;
    releaseBlock (rt.halfWeights);
    rt.halfWeights = nullptr;
    // The 16-bit pointers all point inside the single halfWeights block, so they go stale once it
    // is released. Only conv[5] and finalConv ever receive one.
    for (auto& gru : rt.gru)
        gru.wIhHalf = gru.wHhHalf = nullptr;
    rt.conv[layerCount - 1].halfWeights = rt.finalConv.halfWeights = nullptr;
}

void LiteralProcessor::setupCombiner()
{
    using namespace EngineState;
    // Reads both runtimes' widths, so both must be set up first: 192 + 64 = 256 outputs.
    const auto outputs = (std::uint32_t) (runtimeAt (EngineState::runtime0).widths[7] + runtimeAt (EngineState::runtime1).widths[7]);
    put (runtimeOutputCount, outputs);
    // outputs x 24 bytes is 6 x outputs floats. The first 3 x outputs hold the input-side gates
    // and the recurrent-side gates follow them.
    auto* gates = static_cast<float*> (allocateBlock ((std::size_t) outputs * 24));
    put<void*> (combinerInputGates, gates);
    put<void*> (combinerRecurrentGates, gates + 3 * outputs);
    put<const void*> (activeData, resources[activeTable].data());
    put (spectralPlanes, allocateBlock (4112));
    put (runtimeOutputs, allocateBlock ((std::size_t) outputs * 4));
    if (halfWeightsWanted)
    {
        // W_ih and W_hh lie back to back in the table, so one copy serves both (at their offsets).
        namespace C = RuntimeLayout::Combiner;
        HalfCopies both;
        const std::uint16_t* copyOfBoth = nullptr; // the block's start, kept in the slot below
        // bIh - wIh = 147,456 floats, which is W_ih (3 x 128 x 256 = 98,304) plus W_hh (3 x 128 x
        // 128 = 49,152).
        both.add (reinterpret_cast<const float*> (resources[activeTable].data()) + C::wIh, C::bIh - C::wIh, &copyOfBoth);
        // If any value falls outside the 16-bit range, halfCopy returns null. The slot is then
        // null and the products read the float32 table.
        put<void*> (combinerHalfWeights, halfCopy (both));
    }
    // Must come after the slots above are filled, because it reads the gate buffers and the active
    // table through them.
    preloadCombinerGates();
}

// One block of the 16-bit copies of the listed matrices, back to back, each matrix's address in
// its pointer; a matrix with a value beyond the 16-bit range stays float32 (its pointer is left
// as it is). Null when no matrix is copied.
std::uint16_t* LiteralProcessor::halfCopy (const HalfCopies& list)
{
    bool fits[HalfCopies::capacity] = {};
    std::size_t total = 0;
    for (std::size_t i = 0; i < list.count; ++i)
    {
        const auto& matrix = list.matrices[i];
        // 65,504 is the largest finite 16-bit float. NaN fails the comparison, so a matrix holding
        // NaN also stays float32.
        fits[i] = std::all_of (matrix.values, matrix.values + matrix.count, [] (float v) { return std::fabs (v) <= 65504.0f; });
        total += fits[i] ? matrix.count : 0;
    }
    // When nothing fits, nothing is allocated and every copy pointer keeps its earlier value.
    if (total == 0)
        return nullptr;

    auto* block = static_cast<std::uint16_t*> (allocateBlock (total * sizeof (std::uint16_t)));
    std::uint16_t* at = block;
    for (std::size_t i = 0; i < list.count; ++i)
        if (fits[i])
        {
            const auto& matrix = list.matrices[i];
            // Copies are packed in list order and matrices that do not fit are skipped. A later
            // matrix's address therefore depends on which earlier ones fit.
            Simd::toHalf (matrix.values, at, matrix.count);
            *matrix.copy = at;
            at += matrix.count;
        }
    return block;
}

// The runtime's matrix products read 16-bit copies of their matrices: the GRU layers' input
// and recurrent weights, the block transform and the final convolution.
void LiteralProcessor::storeHalfWeights (NetworkRuntime& rt)
{
    const auto hidden = (std::size_t) rt.widths[7];
    HalfCopies list;
    for (int g = 0; g < (rt.singleGru ? 1 : 2); ++g)
    {
        // Each matrix is 3 x hidden x hidden values: 110,592 for runtime0's hidden width of 192.
        list.add (rt.gru[g].wIh, 3 * hidden * hidden, &rt.gru[g].wIhHalf);
        list.add (rt.gru[g].wHh, 3 * hidden * hidden, &rt.gru[g].wHhHalf);
    }
    for (auto* conv : { &rt.conv[layerCount - 1], &rt.finalConv })
        list.add (conv->weights, (std::size_t) (conv->channelsOut * 3 * conv->channelsIn), &conv->halfWeights);
    rt.halfWeights = halfCopy (list);
}

// Input-side gate sums start at b_ih, recurrent-side sums at b_hh + W_hh h.
void LiteralProcessor::preloadCombinerGates()
{
    using namespace EngineState;
    namespace C = RuntimeLayout::Combiner;
    float* inputGates = slot<float> (combinerInputGates);
    float* recurrentGates = slot<float> (combinerRecurrentGates);
    const auto* active = static_cast<const float*> (get<const void*> (activeData));
    if (! inputGates || ! recurrentGates || ! active)
        throw std::runtime_error ("FUN_00520a04 mode=2 missing active projection pointer");
    // Gate sums are seeded with the biases so that the later products only add to them.
    std::memcpy (inputGates, active + C::bIh, 3 * C::hidden * sizeof (float));
    std::memcpy (recurrentGates, active + C::bHh, 3 * C::hidden * sizeof (float));
    const auto* half = slot<std::uint16_t> (combinerHalfWeights);
    // The 16-bit copy begins at W_ih, so W_hh lies wHh - wIh = 98,304 values into it. This reads
    // the current combiner hidden state, so calling it after resetRuntimeState leaves b_hh alone
    // in the recurrent gates.
    product (3 * C::hidden, C::hidden, active + C::wHh, half != nullptr ? half + (C::wHh - C::wIh) : nullptr,
             inBlock<float> (combinerState, C::hidden), 1, 1.0f, recurrentGates);
}
