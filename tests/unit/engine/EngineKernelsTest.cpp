#include "CleanEngineFixture.h"
#include "EachInstructionSet.h"
#include "engine/EngineKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

using namespace engine_test;

namespace
{
std::vector<float> randomValues (std::size_t count, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> value (-1.0f, 1.0f);
    std::vector<float> v (count);
    for (auto& x : v)
        x = value (rng);
    return v;
}

// The AVX2 variant fuses each product into its sum (one rounding); the base variant rounds the
// product, then the sum.
bool fusesProducts (Simd::InstructionSet set)
{
    return set == Simd::InstructionSet::avx2;
}

float multiplyAdd (float a, float b, float c, bool fused)
{
    return fused ? std::fma (a, b, c) : a * b + c;
}

// A dot product summed as the engine promises: eight interleaved partial sums over the whole
// groups of eight, added pairwise, then the rest in order.
float dotInPromisedOrder (const float* a, const float* b, int n, bool fused)
{
    float partial[8] = {};
    int p = 0;
    for (; p + 8 <= n; p += 8)
        for (int l = 0; l < 8; ++l)
            partial[l] = multiplyAdd (a[p + l], b[p + l], partial[l], fused);
    float tail = 0.0f;
    for (; p < n; ++p)
        tail = multiplyAdd (a[p], b[p], tail, fused);
    return ((partial[0] + partial[4]) + (partial[1] + partial[5])) + ((partial[2] + partial[6]) + (partial[3] + partial[7])) + tail;
}

bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}
} // namespace

// Every element of a product is one sum in a fixed order, whatever the shape (row and column
// counts that fill no register tile, the few-column path), with each product fused into the
// sum or not as the instruction set promises: a tile that reads a wrong column, drops a tail
// or rounds a product it should fuse shows up as a changed bit.
TEST (CleanEngineKernels, MatrixProductsGiveThePromisedSumsOnEveryInstructionSet)
{
    struct Shape
    {
        int m, n, k;
        float beta;
    };
    const Shape shapes[] = { { 32, 255, 6, 0.0f }, { 32, 127, 96, 0.0f }, { 13, 127, 96, 0.0f }, { 5, 23, 7, 0.0f },
                             { 6, 19, 3, 0.5f },   { 64, 7, 96, 0.0f },   { 128, 3, 192, 0.0f }, { 7, 15, 96, 0.25f } };
    EachInstructionSet each;
    for (auto set : each.sets())
        for (const auto& s : shapes)
        {
            SCOPED_TRACE (testing::Message() << EachInstructionSet::nameOf (set) << " " << s.m << " x " << s.k << " by " << s.k << " x " << s.n);
            Simd::useInstructionSet (set);
            const auto a = randomValues ((std::size_t) (s.m * s.k), 1);
            const auto b = randomValues ((std::size_t) (s.k * s.n), 2);
            const auto before = randomValues ((std::size_t) (s.m * s.n), 3);
            auto c = before;
            ASSERT_TRUE (LiteralProcessor::matrixMultiply (101, 111, 111, s.m, s.n, s.k, 1.5f, a.data(), s.k, b.data(), s.n, s.beta, c.data(), s.n));

            // Few columns go through dot products of B's columns; the others sum in index order.
            const bool byColumns = s.n < 16 && s.n * s.k <= 4096;
            for (int i = 0; i < s.m; ++i)
                for (int j = 0; j < s.n; ++j)
                {
                    std::vector<float> column ((std::size_t) s.k);
                    float sum = 0.0f;
                    for (int p = 0; p < s.k; ++p)
                    {
                        column[(std::size_t) p] = b[(std::size_t) (p * s.n + j)];
                        sum = multiplyAdd (a[(std::size_t) (i * s.k + p)], column[(std::size_t) p], sum, fusesProducts (set));
                    }
                    if (byColumns)
                        sum = dotInPromisedOrder (&a[(std::size_t) (i * s.k)], column.data(), s.k, fusesProducts (set));
                    const float old = before[(std::size_t) (i * s.n + j)];
                    const float expected = s.beta == 0.0f ? 1.5f * sum : 1.5f * sum + s.beta * old;
                    ASSERT_TRUE (sameBits (c[(std::size_t) (i * s.n + j)], expected)) << "row " << i << ", column " << j;
                }
        }
}

TEST (CleanEngineKernels, MatrixVectorProductsGiveThePromisedSumsOnEveryInstructionSet)
{
    struct Shape
    {
        int m, n;
        float beta;
    };
    const Shape shapes[] = { { 576, 192, 1.0f }, { 384, 256, 1.0f }, { 5, 13, 0.0f }, { 3, 7, 0.5f }, { 64, 384, 0.0f } };
    EachInstructionSet each;
    for (auto set : each.sets())
        for (const auto& s : shapes)
        {
            SCOPED_TRACE (testing::Message() << EachInstructionSet::nameOf (set) << " " << s.m << " x " << s.n);
            Simd::useInstructionSet (set);
            const auto a = randomValues ((std::size_t) (s.m * s.n), 4);
            const auto x = randomValues ((std::size_t) s.n, 5);
            const auto before = randomValues ((std::size_t) s.m, 6);
            auto y = before;
            ASSERT_TRUE (LiteralProcessor::matrixVectorMultiply (101, 111, s.m, s.n, 2.0f, a.data(), s.n, x.data(), 1, s.beta, y.data(), 1));
            for (int i = 0; i < s.m; ++i)
            {
                const float sum = dotInPromisedOrder (&a[(std::size_t) (i * s.n)], x.data(), s.n, fusesProducts (set));
                const float expected = s.beta == 0.0f ? 2.0f * sum : 2.0f * sum + s.beta * before[(std::size_t) i];
                ASSERT_TRUE (sameBits (y[(std::size_t) i], expected)) << "row " << i;
            }
        }
}

// Products from matrices stored as 16-bit floats give the bits of the float32 products of the
// same values (the conversion is exact, the sums keep their order), on every instruction set:
// matrix times vector, and matrix times few columns, with rows that fill no register tile.
TEST (CleanEngineKernels, SixteenBitMatricesGiveTheSumsOfTheirFloatValues)
{
    struct Shape
    {
        int m, n, k; // n = 1: matrix times vector
        float beta;
    };
    const Shape shapes[] = { { 576, 1, 192, 1.0f }, { 384, 1, 256, 1.0f }, { 5, 1, 13, 0.0f }, { 192, 1, 384, 0.0f },
                             { 128, 3, 192, 0.0f }, { 64, 3, 96, 0.0f },   { 7, 15, 96, 0.25f }, { 6, 2, 11, 0.5f } };
    EachInstructionSet each;
    for (auto set : each.sets())
        for (const auto& s : shapes)
        {
            SCOPED_TRACE (testing::Message() << EachInstructionSet::nameOf (set) << " " << s.m << " x " << s.k << " by " << s.n);
            Simd::useInstructionSet (set);
            const auto values = randomValues ((std::size_t) (s.m * s.k), 7);
            std::vector<std::uint16_t> half (values.size());
            Simd::toHalf (values.data(), half.data(), half.size());
            std::vector<float> rounded (values.size());
            for (size_t i = 0; i < half.size(); ++i)
                rounded[i] = Simd::fromHalf (half[i]);
            const auto b = randomValues ((std::size_t) (s.k * s.n), 8);
            const auto before = randomValues ((std::size_t) (s.m * s.n), 9);

            auto want = before, got = before;
            if (s.n == 1)
            {
                ASSERT_TRUE (LiteralProcessor::matrixVectorMultiply (101, 111, s.m, s.k, 1.0f, rounded.data(), s.k, b.data(), 1, s.beta,
                                                                     want.data(), 1));
                EngineKernels::multiplyVectorHalf (s.m, s.k, 1.0f, half.data(), s.k, b.data(), s.beta, got.data(), 1);
            }
            else
            {
                ASSERT_TRUE (LiteralProcessor::matrixMultiply (101, 111, 111, s.m, s.n, s.k, 1.0f, rounded.data(), s.k, b.data(), s.n, s.beta,
                                                               want.data(), s.n));
                ASSERT_TRUE (EngineKernels::multiplyFewColumnsHalf (s.m, s.n, s.k, 1.0f, half.data(), s.k, b.data(), s.n, s.beta,
                                                                    got.data(), s.n));
            }
            for (size_t i = 0; i < want.size(); ++i)
                ASSERT_TRUE (sameBits (got[i], want[i])) << "element " << i;
        }
}

// The whole engine, networks and bell cascade included: the base variants give the same bits,
// and the AVX2 variant, whose network products are fused, gives an output that differs from
// theirs by rounding only.
TEST (CleanEngineKernels, EveryInstructionSetGivesTheSameOutput)
{
    EachInstructionSet each;
    const auto sets = each.sets();
    if (sets.back() != Simd::InstructionSet::avx2)
        GTEST_SKIP() << "this processor has no AVX2";

    std::vector<std::vector<float>> out[2];
    for (auto set : sets)
    {
        Simd::useInstructionSet (set);
        auto engine = actingEngine (48000.0, 80.0f);
        auto left = voiceLike (48000.0, 0.5, 5);
        auto right = voiceLike (48000.0, 0.5, 6);
        for (auto& v : right)
            v *= -0.6f;
        for (size_t at = 0; at < left.size(); at += 300)
            engine->processStereoBlock (&left[at], &right[at], (int) std::min<size_t> (300, left.size() - at));
        out[0].push_back (left);
        out[1].push_back (right);
    }
    for (int c = 0; c < 2; ++c)
        for (size_t s = 1; s < sets.size(); ++s)
        {
            double error = 0.0, signal = 0.0, worst = 0.0;
            for (size_t i = 0; i < out[c][0].size(); ++i)
            {
                const double d = (double) out[c][s][i] - (double) out[c][0][i];
                if (! fusesProducts (sets[s]))
                {
                    ASSERT_TRUE (sameBits (out[c][0][i], out[c][s][i]))
                        << EachInstructionSet::nameOf (sets[s]) << ", channel " << c << ", sample " << i;
                }
                error += d * d;
                signal += (double) out[c][0][i] * out[c][0][i];
                worst = std::max (worst, std::abs (d));
            }
            ASSERT_GT (signal, 1.0) << "the engine gave no output; the test would prove nothing";
            EXPECT_LT (worst, 2.0e-5) << EachInstructionSet::nameOf (sets[s]) << ", channel " << c;
            EXPECT_LT (10.0 * std::log10 (error / signal + 1e-30), -95.0) << EachInstructionSet::nameOf (sets[s]) << ", channel " << c;
        }
}

// One channel of a streaming layer against the stage arithmetic written out position by
// position: the neighbours of the row's ends are 0, in the current row and in the one of d hops
// before, at every row length (the lengths of the layouts and the ones around a group of
// eight), for the conditioning with and without its activation, and the windows unfolded for
// the convolution after the layer at strides 1 and 2. A lane shifted the wrong way, a row end
// that reads its neighbour row, or a short row's stray lane shows up as a wrong value.
TEST (CleanEngineKernels, LayerChannelComputesEveryPositionOfEveryStage)
{
    constexpr int stages = EngineKernels::stageCount;
    const auto activation = [] (float v, float negativeScale, float positiveScale) { return v * (v < 0.0f ? negativeScale : positiveScale); };
    EachInstructionSet each;
    for (auto set : each.sets())
        for (int n : { 2, 3, 7, 8, 9, 15, 16, 17, 24, 31, 32, 33, 40, 63, 255 })
            for (int stride : { 1, 2 })
                for (bool activate : { false, true })
                {
                    SCOPED_TRACE (testing::Message() << EachInstructionSet::nameOf (set) << ", n " << n << ", stride " << stride
                                                     << (activate ? ", activated" : ""));
                    Simd::useInstructionSet (set);
                    const bool fused = fusesProducts (set);
                    const unsigned seed = (unsigned) (n * 4 + stride * 2 + (activate ? 1 : 0));
                    const auto row = randomValues ((std::size_t) n, seed);
                    const auto taps = randomValues (6 * stages, seed + 100);
                    const auto scalars = randomValues (4 * stages + 4, seed + 200);
                    // Rows of the previous hops and the slots, each with a guard value on both sides.
                    std::vector<std::vector<float>> past, slots;
                    for (int k = 0; k < stages; ++k)
                    {
                        past.push_back (randomValues ((std::size_t) n + 2, seed + 300 + (unsigned) k));
                        slots.push_back (std::vector<float> ((std::size_t) n + 2, 1000.0f));
                    }
                    std::vector<float> scratch ((std::size_t) n + 2, 1000.0f);

                    const EngineKernels::Conditioning before { scalars[0], 0.3f + std::abs (scalars[1]), 1.0f + scalars[2], scalars[3], activate };
                    EngineKernels::StageParameters parameters[stages];
                    float* slotRows[stages];
                    const float* pastRows[stages];
                    for (int k = 0; k < stages; ++k)
                    {
                        const float* s = &scalars[(std::size_t) (4 + 4 * k)];
                        parameters[k] = { &taps[(std::size_t) (6 * k)], s[0], 0.2f * s[1], 1.0f + 0.5f * s[2], s[3] };
                        slotRows[k] = slots[(std::size_t) k].data() + 1;
                        pastRows[k] = past[(std::size_t) k].data() + 1;
                    }
                    const int m = n >= 3 ? (n - 3) / stride + 1 : 0;
                    std::vector<float> unfolded ((std::size_t) (3 * m) + 1, 1000.0f);
                    EngineKernels::layerChannel (row.data(), n, before, parameters, slotRows, pastRows, scratch.data() + 1,
                                                 unfolded.data(), m, stride);

                    std::vector<float> x ((std::size_t) n);
                    for (int i = 0; i < n; ++i)
                    {
                        const float v = row[(std::size_t) i] + before.bias;
                        x[(std::size_t) i] = activate ? activation (v, before.negativeScale, before.positiveScale) + before.offset : v;
                    }
                    for (int k = 0; k < stages; ++k)
                    {
                        const float* out = slotRows[k];
                        for (int i = 0; i < n; ++i)
                            ASSERT_TRUE (sameBits (out[i], x[(std::size_t) i])) << "input of stage " << k << ", position " << i;
                        const float* p = pastRows[k];
                        const float* t = parameters[k].taps;
                        std::vector<float> y ((std::size_t) n);
                        for (int i = 0; i < n; ++i)
                        {
                            const float xl = i > 0 ? x[(std::size_t) i - 1] : 0.0f, xr = i + 1 < n ? x[(std::size_t) i + 1] : 0.0f;
                            const float pl = i > 0 ? p[i - 1] : 0.0f, pr = i + 1 < n ? p[i + 1] : 0.0f;
                            const float lookBack = multiplyAdd (t[2], pr, multiplyAdd (t[1], p[i], t[0] * pl, fused), fused);
                            const float v = multiplyAdd (t[5], xr, multiplyAdd (t[4], x[(std::size_t) i], t[3] * xl, fused), fused) + lookBack
                                            + parameters[k].bias;
                            y[(std::size_t) i] = activation (v, parameters[k].negativeScale, parameters[k].positiveScale) + x[(std::size_t) i]
                                                 + parameters[k].offset;
                        }
                        x = y;
                    }
                    for (int i = 0; i < n; ++i)
                        ASSERT_TRUE (sameBits (scratch[(std::size_t) i + 1], x[(std::size_t) i])) << "last stage, position " << i;
                    for (int j = 0; j < m; ++j)
                        for (int t = 0; t < 3; ++t)
                            ASSERT_TRUE (sameBits (unfolded[(std::size_t) (t * m + j)], x[(std::size_t) (stride * j + t)])) << "window " << j;

                    // Nothing outside the rows was written.
                    for (int k = 0; k < stages; ++k)
                        EXPECT_TRUE (slots[(std::size_t) k].front() == 1000.0f && slots[(std::size_t) k].back() == 1000.0f) << "slot " << k;
                    EXPECT_TRUE (scratch.front() == 1000.0f && scratch.back() == 1000.0f);
                    EXPECT_EQ (unfolded.back(), 1000.0f);
                }
}
