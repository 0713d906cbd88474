#pragma once

#include "dsp/networks/NetworkLayouts.h"

#include <cstdint>

// The nine tensors of one Mamba layer, pointing into a network's weight vector.
struct MambaLayerWeights
{
    const float* inProj = nullptr;     // 2 dInner x dModel: x branch rows, then z branch rows
    const float* convWeight = nullptr; // dInner x 4 taps
    const float* convBias = nullptr;   // dInner
    const float* xProj = nullptr;      // (dtRank + 2 dState) x dInner: step-size rows, B rows, C rows
    const float* dtWeight = nullptr;   // dInner x dtRank
    const float* dtBias = nullptr;     // dInner
    const float* aMatrix = nullptr;    // dInner x dState, the (negative) continuous-time A
    const float* dSkip = nullptr;      // dInner
    const float* outProj = nullptr;    // dModel x dInner

    // The projections as 16-bit floats, when the binder made them; the step then reads these
    // instead of the float32 ones.
    const std::uint16_t* inProjHalf = nullptr;
    const std::uint16_t* outProjHalf = nullptr;
    const std::uint16_t* xProjHalf = nullptr;
};

// Points the nine tensors at their places in a layer that starts at `layerStart`.
MambaLayerWeights bindMambaLayer (const float* layerStart, const NetworkLayout::Layer& layout) noexcept;

// Which end of a channel's four-value convolution history holds the newest value: tap 0 in
// the core network, tap 3 in the "-512" and MORVIN networks.
enum class ConvTapOrder
{
    newestAtTap0,
    newestAtTap3
};

// One channel's recurrent state and scratch vectors for one layer.
struct MambaLayerContext
{
    float* convHistory; // dInner x 4
    float* ssmState;    // dInner x dState
    float* xz;          // 2 dInner
    float* xPart;       // dInner
    float* zPart;       // dInner
    float* convOut;     // dInner
    float* dtRaw;       // dInner
    float* xDbl;        // dtRank + 2 dState
    float* scanOut;     // dInner
};

// One time step of one layer: input projection, causal depthwise convolution with SiLU,
// selective scan (zero-order hold for A, delta x B for the input, skip D, SiLU gate of the
// z branch) and output projection. No residual and no normalisation: the output replaces
// the input, and `out` may equal `in`. Null tensors count as zeros.
void runMambaLayer (const MambaLayerWeights& weights, const NetworkLayout::Dimensions& dims, ConvTapOrder order,
                    const MambaLayerContext& context, const float* in, float* out) noexcept;

// The same step for two channels that share the weights, reading them once. Each channel's
// result is bit-identical to `runMambaLayer` on that channel.
void runMambaLayerPair (const MambaLayerWeights& weights, const NetworkLayout::Dimensions& dims, ConvTapOrder order,
                        const MambaLayerContext& first, const float* firstIn, float* firstOut,
                        const MambaLayerContext& second, const float* secondIn, float* secondOut) noexcept;
