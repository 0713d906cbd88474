/*
 * Runs one Mamba layer step for one channel, or for two channels sharing weights. The input
 * projection gives x and z halves, and x passes through a four-entry causal convolution and SiLU.
 * A second projection gives step-size inputs plus the B and C vectors, and the selective scan
 * updates the persistent per-channel state. The scan output, plus a skip term and gated by
 * SiLU(z), is projected back to dModel. `MambaLayerWeights` points into one weight buffer, while
 * `MambaLayerContext` carries the caller's scratch vectors, history and scan state.
 */
#include "dsp/networks/MambaLayer.h"

#include "dsp/networks/DenseKernels.h"

#include <algorithm>

// Only the float32 pointers are set, as offsets from `layerStart`; the 16-bit pointers keep their
// initial values from `MambaLayerWeights`.
MambaLayerWeights bindMambaLayer (const float* layerStart, const NetworkLayout::Layer& layout) noexcept
{
    MambaLayerWeights w;
    w.inProj = layerStart + layout.inProj;
    w.convWeight = layerStart + layout.convWeight;
    w.convBias = layerStart + layout.convBias;
    w.xProj = layerStart + layout.xProj;
    w.dtWeight = layerStart + layout.dtWeight;
    w.dtBias = layerStart + layout.dtBias;
    w.aMatrix = layerStart + layout.aMatrix;
    w.dSkip = layerStart + layout.dSkip;
    w.outProj = layerStart + layout.outProj;
    return w;
}

namespace
{
using NetworkLayout::convTaps;

// Stores the newest x value of every channel in its history and convolves; writes convOut.
void convolve (const MambaLayerWeights& w, const NetworkLayout::Dimensions& dims, ConvTapOrder order,
               const MambaLayerContext& ctx) noexcept
{
    const int d = dims.dInner;
    // The first dInner projected values are the x branch and the next dInner are the z gate
    // branch.
    std::copy (ctx.xz, ctx.xz + d, ctx.xPart);
    std::copy (ctx.xz + d, ctx.xz + 2 * d, ctx.zPart);

    for (int c = 0; c < d; ++c)
    {
        float* h = ctx.convHistory + c * convTaps;
        // The tap order must match the stored weights, since `taps[t]` multiplies `h[t]`: with
        // `newestAtTap3`, `h[3]` is the current value, and otherwise `h[0]` is.
        if (order == ConvTapOrder::newestAtTap3)
        {
            h[0] = h[1];
            h[1] = h[2];
            h[2] = h[3];
            h[3] = ctx.xPart[c];
        }
        else
        {
            h[3] = h[2];
            h[2] = h[1];
            h[1] = h[0];
            h[0] = ctx.xPart[c];
        }

        // A null bias or weight counts as zero, as in the dense products.
        float pre = w.convBias != nullptr ? w.convBias[c] : 0.0f;
        if (w.convWeight != nullptr)
        {
            const float* taps = w.convWeight + c * convTaps;
            for (int t = 0; t < convTaps; ++t)
                pre += taps[t] * h[t];
        }
        ctx.convOut[c] = pre;
    }
    DenseKernels::silu (ctx.convOut, ctx.convOut, d);
}

// Step sizes from the first dtRank values of xDbl: dtRaw holds the pre-activations, then
// (in place) the step sizes themselves.
void stepSizes (const MambaLayerWeights& w, const NetworkLayout::Dimensions& dims, const MambaLayerContext& ctx) noexcept
{
    // `dtWeight` reads only the first dtRank entries of `xDbl`; softplus then makes each step
    // positive, for example 0 becomes about 0.693, while 25 stays 25.
    DenseKernels::product (w.dtWeight, w.dtBias, ctx.xDbl, ctx.dtRaw, dims.dInner, dims.dtRank);
    DenseKernels::stepSize (ctx.dtRaw, ctx.dtRaw, dims.dInner);
}

// Selective scan of every channel, gated by the SiLU of the z branch (zPart is replaced by
// that gate); writes scanOut.
void scan (const MambaLayerWeights& w, const NetworkLayout::Dimensions& dims, const MambaLayerContext& ctx) noexcept
{
    const int d = dims.dInner;
    // `xDbl` is laid out as dtRank step inputs, then dState B values, then dState C values.
    const float* b = ctx.xDbl + dims.dtRank;
    const float* cv = b + dims.dState;

    DenseKernels::selectiveScan (ctx.dtRaw, ctx.convOut, w.aMatrix, b, cv, ctx.ssmState, ctx.scanOut, d, dims.dState);
    // `zPart` is overwritten by its gate, so `scan` must follow a fresh `convolve` on each hop.
    DenseKernels::silu (ctx.zPart, ctx.zPart, d);

    for (int c = 0; c < d; ++c)
    {
        const float skip = w.dSkip != nullptr ? w.dSkip[c] : 0.0f;
        // For example, with gate 0.5, input 2, skip 1 and scan 0.3, the result is 0.5 × (2 + 0.3)
        // = 1.15.
        ctx.scanOut[c] = ctx.zPart[c] * (ctx.convOut[c] * skip + ctx.scanOut[c]);
    }
}

// `selectiveScan` needs a state count that is a multiple of 8, which is checked here for both
// networks.
static_assert (NetworkLayout::Core::dims.dState % 8 == 0 && NetworkLayout::Morvin::dims.dState % 8 == 0);

} // namespace

void runMambaLayer (const MambaLayerWeights& w, const NetworkLayout::Dimensions& dims, ConvTapOrder order,
                    const MambaLayerContext& ctx, const float* in, float* out) noexcept
{
    const int d = dims.dInner;
    const int xRows = dims.dtRank + 2 * dims.dState;

    // The projections carry no bias; `xz` gets 2·dInner rows.
    DenseKernels::productStored (w.inProj, w.inProjHalf, nullptr, in, ctx.xz, 2 * d, dims.dModel);
    convolve (w, dims, order, ctx);
    // This gives dtRank + 2·dState rows, for example 4 + 2·16 = 36.
    DenseKernels::productStored (w.xProj, w.xProjHalf, nullptr, ctx.convOut, ctx.xDbl, xRows, d);
    stepSizes (w, dims, ctx);
    scan (w, dims, ctx);
    // `out` is written only here, after `in` has been consumed, so the two may alias.
    DenseKernels::productStored (w.outProj, w.outProjHalf, nullptr, ctx.scanOut, out, dims.dModel, d);
}

void runMambaLayerPair (const MambaLayerWeights& w, const NetworkLayout::Dimensions& dims, ConvTapOrder order,
                        const MambaLayerContext& first, const float* firstIn, float* firstOut,
                        const MambaLayerContext& second, const float* secondIn, float* secondOut) noexcept
{
    const int d = dims.dInner;
    const int xRows = dims.dtRank + 2 * dims.dState;

    // The weights are shared, but each context keeps its own history, scan state and scratch
    // vectors.
    DenseKernels::productPairStored (w.inProj, w.inProjHalf, nullptr, firstIn, secondIn, first.xz, second.xz, 2 * d, dims.dModel);
    convolve (w, dims, order, first);
    convolve (w, dims, order, second);
    DenseKernels::productPairStored (w.xProj, w.xProjHalf, nullptr, first.convOut, second.convOut, first.xDbl, second.xDbl, xRows, d);
    // The plain float32 `productPair` is used here, as in `stepSizes`, so each channel matches the
    // single-channel path bit for bit.
    DenseKernels::productPair (w.dtWeight, w.dtBias, first.xDbl, second.xDbl, first.dtRaw, second.dtRaw, d, dims.dtRank);
    DenseKernels::stepSize (first.dtRaw, first.dtRaw, d);
    DenseKernels::stepSize (second.dtRaw, second.dtRaw, d);
    scan (w, dims, first);
    scan (w, dims, second);
    DenseKernels::productPairStored (w.outProj, w.outProjHalf, nullptr, first.scanOut, second.scanOut, firstOut, secondOut, dims.dModel, d);
}
