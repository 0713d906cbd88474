/*
 * Runs one step of a selective state-space layer for one input vector, or for two vectors that
 * share weights. bindMambaLayer turns layout offsets into weight pointers. runMambaLayer projects
 * the input into xz, convolves the x half through a per-channel history, projects that into xDbl,
 * derives step sizes, runs the scan that updates ssmState, and projects scanOut to the output.
 * Every stage reads and writes buffers of the MambaLayerContext, so the stages must run in this
 * order, and convHistory and ssmState carry over from one call to the next.
 */
#include "dsp/MambaLayer.h"

#include "dsp/DenseKernels.h"
#include "dsp/NetworkMath.h"

#include <algorithm>

// Each pointer is layerStart plus the offset the layout gives for that tensor; nothing is checked
// here.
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
// Size of the stack arrays in scan; the static_asserts below keep each model's dState within it.
constexpr int maxState = 32;

// Convolution of one channel's history after the newest value has been stored.
void convolve (const MambaLayerWeights& w, const NetworkLayout::Dimensions& dims, ConvTapOrder order,
               const MambaLayerContext& ctx) noexcept
{
    const int d = dims.dInner;
    // xz holds d values for the x branch followed by d values for the gate; both halves are copied
    // out here.
    std::copy (ctx.xz, ctx.xz + d, ctx.xPart);
    std::copy (ctx.xz + d, ctx.xz + 2 * d, ctx.zPart);

    for (int c = 0; c < d; ++c)
    {
        float* h = ctx.convHistory + c * convTaps;
        // The order only decides which end of h the newest value enters; taps[t] multiplies h[t]
        // either way, so the order must match how convWeight was laid out.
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

        // A null bias starts the sum at 0, and a null weight skips the taps, leaving silu of the
        // bias alone.
        float pre = w.convBias != nullptr ? w.convBias[c] : 0.0f;
        if (w.convWeight != nullptr)
        {
            const float* taps = w.convWeight + c * convTaps;
            for (int t = 0; t < convTaps; ++t)
                pre += taps[t] * h[t];
        }
        ctx.convOut[c] = NetworkMath::silu (pre);
    }
}

// Step sizes from the first dtRank values of xDbl.
void stepSizes (const MambaLayerWeights& w, const NetworkLayout::Dimensions& dims, const MambaLayerContext& ctx) noexcept
{
    // product uses only dtRank columns, so it reads just the leading part of xDbl; the B and C
    // values that follow are read by scan.
    DenseKernels::product (w.dtWeight, w.dtBias, ctx.xDbl, ctx.dtRaw, dims.dInner, dims.dtRank);
}

// Selective scan of every channel; writes scanOut.
void scan (const MambaLayerWeights& w, const NetworkLayout::Dimensions& dims, const MambaLayerContext& ctx) noexcept
{
    const int d = dims.dInner;
    const int n = dims.dState;
    // xDbl holds dtRank step-size inputs, then dState values of B, then dState values of C, which
    // is why xRows is dtRank + 2 dState.
    const float* b = ctx.xDbl + dims.dtRank;
    const float* cv = b + n;

    float decay[maxState];
    float input[maxState];

    for (int c = 0; c < d; ++c)
    {
        const float delta = NetworkMath::stepSize (ctx.dtRaw[c]);
        const float u = ctx.convOut[c];
        float* s = ctx.ssmState + c * n;

        // decay[i] = exp(delta × A[i]); without an A matrix decay is 1 and the state only
        // accumulates.
        if (w.aMatrix != nullptr)
        {
            const float* a = w.aMatrix + c * n;
            for (int i = 0; i < n; ++i)
                decay[i] = delta * a[i];
            DenseKernels::exponential (decay, decay, n);
        }
        else
        {
            std::fill (decay, decay + n, 1.0f);
        }

        for (int i = 0; i < n; ++i)
            input[i] = (delta * b[i]) * u;

        float lane[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
        // Steps by four with no tail, relying on dState being a multiple of 4; the lanes are
        // folded in the same order as in the dense kernels.
        for (int i = 0; i < n; i += 4)
        {
            for (int l = 0; l < 4; ++l)
            {
                // The new state is stored before it is weighted by C, so the output uses the
                // updated state.
                const float next = decay[i + l] * s[i + l] + input[i + l];
                s[i + l] = next;
                lane[l] += next * cv[i + l];
            }
        }
        const float y = (lane[0] + lane[2]) + (lane[1] + lane[3]);

        const float skip = w.dSkip != nullptr ? w.dSkip[c] : 0.0f;
        // The result is silu(z) × (u × skip + y), so the skip term scales the convolved input; a
        // null dSkip drops that term.
        ctx.scanOut[c] = NetworkMath::silu (ctx.zPart[c]) * (u * skip + y);
    }
}

// These keep the four-lane loop in scan exact and the stack arrays large enough.
static_assert (NetworkLayout::Core::dims.dState % 4 == 0 && NetworkLayout::Morvin::dims.dState % 4 == 0);
static_assert (NetworkLayout::Morvin::dims.dState <= maxState && NetworkLayout::Core::dims.dState <= maxState);
} // namespace

void runMambaLayer (const MambaLayerWeights& w, const NetworkLayout::Dimensions& dims, ConvTapOrder order,
                    const MambaLayerContext& ctx, const float* in, float* out) noexcept
{
    const int d = dims.dInner;
    const int xRows = dims.dtRank + 2 * dims.dState;

    // Each stage below reads the buffer the previous one wrote, so the calls cannot be reordered.
    DenseKernels::product (w.inProj, nullptr, in, ctx.xz, 2 * d, dims.dModel);
    convolve (w, dims, order, ctx);
    DenseKernels::product (w.xProj, nullptr, ctx.convOut, ctx.xDbl, xRows, d);
    stepSizes (w, dims, ctx);
    scan (w, dims, ctx);
    DenseKernels::product (w.outProj, nullptr, ctx.scanOut, out, dims.dModel, d);
}

void runMambaLayerPair (const MambaLayerWeights& w, const NetworkLayout::Dimensions& dims, ConvTapOrder order,
                        const MambaLayerContext& first, const float* firstIn, float* firstOut,
                        const MambaLayerContext& second, const float* secondIn, float* secondOut) noexcept
{
    const int d = dims.dInner;
    const int xRows = dims.dtRank + 2 * dims.dState;

    // Dense products go through productPair so each weight is read once for both contexts, while
    // convolution, step sizes and scan run per context. A single context passed as both first and
    // second would have its history and state advanced twice.
    DenseKernels::productPair (w.inProj, nullptr, firstIn, secondIn, first.xz, second.xz, 2 * d, dims.dModel);
    convolve (w, dims, order, first);
    convolve (w, dims, order, second);
    DenseKernels::productPair (w.xProj, nullptr, first.convOut, second.convOut, first.xDbl, second.xDbl, xRows, d);
    stepSizes (w, dims, first);
    stepSizes (w, dims, second);
    scan (w, dims, first);
    scan (w, dims, second);
    DenseKernels::productPair (w.outProj, nullptr, first.scanOut, second.scanOut, firstOut, secondOut, dims.dModel, d);
}
