#include "NeutralWeights.h"

#include "dsp/networks/NetworkLayouts.h"
#include "processor/resources/EncryptedResourceReader.h"

#include <cmath>
#include <cstring>

namespace NeutralWeights
{
namespace
{
using NetworkLayout::Dimensions;
using NetworkLayout::Layer;

// SplitMix64 seeded with the FNV-1a hash of the tensor's name ("core/layer0/inProj").
class TensorRandom
{
public:
    explicit TensorRandom (const std::string& tensorName)
        : state (fnv1a64 (reinterpret_cast<const std::uint8_t*> (tensorName.data()), tensorName.size())) {}

    // Uniform on [-2^-e, 2^-e) in steps of 2^-(23 + e): 24 random bits, exact in float.
    float uniform (int e)
    {
        const auto bits = (std::int32_t) (next() >> 40) - (1 << 23);
        return std::ldexp ((float) bits, -23 - e);
    }

private:
    std::uint64_t next()
    {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    std::uint64_t state;
};

// The power of two nearest (on a log scale) to sqrt (3 / fanIn): uniform values of that
// bound have a variance of about 1 / fanIn, so a product keeps the size of its input.
int scaleExponent (std::size_t fanIn)
{
    int e = 0;
    std::size_t nextBoundary = 6; // 2 x 3 x 4^e: between 4^e x 3 and 4^(e+1) x 3 on a log scale
    while (nextBoundary <= fanIn)
    {
        ++e;
        nextBoundary *= 4;
    }
    return e;
}

void fillConstant (std::vector<float>& w, std::size_t offset, std::size_t count, float value)
{
    for (std::size_t i = 0; i < count; ++i)
        w[offset + i] = value;
}

// Input projection of a network: pseudo-random weights, no bias.
void fillInput (std::vector<float>& w, std::size_t weightOffset, const Dimensions& d, const std::string& net)
{
    fillRandom (w, weightOffset, (std::size_t) d.dModel * (std::size_t) d.inputs, net + "/inWeight", (std::size_t) d.inputs);
}

void fillLayer (std::vector<float>& w, std::size_t start, const Layer& l, const Dimensions& d, const std::string& name)
{
    const auto dm = (std::size_t) d.dModel;
    const auto di = (std::size_t) d.dInner;
    const auto n = (std::size_t) d.dState;
    const auto r = (std::size_t) d.dtRank;

    fillRandom (w, start + l.inProj, 2 * di * dm, name + "/inProj", dm);
    fillRandom (w, start + l.convWeight, di * NetworkLayout::convTaps, name + "/convWeight", NetworkLayout::convTaps);
    fillConstant (w, start + l.convBias, di, 0.0f);
    fillRandom (w, start + l.xProj, (r + 2 * n) * di, name + "/xProj", di);
    fillRandom (w, start + l.dtWeight, di * r, name + "/dtWeight", r);

    // Step sizes softplus(-4) .. softplus(-2.25), about 0.018 .. 0.1.
    for (std::size_t c = 0; c < di; ++c)
        w[start + l.dtBias + c] = -4.0f + 0.25f * (float) (c % 8);

    // A = -1, -2, ..., -dState in every channel: every state decays.
    for (std::size_t c = 0; c < di; ++c)
        for (std::size_t s = 0; s < n; ++s)
            w[start + l.aMatrix + c * n + s] = -(float) (s + 1);

    fillConstant (w, start + l.dSkip, di, 1.0f);
    fillRandom (w, start + l.outProj, dm * di, name + "/outProj", di);
}
} // namespace

void fillRandom (std::vector<float>& w, std::size_t offset, std::size_t count, const std::string& name, std::size_t fanIn)
{
    const int e = scaleExponent (fanIn);
    TensorRandom random (name);
    for (std::size_t i = 0; i < count; ++i)
        w[offset + i] = random.uniform (e);
}

std::vector<float> core()
{
    namespace L = NetworkLayout::Core;
    std::vector<float> w (L::totalFloats, 0.0f);

    fillInput (w, L::inWeight, L::dims, "core");
    fillConstant (w, L::bandBias, L::bandOutputs, passBias);   // band gains 1 - 1.1e-7
    fillConstant (w, L::controlBias, L::controlOutputs, 0.0f); // lattice controls 0
    for (int l = 0; l < NetworkLayout::numLayers; ++l)
        fillLayer (w, L::layerStart (l), L::layer, L::dims, "core/layer" + std::to_string (l));
    return w;
}

std::vector<float> net512()
{
    namespace L = NetworkLayout::Net512;
    std::vector<float> w (L::totalFloats, 0.0f);

    fillInput (w, L::inWeight, L::dims, "net512");
    fillConstant (w, L::gateBias, L::bands, passBias);         // gates open: every band reaches the heads
    fillConstant (w, L::maskBias, L::bands, passBias);         // masks 1 - 1.1e-7
    fillConstant (w, L::controlBias, L::controlOutputs, 0.0f); // controls 0
    for (int l = 0; l < NetworkLayout::numLayers; ++l)
        fillLayer (w, L::layerStart (l), L::layer, L::dims, "net512/layer" + std::to_string (l));
    return w;
}

std::vector<float> morvin()
{
    namespace L = NetworkLayout::Morvin;
    std::vector<float> w (L::totalFloats, 0.0f);

    fillInput (w, L::inWeight, L::dims, "morvin");
    fillConstant (w, L::maskBias, L::bands, passBias); // masks 1 - 1.1e-7
    for (int l = 0; l < NetworkLayout::numLayers; ++l)
        fillLayer (w, L::layerStart (l), L::layer, L::dims, "morvin/layer" + std::to_string (l));
    return w;
}

std::vector<std::uint8_t> toBytes (const std::vector<float>& weights)
{
    std::vector<std::uint8_t> bytes (weights.size() * 4);
    for (std::size_t i = 0; i < weights.size(); ++i)
    {
        std::uint32_t bits;
        std::memcpy (&bits, &weights[i], 4);
        bytes[4 * i] = (std::uint8_t) bits;
        bytes[4 * i + 1] = (std::uint8_t) (bits >> 8);
        bytes[4 * i + 2] = (std::uint8_t) (bits >> 16);
        bytes[4 * i + 3] = (std::uint8_t) (bits >> 24);
    }
    return bytes;
}
} // namespace NeutralWeights
