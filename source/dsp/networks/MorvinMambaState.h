#pragma once

#include "dsp/networks/MambaLayer.h"

#include <vector>

// Per-channel state of the MORVIN de-reverb network: 80 mel band values and 2 global values
// in, 80 mask values in [0.05, 1] out. The tensors point into a weight vector owned elsewhere.
struct MorvinMambaState
{
    static constexpr int numInputs = NetworkLayout::Morvin::dims.inputs;
    static constexpr int numBands = NetworkLayout::Morvin::bands;

    MorvinMambaState();

    // Clears the convolution histories and scan states of both layers.
    void reset();

    // One hop. When anything the head reads or gives is not finite, the state is reset and
    // the hop gives the neutral mask of 1.
    void step (const float* input, float* mask) noexcept;

    // Both channels in one pass over the weights; each gives exactly what `step` gives.
    // States bound to different weights are stepped one after the other.
    static void stepPair (MorvinMambaState& first, const float* firstInput, float* firstMask,
                          MorvinMambaState& second, const float* secondInput, float* secondMask) noexcept;

    // One layer on this state's vectors (`out` may equal `in`).
    void runLayer (int layer, const float* in, float* out) noexcept;

    bool loaded = false;
    MambaLayerWeights layers[NetworkLayout::numLayers];
    std::vector<float> convHistory[NetworkLayout::numLayers];
    std::vector<float> ssmState[NetworkLayout::numLayers];

    std::vector<float> hidden, headInput, bandInput, xz, xPart, zPart, convOut, dtRaw, xDbl, scanOut;

    const float* inWeight = nullptr;
    const float* inBias = nullptr;
    const float* maskWeight = nullptr;
    const float* maskBias = nullptr;
    // The input and head matrices as 16-bit floats, when the binder made them.
    const std::uint16_t* inWeightHalf = nullptr;
    const std::uint16_t* maskWeightHalf = nullptr;

private:
    void project (const float* input) noexcept;
    void head (float* mask) noexcept;
};
