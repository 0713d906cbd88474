#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The project's own "neutral" weight sets for the three network kinds, in the exact blob
// layouts the processor binds. The networks run (small pseudo-random layer weights, stable
// negative A, small step sizes) but pass the signal: the mask and band-gain heads sit at
// logistic(16) = 1 - 1.1e-7 whatever the input, the control heads at exactly 0. The values are
// built from integer arithmetic and exact float scalings only, so every platform produces the
// same bytes. tools/README.md documents the recipe.
namespace NeutralWeights
{
std::vector<float> core();
std::vector<float> net512();
std::vector<float> morvin();

// Fills w[offset .. offset + count) with the pseudo-random values of the tensor `name`:
// SplitMix64 seeded with the FNV-1a hash of the name, uniform on [-2^-e, 2^-e) with 2^-e the
// power of two nearest to sqrt (3 / fanIn).
void fillRandom (std::vector<float>& w, std::size_t offset, std::size_t count, const std::string& name, std::size_t fanIn);

// Little-endian float32 bytes of a weight set.
std::vector<std::uint8_t> toBytes (const std::vector<float>& weights);

// Head bias of the mask and band-gain outputs.
constexpr float passBias = 16.0f;
} // namespace NeutralWeights
