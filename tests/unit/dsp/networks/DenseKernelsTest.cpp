/*
 * Tests the dense network kernels on each instruction set that EachInstructionSet yields,
 * switching with Simd::useInstructionSet before each run. These kernels are the matrix-vector
 * products, the element functions and the selective scan. Products are compared with double sums,
 * and each paired product must equal the single product bit for bit. Element functions must stay
 * within a few float epsilons of the library functions and give fixed results at NaN, at
 * infinities and at large inputs. The scan must follow a double-precision recurrence over twenty
 * steps.
 */
#include "EachInstructionSet.h"
#include "dsp/networks/DenseKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace
{
using Simd::InstructionSet;

// Relative distance in units of float precision.
double relativeError (double got, double want)
{
    // Absolute difference over the reference's magnitude, floored at 1e-30, then over float
    // epsilon. 1.0 means one epsilon of relative error.
    return std::abs (got - want) / std::max (std::abs (want), 1e-30) / (double) std::numeric_limits<float>::epsilon();
}
} // namespace

TEST (DenseKernels, ProductsMatchADoubleReferenceForEveryShape)
{
    // Supplies the instruction sets to loop over. Each loop below selects one before calling the
    // kernels.
    EachInstructionSet scope;
    // Fixed seed, so each run draws the same weights and inputs.
    std::mt19937 rng (1);
    std::uniform_real_distribution<float> d (-1.0f, 1.0f);

    for (auto set : scope.sets())
    {
        Simd::useInstructionSet (set);
        // Row counts around the four-row blocks, column counts around the vector widths.
        for (int rows : { 1, 3, 4, 5, 22, 44 })
            for (int cols : { 1, 3, 4, 7, 8, 9, 22, 46, 303 })
            {
                // w is row-major, rows x cols: element (r, c) sits at r * cols + c, the same
                // layout the reference loop reads.
                std::vector<float> w ((size_t) (rows * cols)), b ((size_t) rows), x0 ((size_t) cols), x1 ((size_t) cols);
                for (auto* v : { &w, &b, &x0, &x1 })
                    for (auto& e : *v)
                        e = d (rng);

                std::vector<float> y ((size_t) rows), p0 ((size_t) rows), p1 ((size_t) rows);
                // product computes y = W x0 + b. productPair applies the same W and b to two
                // inputs in one call.
                DenseKernels::product (w.data(), b.data(), x0.data(), y.data(), rows, cols);
                DenseKernels::productPair (w.data(), b.data(), x0.data(), x1.data(), p0.data(), p1.data(), rows, cols);

                for (int r = 0; r < rows; ++r)
                {
                    double want = b[(size_t) r];
                    for (int c = 0; c < cols; ++c)
                        want += (double) w[(size_t) (r * cols + c)] * x0[(size_t) c];
                    // The tolerance grows with the square root of the column count, since the
                    // rounding errors of cols terms add up. 303 columns allow about 1.74e-4.
                    ASSERT_NEAR (y[(size_t) r], want, 1e-5 * std::sqrt ((double) cols)) << EachInstructionSet::nameOf (set) << " " << rows << "x" << cols << " row " << r;
                }
                // The pair's first output must be bit for bit equal to the single product, not
                // just near it.
                ASSERT_EQ (p0, y) << EachInstructionSet::nameOf (set) << " " << rows << "x" << cols;

                std::vector<float> y1 ((size_t) rows);
                DenseKernels::product (w.data(), b.data(), x1.data(), y1.data(), rows, cols);
                // The pair's second output is checked against its own single product in the same
                // way.
                ASSERT_EQ (p1, y1) << EachInstructionSet::nameOf (set) << " " << rows << "x" << cols;

                // 16-bit weights: the product of the weights they stand for, paired or not.
                std::vector<std::uint16_t> h (w.size());
                // The reference below decodes these same 16-bit values. The check therefore
                // measures the product arithmetic, not the rounding done by the conversion.
                Simd::toHalf (w.data(), h.data(), h.size());
                std::vector<float> hy ((size_t) rows), hp0 ((size_t) rows), hp1 ((size_t) rows);
                DenseKernels::productHalf (h.data(), b.data(), x0.data(), hy.data(), rows, cols);
                DenseKernels::productPairHalf (h.data(), b.data(), x0.data(), x1.data(), hp0.data(), hp1.data(), rows, cols);
                for (int r = 0; r < rows; ++r)
                {
                    double want = b[(size_t) r];
                    for (int c = 0; c < cols; ++c)
                        want += (double) Simd::fromHalf (h[(size_t) (r * cols + c)]) * x0[(size_t) c];
                    ASSERT_NEAR (hy[(size_t) r], want, 1e-5 * std::sqrt ((double) cols)) << EachInstructionSet::nameOf (set) << " half " << rows << "x" << cols;
                }
                ASSERT_EQ (hp0, hy) << EachInstructionSet::nameOf (set) << " half " << rows << "x" << cols;
            }

        // A null matrix is a zero product; a null bias is zero.
        std::vector<float> x (8, 1.0f), bias { 0.5f, -2.0f }, y (2, 9.0f);
        // y starts at 9, so a kernel that left the output untouched would fail.
        DenseKernels::product (nullptr, bias.data(), x.data(), y.data(), 2, 8);
        EXPECT_EQ (y, bias);
        // With both pointers null the output must be overwritten with zeros.
        DenseKernels::product (nullptr, nullptr, x.data(), y.data(), 2, 8);
        EXPECT_EQ (y, (std::vector<float> { 0.0f, 0.0f }));
    }
}

TEST (DenseKernels, ElementFunctionsStayWithinAFewUnitsInTheLastPlace)
{
    EachInstructionSet scope;
    std::vector<float> in;
    // A uniform grid across the range where exp stays finite. The list below adds signed zeros,
    // tiny values and the neighbourhood of 20, where the step size switches from softplus to the
    // identity.
    for (float v = -87.0f; v <= 88.0f; v += 0.01231f)
        in.push_back (v);
    for (float v : { 0.0f, -0.0f, 1e-8f, -1e-8f, 19.99f, 20.0f, 20.01f, 25.0f, -30.0f })
        in.push_back (v);
    std::vector<float> out (in.size());

    for (auto set : scope.sets())
    {
        Simd::useInstructionSet (set);

        // Each element function writes one output per input, with the element count as the last
        // argument.
        DenseKernels::exponential (in.data(), out.data(), (int) in.size());
        double worst = 0.0;
        for (size_t i = 0; i < in.size(); ++i)
            worst = std::max (worst, relativeError (out[i], std::exp ((double) in[i])));
        EXPECT_LT (worst, 3.0) << EachInstructionSet::nameOf (set) << " exp";

        DenseKernels::silu (in.data(), out.data(), (int) in.size());
        worst = 0.0;
        for (size_t i = 0; i < in.size(); ++i)
        {
            const double v = in[i];
            // The silu reference is v times the logistic of v.
            worst = std::max (worst, relativeError (out[i], v / (1.0 + std::exp (-v))));
        }
        EXPECT_LT (worst, 4.0) << EachInstructionSet::nameOf (set) << " silu";

        DenseKernels::stepSize (in.data(), out.data(), (int) in.size());
        worst = 0.0;
        for (size_t i = 0; i < in.size(); ++i)
        {
            const double v = in[i];
            // The reference is softplus, log(1 + e^v), taken as v itself above 20. There the two
            // differ by about e^-20, roughly 2e-9.
            const double want = v > 20.0 ? v : std::log1p (std::exp (v));
            if (want > 1e-37) // below that the float result is 0 or subnormal
                worst = std::max (worst, relativeError (out[i], want));
        }
        EXPECT_LT (worst, 4.0) << EachInstructionSet::nameOf (set) << " step size";

        // The logarithm over the positive normal floats, densely around 1 where it crosses 0.
        std::vector<float> positive;
        // Geometric sweep over the positive normal floats at 1.37 percent per step.
        for (double v = 1.2e-38; v < 3e38; v *= 1.0137)
            positive.push_back ((float) v);
        for (float v = 0.5f; v < 2.0f; v += 0.000731f)
            positive.push_back (v);
        std::vector<float> logs (positive.size());
        DenseKernels::logarithm (positive.data(), logs.data(), (int) positive.size());
        worst = 0.0;
        for (size_t i = 0; i < positive.size(); ++i)
        {
            const double want = std::log ((double) positive[i]);
            // Points where the absolute error is below 1e-7 are skipped. Near 1 the true log goes
            // to 0, and a relative measure would grow without bound there.
            if (std::abs (logs[i] - want) > 1e-7)
                worst = std::max (worst, relativeError (logs[i], want));
        }
        EXPECT_LT (worst, 3.0) << EachInstructionSet::nameOf (set) << " log";
    }
}

TEST (DenseKernels, ElementFunctionsHandleTheEdgesOfTheFloatRange)
{
    EachInstructionSet scope;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Eight values so that the vector paths see them, not the scalar tails.
    const std::vector<float> in { nan, inf, -inf, -100.0f, 100.0f, 1000.0f, -1000.0f, 0.0f };
    std::vector<float> e (8), s (8), t (8);

    for (auto set : scope.sets())
    {
        Simd::useInstructionSet (set);
        // Each call covers exactly the eight prepared values.
        DenseKernels::exponential (in.data(), e.data(), 8);
        DenseKernels::silu (in.data(), s.data(), 8);
        DenseKernels::stepSize (in.data(), t.data(), 8);

        EXPECT_TRUE (std::isnan (e[0]) && std::isnan (s[0]) && std::isnan (t[0])) << EachInstructionSet::nameOf (set) << ": NaN stays NaN";
        EXPECT_EQ (e[1], inf);
        EXPECT_EQ (e[2], 0.0f);
        // exp(-100) is about 3.7e-44, and the kernel must give exactly 0 for it.
        EXPECT_EQ (e[3], 0.0f);
        EXPECT_EQ (e[4], inf);
        EXPECT_EQ (e[7], 1.0f);

        EXPECT_EQ (s[1], inf);
        // EXPECT_EQ treats -0.0 and 0.0 as equal, so only a zero result is checked here, not its
        // sign.
        EXPECT_EQ (s[3], -0.0f);
        EXPECT_EQ (s[4], 100.0f);
        EXPECT_EQ (s[7], 0.0f);

        EXPECT_EQ (t[1], inf) << EachInstructionSet::nameOf (set);
        EXPECT_EQ (t[2], 0.0f) << EachInstructionSet::nameOf (set);
        EXPECT_LT (t[3], 1e-37f) << EachInstructionSet::nameOf (set) << ": 0 or subnormal";
        EXPECT_GE (t[3], 0.0f) << EachInstructionSet::nameOf (set);
        // 1000 is above the cut at 20, so the step size is the input itself. Computing softplus
        // through exp(1000) would overflow a float.
        EXPECT_EQ (t[5], 1000.0f) << EachInstructionSet::nameOf (set) << ": large step sizes pass unchanged";
        EXPECT_EQ (t[6], 0.0f) << EachInstructionSet::nameOf (set);
        // softplus(0) is log 2, about 0.6931.
        EXPECT_NEAR (t[7], std::log (2.0f), 1e-7f) << EachInstructionSet::nameOf (set);
    }
}

TEST (DenseKernels, SelectiveScanMatchesADoubleReference)
{
    EachInstructionSet scope;
    std::mt19937 rng (2);
    std::uniform_real_distribution<float> d (-1.0f, 1.0f);
    // The state is channel-major, 13 x 32 = 416 cells, with cell (c, j) at c * states + j.
    const int channels = 13, states = 32;

    for (auto set : scope.sets())
    {
        Simd::useInstructionSet (set);
        std::vector<float> delta ((size_t) channels), u ((size_t) channels), a ((size_t) (channels * states)), b ((size_t) states), cv ((size_t) states);
        // delta lies in [0.02, 0.52] and A in [-2.05, -0.05]. Each decay factor exp(delta A) is
        // therefore below 1, and the states stay bounded over the steps.
        for (auto& v : delta) v = 0.02f + 0.5f * std::abs (d (rng));
        for (auto* v : { &u, &b, &cv }) for (auto& e : *v) e = d (rng);
        for (auto& v : a) v = -0.05f - 2.0f * std::abs (d (rng));

        std::vector<float> state ((size_t) (channels * states), 0.0f), y ((size_t) channels);
        std::vector<double> refState (state.size(), 0.0);
        // Twenty steps carry the state forward, so errors in the recurrence accumulate before they
        // are checked.
        for (int step = 0; step < 20; ++step)
        {
            DenseKernels::selectiveScan (delta.data(), u.data(), a.data(), b.data(), cv.data(), state.data(), y.data(), channels, states);
            for (int c = 0; c < channels; ++c)
            {
                double want = 0.0;
                for (int j = 0; j < states; ++j)
                {
                    double& s = refState[(size_t) (c * states + j)];
                    // s = exp(delta_c A_cj) s + delta_c B_j u_c, and y_c is the sum over j of s
                    // times C_j. B and C are shared by all channels, while A has one value per
                    // cell.
                    s = std::exp ((double) delta[(size_t) c] * a[(size_t) (c * states + j)]) * s + (double) delta[(size_t) c] * b[(size_t) j] * u[(size_t) c];
                    want += s * cv[(size_t) j];
                }
                ASSERT_NEAR (y[(size_t) c], want, 1e-5) << EachInstructionSet::nameOf (set) << " step " << step << " channel " << c;
            }
        }

        // Without A every state keeps all of its past.
        std::fill (state.begin(), state.end(), 1.0f);
        // With u at zero the input term vanishes. A null A must then leave every state cell at
        // exactly 1.
        std::fill (u.begin(), u.end(), 0.0f);
        DenseKernels::selectiveScan (delta.data(), u.data(), nullptr, b.data(), cv.data(), state.data(), y.data(), channels, states);
        EXPECT_EQ (state, std::vector<float> (state.size(), 1.0f)) << EachInstructionSet::nameOf (set);
    }
}

