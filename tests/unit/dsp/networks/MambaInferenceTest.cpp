// The three network steps against a plain double-precision reference of the same equations,
// written here from the layout tables (tensor order and shapes) without the production code's
// offsets, convolution shifting or dense kernels.

#include "EachInstructionSet.h"
#include "dsp/networks/DenseKernels.h"
#include "processor/resources/ModelLoading.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
// The three network layouts. shapeOf gives their sizes and offsetsOf their tensor positions in the
// weight blob.
enum class Kind { core, net512, morvin };

struct Shape
{
    // Per step inputs, model width, inner width, scan states per inner channel and the rank of the
    // step-size projection. For all three kinds the inner width is twice the model width.
    int inputs, dModel, dInner, dState, dtRank;
};

Shape shapeOf (Kind k)
{
    switch (k)
    {
        case Kind::core:   return { 22, 256, 512, 16, 16 };
        case Kind::net512: return { 46, 256, 512, 16, 16 };
        case Kind::morvin: return { 82, 128, 256, 32, 8 };
    }
    // Reached only for a value outside the three enumerators, and then returns all-zero sizes.
    return {};
}

// Offsets walked tensor by tensor in blob order.
struct RefLayer { size_t inProj, convW, convB, xProj, dtW, dtB, a, d, outProj; };

// Start of each tensor in the flat weight blob, counted in floats. total is the blob's length in
// floats.
struct RefOffsets
{
    size_t inW = 0, inB = 0;
    size_t headW[3] = {}, headB[3] = {}; // core: band, control; -512: gate, mask, control; MORVIN: mask
    RefLayer layer[2] = {};
    size_t total = 0;
};

// Walks the blob in order: input projection, heads, then two layers of the same shape. Each take
// returns the current position and advances it by n, so each offset is the sum of the sizes before
// it. For MORVIN: inW = 0, inB = 128 x 82 = 10496, headW[0] = 10496 + 128 = 10624.
RefOffsets offsetsOf (Kind kind)
{
    const auto s = shapeOf (kind);
    size_t at = 0;
    auto take = [&at] (size_t n) { const size_t o = at; at += n; return o; };

    RefOffsets o;
    o.inW = take ((size_t) (s.dModel * s.inputs));
    o.inB = take ((size_t) s.dModel);
    const auto dm = (size_t) s.dModel;
    if (kind == Kind::core)
    {
        // Both core heads read the model output followed by the 22 raw inputs, 256 + 22 = 278
        // columns.
        o.headW[0] = take (22 * (dm + 22)); o.headB[0] = take (22);
        o.headW[1] = take (16 * (dm + 22)); o.headB[1] = take (16);
    }
    else if (kind == Kind::net512)
    {
        // The -512 gate reads the model output, 44 band deltas, the band mean and two more inputs,
        // dm + 47 columns. The mask and control heads read the model output plus the 44 gated
        // bands.
        o.headW[0] = take (44 * (dm + 47)); o.headB[0] = take (44);
        o.headW[1] = take (44 * (dm + 44)); o.headB[1] = take (44);
        o.headW[2] = take (16 * (dm + 44)); o.headB[2] = take (16);
    }
    else
    {
        // MORVIN's one mask head reads the model output plus the first 80 inputs.
        o.headW[0] = take (80 * (dm + 80)); o.headB[0] = take (80);
    }
    const auto di = (size_t) s.dInner, n = (size_t) s.dState, r = (size_t) s.dtRank;
    for (auto& l : o.layer)
    {
        // 2 x dInner rows: the first dInner give x, the rest give z, as layer reads them.
        l.inProj = take (2 * di * dm);
        // Four convolution taps per inner channel.
        l.convW = take (di * 4);
        l.convB = take (di);
        // x projection rows: dtRank step-size inputs, then dState rows for B, then dState rows for
        // C.
        l.xProj = take ((r + 2 * n) * di);
        l.dtW = take (di * r);
        l.dtB = take (di);
        // One decay rate per inner channel and state.
        l.a = take (di * n);
        l.d = take (di);
        l.outProj = take (dm * di);
    }
    o.total = at;
    return o;
}

double silu (double v) { return v / (1.0 + std::exp (-v)); }
double logistic (double v) { return 1.0 / (1.0 + std::exp (-v)); }

struct Reference
{
    Kind kind;
    Shape s;
    RefOffsets o;
    // Holds a reference to the weights, so the vector must outlive this object.
    const std::vector<float>& w;
    // Per layer: the last four x values by age (0 = newest) and the scan states.
    std::vector<double> recent[2];
    std::vector<double> state[2];
    // The previous step's smoothed bands, used only by -512 to form band deltas. It starts at
    // zero.
    std::vector<double> prevSmoothed = std::vector<double> (44, 0.0);

    // History and scan states start at zero, like a freshly bound network.
    Reference (Kind k, const std::vector<float>& weights) : kind (k), s (shapeOf (k)), o (offsetsOf (k)), w (weights)
    {
        for (int l = 0; l < 2; ++l)
        {
            recent[l].assign ((size_t) s.dInner * 4, 0.0);
            state[l].assign ((size_t) (s.dInner * s.dState), 0.0);
        }
    }

    double at (size_t i) const { return (double) w[i]; }

    // Dense W x + b in double. W is row-major with width x.size(), so row r starts at wo + r *
    // x.size().
    std::vector<double> affine (size_t wo, size_t bo, const std::vector<double>& x, int rows) const
    {
        std::vector<double> y ((size_t) rows);
        for (int r = 0; r < rows; ++r)
        {
            double acc = at (bo + (size_t) r);
            for (size_t k = 0; k < x.size(); ++k)
                acc += at (wo + (size_t) r * x.size() + k) * x[k];
            y[(size_t) r] = acc;
        }
        return y;
    }

    // Projects to x and z, convolves x over its last four values, and derives dt, B and C from the
    // convolved x. It then runs the scan, adds the D skip, gates by silu(z) and projects back to
    // the model width. Updates recent and state for layer l, so calls must come in time order.
    std::vector<double> layer (int l, const std::vector<double>& in)
    {
        const auto& L = o.layer[l];
        const int D = s.dInner, N = s.dState, R = s.dtRank;
        std::vector<double> x ((size_t) D), z ((size_t) D), conv ((size_t) D), scan ((size_t) D);

        for (int c = 0; c < D; ++c)
        {
            double xs = 0.0, zs = 0.0;
            for (int k = 0; k < s.dModel; ++k)
            {
                xs += at (L.inProj + (size_t) (c * s.dModel + k)) * in[(size_t) k];
                zs += at (L.inProj + (size_t) ((D + c) * s.dModel + k)) * in[(size_t) k];
            }
            x[(size_t) c] = xs;
            z[(size_t) c] = zs;
        }

        for (int c = 0; c < D; ++c)
        {
            double* age = &recent[l][(size_t) c * 4];
            // Shifts the four-value history by one age and stores the new x at age 0. The oldest
            // value is dropped.
            age[3] = age[2]; age[2] = age[1]; age[1] = age[0]; age[0] = x[(size_t) c];
            double pre = at (L.convB + (size_t) c);
            for (int a = 0; a < 4; ++a)
            {
                // The core's tap 0 meets the newest value; the other networks' tap 3 does.
                const int tap = kind == Kind::core ? a : 3 - a;
                pre += at (L.convW + (size_t) (c * 4 + tap)) * age[a];
            }
            conv[(size_t) c] = silu (pre);
        }

        std::vector<double> dtIn ((size_t) R), b ((size_t) N), cc ((size_t) N);
        // One pass over the x projection rows, split by row index into dtIn, B and C.
        for (int r = 0; r < R + 2 * N; ++r)
        {
            double acc = 0.0;
            for (int c = 0; c < D; ++c)
                acc += at (L.xProj + (size_t) (r * D + c)) * conv[(size_t) c];
            if (r < R) dtIn[(size_t) r] = acc;
            else if (r < R + N) b[(size_t) (r - R)] = acc;
            else cc[(size_t) (r - R - N)] = acc;
        }

        for (int c = 0; c < D; ++c)
        {
            double dt = at (L.dtB + (size_t) c);
            for (int j = 0; j < R; ++j)
                dt += at (L.dtW + (size_t) (c * R + j)) * dtIn[(size_t) j];
            // Softplus with the same cut at 20 as the kernel. The biases of 25 and 100 set in
            // randomWeights may take the identity branch, since the dt projection adds to them.
            const double delta = dt > 20.0 ? dt : std::log1p (std::exp (dt));
            double y = 0.0;
            for (int n = 0; n < N; ++n)
            {
                double& st = state[l][(size_t) (c * N + n)];
                // The same recurrence as the kernel test, kept per layer and inner channel.
                st = std::exp (delta * at (L.a + (size_t) (c * N + n))) * st + delta * b[(size_t) n] * conv[(size_t) c];
                y += st * cc[(size_t) n];
            }
            // D times the convolved value is added to the scan output before the silu(z) gate.
            scan[(size_t) c] = silu (z[(size_t) c]) * (conv[(size_t) c] * at (L.d + (size_t) c) + y);
        }

        std::vector<double> out ((size_t) s.dModel);
        for (int j = 0; j < s.dModel; ++j)
        {
            double acc = 0.0;
            for (int c = 0; c < D; ++c)
                acc += at (L.outProj + (size_t) (j * D + c)) * scan[(size_t) c];
            out[(size_t) j] = acc;
        }
        return out;
    }

    // Runs one step; returns the outputs in the order the production step writes them
    // (core: 22 bands then 16 controls; -512: 44 masks then 16 controls; MORVIN: 80 masks).
    std::vector<double> step (const std::vector<float>& input)
    {
        std::vector<double> in (input.begin(), input.end());
        // Input projection with tanh, then layer 0 and layer 1 in that order.
        auto h = affine (o.inW, o.inB, in, s.dModel);
        for (auto& v : h)
            v = std::tanh (v);
        h = layer (0, h);
        h = layer (1, h);

        // -512 and MORVIN masks are held in [0.05, 1]. The core's bands use the plain logistic
        // with no clamp.
        auto clampMask = [] (double v) { return std::min (1.0, std::max (0.05, v)); };
        std::vector<double> result;

        if (kind == Kind::core)
        {
            auto head = h;
            head.insert (head.end(), in.begin(), in.end());
            // Core: 22 logistic bands, then 16 controls scaled to within ±0.95.
            for (double v : affine (o.headW[0], o.headB[0], head, 22)) result.push_back (logistic (v));
            for (double v : affine (o.headW[1], o.headB[1], head, 16)) result.push_back (0.95 * std::tanh (v));
        }
        else if (kind == Kind::net512)
        {
            std::vector<double> bands (in.begin(), in.begin() + 44), delta (44);
            double mean = 0.0;
            for (int i = 0; i < 44; ++i)
            {
                // Three-band average with the edges repeated, so band 0 averages bands 0, 0 and 1,
                // and band 43 averages 42, 43 and 43.
                const double sm = (bands[(size_t) i] + bands[(size_t) std::max (i - 1, 0)] + bands[(size_t) std::min (i + 1, 43)]) / 3.0;
                // The delta is taken against the previous step's smoothing. The first step
                // compares with zeros.
                delta[(size_t) i] = sm - prevSmoothed[(size_t) i];
                prevSmoothed[(size_t) i] = sm;
                mean += bands[(size_t) i] / 44.0;
            }
            auto gateIn = h;
            gateIn.insert (gateIn.end(), delta.begin(), delta.end());
            gateIn.push_back (mean);
            // gateIn ends as h, 44 deltas, the mean, in[44] and in[45]: dm + 47 values, matching
            // the gate's width.
            gateIn.push_back (in[44]);
            gateIn.push_back (in[45]);
            const auto gate = affine (o.headW[0], o.headB[0], gateIn, 44);
            auto head = h;
            for (int i = 0; i < 44; ++i)
                head.push_back (bands[(size_t) i] * logistic (gate[(size_t) i]));
            for (double v : affine (o.headW[1], o.headB[1], head, 44)) result.push_back (clampMask (logistic (v)));
            for (double v : affine (o.headW[2], o.headB[2], head, 16)) result.push_back (0.95 * std::tanh (v));
        }
        else
        {
            auto head = h;
            // Inputs past the first 80 reach only the input projection.
            head.insert (head.end(), in.begin(), in.begin() + 80);
            for (double v : affine (o.headW[0], o.headB[0], head, 80)) result.push_back (clampMask (logistic (v)));
        }
        return result;
    }
};

// Seeded random weights scaled so that every pre-activation stays in the responsive range.
std::vector<float> randomWeights (Kind kind, unsigned seed)
{
    const auto s = shapeOf (kind);
    const auto o = offsetsOf (kind);
    std::vector<float> w (o.total);
    std::mt19937 rng (seed);
    // Overwrites count floats starting at from with uniform draws from [lo, hi).
    auto fill = [&] (size_t from, size_t count, double lo, double hi) {
        std::uniform_real_distribution<double> d (lo, hi);
        for (size_t i = 0; i < count; ++i)
            w[from + i] = (float) d (rng);
    };
    // Scale 1.7 / sqrt(fan-in): 256 inputs give 1.7 / 16, about 0.106.
    auto fan = [] (int n) { return 1.7 / std::sqrt ((double) n); };

    // Everything first, then the tensors that need their own range.
    fill (0, o.total, -0.3, 0.3);
    // Heads and convolution biases keep the ±0.3 of the first fill. The tensors below replace it
    // with their own ranges.
    fill (o.inW, (size_t) (s.dModel * s.inputs), -fan (s.inputs), fan (s.inputs));
    for (const auto& l : o.layer)
    {
        const auto di = (size_t) s.dInner;
        fill (l.inProj, 2 * di * (size_t) s.dModel, -fan (s.dModel), fan (s.dModel));
        fill (l.convW, di * 4, -0.8, 0.8);
        fill (l.xProj, (size_t) (s.dtRank + 2 * s.dState) * di, -fan (s.dInner), fan (s.dInner));
        fill (l.dtW, di * (size_t) s.dtRank, -fan (s.dtRank), fan (s.dtRank));
        // dt biases draw from [-3, 0.5). softplus(-3) is about 0.049 and softplus(0.5) about 0.97,
        // before the projection adds its share.
        fill (l.dtB, di, -3.0, 0.5);
        w[l.dtB + 3] = 25.0f; // step sizes beyond the softplus threshold
        w[l.dtB + 5] = 100.0f; // whose softplus would overflow
        // A is strictly negative, so exp(delta A) stays below 1 for every positive step size.
        fill (l.a, di * (size_t) s.dState, -2.0, -0.05);
        fill (l.d, di, -1.0, 1.0);
        fill (l.outProj, (size_t) s.dModel * di, -2.0 * fan (s.dInner), 2.0 * fan (s.dInner));
    }
    return w;
}

std::vector<float> randomInput (Kind kind, std::mt19937& rng)
{
    const auto s = shapeOf (kind);
    // Core inputs draw from [-1, 1.3) and the other kinds' from [0, 1).
    std::uniform_real_distribution<float> d (kind == Kind::core ? -1.0f : 0.0f, kind == Kind::core ? 1.3f : 1.0f);
    std::vector<float> in ((size_t) s.inputs);
    for (auto& v : in)
        v = d (rng);
    return in;
}

// Binds `weights` into two fresh states of the network kind and steps channel `which`.
struct Bound
{
    Kind kind;
    std::vector<float> weights;
    MambaCoreState core[2];
    Net512State net[2];
    MorvinMambaState morvin[2];

    // Only the bind function for k is called. The states of the other two kinds stay as
    // constructed.
    Bound (Kind k, const std::vector<float>& blob) : kind (k)
    {
        // Byte count at four bytes per float.
        const int bytes = (int) (blob.size() * 4);
        bool ok = false;
        if (k == Kind::core) ok = bindCoreWeights (blob.data(), bytes, weights, core);
        if (k == Kind::net512) ok = bindNet512Weights (blob.data(), bytes, weights, net);
        if (k == Kind::morvin) ok = bindMorvinWeights (blob.data(), bytes, weights, morvin);
        EXPECT_TRUE (ok);
    }

    std::vector<float> step (int which, const std::vector<float>& input)
    {
        std::vector<float> out;
        // Output layout: core writes 22 bands, then 16 controls from offset 22. -512 writes 44
        // masks then 16 controls, and MORVIN writes 80 masks.
        if (kind == Kind::core)
        {
            out.resize (38);
            core[which].step (input.data(), out.data(), out.data() + 22);
        }
        else if (kind == Kind::net512)
        {
            out.resize (60);
            net[which].step (input.data(), out.data(), out.data() + 44);
        }
        else
        {
            out.resize (80);
            morvin[which].step (input.data(), out.data());
        }
        return out;
    }

    std::vector<float> stepPair (const std::vector<float>& in0, const std::vector<float>& in1, std::vector<float>& out1)
    {
        std::vector<float> out0;
        if (kind == Kind::core)
        {
            out0.resize (38); out1.resize (38);
            // Steps channel 0 and channel 1 in one call, each with its own input and outputs.
            MambaCoreState::stepPair (core[0], in0.data(), out0.data(), out0.data() + 22, core[1], in1.data(), out1.data(), out1.data() + 22);
        }
        else if (kind == Kind::net512)
        {
            out0.resize (60); out1.resize (60);
            Net512State::stepPair (net[0], in0.data(), out0.data(), out0.data() + 44, net[1], in1.data(), out1.data(), out1.data() + 44);
        }
        else
        {
            out0.resize (80); out1.resize (80);
            MorvinMambaState::stepPair (morvin[0], in0.data(), out0.data(), morvin[1], in1.data(), out1.data());
        }
        return out0;
    }

    // Resets channel which in all three kinds, whether bound or not.
    void reset (int which)
    {
        core[which].reset();
        net[which].reset();
        morvin[which].reset();
    }
};

const char* nameOf (Kind k) { return k == Kind::core ? "core" : (k == Kind::net512 ? "-512" : "MORVIN"); }
} // namespace

TEST (MambaInference, EveryNetworkFollowsTheDoublePrecisionReferenceOverManySteps)
{
    EachInstructionSet scope;
    for (auto set : scope.sets())
    for (Kind kind : { Kind::core, Kind::net512, Kind::morvin })
    {
        Simd::useInstructionSet (set);
        SCOPED_TRACE ((int) set);

        // The seed differs per kind, so each network gets its own weights.
        const auto blob = randomWeights (kind, 11 + (unsigned) kind);
        Bound net (kind, blob);
        Reference ref (kind, blob);
        std::mt19937 rng (3);

        // worst is the largest absolute difference from the reference. spread is the largest
        // distance of any output from the step's first output, which shows that the outputs vary
        // at all.
        double worst = 0.0, spread = 0.0;
        for (int step = 0; step < 60; ++step)
        {
            const auto in = randomInput (kind, rng);
            const auto got = net.step (0, in);
            const auto want = ref.step (in);
            ASSERT_EQ (got.size(), want.size());
            for (size_t i = 0; i < got.size(); ++i)
            {
                worst = std::max (worst, std::abs ((double) got[i] - want[i]));
                spread = std::max (spread, std::abs (want[i] - want[0]));
            }
        }
        // Float against double over 60 recurrent steps must stay within 1e-5 absolute.
        EXPECT_LT (worst, 1e-5) << nameOf (kind);
        // The outputs must actually move with the input, or the comparison shows nothing.
        EXPECT_GT (spread, 0.2) << nameOf (kind);
    }
}

TEST (MambaInference, StereoPairGivesExactlyTheSingleChannelResults)
{
    for (Kind kind : { Kind::core, Kind::net512, Kind::morvin })
    {
        const auto blob = randomWeights (kind, 5);
        // Two separate bindings of the same blob. One steps the channels in pairs, the other one
        // channel at a time, in the same order.
        Bound single (kind, blob), pair (kind, blob);
        std::mt19937 rng (9);
        for (int step = 0; step < 5; ++step)
        {
            const auto in0 = randomInput (kind, rng);
            const auto in1 = randomInput (kind, rng);
            std::vector<float> pair1;
            const auto pair0 = pair.stepPair (in0, in1, pair1);
            // Exact equality: pairing the channels must not change the rounding of either result.
            EXPECT_EQ (pair0, single.step (0, in0)) << nameOf (kind);
            EXPECT_EQ (pair1, single.step (1, in1)) << nameOf (kind);
        }
    }
}

TEST (MambaInference, ChannelsKeepIndependentHistoriesAndShareTheWeights)
{
    for (Kind kind : { Kind::core, Kind::net512, Kind::morvin })
    {
        const auto blob = randomWeights (kind, 6);
        Bound stereo (kind, blob), alone (kind, blob);
        // The two channels of one binding must hold equal weight members.
        EXPECT_EQ (stereo.core[0].layers[1].outProj, stereo.core[1].layers[1].outProj);
        EXPECT_EQ (stereo.net[0].maskWeight, stereo.net[1].maskWeight);
        EXPECT_EQ (stereo.morvin[0].layers[0].aMatrix, stereo.morvin[1].layers[0].aMatrix);

        std::mt19937 rng (2);
        for (int step = 0; step < 4; ++step)
        {
            const auto a = randomInput (kind, rng);
            const auto b = randomInput (kind, rng);
            // Stepping channel 1 with other input between channel 0's steps must leave channel 0
            // exactly as in a binding that steps only channel 0.
            const auto left = stereo.step (0, a);
            stereo.step (1, b);
            EXPECT_EQ (left, alone.step (0, a)) << nameOf (kind) << " step " << step;
        }
    }
}

TEST (MambaInference, ResetStartsTheRecurrenceAfresh)
{
    for (Kind kind : { Kind::core, Kind::net512, Kind::morvin })
    {
        const auto blob = randomWeights (kind, 7);
        Bound net (kind, blob), fresh (kind, blob);
        std::mt19937 rng (4);
        const auto first = randomInput (kind, rng);
        for (int i = 0; i < 5; ++i)
            net.step (0, randomInput (kind, rng));
        // After five steps, the reset must bring back the exact output a new binding gives for the
        // same first input.
        net.reset (0);
        EXPECT_EQ (net.step (0, first), fresh.step (0, first)) << nameOf (kind);
    }
}

TEST (MambaInference, ZeroWeightsGiveHalfMasksHalfBandsAndZeroControls)
{
    std::mt19937 rng (1);
    for (Kind kind : { Kind::core, Kind::net512, Kind::morvin })
    {
        // With all-zero weights every pre-activation is 0, whatever the input. The logistic then
        // gives 0.5, which the mask clamp keeps, and tanh gives 0.
        Bound net (kind, std::vector<float> (offsetsOf (kind).total, 0.0f));
        for (int step = 0; step < 3; ++step)
        {
            const auto out = net.step (0, randomInput (kind, rng));
            const size_t halves = kind == Kind::core ? 22 : (kind == Kind::net512 ? 44 : 80);
            for (size_t i = 0; i < out.size(); ++i)
                EXPECT_EQ (out[i], i < halves ? 0.5f : 0.0f) << nameOf (kind) << " output " << i;
        }
    }
}

TEST (MambaInference, OutputsStayWithinTheirRanges)
{
    // Large weights drive every head into saturation on both sides.
    for (Kind kind : { Kind::core, Kind::net512, Kind::morvin })
    {
        auto blob = randomWeights (kind, 8);
        const auto o = offsetsOf (kind);
        // Scales every head weight and bias by 40. The heads occupy the blob from headW[0] up to
        // the first layer's in projection.
        for (size_t i = o.headW[0]; i < o.layer[0].inProj; ++i)
            blob[i] *= 40.0f;
        Bound net (kind, blob);
        std::mt19937 rng (5);

        const size_t masks = kind == Kind::core ? 22 : (kind == Kind::net512 ? 44 : 80);
        float lowest = 1.0f, highest = 0.0f, lowestControl = 0.0f, highestControl = 0.0f;
        for (int step = 0; step < 30; ++step)
        {
            const auto out = net.step (0, randomInput (kind, rng));
            for (size_t i = 0; i < out.size(); ++i)
            {
                if (i < masks)
                {
                    lowest = std::min (lowest, out[i]);
                    highest = std::max (highest, out[i]);
                }
                else
                {
                    lowestControl = std::min (lowestControl, out[i]);
                    highestControl = std::max (highestControl, out[i]);
                }
            }
        }
        if (kind == Kind::core)
        {
            // Core bands are unclamped logistics, so saturation takes them close to 0.
            EXPECT_GE (lowest, 0.0f);
            EXPECT_LT (lowest, 1e-6f);
        }
        else
        {
            // The other kinds clamp their masks, so the lowest value must be exactly 0.05.
            EXPECT_EQ (lowest, 0.05f) << nameOf (kind) << ": masks stop at 0.05";
        }
        EXPECT_LE (highest, 1.0f) << nameOf (kind);
        EXPECT_GT (highest, 0.999f) << nameOf (kind);
        if (kind != Kind::morvin)
        {
            // Controls are 0.95 tanh: they stay within ±0.95 and pass ±0.94 when saturated.
            EXPECT_GE (lowestControl, -0.95f);
            EXPECT_LE (highestControl, 0.95f);
            EXPECT_LT (lowestControl, -0.94f);
            EXPECT_GT (highestControl, 0.94f);
        }
    }
}

TEST (MambaInference, NonFiniteStepResetsTheStateAndGivesNeutralOutputs)
{
    // Each of NaN and infinity is placed in input 1 in turn.
    const float poison[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() };
    for (Kind kind : { Kind::core, Kind::net512, Kind::morvin })
    {
        for (float bad : poison)
        {
            const auto blob = randomWeights (kind, 12);
            Bound net (kind, blob), fresh (kind, blob);
            std::mt19937 rng (6);
            for (int i = 0; i < 3; ++i)
                net.step (0, randomInput (kind, rng));

            auto in = randomInput (kind, rng);
            in[1] = bad;
            const auto out = net.step (0, in);
            const size_t masks = kind == Kind::core ? 22 : (kind == Kind::net512 ? 44 : 80);
            // A non-finite step must give masks of exactly 1 and controls of exactly 0.
            for (size_t i = 0; i < out.size(); ++i)
                ASSERT_EQ (out[i], i < masks ? 1.0f : 0.0f) << nameOf (kind) << " output " << i;

            // The next hop starts from a clean state.
            const auto next = randomInput (kind, rng);
            EXPECT_EQ (net.step (0, next), fresh.step (0, next)) << nameOf (kind);
        }
    }
}

TEST (MambaInference, ConvolutionTapMeetingTheNewestValueDependsOnTheNetwork)
{
    // A freshly reset layer: only the tap that meets the newest value sees anything.
    for (Kind kind : { Kind::core, Kind::net512, Kind::morvin })
    {
        auto blob = randomWeights (kind, 13);
        const auto o = offsetsOf (kind);
        Bound net (kind, blob);
        const auto s = shapeOf (kind);

        std::vector<float> in ((size_t) s.dModel);
        std::mt19937 rng (8);
        std::uniform_real_distribution<float> d (-1.0f, 1.0f);
        for (auto& v : in)
            v = d (rng);
        std::vector<float> out ((size_t) s.dModel);

        const float* convOut = nullptr;
        const float* xPart = nullptr;
        // runLayer runs layer 0 alone on a model-width input. The test then reads convOut and
        // xPart as the convolved values and the x half of the projection.
        if (kind == Kind::core)       { net.core[0].runLayer (0, in.data(), out.data()); convOut = net.core[0].convOut.data(); xPart = net.core[0].xPart.data(); }
        if (kind == Kind::net512)     { net.net[0].runLayer (0, in.data(), out.data()); convOut = net.net[0].convOut.data(); xPart = net.net[0].xPart.data(); }
        if (kind == Kind::morvin)     { net.morvin[0].runLayer (0, in.data(), out.data()); convOut = net.morvin[0].convOut.data(); xPart = net.morvin[0].xPart.data(); }

        const int newestTap = kind == Kind::core ? 0 : 3;
        // Every 37th inner channel is checked. With a fresh history the older taps multiply zeros,
        // so the output is silu(bias + newest tap x).
        for (int c = 0; c < s.dInner; c += 37)
        {
            const float pre = blob[o.layer[0].convB + (size_t) c] + blob[o.layer[0].convW + (size_t) (c * 4 + newestTap)] * xPart[c];
            EXPECT_NEAR (convOut[c], pre / (1.0f + std::exp (-pre)), 1e-6f) << nameOf (kind) << " channel " << c;
        }
    }
}

TEST (MambaInference, BandSmoothingRepeatsTheEdges)
{
    Bound net (Kind::net512, std::vector<float> (offsetsOf (Kind::net512).total, 0.0f));
    auto& s = net.net[0];
    std::vector<float> in (46, 0.0f), mask (44), control (16);

    // Equal bands smooth to themselves, 0.7.
    std::fill (in.begin(), in.begin() + 44, 0.7f);
    s.step (in.data(), mask.data(), control.data());
    for (int i = 0; i < 44; ++i)
    {
        EXPECT_NEAR (s.bandSmoothed[(size_t) i], 0.7f, 1e-6f) << i;
        EXPECT_EQ (s.bandDelta[(size_t) i], s.bandSmoothed[(size_t) i]) << "the first hop after a reset compares with zeros";
    }

    s.reset();
    std::fill (in.begin(), in.end(), 0.0f);
    // Only band 0 is nonzero. Its smoothing repeats the edge, (0.9 + 0.9 + 0) / 3, band 1 gets 0.9
    // / 3, and band 2 sees none of it.
    in[0] = 0.9f;
    s.step (in.data(), mask.data(), control.data());
    EXPECT_NEAR (s.bandSmoothed[0], 2.0f * 0.9f / 3.0f, 1e-6f);
    EXPECT_NEAR (s.bandSmoothed[1], 0.9f / 3.0f, 1e-6f);
    EXPECT_EQ (s.bandSmoothed[2], 0.0f);
}
