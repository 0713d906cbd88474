#pragma once

#include "dsp/networks/MambaLayer.h"

#include <vector>

// Per-channel state of a "-512" network (TAVO-512 and BLEED share the shape): 44 band
// values and 2 global values in, 44 mask values in [0.05, 1] and 16 control values in
// [-0.95, 0.95] out. A gate over the hop-to-hop change of the smoothed bands decides how much
// of each band reaches the heads. The tensors point into a weight vector owned elsewhere.
struct Net512State
{
    static constexpr int numInputs = NetworkLayout::Net512::dims.inputs;
    static constexpr int numBands = NetworkLayout::Net512::bands;
    static constexpr int numControls = NetworkLayout::Net512::controlOutputs;

    Net512State();

    // Clears the convolution histories, the scan states and the previous smoothed bands.
    void reset();

    // One hop. When anything the heads read or give is not finite, the state is reset and
    // the hop gives the neutral outputs: masks 1, controls 0.
    void step (const float* input, float* mask, float* controlOut) noexcept;

    // Both channels in one pass over the weights; each gives exactly what `step` gives.
    // States bound to different weights are stepped one after the other.
    static void stepPair (Net512State& first, const float* firstInput, float* firstMask, float* firstControls,
                          Net512State& second, const float* secondInput, float* secondMask, float* secondControls) noexcept;

    // One layer on this state's vectors (`out` may equal `in`).
    void runLayer (int layer, const float* in, float* out) noexcept;

    bool loaded = false;
    MambaLayerWeights layers[NetworkLayout::numLayers];
    std::vector<float> convHistory[NetworkLayout::numLayers];
    std::vector<float> ssmState[NetworkLayout::numLayers];

    std::vector<float> hidden, headInput, bandInput, bandSmoothed, prevSmoothed, bandDelta, gateInput, gate;
    std::vector<float> xz, xPart, zPart, convOut, dtRaw, xDbl, scanOut;

    const float* inWeight = nullptr;
    const float* inBias = nullptr;
    const float* gateWeight = nullptr;
    const float* gateBias = nullptr;
    const float* maskWeight = nullptr;
    const float* maskBias = nullptr;
    const float* controlWeight = nullptr;
    const float* controlBias = nullptr;
    // The input, gate and head matrices as 16-bit floats, when the binder made them.
    const std::uint16_t* inWeightHalf = nullptr;
    const std::uint16_t* gateWeightHalf = nullptr;
    const std::uint16_t* maskWeightHalf = nullptr;
    const std::uint16_t* controlWeightHalf = nullptr;

private:
    void project (const float* input) noexcept;
    void heads (const float* input, float* mask, float* controlOut) noexcept;
};
