#pragma once

#include "dsp/networks/MambaStates.h"
#include "LargePageArena.h"

#include <cstdint>
#include <vector>

// Binders of the network weight blobs. Each copies a blob (little-endian float32, exactly
// its layout's size) into `weights`, replacing what was there, and points the tensors of
// `states[0]` and `states[1]` into that vector, so both channels share one copy. A null
// blob or a size other than the layout's leaves everything as it was and gives false.
// The binders do not set `loaded`; the caller does.
bool bindCoreWeights (const float* blob, int sizeBytes, std::vector<float>& weights, MambaCoreState* states);
bool bindNet512Weights (const float* blob, int sizeBytes, std::vector<float>& weights, Net512State* states);
bool bindMorvinWeights (const float* blob, int sizeBytes, std::vector<float>& weights, MorvinMambaState* states);

// Gives the input, output and x projections of every layer of `states[0]` and `states[1]`
// (bound already), and their input, gate and head matrices, a 16-bit float copy in one block
// of `memory`, which the steps then read instead: half the memory traffic per hop. Biases and
// the small per-channel tensors of the scan stay float32. The block lives until `memory`
// gives it back.
template <typename State>
void storeLayerProjectionsAsHalf (State* states, const NetworkLayout::Dimensions& dims, LargePageArena& memory);
