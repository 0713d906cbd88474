/*
 * Runs one hop of the MORVIN mask network for a channel. The inputs are projected to the model
 * width through tanh, then run through both Mamba layers in place on `hidden`. A dense head over
 * the hidden vector and the raw mel bands then gives the mask. Only the convolution histories and
 * scan states carry over between hops. `stepPair` keeps the same project, layers, head order but
 * reads each layer's weights once for both channels.
 */
#include "dsp/networks/MorvinMambaState.h"

#include "dsp/networks/DenseKernels.h"
#include "dsp/networks/MambaStatePlumbing.h"
#include "dsp/networks/NetworkMath.h"
#include "VectorMath.h"

#include <algorithm>
#include <cmath>

namespace
{
namespace L = NetworkLayout::Morvin;
constexpr auto dims = L::dims;
constexpr ConvTapOrder tapOrder = ConvTapOrder::newestAtTap3;
} // namespace

MorvinMambaState::MorvinMambaState()
    : hidden ((size_t) dims.dModel),
      headInput ((size_t) L::headInputs),
      bandInput ((size_t) numBands),
      xz ((size_t) (2 * dims.dInner)),
      xPart ((size_t) dims.dInner),
      zPart ((size_t) dims.dInner),
      convOut ((size_t) dims.dInner),
      dtRaw ((size_t) dims.dInner),
      xDbl ((size_t) (dims.dtRank + 2 * dims.dState)),
      scanOut ((size_t) dims.dInner)
{
    reset();
}

void MorvinMambaState::reset()
{
    mamba_state::resetHistories (*this, dims);
}

void MorvinMambaState::runLayer (int layer, const float* in, float* out) noexcept
{
    runMambaLayer (layers[layer], dims, tapOrder, mamba_state::layerContext (*this, layer), in, out);
}

void MorvinMambaState::project (const float* input) noexcept
{
    // The raw bands are kept because the head reads them after the layers have overwritten
    // `hidden`.
    std::copy (input, input + numBands, bandInput.begin());
    DenseKernels::productStored (inWeight, inWeightHalf, inBias, input, hidden.data(), dims.dModel, numInputs);
    VectorMath::hyperbolicTangent (hidden.data(), hidden.data(), (int) hidden.size());
}

void MorvinMambaState::head (float* mask) noexcept
{
    std::copy (hidden.begin(), hidden.end(), headInput.begin());
    // The head input is the 128 hidden values followed by the 80 bands, 208 in all, matching
    // `headInputs`.
    std::copy (bandInput.begin(), bandInput.end(), headInput.begin() + dims.dModel);

    DenseKernels::productStored (maskWeight, maskWeightHalf, maskBias, headInput.data(), mask, numBands, L::headInputs);

    if (! (DenseKernels::allFinite (headInput.data(), L::headInputs) && DenseKernels::allFinite (mask, numBands)))
    {
        // Clearing the histories and scan states makes the next hop start from zeros, as after
        // construction.
        reset();
        std::fill (mask, mask + numBands, 1.0f);
        return;
    }

    // Example: a pre-activation of 0 gives 0.5, and -4 gives a logistic of about 0.018, which
    // clamps up to 0.05.
    for (int i = 0; i < numBands; ++i)
        mask[i] = NetworkMath::clampMask (NetworkMath::logistic (mask[i]));
}

void MorvinMambaState::step (const float* input, float* mask) noexcept
{
    project (input);
    runLayer (0, hidden.data(), hidden.data());
    runLayer (1, hidden.data(), hidden.data());
    head (mask);
}

void MorvinMambaState::stepPair (MorvinMambaState& a, const float* aInput, float* aMask,
                                 MorvinMambaState& b, const float* bInput, float* bMask) noexcept
{
    // `shareWeights` compares only each layer's `inProj` pointer; when they differ, the channels
    // are stepped one after the other.
    if (! mamba_state::shareWeights (a, b))
    {
        a.step (aInput, aMask);
        b.step (bInput, bMask);
        return;
    }

    a.project (aInput);
    b.project (bInput);
    mamba_state::runLayersPaired (a, b, dims, tapOrder);
    a.head (aMask);
    b.head (bMask);
}
