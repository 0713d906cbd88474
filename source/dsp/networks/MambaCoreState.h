#pragma once

#include "dsp/networks/MambaLayer.h"

#include <vector>

// Per-channel state of the anti-feedback core network: 22 band features in, 22 band gains
// in [0, 1] and 16 lattice controls in [-0.95, 0.95] out. The tensors point into a weight
// vector owned elsewhere and shared by both channels.
struct MambaCoreState
{
    static constexpr int numFeatures = NetworkLayout::Core::dims.inputs;
    static constexpr int numBands = NetworkLayout::Core::bandOutputs;
    static constexpr int numControls = NetworkLayout::Core::controlOutputs;

    MambaCoreState();

    // Clears the convolution histories and scan states of both layers.
    void reset();

    // One hop. When anything the heads read or give is not finite, the state is reset and
    // the hop gives the neutral outputs: band gains 1, controls 0.
    void step (const float* features, float* bandOut, float* controlOut) noexcept;

    // Both channels in one pass over the weights; each gives exactly what `step` gives.
    // States bound to different weights are stepped one after the other.
    static void stepPair (MambaCoreState& first, const float* firstFeatures, float* firstBands, float* firstControls,
                          MambaCoreState& second, const float* secondFeatures, float* secondBands, float* secondControls) noexcept;

    // One layer on this state's vectors (`out` may equal `in`).
    void runLayer (int layer, const float* in, float* out) noexcept;

    bool loaded = false;
    MambaLayerWeights layers[NetworkLayout::numLayers];
    std::vector<float> convHistory[NetworkLayout::numLayers];
    std::vector<float> ssmState[NetworkLayout::numLayers];

    std::vector<float> hidden, headInput, xz, xPart, zPart, convOut, dtRaw, xDbl, scanOut;

    const float* inWeight = nullptr;
    const float* inBias = nullptr;
    const float* bandWeight = nullptr;
    const float* bandBias = nullptr;
    const float* controlWeight = nullptr;
    const float* controlBias = nullptr;
    // The input and head matrices as 16-bit floats, when the binder made them.
    const std::uint16_t* inWeightHalf = nullptr;
    const std::uint16_t* bandWeightHalf = nullptr;
    const std::uint16_t* controlWeightHalf = nullptr;

private:
    void project (const float* features) noexcept;
    void heads (const float* features, float* bandOut, float* controlOut) noexcept;
};
