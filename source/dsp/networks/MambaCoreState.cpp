/*
 * Runs one hop of the core network for one channel. `project` maps the band features to a
 * tanh-squashed hidden vector, and two Mamba layers then update that vector in place, carrying
 * their convolution histories and scan states from hop to hop. `heads` then reads the hidden
 * vector followed by the raw features and writes band gains and controls. `stepPair` interleaves
 * two states so the layers read each weight once, and steps them separately when they are not
 * bound to shared weights.
 */
#include "dsp/networks/MambaCoreState.h"

#include "dsp/networks/DenseKernels.h"
#include "dsp/networks/MambaStatePlumbing.h"
#include "dsp/networks/NetworkMath.h"
#include "VectorMath.h"

#include <algorithm>
#include <cmath>

namespace
{
namespace L = NetworkLayout::Core;
constexpr auto dims = L::dims;
constexpr ConvTapOrder tapOrder = ConvTapOrder::newestAtTap0;
} // namespace

MambaCoreState::MambaCoreState()
    : hidden ((size_t) dims.dModel),
      headInput ((size_t) L::headInputs),
      xz ((size_t) (2 * dims.dInner)),
      xPart ((size_t) dims.dInner),
      zPart ((size_t) dims.dInner),
      convOut ((size_t) dims.dInner),
      dtRaw ((size_t) dims.dInner),
      xDbl ((size_t) (dims.dtRank + 2 * dims.dState)),
      scanOut ((size_t) dims.dInner)
{
    // Clears the histories and scan states before the first hop, the same clearing a non-finite
    // hop triggers later.
    reset();
}

void MambaCoreState::reset()
{
    mamba_state::resetHistories (*this, dims);
}

void MambaCoreState::runLayer (int layer, const float* in, float* out) noexcept
{
    // `layer` indexes `layers` without a check, so it must be below `NetworkLayout::numLayers`;
    // `layerContext` supplies this state's scratch vectors with that layer's history and scan
    // state.
    runMambaLayer (layers[layer], dims, tapOrder, mamba_state::layerContext (*this, layer), in, out);
}

void MambaCoreState::project (const float* features) noexcept
{
    // `hidden` = `inWeight` × `features` + `inBias`, with dModel rows and numFeatures columns; the
    // 16-bit copy is read when it was made.
    DenseKernels::productStored (inWeight, inWeightHalf, inBias, features, hidden.data(), dims.dModel, numFeatures);
    VectorMath::hyperbolicTangent (hidden.data(), hidden.data(), (int) hidden.size());
}

void MambaCoreState::heads (const float* features, float* bandOut, float* controlOut) noexcept
{
    // `headInput` receives dModel hidden values and then numFeatures raw features, so it must hold
    // both for the `L::headInputs` columns the heads read.
    std::copy (hidden.begin(), hidden.end(), headInput.begin());
    std::copy (features, features + numFeatures, headInput.begin() + dims.dModel);

    DenseKernels::productStored (bandWeight, bandWeightHalf, bandBias, headInput.data(), bandOut, numBands, L::headInputs);
    DenseKernels::productStored (controlWeight, controlWeightHalf, controlBias, headInput.data(), controlOut, numControls, L::headInputs);

    // The head input is checked along with both outputs, so a NaN or infinity in the features or
    // the recurrent state resets both layers and cannot carry into later hops.
    const bool finite = DenseKernels::allFinite (headInput.data(), L::headInputs)
                        && DenseKernels::allFinite (bandOut, numBands)
                        && DenseKernels::allFinite (controlOut, numControls);
    if (! finite)
    {
        reset();
        std::fill (bandOut, bandOut + numBands, 1.0f);
        std::fill (controlOut, controlOut + numControls, 0.0f);
        return;
    }

    // These map the raw head outputs into the gain and control ranges the header gives.
    for (int i = 0; i < numBands; ++i)
        bandOut[i] = NetworkMath::logistic (bandOut[i]);
    for (int i = 0; i < numControls; ++i)
        controlOut[i] = NetworkMath::control (controlOut[i]);
}

void MambaCoreState::step (const float* features, float* bandOut, float* controlOut) noexcept
{
    project (features);
    // Running the layer in place works because `runMambaLayer` reads `in` in its first product and
    // writes `out` only in its last.
    runLayer (0, hidden.data(), hidden.data());
    runLayer (1, hidden.data(), hidden.data());
    heads (features, bandOut, controlOut);
}

void MambaCoreState::stepPair (MambaCoreState& a, const float* aFeatures, float* aBands, float* aControls,
                               MambaCoreState& b, const float* bFeatures, float* bBands, float* bControls) noexcept
{
    // When the states do not share weights, a paired pass would read the wrong matrices, so each
    // state steps on its own.
    if (! mamba_state::shareWeights (a, b))
    {
        a.step (aFeatures, aBands, aControls);
        b.step (bFeatures, bBands, bControls);
        return;
    }

    a.project (aFeatures);
    b.project (bFeatures);
    mamba_state::runLayersPaired (a, b, dims, tapOrder);
    a.heads (aFeatures, aBands, aControls);
    b.heads (bFeatures, bBands, bControls);
}
