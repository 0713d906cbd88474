/*
 * Dense kernels for the networks: matrix-vector products with float32 or 16-bit weights on one or
 * two input vectors, element-wise exp, log, SiLU and softplus, and a per-channel state update with
 * a readout. Each public function asks Simd::activeInstructionSet at call time and runs the
 * AVX2-with-FMA path, the SSE2 path or the portable loop. Vector loops finish leftover elements
 * with the scalar forms. Products compute y = bias + W x with W stored row-major, rows by cols.
 * Each path adds in its own order, so results can differ in the last bits between instruction
 * sets. The scan keeps its state in the caller's buffer from one call to the next.
 */
#include "dsp/networks/DenseKernels.h"

#include "SimdLanes.h"
#include "VectorMath.h"

#include <cmath>
#include <cstring>
#include <type_traits>

#if LUMENFOLD_SIMD_X86
 #include <immintrin.h>
#endif

namespace DenseKernels
{
namespace
{
using VectorMath::expHighest;
using VectorMath::expLowest;
using VectorMath::expP;
using VectorMath::ln2High;
using VectorMath::ln2Low;

// Coefficients of log (1 + x) on [sqrt (1/2) - 1, sqrt (2) - 1].
constexpr float logP[9] = { 7.0376836292e-2f, -1.1514610310e-1f, 1.1676998740e-1f, -1.2420140846e-1f, 1.4249322787e-1f,
                            -1.6668057665e-1f, 2.0000714765e-1f, -2.4999993993e-1f, 3.3333331174e-1f };

//==============================================================================
// Plain forms: the portable path and the tails of the vector loops.

inline float expScalar (float x) noexcept
{
    // Out-of-range inputs return 0 or infinity without calling std::exp, as the vector forms do
    // after their clamp. A NaN fails both tests and goes to std::exp, which returns NaN, just as
    // exp4 and exp8 pass NaN through.
    return x < expLowest ? 0.0f : (x > expHighest ? INFINITY : std::exp (x));
}

// SiLU as v / (1 + e^-v). For very negative v the exponential becomes infinite and the quotient a
// signed zero rather than NaN.
inline float siluScalar (float v) noexcept { return v / (1.0f + expScalar (-v)); }

// Softplus log (1 + e^v). Above 20 the correction log1p (e^-v) is below 2.1e-9, under half a float
// step at 20 (about 9.5e-7), so v is returned and e^v never overflows. The vector forms use the
// same cut.
inline float stepSizeScalar (float v) noexcept { return v > 20.0f ? v : std::log1p (std::exp (v)); }

// A weight as float32, from float32 or 16-bit storage.
inline float weightAt (const float* w, int i) noexcept { return w[i]; }
// Each 16-bit weight is widened when it is used. The AVX2 path converts eight at once with the
// F16C instruction, so the storage is IEEE half precision.
inline float weightAt (const std::uint16_t* w, int i) noexcept { return Simd::fromHalf (w[i]); }

// Reference product. Each row and input gets four partial sums, folded as (lane 0 + lane 2) +
// (lane 1 + lane 3), the same order fold4 uses; the leftover columns are then added one by one,
// and the bias last. All K inputs share each row of weights.
template <int K, typename Weight>
void productPortable (const Weight* w, const float* bias, const float* const* x, float* const* y, int rows, int cols) noexcept
{
    // Columns are rounded down to a multiple of four. With cols = 10 the lanes take columns 0 to
    // 7, and the tail adds columns 8 and 9.
    const int vectorCols = cols & ~3;
    for (int r = 0; r < rows; ++r)
    {
        const Weight* wr = w + (size_t) r * (size_t) cols;
        for (int k = 0; k < K; ++k)
        {
            float lane[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
            for (int c = 0; c < vectorCols; c += 4)
                for (int l = 0; l < 4; ++l)
                    lane[l] += weightAt (wr, c + l) * x[k][c + l];
            float s = (lane[0] + lane[2]) + (lane[1] + lane[3]);
            for (int c = vectorCols; c < cols; ++c)
                s += weightAt (wr, c) * x[k][c];
            // A null bias counts as zero.
            y[k][r] = (bias != nullptr ? bias[r] : 0.0f) + s;
        }
    }
}

// For each channel c: s[j] = exp (delta[c] a[c][j]) s[j] + delta[c] b[j] u[c], and y[c] is the sum
// over j of s[j] cv[j]. a is laid out channels by states, while b and cv depend only on the state
// and are shared by all channels. With a null a the decay is 1, so states only accumulate. The
// state is updated in place, so successive calls must come in time order.
void scanPortable (const float* delta, const float* u, const float* a, const float* b, const float* cv,
                   float* state, float* y, int channels, int states) noexcept
{
    for (int c = 0; c < channels; ++c)
    {
        float* s = state + (size_t) c * (size_t) states;
        const float* ac = a != nullptr ? a + (size_t) c * (size_t) states : nullptr;
        float acc = 0.0f;
        for (int j = 0; j < states; ++j)
        {
            const float decay = ac != nullptr ? std::exp (delta[c] * ac[j]) : 1.0f;
            s[j] = decay * s[j] + (delta[c] * b[j]) * u[c];
            acc += s[j] * cv[j];
        }
        y[c] = acc;
    }
}

#if LUMENFOLD_SIMD_X86
//==============================================================================
// SSE2: four lanes.

// Rows are taken four at a time so that every input value loaded serves four rows; each row
// sums in its vector lanes, the lanes are folded, then the columns left over are added in
// order, then the bias.
inline float fold4 (__m128 v) noexcept
{
    // Adds lanes 2 and 3 onto lanes 0 and 1, then adds those two results: (v0 + v2) + (v1 + v3).
    const __m128 pairs = _mm_add_ps (v, _mm_movehl_ps (v, v));
    return _mm_cvtss_f32 (_mm_add_ss (pairs, _mm_shuffle_ps (pairs, pairs, 0x55)));
}

template <int K>
void productSse2 (const float* w, const float* bias, const float* const* x, float* const* y, int rows, int cols) noexcept
{
    const int vectorCols = cols & ~3;
    int r = 0;

    for (; r + 4 <= rows; r += 4)
    {
        const float* wr[4];
        for (int j = 0; j < 4; ++j)
            wr[j] = w + (size_t) (r + j) * (size_t) cols;

        // K x 4 accumulators; K is 1 or 2 here, so at most eight registers hold running sums.
        __m128 acc[(size_t) K][4];
        for (int k = 0; k < K; ++k)
            for (int j = 0; j < 4; ++j)
                acc[k][j] = _mm_setzero_ps();

        for (int c = 0; c < vectorCols; c += 4)
        {
            const __m128 a0 = _mm_loadu_ps (wr[0] + c);
            const __m128 a1 = _mm_loadu_ps (wr[1] + c);
            const __m128 a2 = _mm_loadu_ps (wr[2] + c);
            const __m128 a3 = _mm_loadu_ps (wr[3] + c);
            for (int k = 0; k < K; ++k)
            {
                // One load of the input serves all four rows.
                const __m128 v = _mm_loadu_ps (x[k] + c);
                acc[k][0] = _mm_add_ps (acc[k][0], _mm_mul_ps (a0, v));
                acc[k][1] = _mm_add_ps (acc[k][1], _mm_mul_ps (a1, v));
                acc[k][2] = _mm_add_ps (acc[k][2], _mm_mul_ps (a2, v));
                acc[k][3] = _mm_add_ps (acc[k][3], _mm_mul_ps (a3, v));
            }
        }

        for (int k = 0; k < K; ++k)
            for (int j = 0; j < 4; ++j)
            {
                float s = fold4 (acc[k][j]);
                for (int c = vectorCols; c < cols; ++c)
                    s += wr[j][c] * x[k][c];
                y[k][r + j] = (bias != nullptr ? bias[r + j] : 0.0f) + s;
            }
    }

    // Rows left over after the blocks of four go one at a time, e.g. the last two rows when rows =
    // 10.
    for (; r < rows; ++r)
    {
        const float* wr = w + (size_t) r * (size_t) cols;
        for (int k = 0; k < K; ++k)
        {
            __m128 acc = _mm_setzero_ps();
            for (int c = 0; c < vectorCols; c += 4)
                acc = _mm_add_ps (acc, _mm_mul_ps (_mm_loadu_ps (wr + c), _mm_loadu_ps (x[k] + c)));
            float s = fold4 (acc);
            for (int c = vectorCols; c < cols; ++c)
                s += wr[c] * x[k][c];
            y[k][r] = (bias != nullptr ? bias[r] : 0.0f) + s;
        }
    }
}

inline __m128 select4 (__m128 mask, __m128 ifTrue, __m128 ifFalse) noexcept
{
    // Blends by bit mask: compare results are all ones or all zeros per lane, so each lane takes
    // ifTrue or ifFalse whole.
    return _mm_or_ps (_mm_and_ps (mask, ifTrue), _mm_andnot_ps (mask, ifFalse));
}

// exp (x) = 2^m exp (r), m = floor (x log2 e + 0.5), r = x - m ln 2 in two parts.
inline __m128 exp4 (__m128 x) noexcept
{
    const __m128 one = _mm_set1_ps (1.0f);
    // Clamping first keeps m + 127 inside the exponent field when 2^m is built below. Lanes that
    // were out of range are overwritten at the end.
    const __m128 xc = _mm_min_ps (_mm_max_ps (x, _mm_set1_ps (expLowest)), _mm_set1_ps (expHighest));

    __m128 fx = _mm_add_ps (_mm_mul_ps (xc, _mm_set1_ps (1.44269504088896341f)), _mm_set1_ps (0.5f));
    const __m128 truncated = _mm_cvtepi32_ps (_mm_cvttps_epi32 (fx));
    // Truncation rounds toward zero, so negative values are corrected down. For fx = -2.3,
    // truncation gives -2, which is above -2.3, so 1 is subtracted to give -3.
    fx = _mm_sub_ps (truncated, _mm_and_ps (_mm_cmpgt_ps (truncated, fx), one)); // floor

    // ln 2 is taken off in a high and a low part so that r stays accurate when m is large.
    __m128 r = _mm_sub_ps (xc, _mm_mul_ps (fx, _mm_set1_ps (ln2High)));
    r = _mm_sub_ps (r, _mm_mul_ps (fx, _mm_set1_ps (ln2Low)));

    __m128 p = _mm_set1_ps (expP[0]);
    for (int i = 1; i < 6; ++i)
        p = _mm_add_ps (_mm_mul_ps (p, r), _mm_set1_ps (expP[i]));
    // exp (r) ≈ 1 + r + r^2 P (r), with P evaluated by Horner's rule over the six expP
    // coefficients.
    p = _mm_add_ps (_mm_add_ps (_mm_mul_ps (p, _mm_mul_ps (r, r)), r), one);

    // 2^m as a float: m + 127 shifted into the exponent bits, with a zero mantissa.
    const __m128i exponent = _mm_slli_epi32 (_mm_add_epi32 (_mm_cvttps_epi32 (fx), _mm_set1_epi32 (127)), 23);
    __m128 result = _mm_mul_ps (p, _mm_castsi128_ps (exponent));

    // Lanes below expLowest give 0, lanes above expHighest give infinity, and NaN lanes return the
    // input, matching expScalar.
    result = _mm_andnot_ps (_mm_cmplt_ps (x, _mm_set1_ps (expLowest)), result);
    result = select4 (_mm_cmpgt_ps (x, _mm_set1_ps (expHighest)), _mm_set1_ps (INFINITY), result);
    return select4 (_mm_cmpunord_ps (x, x), x, result);
}

// Natural logarithm of positive normal values.
inline __m128 log4 (__m128 x) noexcept
{
    const __m128 one = _mm_set1_ps (1.0f);
    const __m128i bits = _mm_castps_si128 (x);
    // The exponent field minus 126 gives e, with x = m 2^e and m in [0.5, 1). For x = 8 the field
    // is 130, so e = 4 and m = 0.5.
    __m128 e = _mm_cvtepi32_ps (_mm_sub_epi32 (_mm_srli_epi32 (bits, 23), _mm_set1_epi32 (126)));
    __m128 m = _mm_castsi128_ps (_mm_or_si128 (_mm_and_si128 (bits, _mm_set1_epi32 (0x007fffff)), _mm_set1_epi32 (0x3f000000)));

    // Mantissas under sqrt (1/2) are doubled and e is lowered by one, so t lies in [sqrt (1/2) -
    // 1, sqrt (2) - 1], the range logP fits. For x = 8, m = 0.5 becomes 1, so t = 0 and e = 3,
    // giving 3 ln 2.
    const __m128 small = _mm_cmplt_ps (m, _mm_set1_ps (0.707106781186547524f));
    e = _mm_sub_ps (e, _mm_and_ps (small, one));
    const __m128 t = _mm_add_ps (_mm_sub_ps (m, one), _mm_and_ps (small, m));
    const __m128 z = _mm_mul_ps (t, t);

    __m128 p = _mm_set1_ps (logP[0]);
    for (int i = 1; i < 9; ++i)
        p = _mm_add_ps (_mm_mul_ps (p, t), _mm_set1_ps (logP[i]));
    // log (1 + t) ≈ t - t^2 / 2 + t^3 P (t). The low part of e ln 2 joins the small terms, and the
    // high part is added last to keep precision.
    __m128 y = _mm_mul_ps (_mm_mul_ps (p, t), z);
    y = _mm_add_ps (y, _mm_mul_ps (e, _mm_set1_ps (ln2Low)));
    y = _mm_sub_ps (y, _mm_mul_ps (z, _mm_set1_ps (0.5f)));
    return _mm_add_ps (_mm_add_ps (t, y), _mm_mul_ps (e, _mm_set1_ps (ln2High)));
}

inline __m128 silu4 (__m128 v) noexcept
{
    // Same formula as siluScalar; exp4 returns infinity for large -v, so the quotient goes to
    // zero.
    const __m128 negative = _mm_sub_ps (_mm_setzero_ps(), v);
    return _mm_div_ps (v, _mm_add_ps (_mm_set1_ps (1.0f), exp4 (negative)));
}

// softplus (v) = max (v, 0) + log1p (exp (-|v|)), with log1p (t) = log (1 + t) t / ((1 + t) - 1)
// so that tiny t keep their precision.
inline __m128 stepSize4 (__m128 v) noexcept
{
    const __m128 one = _mm_set1_ps (1.0f);
    const __m128 magnitude = _mm_andnot_ps (_mm_set1_ps (-0.0f), v);
    // t = e^-|v| lies in (0, 1], so exp4 cannot overflow here; the max (v, 0) term carries the
    // rest.
    const __m128 t = exp4 (_mm_sub_ps (_mm_setzero_ps(), magnitude));
    const __m128 w = _mm_add_ps (one, t);
    const __m128 wm1 = _mm_sub_ps (w, one);
    // When t is below half a float step at 1, 1 + t rounds to exactly 1, and log1p (t) ≈ t is used
    // directly. The denominator becomes 1 only so that the unused division is not 0/0. Example: v
    // = -30 gives t ≈ 9.4e-14, far below 6e-8.
    const __m128 exact = _mm_cmpeq_ps (wm1, _mm_setzero_ps());
    const __m128 safeDenominator = select4 (exact, one, wm1);
    const __m128 lp = select4 (exact, t, _mm_div_ps (_mm_mul_ps (log4 (w), t), safeDenominator));
    const __m128 softplus = _mm_add_ps (_mm_max_ps (v, _mm_setzero_ps()), lp);
    // Above 20 the input is returned, as stepSizeScalar does.
    return select4 (_mm_cmpgt_ps (v, _mm_set1_ps (20.0f)), v, softplus);
}

void scanSse2 (const float* delta, const float* u, const float* a, const float* b, const float* cv,
               float* state, float* y, int channels, int states) noexcept
{
    // This path steps over the states four at a time with no scalar tail, so states is taken to be
    // a multiple of four.
    for (int c = 0; c < channels; ++c)
    {
        float* s = state + (size_t) c * (size_t) states;
        const float* ac = a != nullptr ? a + (size_t) c * (size_t) states : nullptr;
        const __m128 d = _mm_set1_ps (delta[c]);
        const __m128 uc = _mm_set1_ps (u[c]);
        __m128 acc = _mm_setzero_ps();
        for (int j = 0; j < states; j += 4)
        {
            const __m128 decay = ac != nullptr ? exp4 (_mm_mul_ps (d, _mm_loadu_ps (ac + j))) : _mm_set1_ps (1.0f);
            const __m128 input = _mm_mul_ps (_mm_mul_ps (d, _mm_loadu_ps (b + j)), uc);
            const __m128 next = _mm_add_ps (_mm_mul_ps (decay, _mm_loadu_ps (s + j)), input);
            _mm_storeu_ps (s + j, next);
            acc = _mm_add_ps (acc, _mm_mul_ps (next, _mm_loadu_ps (cv + j)));
        }
        // The four lanes are folded only at the end, so the sum over states runs in a different
        // order from scanPortable and can differ in the last bits.
        y[c] = fold4 (acc);
    }
}

//==============================================================================
// AVX2 with fused multiply-adds: eight lanes.

LUMENFOLD_TARGET_AVX2_FMA inline float fold8 (__m256 v) noexcept
{
    // The upper half is added onto the lower half, which is then folded as in fold4.
    return fold4 (_mm_add_ps (_mm256_castps256_ps128 (v), _mm256_extractf128_ps (v, 1)));
}

// Eight weights as float32, from float32 or 16-bit storage.
LUMENFOLD_TARGET_AVX2_FMA inline __m256 load8 (const float* w) noexcept { return _mm256_loadu_ps (w); }
LUMENFOLD_TARGET_AVX2_FMA inline __m256 load8 (const std::uint16_t* w) noexcept
{
    // Eight half-precision weights widened to float32 with the F16C conversion.
    return _mm256_cvtph_ps (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (w)));
}

template <int K, typename Weight>
LUMENFOLD_TARGET_AVX2_FMA void productAvx2 (const Weight* w, const float* bias, const float* const* x, float* const* y, int rows, int cols) noexcept
{
    // Same row blocking as productSse2, but eight columns per step with fused multiply-adds. It
    // serves both float32 and 16-bit weights through load8 and weightAt.
    const int vectorCols = cols & ~7;
    int r = 0;

    for (; r + 4 <= rows; r += 4)
    {
        const Weight* wr[4];
        for (int j = 0; j < 4; ++j)
            wr[j] = w + (size_t) (r + j) * (size_t) cols;

        // The weights are read once per hop and come from far caches; the processor's own
        // prefetching does not run far enough ahead of four rows read side by side. So while a
        // block is summed, the next block (the next 4 x cols weights, stored back to back) is
        // requested line by line: each step of eight columns covers 32 of its weights.
        const char* nextBlock = reinterpret_cast<const char*> (w + (size_t) (r + 4) * (size_t) cols);
        // Prefetch happens only when a whole block of four rows follows, so the last block and the
        // leftover rows request nothing.
        const bool prefetchNext = r + 8 <= rows;

        __m256 acc[(size_t) K][4];
        for (int k = 0; k < K; ++k)
            for (int j = 0; j < 4; ++j)
                acc[k][j] = _mm256_setzero_ps();

        for (int c = 0; c < vectorCols; c += 8)
        {
            // Four rows by eight columns is 32 weights: 128 bytes (two 64-byte lines) for float32,
            // or 64 bytes (one line) for 16-bit, which sizeof (Weight) / 2 counts. Step c requests
            // from byte c x 4 x sizeof (Weight) of the next block, so the requests walk the whole
            // block; for float32, c = 8 requests bytes 128 and 192.
            if (prefetchNext)
                for (size_t line = 0; line < sizeof (Weight) / 2; ++line)
                    _mm_prefetch (nextBlock + (size_t) c * 4 * sizeof (Weight) + 64 * line, _MM_HINT_T0);
            const __m256 a0 = load8 (wr[0] + c);
            const __m256 a1 = load8 (wr[1] + c);
            const __m256 a2 = load8 (wr[2] + c);
            const __m256 a3 = load8 (wr[3] + c);
            for (int k = 0; k < K; ++k)
            {
                const __m256 v = _mm256_loadu_ps (x[k] + c);
                acc[k][0] = _mm256_fmadd_ps (a0, v, acc[k][0]);
                acc[k][1] = _mm256_fmadd_ps (a1, v, acc[k][1]);
                acc[k][2] = _mm256_fmadd_ps (a2, v, acc[k][2]);
                acc[k][3] = _mm256_fmadd_ps (a3, v, acc[k][3]);
            }
        }

        for (int k = 0; k < K; ++k)
            for (int j = 0; j < 4; ++j)
            {
                float s = fold8 (acc[k][j]);
                for (int c = vectorCols; c < cols; ++c)
                    s += weightAt (wr[j], c) * x[k][c];
                y[k][r + j] = (bias != nullptr ? bias[r + j] : 0.0f) + s;
            }
    }

    for (; r < rows; ++r)
    {
        const Weight* wr = w + (size_t) r * (size_t) cols;
        for (int k = 0; k < K; ++k)
        {
            __m256 acc = _mm256_setzero_ps();
            for (int c = 0; c < vectorCols; c += 8)
                acc = _mm256_fmadd_ps (load8 (wr + c), _mm256_loadu_ps (x[k] + c), acc);
            float s = fold8 (acc);
            for (int c = vectorCols; c < cols; ++c)
                s += weightAt (wr, c) * x[k][c];
            y[k][r] = (bias != nullptr ? bias[r] : 0.0f) + s;
        }
    }
}

LUMENFOLD_TARGET_AVX2_FMA inline __m256 exp8 (__m256 x) noexcept
{
    const __m256 one = _mm256_set1_ps (1.0f);
    const __m256 xc = _mm256_min_ps (_mm256_max_ps (x, _mm256_set1_ps (expLowest)), _mm256_set1_ps (expHighest));
    // The floor instruction here replaces the truncate-and-correct step of exp4.
    const __m256 fx = _mm256_floor_ps (_mm256_fmadd_ps (xc, _mm256_set1_ps (1.44269504088896341f), _mm256_set1_ps (0.5f)));

    // fnmadd computes xc - fx ln2High with a single rounding.
    __m256 r = _mm256_fnmadd_ps (fx, _mm256_set1_ps (ln2High), xc);
    r = _mm256_fnmadd_ps (fx, _mm256_set1_ps (ln2Low), r);

    __m256 p = _mm256_set1_ps (expP[0]);
    for (int i = 1; i < 6; ++i)
        p = _mm256_fmadd_ps (p, r, _mm256_set1_ps (expP[i]));
    p = _mm256_add_ps (_mm256_fmadd_ps (p, _mm256_mul_ps (r, r), r), one);

    const __m256i exponent = _mm256_slli_epi32 (_mm256_add_epi32 (_mm256_cvttps_epi32 (fx), _mm256_set1_epi32 (127)), 23);
    __m256 result = _mm256_mul_ps (p, _mm256_castsi256_ps (exponent));

    result = _mm256_andnot_ps (_mm256_cmp_ps (x, _mm256_set1_ps (expLowest), _CMP_LT_OQ), result);
    // blendv takes its second operand where the mask's sign bit is set; the lane rules are those
    // of exp4.
    result = _mm256_blendv_ps (result, _mm256_set1_ps (INFINITY), _mm256_cmp_ps (x, _mm256_set1_ps (expHighest), _CMP_GT_OQ));
    return _mm256_blendv_ps (result, x, _mm256_cmp_ps (x, x, _CMP_UNORD_Q));
}

LUMENFOLD_TARGET_AVX2_FMA inline __m256 log8 (__m256 x) noexcept
{
    const __m256 one = _mm256_set1_ps (1.0f);
    const __m256i bits = _mm256_castps_si256 (x);
    // Same exponent and mantissa split as log4.
    __m256 e = _mm256_cvtepi32_ps (_mm256_sub_epi32 (_mm256_srli_epi32 (bits, 23), _mm256_set1_epi32 (126)));
    const __m256 m = _mm256_castsi256_ps (_mm256_or_si256 (_mm256_and_si256 (bits, _mm256_set1_epi32 (0x007fffff)), _mm256_set1_epi32 (0x3f000000)));

    const __m256 small = _mm256_cmp_ps (m, _mm256_set1_ps (0.707106781186547524f), _CMP_LT_OQ);
    e = _mm256_sub_ps (e, _mm256_and_ps (small, one));
    const __m256 t = _mm256_add_ps (_mm256_sub_ps (m, one), _mm256_and_ps (small, m));
    const __m256 z = _mm256_mul_ps (t, t);

    __m256 p = _mm256_set1_ps (logP[0]);
    for (int i = 1; i < 9; ++i)
        p = _mm256_fmadd_ps (p, t, _mm256_set1_ps (logP[i]));
    __m256 y = _mm256_mul_ps (_mm256_mul_ps (p, t), z);
    y = _mm256_fmadd_ps (e, _mm256_set1_ps (ln2Low), y);
    y = _mm256_fnmadd_ps (z, _mm256_set1_ps (0.5f), y);
    // Same order of sums as log4, with the multiply-adds fused.
    return _mm256_fmadd_ps (e, _mm256_set1_ps (ln2High), _mm256_add_ps (t, y));
}

LUMENFOLD_TARGET_AVX2_FMA inline __m256 silu8 (__m256 v) noexcept
{
    const __m256 negative = _mm256_sub_ps (_mm256_setzero_ps(), v);
    return _mm256_div_ps (v, _mm256_add_ps (_mm256_set1_ps (1.0f), exp8 (negative)));
}

LUMENFOLD_TARGET_AVX2_FMA inline __m256 stepSize8 (__m256 v) noexcept
{
    const __m256 one = _mm256_set1_ps (1.0f);
    const __m256 zero = _mm256_setzero_ps();
    const __m256 magnitude = _mm256_andnot_ps (_mm256_set1_ps (-0.0f), v);
    const __m256 t = exp8 (_mm256_sub_ps (zero, magnitude));
    const __m256 w = _mm256_add_ps (one, t);
    const __m256 wm1 = _mm256_sub_ps (w, one);
    const __m256 exact = _mm256_cmp_ps (wm1, zero, _CMP_EQ_OQ);
    const __m256 safeDenominator = _mm256_blendv_ps (wm1, one, exact);
    const __m256 lp = _mm256_blendv_ps (_mm256_div_ps (_mm256_mul_ps (log8 (w), t), safeDenominator), t, exact);
    const __m256 softplus = _mm256_add_ps (_mm256_max_ps (v, zero), lp);
    // Same cases as stepSize4.
    return _mm256_blendv_ps (softplus, v, _mm256_cmp_ps (v, _mm256_set1_ps (20.0f), _CMP_GT_OQ));
}

LUMENFOLD_TARGET_AVX2_FMA void exponentialAvx2 (const float* in, float* out, int n) noexcept
{
    int i = 0;
    // Eight values per step. The remaining n mod 8 go through expScalar, which uses std::exp
    // rather than the polynomial.
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps (out + i, exp8 (_mm256_loadu_ps (in + i)));
    for (; i < n; ++i)
        out[i] = expScalar (in[i]);
}

LUMENFOLD_TARGET_AVX2_FMA void logarithmAvx2 (const float* in, float* out, int n) noexcept
{
    int i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps (out + i, log8 (_mm256_loadu_ps (in + i)));
    // The tail uses std::log.
    for (; i < n; ++i)
        out[i] = std::log (in[i]);
}

LUMENFOLD_TARGET_AVX2_FMA void siluAvx2 (const float* in, float* out, int n) noexcept
{
    int i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps (out + i, silu8 (_mm256_loadu_ps (in + i)));
    for (; i < n; ++i)
        out[i] = siluScalar (in[i]);
}

LUMENFOLD_TARGET_AVX2_FMA void stepSizeAvx2 (const float* in, float* out, int n) noexcept
{
    int i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps (out + i, stepSize8 (_mm256_loadu_ps (in + i)));
    for (; i < n; ++i)
        out[i] = stepSizeScalar (in[i]);
}

LUMENFOLD_TARGET_AVX2_FMA void scanAvx2 (const float* delta, const float* u, const float* a, const float* b, const float* cv,
                              float* state, float* y, int channels, int states) noexcept
{
    for (int c = 0; c < channels; ++c)
    {
        float* s = state + (size_t) c * (size_t) states;
        const float* ac = a != nullptr ? a + (size_t) c * (size_t) states : nullptr;
        const __m256 d = _mm256_set1_ps (delta[c]);
        const __m256 uc = _mm256_set1_ps (u[c]);
        __m256 acc = _mm256_setzero_ps();
        // Eight states per step with no tail, so on this path states is taken to be a multiple of
        // eight.
        for (int j = 0; j < states; j += 8)
        {
            const __m256 decay = ac != nullptr ? exp8 (_mm256_mul_ps (d, _mm256_loadu_ps (ac + j))) : _mm256_set1_ps (1.0f);
            const __m256 input = _mm256_mul_ps (_mm256_mul_ps (d, _mm256_loadu_ps (b + j)), uc);
            // decay x s + input as one fused multiply-add.
            const __m256 next = _mm256_fmadd_ps (decay, _mm256_loadu_ps (s + j), input);
            _mm256_storeu_ps (s + j, next);
            acc = _mm256_fmadd_ps (next, _mm256_loadu_ps (cv + j), acc);
        }
        y[c] = fold8 (acc);
    }
}

void exponentialSse2 (const float* in, float* out, int n) noexcept
{
    // SSE2 forms of the element-wise functions: four values per step, with scalar tails.
    int i = 0;
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps (out + i, exp4 (_mm_loadu_ps (in + i)));
    for (; i < n; ++i)
        out[i] = expScalar (in[i]);
}

void logarithmSse2 (const float* in, float* out, int n) noexcept
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps (out + i, log4 (_mm_loadu_ps (in + i)));
    for (; i < n; ++i)
        out[i] = std::log (in[i]);
}

void siluSse2 (const float* in, float* out, int n) noexcept
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps (out + i, silu4 (_mm_loadu_ps (in + i)));
    for (; i < n; ++i)
        out[i] = siluScalar (in[i]);
}

void stepSizeSse2 (const float* in, float* out, int n) noexcept
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps (out + i, stepSize4 (_mm_loadu_ps (in + i)));
    for (; i < n; ++i)
        out[i] = stepSizeScalar (in[i]);
}
#endif

//==============================================================================
using Simd::InstructionSet;

template <int K, typename Weight>
void productDispatch (const Weight* w, const float* bias, const float* const* x, float* const* y, int rows, int cols) noexcept
{
    // With no rows, y is not touched.
    if (rows <= 0)
        return;

    // With no weights or no columns the sum is empty, so each output is just its bias, or zero.
    if (w == nullptr || cols <= 0)
    {
        for (int k = 0; k < K; ++k)
            for (int r = 0; r < rows; ++r)
                y[k][r] = bias != nullptr ? bias[r] : 0.0f;
        return;
    }

#if LUMENFOLD_SIMD_X86
    // The instruction set is asked on every call.
    const auto active = Simd::activeInstructionSet();
    if (active == InstructionSet::avx2)
        return productAvx2<K> (w, bias, x, y, rows, cols);
    // productSse2 reads float32 only, so without AVX2 the 16-bit weights fall to the portable
    // loop, which widens each weight one at a time. if constexpr keeps productSse2 from being
    // instantiated for 16-bit weights.
    if constexpr (std::is_same_v<Weight, float>)
        if (active == InstructionSet::sse2)
            return productSse2<K> (w, bias, x, y, rows, cols);
#endif
    productPortable<K> (w, bias, x, y, rows, cols);
}
} // namespace

void product (const float* weights, const float* bias, const float* x, float* y, int rows, int cols) noexcept
{
    // A single vector is wrapped as a one-entry list, so K = 1.
    const float* xs[1] = { x };
    float* ys[1] = { y };
    productDispatch<1> (weights, bias, xs, ys, rows, cols);
}

void productPair (const float* weights, const float* bias,
                  const float* x0, const float* x1, float* y0, float* y1, int rows, int cols) noexcept
{
    // Two inputs go through the same weights, so each weight loaded serves both outputs instead of
    // being read in two separate product calls.
    const float* xs[2] = { x0, x1 };
    float* ys[2] = { y0, y1 };
    productDispatch<2> (weights, bias, xs, ys, rows, cols);
}

void productHalf (const std::uint16_t* weights, const float* bias, const float* x, float* y, int rows, int cols) noexcept
{
    const float* xs[1] = { x };
    float* ys[1] = { y };
    productDispatch<1> (weights, bias, xs, ys, rows, cols);
}

void productPairHalf (const std::uint16_t* weights, const float* bias,
                      const float* x0, const float* x1, float* y0, float* y1, int rows, int cols) noexcept
{
    const float* xs[2] = { x0, x1 };
    float* ys[2] = { y0, y1 };
    productDispatch<2> (weights, bias, xs, ys, rows, cols);
}

bool halfWeightsAreFast() noexcept
{
    // True only when the best instruction set is AVX2, the one path that widens 16-bit weights
    // eight at a time inside the vector loop.
    return Simd::bestInstructionSet() == InstructionSet::avx2;
}

void exponential (const float* in, float* out, int n) noexcept
{
#if LUMENFOLD_SIMD_X86
    // The element-wise functions dispatch the same way as the products; every path accepts any n,
    // including 0.
    const auto active = Simd::activeInstructionSet();
    if (active == InstructionSet::avx2)
        return exponentialAvx2 (in, out, n);
    if (active == InstructionSet::sse2)
        return exponentialSse2 (in, out, n);
#endif
    for (int i = 0; i < n; ++i)
        out[i] = expScalar (in[i]);
}

void logarithm (const float* in, float* out, int n) noexcept
{
#if LUMENFOLD_SIMD_X86
    const auto active = Simd::activeInstructionSet();
    if (active == InstructionSet::avx2)
        return logarithmAvx2 (in, out, n);
    if (active == InstructionSet::sse2)
        return logarithmSse2 (in, out, n);
#endif
    for (int i = 0; i < n; ++i)
        out[i] = std::log (in[i]);
}

void silu (const float* in, float* out, int n) noexcept
{
#if LUMENFOLD_SIMD_X86
    const auto active = Simd::activeInstructionSet();
    if (active == InstructionSet::avx2)
        return siluAvx2 (in, out, n);
    if (active == InstructionSet::sse2)
        return siluSse2 (in, out, n);
#endif
    for (int i = 0; i < n; ++i)
        out[i] = siluScalar (in[i]);
}

void stepSize (const float* in, float* out, int n) noexcept
{
#if LUMENFOLD_SIMD_X86
    const auto active = Simd::activeInstructionSet();
    if (active == InstructionSet::avx2)
        return stepSizeAvx2 (in, out, n);
    if (active == InstructionSet::sse2)
        return stepSizeSse2 (in, out, n);
#endif
    for (int i = 0; i < n; ++i)
        out[i] = stepSizeScalar (in[i]);
}

void selectiveScan (const float* delta, const float* u, const float* a, const float* b, const float* cv,
                    float* state, float* y, int channels, int states) noexcept
{
#if LUMENFOLD_SIMD_X86
    // The scan's dispatch. The vector paths need states to be a multiple of their width (eight for
    // AVX2, four for SSE2); the portable path takes any count.
    const auto active = Simd::activeInstructionSet();
    if (active == InstructionSet::avx2)
        return scanAvx2 (delta, u, a, b, cv, state, y, channels, states);
    if (active == InstructionSet::sse2)
        return scanSse2 (delta, u, a, b, cv, state, y, channels, states);
#endif
    scanPortable (delta, u, a, b, cv, state, y, channels, states);
}

bool allFinite (const float* values, int n) noexcept
{
    bool finite = true;
    // Every value is visited; once one is not finite, only the isfinite test is skipped, not the
    // loop. With n <= 0 the result is true.
    for (int i = 0; i < n; ++i)
        finite = finite && std::isfinite (values[i]);
    return finite;
}
} // namespace DenseKernels
