// Forward pass of the two runtimes and the combiner, the per-hop advance of their recurrent
// state, and the numeric kernels (matrix products, GRU step, table activation).

#include "LiteralProcessor.h"

#include "EngineKernels.h"
#include "VectorMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace
{
using namespace RuntimeLayout;
using EngineKernels::twoSlope;

// CBLAS enumeration values for row-major storage and no transposition; they are the only codes the
// kernels accept.
constexpr int rowMajor = 101;
constexpr int noTranspose = 111;
} // namespace

// Returns false without touching C for any layout or transposition it does not handle; callers
// record that as a matrix failure.
bool LiteralProcessor::matrixMultiply (int order, int transA, int transB, int m, int n, int k, float alpha, const float* a, int lda,
                                       const float* b, int ldb, float beta, float* c, int ldc)
{
    // Both operands must be untransposed; a transposed B is refused even when A is not.
    if (order != rowMajor || transA != noTranspose || transB != transA)
        return false;

    // Few columns: one dot product per element, A read once for up to four of them.
    if (n < 16 && EngineKernels::multiplyFewColumns (m, n, k, alpha, a, lda, b, ldb, beta, c, ldc))
        return true;

    // Reached for 16 or more columns, or when the few-columns kernel declines the shape.
    EngineKernels::multiplyRows (m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
    return true;
}

bool LiteralProcessor::matrixVectorMultiply (int order, int trans, int m, int n, float alpha, const float* a, int lda,
                                             const float* x, int incx, float beta, float* y, int incy)
{
    if (order != rowMajor || trans != noTranspose)
        return false;

    // Contiguous x goes to the vector kernel, which receives incy; a strided x takes the plain
    // loop below.
    if (incx == 1)
    {
        EngineKernels::multiplyVector (m, n, alpha, a, lda, x, beta, y, incy);
        return true;
    }
    for (int i = 0; i < m; ++i)
    {
        const float* row = a + (std::size_t) i * (std::size_t) lda;
        float sum = 0.0f;
        for (int p = 0; p < n; ++p)
            sum += row[p] * x[(std::ptrdiff_t) p * incx];
        float& out = y[(std::ptrdiff_t) i * incy];
        // With beta 0 the old y is never read, so a NaN left in the output buffer cannot leak into
        // the result.
        out = beta == 0.0f ? alpha * sum : alpha * sum + beta * out;
    }
    return true;
}

namespace
{
// The gate activation read from the table (inlined into the GRU step).
inline float activationFromTable (const float* lut, float a) noexcept
{
    // A NaN fails both comparisons and is clamped to -7.
    if (a > 7.0f)
        a = 7.0f;
    else if (! (a >= -7.0f))
        a = -7.0f;
    // Maps -7 .. 7 onto 0 .. 1024 (7 x 73.14286 is about 512). For example, a = 0 gives p = 512.
    const float p = a * 73.14286f + 512.0f;
    // Clamping to activationEntries - 2 keeps i + 1 inside the table; a = 7 gives p = 1024 before
    // the clamp.
    const int i = std::min (std::max ((int) p, 0), activationEntries - 2);
    // Entry i sits at a + 7 = i x 0.013671875 (that is, 14 / 1024). For a = 0 and i = 512, lo = 7,
    // so the fraction is 0 and the result is lut[512].
    const float lo = (float) i * 0.013671875f;
    const float hi = (float) (i + 1) * 0.013671875f;
    return lut[i] + (lut[i + 1] - lut[i]) * (a + 7.0f - lo) / (hi - lo);
}
} // namespace

// Public wrapper around the inlined lookup, so the GRU step and outside callers read the table the
// same way.
float LiteralProcessor::tableActivation (const float* lut, float a) noexcept
{
    return activationFromTable (lut, a);
}

// C = A B + beta C for a network matrix A (rows x columns, row-major) and n columns of B
// (columns x n; one column: a vector). A's 16-bit copy is read when `init` stored one and the
// kernel takes the shape, its float32 values otherwise.
void LiteralProcessor::product (int rows, int columns, const float* matrix, const std::uint16_t* halfMatrix, const float* b, int n,
                                float beta, float* c)
{
    // The 16-bit path: a single column always uses the half vector kernel; several columns use the
    // half kernel only when it accepts the shape.
    if (halfMatrix != nullptr)
    {
        if (n == 1)
        {
            EngineKernels::multiplyVectorHalf (rows, columns, 1.0f, halfMatrix, columns, b, beta, c, 1);
            return;
        }
        // When this kernel declines, the float32 matrix below is used instead.
        if (EngineKernels::multiplyFewColumnsHalf (rows, n, columns, 1.0f, halfMatrix, columns, b, n, beta, c, n))
            return;
    }
    // A single column is a matrix-vector product; otherwise it is a full product with B and C both
    // n wide.
    const bool done = n == 1 ? matrixVectorMultiply (rowMajor, noTranspose, rows, columns, 1.0f, matrix, columns, b, 1, beta, c, 1)
                             : matrixMultiply (rowMajor, noTranspose, noTranspose, rows, n, columns, 1.0f, matrix, columns, b, n, beta,
                                               c, n);
    // Rather than throwing on the sample path, the failure is latched and reported once by
    // `takeWarning`.
    if (! done)
        matrixCallFailed.store (true);
}

// One GRU step. `inputGates` must already hold the input biases and `recurrentGates` the full
// recurrent term (bias plus W_hh times h), both laid out as reset, update, candidate in blocks of
// hiddenSize; the runtimes' ring advance and `preloadCombinerGates` prepare them.
void LiteralProcessor::gruStep (const float* x, const float* wIh, const std::uint16_t* wIhHalf, float* h, int inputSize, int hiddenSize,
                                float* inputGates, const float* recurrentGates)
{
    if (! x || ! wIh || ! h || ! inputGates || ! recurrentGates)
        throw std::runtime_error ("FUN_00514178 received null literal pointer");
    // 4112 bytes is the full 1028-entry float table that `activationFromTable` indexes.
    if (resources[activationLutTable].size() < 4112)
        throw std::runtime_error ("FUN_00514178 activation LUT not loaded");
    const auto* lut = reinterpret_cast<const float*> (resources[activationLutTable].data());

    // beta 1 adds W_ih x onto the preloaded input biases.
    product (3 * hiddenSize, inputSize, wIh, wIhHalf, x, 1, 1.0f, inputGates);
    const float* rec = recurrentGates;
    const int hs = hiddenSize;

    // The candidates' arguments replace their input gates (the gates are preloaded afresh for
    // the next hop), then take their tanh all at once.
    float* candidates = inputGates + 2 * hs;
    for (int u = 0; u < hs; ++u)
    {
        // Reset gate r for unit u, from input and recurrent parts together.
        const float r = activationFromTable (lut, inputGates[u] + rec[u]);
        // Candidate argument: the input part plus r times the recurrent candidate part.
        candidates[u] = r * rec[2 * hs + u] + candidates[u];
    }
    // The tanh must run after the loop above has finished, because every candidate argument has to
    // be complete first.
    VectorMath::hyperbolicTangent (candidates, candidates, hs);
    for (int u = 0; u < hs; ++u)
    {
        const float z = activationFromTable (lut, inputGates[hs + u] + rec[hs + u]);
        // Equals (1 - z) x candidate + z x h: z = 1 keeps the old state, z = 0 takes the
        // candidate.
        h[u] = z * (h[u] - candidates[u]) + candidates[u];
    }
}

// Runs once per hop on 1026 inputs, two halves of 513 that are passed as the real and imaginary
// planes, and leaves the combiner's hidden state in `output`.
void LiteralProcessor::runNetworks (const float* input, float* output)
{
    using namespace EngineState;
    if (input == nullptr || output == nullptr)
        throw std::runtime_error ("FUN_005212c0 received null literal pointer");
    float* planes = slot<float> (spectralPlanes);
    if (planes == nullptr)
        throw std::runtime_error ("FUN_005212c0 missing spectral scratch pointer");
    float* outputs = slot<float> (runtimeOutputs);
    if (outputs == nullptr)
        throw std::runtime_error ("FUN_005212c0 missing shared worker output");

    // Lower half (bins 0..256) for the wide runtime, upper half (bins 256..512) for the
    // narrow one; bin 256 enters both.
    std::memcpy (planes, input, 257 * sizeof (float));
    // planes layout: [0, 257) and [257, 514) are the wide runtime's two planes; [514, 771) and
    // [771, 1028) are the narrow runtime's, taken from input offsets 256 and 769.
    std::memcpy (planes + 257, input + 513, 257 * sizeof (float));
    std::memcpy (planes + 514, input + 256, 257 * sizeof (float));
    std::memcpy (planes + 771, input + 769, 257 * sizeof (float));

    NetworkRuntime& wide = runtimeAt (EngineState::runtime0);
    NetworkRuntime& narrow = runtimeAt (EngineState::runtime1);
    // The narrow runtime writes right after the wide runtime's widths[7] outputs, so the combiner
    // reads one vector: the wide runtime's hidden state, then the narrow one's.
    runRuntimePass (narrow, planes + 514, planes + 771, outputs + wide.widths[7], false);
    runRuntimePass (wide, planes, planes + 257, outputs, true);

    namespace C = RuntimeLayout::Combiner;
    float* inputGates = slot<float> (combinerInputGates);
    float* recurrentGates = slot<float> (combinerRecurrentGates);
    const auto* active = static_cast<const float*> (get<const void*> (activeData));
    if (! inputGates || ! recurrentGates || ! active)
        throw std::runtime_error ("FUN_005212c0 missing active final projection");
    // The combiner's input length comes from the arena, not from the runtimes' widths.
    const auto count = (int) get<std::uint32_t> (runtimeOutputCount);
    // The combiner's hidden state lives inside the state block and persists from hop to hop.
    float* state = inBlock<float> (combinerState, C::hidden);
    const auto* half = slot<std::uint16_t> (combinerHalfWeights);
    // The combiner's gate buffers were preloaded at the end of the previous hop, or by
    // `init`/`restart`.
    gruStep (outputs, active + C::wIh, half, state, count, C::hidden, inputGates, recurrentGates);
    std::memcpy (output, state, C::hidden * sizeof (float));

    // End of the hop: rings advance and every gate buffer is preloaded for the next hop.
    advanceRuntimeRings (EngineState::runtime0);
    advanceRuntimeRings (EngineState::runtime1);
    preloadCombinerGates();
}

// Ping-pongs between workA and workB: each product reads b and writes a, and each streaming layer
// reads a and writes the unfolded windows for the next product into b.
void LiteralProcessor::runRuntimePass (NetworkRuntime& rt, const float* realPlane, const float* imagPlane, float* output, bool wide)
{
    float* a = rt.workA;
    float* b = rt.workB;
    if (! a || ! b)
        throw std::runtime_error (wide ? "FUN_005212c0 missing runtime work buffers" : "FUN_00520a04 mode=1 missing runtime work buffers");

    // Input projection: 2 planes x 3 taps unfolded, then weights (c0 x 6) x windows.
    const auto& in = rt.input;
    if (! realPlane || ! imagPlane)
        throw std::runtime_error ("FUN_00514344 received null literal pointer");
    if (! in.weights)
        throw std::runtime_error ("FUN_00514344 missing descriptor matrix pointer");
    // A kernel-3, stride-1 unfold needs lengthIn = lengthOut + 2; for example, 257 inputs give 255
    // outputs.
    if (in.channelsIn > 0 && in.lengthIn > 2 && in.lengthIn != in.lengthOut + 2)
        throw std::runtime_error ("FUN_00514344 descriptor width mismatch");
    const float* plane[2] = { realPlane, imagPlane };
    // Row 3i + t of b is plane i shifted by t, so each column of b holds one 3-tap window of both
    // planes.
    for (int i = 0; i < 2; ++i)
        for (int t = 0; t < 3; ++t)
            std::memcpy (b + (3 * i + t) * in.lengthOut, plane[i] + t, (std::size_t) in.lengthOut * sizeof (float));
    // (channelsOut x 6) times (6 x lengthOut) gives a channel-major activation plane in a.
    product (in.channelsOut, 6, in.weights, in.halfWeights, b, in.lengthOut, 0.0f, a);

    for (int layer = 0; layer < layerCount; ++layer)
    {
        // Each layer leaves unfolded windows in b; every layer except the last is followed by its
        // stride convolution back into a.
        runStreamingLayer (rt, layer);
        if (layer < layerCount - 1)
        {
            const auto& conv = rt.conv[layer];
            if (! conv.weights)
                throw std::runtime_error (wide ? "FUN_005212c0 missing descriptor matrix" : "FUN_00520a04 mode=1 missing descriptor matrix");
            product (conv.channelsOut, 3 * conv.channelsIn, conv.weights, conv.halfWeights, b, conv.lengthOut, 0.0f, a);
        }
    }

    // Block transform (c5 -> c6 over 3 positions), with its activation.
    const auto& block = rt.conv[layerCount - 1];
    if (! block.weights || ! block.bias || ! block.negativeScale || ! block.offset || ! block.positiveScale)
        throw std::runtime_error ("FUN_005167e0 missing literal block pointer");
    // The block transform consumes the windows the last streaming layer wrote into b.
    product (block.channelsOut, 3 * block.channelsIn, block.weights, block.halfWeights, b, block.lengthOut, 0.0f, a);
    for (int ch = 0; ch < block.channelsOut; ++ch)
        for (int p = 0; p < block.lengthOut; ++p)
        {
            float& v = a[ch * block.lengthOut + p];
            // Bias, then the two-slope shaping, then the per-channel offset, applied element by
            // element.
            v = twoSlope (v + block.bias[ch], block.negativeScale[ch], block.positiveScale[ch]) + block.offset[ch];
        }

    // Final convolution: the three positions of every channel form its only window.
    const auto& fin = rt.finalConv;
    if (! fin.bias || ! fin.negativeScale || ! fin.offset || ! fin.positiveScale)
        throw std::runtime_error (wide ? "FUN_005212c0 missing final shaper tables" : "FUN_00520a04 mode=1 missing final shaper tables");
    // The vector is moved into b because the product below writes into a; its 3 x channelsIn
    // values are taken channel by channel, three positions each.
    std::memcpy (b, a, (std::size_t) (3 * fin.channelsIn) * sizeof (float));
    product (fin.channelsOut, 3 * fin.channelsIn, fin.weights, fin.halfWeights, b, 1, 0.0f, a);
    for (int ch = 0; ch < fin.channelsOut; ++ch)
        a[ch] = twoSlope (a[ch] + fin.bias[ch], fin.negativeScale[ch], fin.positiveScale[ch]) + fin.offset[ch];

    // widths[7] is used as both the GRU input and hidden size, so the final convolution must
    // produce that many channels.
    const int hidden = rt.widths[7];
    auto& first = rt.gru[0];
    // The gate buffer holds the 3 x hidden input gates followed by the 3 x hidden recurrent gates.
    gruStep (a, first.wIh, first.wIhHalf, first.hidden, hidden, hidden, first.gates, first.gates + 3 * hidden);
    const float* last = first.hidden;
    // A second GRU, when present, takes the first one's new hidden state as input; the runtime's
    // output is the last GRU's hidden state.
    if (! rt.singleGru)
    {
        auto& second = rt.gru[1];
        gruStep (first.hidden, second.wIh, second.wIhHalf, second.hidden, hidden, hidden, second.gates, second.gates + 3 * hidden);
        last = second.hidden;
    }
    if (output == nullptr)
        throw std::runtime_error (wide ? "FUN_005212c0 missing shared runtime output" : "FUN_00520a04 mode=1 missing final runtime output");
    std::memcpy (output, last, (std::size_t) hidden * sizeof (float));
}

// Streams one layer for one hop: per channel, `layerChannel` conditions the layer input, runs the
// delayed stages using their history rows, and writes the 3 x m unfolded windows the next
// convolution reads from b.
void LiteralProcessor::runStreamingLayer (NetworkRuntime& rt, int layerIndex)
{
    float* a = rt.workA;
    float* b = rt.workB;
    if (! a || ! b)
        throw std::runtime_error ("FUN_00514d60 received null literal pointer");
    auto& layer = rt.layer[layerIndex];
    const int n = layer.length;
    const int channels = layer.channels;
    if (n < 2)
        throw std::runtime_error ("FUN_00514d60 requires param8 >= 2 in recovered runtime");

    // The layer's input conditioning comes from the preceding convolution: the input projection
    // for layer 0, otherwise the previous stride convolution.
    const ConvDescriptor& before = layerIndex == 0 ? rt.input : rt.conv[layerIndex - 1];
    const ConvDescriptor& after = rt.conv[layerIndex];
    if (! before.bias)
        throw std::runtime_error ("FUN_00514d60 missing param4 bias");
    if (layerIndex > 0)
    {
        if (! before.negativeScale)
            throw std::runtime_error ("FUN_00514d60 missing param4 neg table");
        if (! before.offset)
            throw std::runtime_error ("FUN_00514d60 missing param4 base");
        if (! before.positiveScale)
            throw std::runtime_error ("FUN_00514d60 missing param4 pos table");
    }
    if (! layer.history)
        throw std::runtime_error ("FUN_00514d60 missing state plane pointer");
    for (const auto& stage : layer.stage)
    {
        if (! stage.taps)
            throw std::runtime_error ("FUN_00514d60 missing weight pointer");
        if (! stage.bias)
            throw std::runtime_error ("FUN_00514d60 missing bias pointer");
        if (! stage.negativeScale)
            throw std::runtime_error ("FUN_00514d60 missing negative table pointer");
        if (! stage.offset)
            throw std::runtime_error ("FUN_00514d60 missing base pointer");
        if (! stage.positiveScale)
            throw std::runtime_error ("FUN_00514d60 missing positive table pointer");
    }

    const int stride = after.stride;
    // Window count of the following convolution; for example, lengthIn 255 with stride 2 gives m =
    // 127.
    const int m = (after.lengthIn - 3) / stride + 1;
    // The last window's third element must fall inside the channel's n values; with stride 2 and m
    // = 127 that needs 254 < n.
    if (stride * (m - 1) + 2 >= n)
        throw std::runtime_error ("FUN_00514d60 output pack outside local vector");

    // Every stage input is kept in its history slot anyway, so the stages read and write those
    // slots directly. Each stage's look-back is formed from the slot after its current one, which
    // holds the stage input of d hops before (zeros while the history is younger): one pass over
    // the history per stage reads it, and none writes look-back planes.
    const std::size_t plane = (std::size_t) channels * (std::size_t) n;
    // Layer 0 gets only the bias; later layers also take the previous convolution's two-slope
    // activation and offset.
    const bool activate = layerIndex > 0;
    // Stage k keeps d + 1 rows per channel; this hop writes the row at its ring index and reads
    // the next one (the oldest). The rows of channel 0, then the step from one channel to the next.
    float* firstSlot[stageCount];
    const float* firstPast[stageCount];
    std::size_t channelStep[stageCount];
    for (int k = 0; k < stageCount; ++k)
    {
        // For example, with delay 2 there are 3 rows: at ring index 0 the hop writes row 0 and
        // reads row 1, which was written at index 1, two hops earlier.
        const int slots = stageDelay[k] + 1;
        // Stage k's rows start historyStart[k] planes (channels x n values each) into the layer
        // history.
        float* stagePlanes = layer.history + (std::size_t) historyStart[k] * plane;
        firstSlot[k] = stagePlanes + (std::size_t) (rt.ringIndex[k] % slots) * (std::size_t) n;
        firstPast[k] = stagePlanes + (std::size_t) ((rt.ringIndex[k] + 1) % slots) * (std::size_t) n;
        // A channel's d + 1 rows are contiguous, so the next channel starts slots x n values
        // further on.
        channelStep[k] = (std::size_t) slots * (std::size_t) n;
    }
    for (int ch = 0; ch < channels; ++ch)
    {
        float* slot[stageCount];
        const float* past[stageCount];
        EngineKernels::StageParameters parameters[stageCount];
        for (int k = 0; k < stageCount; ++k)
        {
            slot[k] = firstSlot[k] + (std::size_t) ch * channelStep[k];
            past[k] = firstPast[k] + (std::size_t) ch * channelStep[k];
            const auto& stage = layer.stage[k];
            // Each channel has its own 6 taps and its own bias, slopes and offset.
            parameters[k] = { stage.taps + 6 * ch, stage.bias[ch], stage.negativeScale[ch], stage.positiveScale[ch], stage.offset[ch] };
        }
        const EngineKernels::Conditioning conditioning { before.bias[ch], activate ? before.negativeScale[ch] : 0.0f,
                                                         activate ? before.positiveScale[ch] : 0.0f, activate ? before.offset[ch] : 0.0f,
                                                         activate };
        // Channel ch reads n values of a and writes its 3 x m windows to b at offset 3 x ch x m.
        EngineKernels::layerChannel (a + (std::size_t) ch * (std::size_t) n, n, conditioning, parameters, slot, past, rt.lastStageRow,
                                     b + (std::size_t) (3 * ch * m), m, stride);
    }
}

// Ends a hop, and is also called by `init` and recovery: it moves every stage ring one row on and
// preloads each GRU's gate buffer for the next step.
void LiteralProcessor::advanceRuntimeRings (std::size_t base)
{
    NetworkRuntime& rt = runtimeAt (base);
    // The modulus d + 1 matches the number of history rows per channel for stage k.
    for (int k = 0; k < stageCount; ++k)
        rt.ringIndex[k] = (rt.ringIndex[k] + 1) % (stageDelay[k] + 1);

    // Checked here as well, so a bad descriptor fails during `init` rather than at the first hop.
    for (const auto& layer : rt.layer)
        if (layer.channels > 0 && layer.length < 2)
            throw std::runtime_error ("FUN_00515dec requires param3 >= 2 in recovered runtime");

    const int hidden = rt.widths[7];
    for (int g = 0; g < (rt.singleGru ? 1 : 2); ++g)
    {
        auto& gru = rt.gru[g];
        // Skips a GRU whose buffers were never set.
        if (! gru.gates || ! gru.hidden)
            continue;
        // Input gates start as the input biases; `gruStep` adds W_ih x onto them.
        std::memcpy (gru.gates, gru.bIh, 3 * (std::size_t) hidden * sizeof (float));
        float* recurrent = gru.gates + 3 * hidden;
        std::memcpy (recurrent, gru.bHh, 3 * (std::size_t) hidden * sizeof (float));
        // Recurrent gates become b_hh + W_hh h from the hidden state of the step just taken, so
        // the next hop's `gruStep` needs only the input product.
        product (3 * hidden, hidden, gru.wHh, gru.wHhHalf, gru.hidden, 1, 1.0f, recurrent);
    }
}
