/*
 * Checks the two neural runtimes and their combiner against an independent double-precision model,
 * and also probes the engine's delay stages, its table activation, its matrix helpers and its
 * tensor offsets. ReferenceRuntime locates each tensor by walking RuntimeLayout::tensorsOf. Each
 * hop call runs the whole network and stores every stage input it has seen, so its look-back reads
 * are exact. The tests drive LiteralProcessor through loadResources, init and runNetworks, then
 * inspect its state by reading raw pointers and values at EngineState offsets.
 */
#include "CleanEngineFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <map>
#include <random>

using namespace engine_test;

namespace
{
// A straightforward double-precision model of one runtime, written from the architecture
// (input projection, six streaming layers of five delay stages looking back 1, 2, 4, 8, 16
// hops, stride-2 convolutions, block transform, final convolution, GRU layers). Tensors are
// read in table order; the stage inputs of every past hop are kept whole.
class ReferenceRuntime
{
public:
    // Offsets are summed in tensorsOf order, so each key maps to the float index where its tensor
    // starts. The table points into bytes it does not own, so that vector must outlive the model.
    ReferenceRuntime (const RuntimeLayout::Widths& widths, const std::vector<std::uint8_t>& bytes)
        : shape (widths), table (reinterpret_cast<const float*> (bytes.data()))
    {
        const auto list = RuntimeLayout::tensorsOf (shape);
        std::size_t at = 0;
        for (std::size_t i = 0; i < list.count; ++i)
        {
            offsets[list.tensors[i].key] = at;
            at += list.tensors[i].floats;
        }
        // Each GRU layer gets one zeroed hidden state of width c[7], which carries across hops.
        // The history holds six layers of five stages each.
        for (int g = 0; g < shape.gruLayers; ++g)
            hidden.emplace_back ((size_t) shape.c[7], 0.0);
        history.resize (6);
        for (auto& layer : history)
            layer.resize (5);
    }

    // Runs one hop. re and im must hold at least lengths[0] + 2 values, because each output
    // position reads three neighbours. The result is the last GRU layer's hidden state.
    std::vector<double> hop (const std::vector<double>& re, const std::vector<double>& im)
    {
        using namespace RuntimeLayout;
        const int hopIndex = hops++;
        // Input projection (no bias here; the first layer adds it).
        int n = lengths[0];
        Map a ((size_t) shape.c[0], std::vector<double> ((size_t) n));
        const float* w = tensor (inputWeightsKey);
        for (int o = 0; o < shape.c[0]; ++o)
            for (int j = 0; j < n; ++j)
            {
                double s = 0.0;
                // Weights come six per output channel, three taps over re and then three over im.
                // For example, channel o applies w[6o] to w[6o + 2] to re[j] to re[j + 2].
                for (int t = 0; t < 3; ++t)
                    s += w[o * 6 + t] * re[(size_t) (j + t)] + w[o * 6 + 3 + t] * im[(size_t) (j + t)];
                a[(size_t) o][(size_t) j] = s;
            }

        for (int layer = 0; layer < layerCount; ++layer)
        {
            const int c = shape.c[layer];
            n = lengths[layer];
            // Condition with the parameters of the convolution before the layer.
            Map x ((size_t) c, std::vector<double> ((size_t) n));
            for (int ch = 0; ch < c; ++ch)
                for (int i = 0; i < n; ++i)
                {
                    // Layer 0 adds only the input bias. Later layers get act(a + bias) + offset
                    // from the parameters stored after the previous convolution's weights.
                    if (layer == 0)
                        x[(size_t) ch][(size_t) i] = a[(size_t) ch][(size_t) i] + tensor (inputBiasKey)[ch];
                    else
                        x[(size_t) ch][(size_t) i] = shaped (a[(size_t) ch][(size_t) i], convKey (layer - 1, 0), ch);
                }
            for (int k = 0; k < stageCount; ++k)
            {
                // The input is stored before it is used, one Map per hop, so history[layer][k][h]
                // is this stage's input at hop h and past indexes it directly. While hopIndex is
                // below the delay, past is negative and the look-back term is skipped.
                history[(size_t) layer][(size_t) k].push_back (x);
                const int past = hopIndex - stageDelay[k];
                const float* taps = tensor (stageKey (layer, k, 0));
                Map y = x;
                for (int ch = 0; ch < c; ++ch)
                    for (int i = 0; i < n; ++i)
                    {
                        // Positions outside [0, n) read as zero, so each three-tap kernel centred
                        // on i is zero-padded at both ends.
                        const auto at = [n] (const std::vector<double>& v, int p) { return p < 0 || p >= n ? 0.0 : v[(size_t) p]; };
                        double v = 0.0;
                        for (int t = 0; t < 3; ++t)
                            v += taps[6 * ch + 3 + t] * at (x[(size_t) ch], i - 1 + t);
                        if (past >= 0)
                            for (int t = 0; t < 3; ++t)
                                v += taps[6 * ch + t] * at (history[(size_t) layer][(size_t) k][(size_t) past][(size_t) ch], i - 1 + t);
                        v += tensor (stageKey (layer, k, 1))[ch];
                        // Stage parameters in key order are 0 taps, 1 bias, 2 negative slope, 3
                        // offset and 4 positive slope. Because the input is added back, a stage
                        // with both slopes at 0 passes x plus its offset.
                        y[(size_t) ch][(size_t) i] = activation (v, stageKey (layer, k, 2), stageKey (layer, k, 4), ch)
                                                     + x[(size_t) ch][(size_t) i] + tensor (stageKey (layer, k, 3))[ch];
                    }
                // Stages run in series, each one's output becoming the next one's input.
                x = y;
            }
            // Stride-2 convolution after the layer (the block transform after the last one).
            const int out = shape.c[layer + 1];
            const int m = lengths[layer + 1];
            const float* cw = tensor (convKey (layer, 0));
            a.assign ((size_t) out, std::vector<double> ((size_t) m));
            for (int o = 0; o < out; ++o)
                for (int j = 0; j < m; ++j)
                {
                    double s = 0.0;
                    for (int i = 0; i < c; ++i)
                        for (int t = 0; t < 3; ++t)
                            s += cw[(size_t) o * (size_t) (3 * c) + (size_t) (3 * i + t)] * x[(size_t) i][(size_t) (2 * j + t)];
                    a[(size_t) o][(size_t) j] = layer == layerCount - 1 ? shaped (s, convKey (layer, 0), o) : s;
                }
        }

        // Final convolution over the three positions, then the GRU layers.
        std::vector<double> v ((size_t) shape.c[7]);
        // Reads only positions 0 to 2 of the last layer's output, collapsing it into one vector of
        // width c[7].
        const float* fw = tensor (finalKey (0));
        for (int o = 0; o < shape.c[7]; ++o)
        {
            double s = 0.0;
            for (int i = 0; i < shape.c[6]; ++i)
                for (int t = 0; t < 3; ++t)
                    s += fw[(size_t) o * (size_t) (3 * shape.c[6]) + (size_t) (3 * i + t)] * a[(size_t) i][(size_t) t];
            v[(size_t) o] = shaped (s, finalKey (0), o);
        }
        // Each GRU layer's updated hidden state becomes the next layer's input.
        for (int g = 0; g < shape.gruLayers; ++g)
        {
            gru (v, hidden[(size_t) g], tensor (gruKey (g, 0)), tensor (gruKey (g, 1)), tensor (gruKey (g, 2)), tensor (gruKey (g, 3)));
            v = hidden[(size_t) g];
        }
        return v;
    }

    // GRU with the gate activation clamped to [-7, 7] (as the engine's table is).
    static void gru (const std::vector<double>& x, std::vector<double>& h, const float* wIh, const float* wHh, const float* bIh, const float* bHh)
    {
        // Gate rows come in three blocks of hs: reset, update, then candidate. Both matrices are
        // row-major with 3 * hs rows.
        const size_t hs = h.size(), in = x.size();
        std::vector<double> gi (3 * hs), gh (3 * hs);
        for (size_t r = 0; r < 3 * hs; ++r)
        {
            gi[r] = bIh[r];
            gh[r] = bHh[r];
            for (size_t p = 0; p < in; ++p)
                gi[r] += wIh[r * in + p] * x[p];
            for (size_t p = 0; p < hs; ++p)
                gh[r] += wHh[r * hs + p] * h[p];
        }
        // Clamping makes any argument beyond 7 act as 7. For example, 10 gives 1 / (1 + e^-7),
        // about 0.99909, the same as 7 does.
        const auto sigma = [] (double q) { return 1.0 / (1.0 + std::exp (-std::min (std::max (q, -7.0), 7.0))); };
        for (size_t u = 0; u < hs; ++u)
        {
            const double r = sigma (gi[u] + gh[u]);
            const double z = sigma (gi[hs + u] + gh[hs + u]);
            // The reset gate scales only the recurrent part of the candidate, its bias included,
            // before the input part is added.
            const double cand = std::tanh (r * gh[2 * hs + u] + gi[2 * hs + u]);
            // A z near 1 keeps the old state, and a z near 0 takes the candidate.
            h[u] = (1.0 - z) * cand + z * h[u];
        }
    }

private:
    using Map = std::vector<std::vector<double>>;

    // offsets.at throws std::out_of_range for a key the layout does not list.
    const float* tensor (std::uint32_t key) const { return table + offsets.at (key); }

    double activation (double v, std::uint32_t negativeKey, std::uint32_t positiveKey, int ch) const
    {
        // The slope is chosen by sign. For example, v = -2 with a negative slope of 0.1 gives
        // -0.2, and v = 0 uses the positive slope.
        return v * (v >= 0.0 ? tensor (positiveKey)[ch] : tensor (negativeKey)[ch]);
    }

    // act(v + bias) + offset with the four tensors that follow the weights of `weightsKey`.
    double shaped (double v, std::uint32_t weightsKey, int ch) const
    {
        // Expects bias, negative slope, offset and positive slope at weightsKey + 1 to + 4, the
        // same order as a stage's parameters.
        return activation (v + tensor (weightsKey + 1)[ch], weightsKey + 2, weightsKey + 4, ch) + tensor (weightsKey + 3)[ch];
    }

    RuntimeLayout::Widths shape;
    const float* table;
    std::map<std::uint32_t, std::size_t> offsets;
    std::vector<std::vector<double>> hidden;
    // Grows by one Map per stage per hop and is never trimmed.
    std::vector<std::vector<std::vector<Map>>> history; // [layer][stage][hop]
    int hops = 0;
};

const float* runtimeKeySlot (LiteralProcessor& engine, std::size_t base, std::uint32_t key)
{
    // keySlot is an array of 8-byte entries indexed by key minus firstKey, each read back as a
    // pointer to that key's tensor.
    return static_cast<const float*> (engine.readPointer (base + offsetof (NetworkRuntime, keySlot) + 8 * (key - RuntimeLayout::firstKey)));
}
} // namespace

TEST (CleanEngineRuntimes, MatchANaiveDoublePrecisionModelOverTwentyHops)
{
    auto tables = generatedTables();
    // Table 2 is replaced through randomActive, so the combiner is not the generated one checked
    // in the table tests.
    tables[2].bytes = randomActive (3);
    LiteralProcessor engine;
    engine.loadResources (resourceSet (tables));
    engine.useHalfWeights (false); // the model multiplies the tables' float32 values
    engine.init (48000.0);

    ReferenceRuntime wide (RuntimeLayout::runtime0, tables[0].bytes);
    ReferenceRuntime narrow (RuntimeLayout::runtime1, tables[1].bytes);
    std::vector<double> combiner (128, 0.0);
    const auto* active = reinterpret_cast<const float*> (tables[2].bytes.data());

    std::mt19937 rng (17);
    std::uniform_real_distribution<float> value (-1.0f, 1.0f);
    // The 1026 inputs form four planes of 257: wide re at 0, narrow re at 256, wide im at 513 and
    // narrow im at 769. The two re planes therefore share index 256, and the two im planes share
    // index 769.
    std::vector<float> input (1026), output (128);
    double largestError = 0.0;
    for (int hop = 0; hop < 20; ++hop)
    {
        for (auto& v : input)
            v = value (rng);
        engine.runNetworks (input.data(), output.data());

        const auto plane = [&] (int from) { return std::vector<double> (input.begin() + from, input.begin() + from + 257); };
        const auto outWide = wide.hop (plane (0), plane (513));
        const auto outNarrow = narrow.hop (plane (256), plane (769));
        std::vector<double> joined (outWide);
        joined.insert (joined.end(), outNarrow.begin(), outNarrow.end());
        // The combiner is a GRU of 128 units over the 256 joined outputs. Its input weights are
        // 384 × 256 = 98304 floats, its recurrent weights are 384 × 128 = 49152 floats ending at
        // 147456, and then come 384 input biases and 384 recurrent biases from 147840.
        ReferenceRuntime::gru (joined, combiner, active, active + 98304, active + 147456, active + 147840);

        const auto* runtimeOutputs = static_cast<const float*> (engine.readPointer (EngineState::runtimeOutputs));
        for (size_t i = 0; i < 256; ++i)
        {
            // Runtime outputs and bands must stay within 1e-4 on each of the 20 hops, while the
            // GRU states of both sides carry over between hops.
            ASSERT_NEAR (runtimeOutputs[i], joined[i], 1e-4) << "hop " << hop << " runtime output " << i;
            largestError = std::max (largestError, std::fabs (runtimeOutputs[i] - joined[i]));
        }
        for (size_t u = 0; u < 128; ++u)
            ASSERT_NEAR (output[u], combiner[u], 1e-4) << "hop " << hop << " band " << u;
    }
    EXPECT_GT (largestError, 0.0) << "the runtimes ran on values that change";
}

TEST (CleanEngineRuntimes, EachDelayStageSeesItsInputAgainAfterItsDelay)
{
    // Layer 0 of the wide runtime with one stage k that acts (both slopes 1) and four that pass
    // their input (both slopes 0): after an impulse and then silence, the layer's output is
    // stage k's look-back alone, non-zero only when its history returns the impulse. Layer 1's
    // newest input shows whether layer 0 gave anything.
    const std::size_t layerBase = EngineState::runtime0 + offsetof (NetworkRuntime, layer);
    const std::size_t ringBase = EngineState::runtime0 + offsetof (NetworkRuntime, ringIndex);
    const int expected[5] = { 1, 2, 4, 8, 16 };
    for (int actingStage = 0; actingStage < 5; ++actingStage)
    {
        SCOPED_TRACE (testing::Message() << "stage " << actingStage);
        auto tables = generatedTables();
        auto* w = reinterpret_cast<float*> (tables[0].bytes.data());
        const auto list = RuntimeLayout::tensorsOf (RuntimeLayout::runtime0);
        std::size_t at = 0;
        for (std::size_t i = 0; i < list.count; ++i)
        {
            const auto key = list.tensors[i].key;
            // Keys 2230 to 2254 are layer 0's five stages of five parameters each: the parameter
            // is (key - 2230) % 5 and the stage is (key - 2230) / 5. The two slopes, parameters 2
            // and 4, are set to 1 for the acting stage and to 0 for the others.
            const int parameter = (int) (key - 2230) % 5, stage = (int) (key - 2230) / 5;
            if (key >= 2230 && key < 2255 && (parameter == 2 || parameter == 4))
                std::fill_n (w + at, list.tensors[i].floats, stage == actingStage ? 1.0f : 0.0f);
            at += list.tensors[i].floats;
        }
        LiteralProcessor engine;
        engine.loadResources (resourceSet (tables));
        engine.init (48000.0);

        // Layer 1 is the second StreamingLayer, so its history lies one sizeof (StreamingLayer)
        // past layer 0's.
        const auto* layer1History = static_cast<const float*> (engine.readPointer (layerBase + sizeof (StreamingLayer)
                                                                                   + offsetof (StreamingLayer, history)));
        std::vector<float> impulse (1026, 0.0f), silence (1026, 0.0f), output (128);
        for (size_t i = 0; i < impulse.size(); ++i)
            impulse[i] = (float) std::sin (0.37 * (double) i);

        std::vector<int> heard;
        for (int hop = 0; hop < 20; ++hop)
        {
            engine.runNetworks (hop == 0 ? impulse.data() : silence.data(), output.data());
            // Stage 0 of a layer keeps two slots per channel; the newest is the one before the
            // current ring index.
            const auto newest = (std::size_t) ((engine.readU32 (ringBase) + 1) % 2);
            double energy = 0.0;
            for (std::size_t ch = 0; ch < 32; ++ch)
                for (std::size_t i = 0; i < 127; ++i)
                    energy += std::fabs (layer1History[(ch * 2 + newest) * 127 + i]);
            if (energy > 0.0)
                heard.push_back (hop);
        }
        // Hop 0 carries the impulse itself. The only other non-zero hop is the acting stage's
        // delay: 1, 2, 4, 8 or 16.
        EXPECT_EQ (heard, (std::vector<int> { 0, expected[actingStage] }));
    }
}

TEST (CleanEngineRuntimes, TableActivationAndMatrixCodes)
{
    const auto& lutBytes = generatedTables()[7].bytes;
    const auto* lut = reinterpret_cast<const float*> (lutBytes.data());
    // Entry i holds the sigmoid of 7i/512 - 7, so index 0 is -7, index 512 is 0 and index 1024 is
    // 7.
    for (int i = 0; i < 1028; i += 37)
        EXPECT_NEAR (lut[i], 1.0 / (1.0 + std::exp (7.0 - 7.0 * i / 512.0)), 1e-6) << i;

    struct Case
    {
        float a;
        float expected;
    };
    // Inputs below -7 and NaN give the first entry, and inputs above 7 give the entry at 1024.
    const Case cases[] = { { -8.0f, lut[0] }, { -7.0f, lut[0] }, { 0.0f, lut[512] }, { 7.0f, lut[1024] }, { 7.5f, lut[1024] },
                           { std::nanf (""), lut[0] } };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (LiteralProcessor::tableActivation (lut, c.a), c.expected) << c.a;
    EXPECT_NEAR (LiteralProcessor::tableActivation (lut, 1.0f), 1.0 / (1.0 + std::exp (-1.0)), 2e-6);

    const float a[4] = { 1, 2, 3, 4 }, b[4] = { 5, 6, 7, 8 };
    float c[4] = { 9, 9, 9, 9 };
    // Code 101 in the first position and 111 in the second are accepted. A call with 102 first or
    // 112 second returns false and leaves the output untouched, as c[0] still being 9 shows.
    EXPECT_FALSE (LiteralProcessor::matrixMultiply (102, 111, 111, 2, 2, 2, 1.0f, a, 2, b, 2, 0.0f, c, 2));
    EXPECT_FALSE (LiteralProcessor::matrixMultiply (101, 112, 111, 2, 2, 2, 1.0f, a, 2, b, 2, 0.0f, c, 2));
    EXPECT_FALSE (LiteralProcessor::matrixVectorMultiply (101, 112, 2, 2, 1.0f, a, 2, b, 1, 0.0f, c, 1));
    EXPECT_EQ (c[0], 9.0f);
    // The row-major product [[1,2],[3,4]] × [[5,6],[7,8]] is [[19,22],[43,50]]. With beta 1 it is
    // added to c, so c[0] becomes 9 + 19 and c[3] becomes 9 + 50.
    EXPECT_TRUE (LiteralProcessor::matrixMultiply (101, 111, 111, 2, 2, 2, 1.0f, a, 2, b, 2, 1.0f, c, 2));
    EXPECT_EQ (c[0], 9.0f + 19.0f);
    EXPECT_EQ (c[3], 9.0f + 50.0f);
    float y[2] = { 1, 1 };
    // a times (5, 6) is (17, 39). With alpha 2 and beta 1 over y = (1, 1), this gives 35 and 79.
    EXPECT_TRUE (LiteralProcessor::matrixVectorMultiply (101, 111, 2, 2, 2.0f, a, 2, b, 1, 1.0f, y, 1));
    EXPECT_EQ (y[0], 1.0f + 2.0f * 17.0f);
    EXPECT_EQ (y[1], 1.0f + 2.0f * 39.0f);
}

TEST (CleanEngineRuntimes, TensorsAreFoundAtTheirTableOffsets)
{
    auto engine = preparedEngine (48000.0);
    struct Row
    {
        std::size_t base;
        std::uint32_t key;
        std::size_t byteOffset;
    };
    // Byte offsets of each key's tensor from the first key's. For example, runtime 0's input
    // weights take 768 bytes: 192 floats, six for each of 32 channels. Its 128-byte input bias
    // then puts key 2230 at 896. In runtime 1, the 192 bytes of input weights give 8 channels.
    const Row rows[] = {
        { EngineState::runtime0, 2228, 0 },      { EngineState::runtime0, 2229, 768 },     { EngineState::runtime0, 2230, 896 },
        { EngineState::runtime0, 2231, 1664 },   { EngineState::runtime0, 2255, 7296 },    { EngineState::runtime0, 2256, 19584 },
        { EngineState::runtime0, 2415, 520832 }, { EngineState::runtime0, 2422, 2297216 }, { EngineState::runtime1, 2228, 0 },
        { EngineState::runtime1, 2229, 192 },    { EngineState::runtime1, 2230, 224 },     { EngineState::runtime1, 2255, 1824 },
        { EngineState::runtime1, 2415, 111200 }, { EngineState::runtime1, 2418, 210272 },
    };
    for (const auto& r : rows)
    {
        const auto* start = runtimeKeySlot (*engine, r.base, RuntimeLayout::firstKey);
        const auto* slot = runtimeKeySlot (*engine, r.base, r.key);
        EXPECT_EQ ((std::size_t) (reinterpret_cast<const std::uint8_t*> (slot) - reinterpret_cast<const std::uint8_t*> (start)), r.byteOffset)
            << r.base << " key " << r.key;
    }
    // These totals match the byte sizes of tables 0 and 1 checked against the embedded containers.
    EXPECT_EQ (RuntimeLayout::tableBytes (RuntimeLayout::runtime0), 2299520u);
    EXPECT_EQ (RuntimeLayout::tableBytes (RuntimeLayout::runtime1), 211040u);
}
