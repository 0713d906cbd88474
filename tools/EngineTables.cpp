#include "EngineTables.h"

#include "NeutralWeights.h"
#include "RawFiles.h"

#include "engine/RuntimeLayout.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace EngineTables
{
namespace
{
using namespace RuntimeLayout;

constexpr int baseBands = 128;
constexpr double lowestCentre = 40.0;
constexpr double highestCentre = 15600.0; // below the first extension band (15,622.52 Hz)

template <typename T>
std::vector<std::uint8_t> bytesOf (const std::vector<T>& values)
{
    std::vector<std::uint8_t> bytes (values.size() * sizeof (T));
    std::memcpy (bytes.data(), values.data(), bytes.size());
    return bytes;
}

// Runtime parameters: pseudo-random weights with fan-in scaling, zero biases and offsets,
// leaky two-slope activations (0.25 below zero, 1 above). The delay-stage taps are drawn for a
// fan-in of 96 so that the five residual stages of a layer stay close to unit gain.
std::vector<float> runtimeTable (const Widths& shape, const std::string& name)
{
    const auto list = tensorsOf (shape);
    std::size_t total = 0;
    for (std::size_t i = 0; i < list.count; ++i)
        total += list.tensors[i].floats;

    std::vector<float> w (total, 0.0f);
    std::size_t at = 0;
    for (std::size_t i = 0; i < list.count; ++i)
    {
        const auto key = list.tensors[i].key;
        const std::size_t count = list.tensors[i].floats;
        const std::string tensor = name + "/" + std::to_string (key);
        const bool layerKey = key >= 2230 && key < 2410;
        const int parameter = layerKey ? (int) ((key - 2230) % 5) : -1;
        const bool stage = layerKey && (key - 2230) % 30 < 25;
        const int layer = layerKey ? (int) ((key - 2230) / 30) : 0;

        if (key == inputWeightsKey)
            NeutralWeights::fillRandom (w, at, count, tensor, 6);
        else if (layerKey || (key >= finalKey (0) && key <= finalKey (4)))
        {
            const int p = layerKey ? parameter : (int) (key - finalKey (0));
            std::size_t fanIn = 96;
            if (! stage)
                fanIn = (std::size_t) (3 * (layerKey ? shape.c[layer] : shape.c[6]));
            if (p == 0)
                NeutralWeights::fillRandom (w, at, count, tensor, fanIn);
            else if (p == 2)
                std::fill_n (w.begin() + (std::ptrdiff_t) at, count, 0.25f);
            else if (p == 4)
                std::fill_n (w.begin() + (std::ptrdiff_t) at, count, 1.0f);
        }
        else if (key >= gruKey (0, 0))
        {
            const int p = (int) ((key - gruKey (0, 0)) % 4);
            if (p < 2)
                NeutralWeights::fillRandom (w, at, count, tensor, (std::size_t) shape.c[7]);
        }
        at += count;
    }
    return w;
}

// The combiner: no input or recurrent weights; reset-gate bias 0, update-gate bias -7 (the
// gate sits at the table's lowest entry) and candidate bias 10 (tanhf(10) is exactly 1), so
// that its state settles at exactly 1 within three hops.
std::vector<float> activeTable()
{
    namespace C = Combiner;
    std::vector<float> w (C::tableBytes / sizeof (float), 0.0f);
    for (int u = 0; u < C::hidden; ++u)
    {
        w[C::bIh + (std::size_t) (C::hidden + u)] = -7.0f;
        w[C::bIh + (std::size_t) (2 * C::hidden + u)] = 10.0f;
    }
    return w;
}

std::vector<double> centreFrequencies()
{
    // f_j = 300 (e^(m0 + j dm) - 1), from 40 Hz to 15.6 kHz: near-linear spacing at the
    // bottom, logarithmic above a few hundred hertz.
    const double m0 = std::log1p (lowestCentre / 300.0);
    const double m1 = std::log1p (highestCentre / 300.0);
    const double dm = (m1 - m0) / (baseBands - 1);
    std::vector<double> f (baseBands);
    for (int j = 0; j < baseBands; ++j)
        f[(std::size_t) j] = roundToGrid (300.0 * std::expm1 (m0 + j * dm));
    f[0] = lowestCentre;
    f[baseBands - 1] = highestCentre;
    return f;
}

// Q of a bell twice as wide as the spacing of the bands around it, at most 10.
std::vector<double> qualityFactors (const std::vector<double>& f)
{
    std::vector<double> q (f.size());
    for (std::size_t j = 0; j < f.size(); ++j)
    {
        const double below = j > 0 ? f[j] / f[j - 1] : f[j + 1] / f[j];
        const double above = j + 1 < f.size() ? f[j + 1] / f[j] : below;
        const double octaves = std::log2 (below) + std::log2 (above);
        const double ratio = std::exp2 (octaves);
        q[j] = roundToGrid (std::min (10.0, std::sqrt (ratio) / (ratio - 1.0)));
    }
    return q;
}

std::vector<float> activationTable()
{
    std::vector<float> lut (activationEntries);
    for (int i = 0; i < activationEntries; ++i)
    {
        const double x = -7.0 + 7.0 * i / 512.0;
        lut[(std::size_t) i] = (float) roundToGrid (1.0 / (1.0 + std::exp (-x)));
    }
    return lut;
}
} // namespace

double roundToGrid (double v)
{
    return std::ldexp (std::nearbyint (std::ldexp (v, 20)), -20);
}

const char* const trainedFileNames[3] = { "engine_runtime0.bin", "engine_runtime1.bin", "engine_active.bin" };

std::vector<Table> makeNeutral()
{
    const auto centres = centreFrequencies();
    std::vector<float> centreFloats (centres.begin(), centres.end());
    const std::vector<double> pattern { 6.0, -6.0 };

    return {
        { "runtime0", bytesOf (runtimeTable (runtime0, "runtime0")) },
        { "runtime1", bytesOf (runtimeTable (runtime1, "runtime1")) },
        { "active", bytesOf (activeTable()) },
        { "frequencyBaseDoubles", bytesOf (centres) },
        { "qBaseDoubles", bytesOf (qualityFactors (centres)) },
        { "frequencyBaseFloats", bytesOf (centreFloats) },
        { "pattern16", bytesOf (pattern) },
        { "activationLut", bytesOf (activationTable()) },
    };
}
} // namespace EngineTables

namespace EngineTables
{
std::vector<Table> makeShipped (const std::string& trainedFolder)
{
    auto tables = makeNeutral();
    for (std::size_t i = 0; i < 3; ++i)
    {
        const std::string path = trainedFolder + "/" + trainedFileNames[i];
        std::vector<std::uint8_t> bytes;
        if (! raw_files::readBytes (path, bytes))
            throw std::runtime_error ("cannot read " + path);
        if (bytes.size() != tables[i].bytes.size())
            throw std::runtime_error (path + " has " + std::to_string (bytes.size()) + " bytes, the table "
                                      + tables[i].name + " " + std::to_string (tables[i].bytes.size()));
        tables[i].bytes = std::move (bytes);
    }
    return tables;
}
} // namespace EngineTables
