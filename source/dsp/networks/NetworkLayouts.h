#pragma once

#include <cstddef>

// Shapes of the three network kinds and the byte layout of their weight blobs.
//
// A weight blob has no header: little-endian float32 tensors one after another. A matrix of
// rows x columns is stored row-major (one row per output), biases and vectors as plain
// sequences. Offsets here count floats; multiply by 4 for bytes.
//
// This header is plain C++ so that the weight generator in tools/ builds from it too.
namespace NetworkLayout
{
struct Dimensions
{
    int inputs;
    int dModel;
    int dInner;
    int dState;
    int dtRank;
};

constexpr int convTaps = 4;
constexpr int numLayers = 2;

// One Mamba layer: float offsets relative to the layer's start.
struct Layer
{
    std::size_t inProj, convWeight, convBias, xProj, dtWeight, dtBias, aMatrix, dSkip, outProj, size;
};

constexpr Layer makeLayer (const Dimensions& d)
{
    const auto dm = (std::size_t) d.dModel;
    const auto di = (std::size_t) d.dInner;
    const auto n = (std::size_t) d.dState;
    const auto r = (std::size_t) d.dtRank;

    Layer l {};
    l.inProj = 0;                                    // 2 dInner x dModel: x branch, then z branch
    l.convWeight = l.inProj + 2 * di * dm;           // dInner x 4 taps
    l.convBias = l.convWeight + di * convTaps;       // dInner
    l.xProj = l.convBias + di;                       // (dtRank + 2 dState) x dInner: dt, B, C rows
    l.dtWeight = l.xProj + (r + 2 * n) * di;         // dInner x dtRank
    l.dtBias = l.dtWeight + di * r;                  // dInner
    l.aMatrix = l.dtBias + di;                       // dInner x dState, the negative A itself
    l.dSkip = l.aMatrix + di * n;                    // dInner
    l.outProj = l.dSkip + di;                        // dModel x dInner
    l.size = l.outProj + dm * di;
    return l;
}

// Anti-feedback core: 22 band features in, 22 band gains and 16 lattice controls out.
namespace Core
{
    constexpr Dimensions dims { 22, 256, 512, 16, 16 };
    constexpr int bandOutputs = 22;
    constexpr int controlOutputs = 16;
    constexpr int headInputs = 256 + 22;

    constexpr std::size_t inWeight = 0;
    constexpr std::size_t inBias = inWeight + 256 * 22;
    constexpr std::size_t bandWeight = inBias + 256;
    constexpr std::size_t bandBias = bandWeight + (std::size_t) bandOutputs * headInputs;
    constexpr std::size_t controlWeight = bandBias + bandOutputs;
    constexpr std::size_t controlBias = controlWeight + (std::size_t) controlOutputs * headInputs;
    constexpr std::size_t firstLayer = controlBias + controlOutputs;
    constexpr Layer layer = makeLayer (dims);
    constexpr std::size_t totalFloats = firstLayer + numLayers * layer.size;
    constexpr std::size_t totalBytes = totalFloats * 4;

    constexpr std::size_t layerStart (int l) { return firstLayer + (std::size_t) l * layer.size; }
} // namespace Core

// The "-512" shape shared by TAVO-512 and BLEED: 44 bands and 2 global values in,
// 44 mask values and 16 control values out, with a gate over the band changes.
namespace Net512
{
    constexpr Dimensions dims { 46, 256, 512, 16, 16 };
    constexpr int bands = 44;
    constexpr int controlOutputs = 16;
    constexpr int gateInputs = 256 + 44 + 3;
    constexpr int headInputs = 256 + 44;

    constexpr std::size_t inWeight = 0;
    constexpr std::size_t inBias = inWeight + 256 * 46;
    constexpr std::size_t gateWeight = inBias + 256;
    constexpr std::size_t gateBias = gateWeight + (std::size_t) bands * gateInputs;
    constexpr std::size_t maskWeight = gateBias + bands;
    constexpr std::size_t maskBias = maskWeight + (std::size_t) bands * headInputs;
    constexpr std::size_t controlWeight = maskBias + bands;
    constexpr std::size_t controlBias = controlWeight + (std::size_t) controlOutputs * headInputs;
    constexpr std::size_t firstLayer = controlBias + controlOutputs;
    constexpr Layer layer = makeLayer (dims);
    constexpr std::size_t totalFloats = firstLayer + numLayers * layer.size;
    constexpr std::size_t totalBytes = totalFloats * 4;

    constexpr std::size_t layerStart (int l) { return firstLayer + (std::size_t) l * layer.size; }
} // namespace Net512

// MORVIN de-reverb: 80 mel bands and 2 global values in, 80 mask values out.
namespace Morvin
{
    constexpr Dimensions dims { 82, 128, 256, 32, 8 };
    constexpr int bands = 80;
    constexpr int headInputs = 128 + 80;

    constexpr std::size_t inWeight = 0;
    constexpr std::size_t inBias = inWeight + 128 * 82;
    constexpr std::size_t maskWeight = inBias + 128;
    constexpr std::size_t maskBias = maskWeight + (std::size_t) bands * headInputs;
    constexpr std::size_t firstLayer = maskBias + bands;
    constexpr Layer layer = makeLayer (dims);
    constexpr std::size_t totalFloats = firstLayer + numLayers * layer.size;
    constexpr std::size_t totalBytes = totalFloats * 4;

    constexpr std::size_t layerStart (int l) { return firstLayer + (std::size_t) l * layer.size; }
} // namespace Morvin

// The blob sizes and offsets that the shipped data was laid out with.
static_assert (Core::bandWeight * 4 == 23552 && Core::controlWeight * 4 == 48104 && Core::layerStart (1) * 4 == 1817000);
static_assert (Core::totalBytes == 3568040);
static_assert (Core::layer.size * 4 == 1751040 && Core::layer.outProj * 4 == 1226752 && Core::layer.aMatrix * 4 == 1191936);
static_assert (Net512::maskWeight * 4 == 101632 && Net512::controlBias * 4 == 173808 && Net512::layerStart (1) * 4 == 1924912);
static_assert (Net512::totalBytes == 3675952);
static_assert (Morvin::maskBias * 4 == 109056 && Morvin::layerStart (1) * 4 == 624448);
static_assert (Morvin::layer.size * 4 == 515072 && Morvin::layer.xProj * 4 == 267264 && Morvin::layer.outProj * 4 == 384000);
static_assert (Morvin::totalBytes == 1139520);
} // namespace NetworkLayout
