/*
 * Runs one hop of a "-512" network for a channel: input projection through tanh, both Mamba layers
 * in place on `hidden`, then the heads. The heads first smooth the bands over their neighbours and
 * take each band's change since the previous hop. A gate computed from that change, the band mean
 * and the two global inputs scales each band before the mask and control heads read them. Besides
 * the layer histories and scan states, `prevSmoothed` carries over between hops, and `reset`
 * clears it too. `stepPair` reads the layer weights once for two channels and keeps every other
 * step per channel.
 */
#include "dsp/networks/Net512State.h"

#include "dsp/networks/DenseKernels.h"
#include "dsp/networks/MambaStatePlumbing.h"
#include "dsp/networks/NetworkMath.h"
#include "VectorMath.h"

#include <algorithm>
#include <cmath>

namespace
{
namespace L = NetworkLayout::Net512;
constexpr auto dims = L::dims;
constexpr ConvTapOrder tapOrder = ConvTapOrder::newestAtTap3;
} // namespace

Net512State::Net512State()
    : hidden ((size_t) dims.dModel),
      headInput ((size_t) L::headInputs),
      bandInput ((size_t) numBands),
      bandSmoothed ((size_t) numBands),
      prevSmoothed ((size_t) numBands),
      bandDelta ((size_t) numBands),
      gateInput ((size_t) L::gateInputs),
      gate ((size_t) numBands),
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

void Net512State::reset()
{
    mamba_state::resetHistories (*this, dims);
    // With the previous smoothed bands at zero, the first hop's change equals its smoothed bands.
    prevSmoothed.assign ((size_t) numBands, 0.0f);
}

void Net512State::runLayer (int layer, const float* in, float* out) noexcept
{
    runMambaLayer (layers[layer], dims, tapOrder, mamba_state::layerContext (*this, layer), in, out);
}

void Net512State::project (const float* input) noexcept
{
    // The raw bands are kept because the smoothing and the heads read them after the layers
    // overwrite `hidden`.
    std::copy (input, input + numBands, bandInput.begin());
    DenseKernels::productStored (inWeight, inWeightHalf, inBias, input, hidden.data(), dims.dModel, numInputs);
    VectorMath::hyperbolicTangent (hidden.data(), hidden.data(), (int) hidden.size());
}

void Net512State::heads (const float* input, float* mask, float* controlOut) noexcept
{
    // Bands smoothed over their neighbours (edges repeat themselves) and their change since
    // the previous hop.
    float sum = 0.0f;
    for (int i = 0; i < numBands; ++i)
    {
        // Edge bands repeat themselves: band 0 becomes (2 b0 + b1) / 3 and band 43 becomes (b42 +
        // 2 b43) / 3.
        const float left = bandInput[(size_t) (i > 0 ? i - 1 : 0)];
        const float right = bandInput[(size_t) (i < numBands - 1 ? i + 1 : numBands - 1)];
        const float smoothed = (bandInput[(size_t) i] + left + right) * 0.33333334f;
        bandSmoothed[(size_t) i] = smoothed;
        bandDelta[(size_t) i] = smoothed - prevSmoothed[(size_t) i];
        // Stored only after the delta is taken, so the next hop compares against this hop's
        // values.
        prevSmoothed[(size_t) i] = smoothed;
        sum += bandInput[(size_t) i];
    }
    // The mean uses the unsmoothed bands; 0.022727273 is about 1/44, so the sum over the 44 bands
    // becomes their average.
    const float mean = sum * 0.022727273f;

    // Gate input layout: 256 hidden values, 44 band changes, the mean, then the two global values
    // that follow the bands in `input`, 303 in all.
    std::copy (hidden.begin(), hidden.end(), gateInput.begin());
    std::copy (bandDelta.begin(), bandDelta.end(), gateInput.begin() + dims.dModel);
    gateInput[(size_t) (dims.dModel + numBands)] = mean;
    gateInput[(size_t) (dims.dModel + numBands + 1)] = input[numBands];
    gateInput[(size_t) (dims.dModel + numBands + 2)] = input[numBands + 1];

    DenseKernels::productStored (gateWeight, gateWeightHalf, gateBias, gateInput.data(), gate.data(), numBands, L::gateInputs);
    for (auto& g : gate)
        g = NetworkMath::logistic (g);

    std::copy (hidden.begin(), hidden.end(), headInput.begin());
    // Each band enters the heads scaled by its gate in (0, 1); the mask and control heads share
    // this 300-value input.
    for (int i = 0; i < numBands; ++i)
        headInput[(size_t) (dims.dModel + i)] = bandInput[(size_t) i] * gate[(size_t) i];

    DenseKernels::productStored (maskWeight, maskWeightHalf, maskBias, headInput.data(), mask, numBands, L::headInputs);
    DenseKernels::productStored (controlWeight, controlWeightHalf, controlBias, headInput.data(), controlOut, numControls, L::headInputs);

    // The check runs after all products, so non-finite values from the inputs, the layers or the
    // weights all land here.
    const bool finite = DenseKernels::allFinite (gateInput.data(), L::gateInputs)
                        && DenseKernels::allFinite (headInput.data(), L::headInputs)
                        && DenseKernels::allFinite (mask, numBands)
                        && DenseKernels::allFinite (controlOut, numControls);
    if (! finite)
    {
        // `prevSmoothed` was already updated this hop; the reset zeroes it again along with the
        // histories and scan states.
        reset();
        std::fill (mask, mask + numBands, 1.0f);
        std::fill (controlOut, controlOut + numControls, 0.0f);
        return;
    }

    for (int i = 0; i < numBands; ++i)
        mask[i] = NetworkMath::clampMask (NetworkMath::logistic (mask[i]));
    // Example: a pre-activation of 1 gives 0.95 tanh(1), about 0.72.
    for (int i = 0; i < numControls; ++i)
        controlOut[i] = NetworkMath::control (controlOut[i]);
}

void Net512State::step (const float* input, float* mask, float* controlOut) noexcept
{
    project (input);
    runLayer (0, hidden.data(), hidden.data());
    runLayer (1, hidden.data(), hidden.data());
    heads (input, mask, controlOut);
}

void Net512State::stepPair (Net512State& a, const float* aInput, float* aMask, float* aControls,
                            Net512State& b, const float* bInput, float* bMask, float* bControls) noexcept
{
    // `shareWeights` compares only each layer's `inProj` pointer; when they differ, the channels
    // are stepped one after the other.
    if (! mamba_state::shareWeights (a, b))
    {
        a.step (aInput, aMask, aControls);
        b.step (bInput, bMask, bControls);
        return;
    }

    a.project (aInput);
    b.project (bInput);
    mamba_state::runLayersPaired (a, b, dims, tapOrder);
    // Each channel's heads read its own global inputs and its own `prevSmoothed`, so the pairing
    // does not mix channel state.
    a.heads (aInput, aMask, aControls);
    b.heads (bInput, bMask, bControls);
}
