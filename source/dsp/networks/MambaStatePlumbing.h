#pragma once

#include "dsp/networks/MambaLayer.h"

// What the three network states (core, "-512", MORVIN) share: each holds, under the same
// names, its layers' weights, convolution histories and scan states, the scan's scratch
// vectors and the `hidden` vector the layers run on.
namespace mamba_state
{
template <typename State>
void resetHistories (State& s, const NetworkLayout::Dimensions& dims)
{
    for (int l = 0; l < NetworkLayout::numLayers; ++l)
    {
        s.convHistory[l].assign ((size_t) (dims.dInner * NetworkLayout::convTaps), 0.0f);
        s.ssmState[l].assign ((size_t) (dims.dInner * dims.dState), 0.0f);
    }
}

template <typename State>
MambaLayerContext layerContext (State& s, int layer) noexcept
{
    return { s.convHistory[layer].data(), s.ssmState[layer].data(), s.xz.data(), s.xPart.data(), s.zPart.data(),
             s.convOut.data(), s.dtRaw.data(), s.xDbl.data(), s.scanOut.data() };
}

// Two channel states can be stepped in one pass only when they read the same weights.
template <typename State>
bool shareWeights (const State& a, const State& b) noexcept
{
    for (int l = 0; l < NetworkLayout::numLayers; ++l)
        if (a.layers[l].inProj != b.layers[l].inProj)
            return false;
    return true;
}

// Both layers of two states that share their weights, on their `hidden` vectors.
template <typename State>
void runLayersPaired (State& a, State& b, const NetworkLayout::Dimensions& dims, ConvTapOrder order) noexcept
{
    for (int l = 0; l < NetworkLayout::numLayers; ++l)
        runMambaLayerPair (a.layers[l], dims, order,
                           layerContext (a, l), a.hidden.data(), a.hidden.data(),
                           layerContext (b, l), b.hidden.data(), b.hidden.data());
}
} // namespace mamba_state
