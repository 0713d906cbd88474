#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// Shapes of the clean engine's two runtimes and of the combiner, and the order in which their
// tensors lie in the parameter tables. The engine binds the tables with these shapes and the
// data generator (tools/) writes them with the same ones.
namespace RuntimeLayout
{
constexpr int stageCount = 5;                          // delay stages per streaming layer
constexpr int stageDelay[stageCount] = { 1, 2, 4, 8, 16 }; // hops
constexpr int historyStart[stageCount] = { 0, 2, 5, 10, 19 }; // in units of channels x length
constexpr int historySlotsTotal = 36;                   // 2 + 3 + 5 + 9 + 17
constexpr int layerCount = 6;
constexpr int lengths[8] = { 255, 127, 63, 31, 15, 7, 3, 1 };
constexpr int inputLength = 257;
constexpr int maxLayerChannels = 64;

struct Widths
{
    int c[8];
    int gruLayers;
};

constexpr Widths runtime0 { { 32, 32, 32, 32, 32, 64, 128, 192 }, 2 };
constexpr Widths runtime1 { { 8, 8, 16, 16, 16, 32, 64, 64 }, 1 };

// Every tensor of a runtime has a key; the keys 2228..2422 name one pointer slot each.
constexpr std::uint32_t firstKey = 2228;
constexpr std::uint32_t keyCount = 195;
constexpr std::uint32_t inputWeightsKey = 2228;
constexpr std::uint32_t inputBiasKey = 2229;
constexpr std::uint32_t stageKey (int layer, int stage, int parameter) { return (std::uint32_t) (2230 + 30 * layer + 5 * stage + parameter); }
constexpr std::uint32_t convKey (int layer, int parameter) { return (std::uint32_t) (2255 + 30 * layer + parameter); }
constexpr std::uint32_t finalKey (int parameter) { return (std::uint32_t) (2410 + parameter); }
constexpr std::uint32_t gruKey (int layer, int parameter) { return (std::uint32_t) (2415 + 4 * layer + parameter); }

struct Tensor
{
    std::uint32_t key = 0;
    std::uint32_t floats = 0;
};

struct TensorList
{
    std::array<Tensor, keyCount> tensors {};
    std::size_t count = 0;

    void add (std::uint32_t key, int floats) { tensors[count++] = { key, (std::uint32_t) floats }; }
};

// The tensors of one runtime in table order: input projection; per layer its five stages
// (taps, bias, negativeScale, offset, positiveScale) and the convolution after it (weights,
// bias, negativeScale, offset, positiveScale); the final convolution; the GRU layers (W_ih,
// W_hh, b_ih, b_hh).
inline TensorList tensorsOf (const Widths& w)
{
    TensorList list;
    list.add (inputWeightsKey, w.c[0] * 6);
    list.add (inputBiasKey, w.c[0]);
    for (int layer = 0; layer < layerCount; ++layer)
    {
        const int c = w.c[layer];
        for (int stage = 0; stage < stageCount; ++stage)
        {
            list.add (stageKey (layer, stage, 0), 6 * c);
            for (int p = 1; p < 5; ++p)
                list.add (stageKey (layer, stage, p), c);
        }
        list.add (convKey (layer, 0), w.c[layer + 1] * 3 * c);
        for (int p = 1; p < 5; ++p)
            list.add (convKey (layer, p), w.c[layer + 1]);
    }
    list.add (finalKey (0), w.c[7] * 3 * w.c[6]);
    for (int p = 1; p < 5; ++p)
        list.add (finalKey (p), w.c[7]);
    const int h = w.c[7];
    for (int g = 0; g < w.gruLayers; ++g)
    {
        list.add (gruKey (g, 0), 3 * h * h);
        list.add (gruKey (g, 1), 3 * h * h);
        list.add (gruKey (g, 2), 3 * h);
        list.add (gruKey (g, 3), 3 * h);
    }
    return list;
}

inline std::size_t tableBytes (const Widths& w)
{
    const auto list = tensorsOf (w);
    std::size_t floats = 0;
    for (std::size_t i = 0; i < list.count; ++i)
        floats += list.tensors[i].floats;
    return floats * sizeof (float);
}

// The combiner: a GRU with 256 inputs (192 from runtime 0, 64 from runtime 1) and 128
// hidden units. Float offsets in the "active" table; the table is 812,996 bytes long, of
// which the first 592,896 are used.
namespace Combiner
{
constexpr int inputs = 256;
constexpr int hidden = 128;
constexpr std::size_t wIh = 0;
constexpr std::size_t wHh = 98304;
constexpr std::size_t bIh = 147456;
constexpr std::size_t bHh = 147840;
constexpr std::size_t usedBytes = 592896;
constexpr std::size_t tableBytes = 812996;
} // namespace Combiner

// Gate activation table: entry i is the activation at -7 + i x 7/512.
constexpr int activationEntries = 1028;
} // namespace RuntimeLayout
