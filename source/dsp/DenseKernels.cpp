/*
 * Computes dense matrix-vector products, an element-wise exponential and a finiteness test over
 * float arrays, using an SSE2 path when the build enables it and a scalar path otherwise. product
 * and productPair wrap their vectors into arrays of K pointers and pass them to productDispatch.
 * productDispatch handles empty and null inputs before handing the real work to productImpl<K>.
 * Both productImpl forms sum each row in four column lanes folded in one fixed order, so a row's
 * total does not depend on K or on which loop handled the row. exponential works on groups of four
 * with SSE2 and finishes the rest with std::exp behind the same limits.
 */
#include "dsp/DenseKernels.h"

#include <cmath>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
 #include <emmintrin.h>
 // The macro selects between the two productImpl bodies and enables the vector part of
 // exponential; x86-64 always has SSE2, so _M_X64 alone turns it on.
 #define LUMENFOLD_DENSE_SSE2 1
#else
 #define LUMENFOLD_DENSE_SSE2 0
#endif

namespace DenseKernels
{
namespace
{
// Rows are taken four at a time so that every input value loaded serves four rows; each row
// sums in four lanes (one lane per column residue mod 4), the lanes are folded as
// (l0 + l2) + (l1 + l3), then the columns left over are added in order, then the bias.
constexpr int rowBlock = 4;

#if LUMENFOLD_DENSE_SSE2
// Adds the four lanes of v in the order (l0 + l2) + (l1 + l3), the same fold the portable
// productImpl writes out by hand.
inline float foldLanes (__m128 v) noexcept
{
    const __m128 high = _mm_movehl_ps (v, v);                  // l2 l3 . .
    const __m128 pairs = _mm_add_ps (v, high);                 // l0+l2, l1+l3
    const __m128 second = _mm_shuffle_ps (pairs, pairs, 0x55); // l1+l3
    return _mm_cvtss_f32 (_mm_add_ss (pairs, second));
}

// K input vectors against the same weights.
template <int K>
void productImpl (const float* w, const float* bias, const float* const* x, float* const* y, int rows, int cols) noexcept
{
    // Columns are handled four at a time; for cols = 10 this is 8, and columns 8 and 9 are added
    // one by one after the lanes are folded.
    const int vectorCols = cols & ~3;
    int r = 0;

    // Full blocks of four rows: with rows = 10 the blocks start at 0 and 4, and rows 8 and 9 go to
    // the single-row loop below.
    for (; r + rowBlock <= rows; r += rowBlock)
    {
        // Offsets are formed in size_t so that r * cols is not computed in int.
        const float* w0 = w + (size_t) r * (size_t) cols;
        const float* w1 = w0 + (size_t) cols;
        const float* w2 = w1 + (size_t) cols;
        const float* w3 = w2 + (size_t) cols;
        // K × 4 accumulators, one per input vector and row, kept separate so each row sees its
        // products in the same column order as in the single-row loop.
        __m128 acc[K][rowBlock];
        for (int k = 0; k < K; ++k)
            for (int j = 0; j < rowBlock; ++j)
                acc[k][j] = _mm_setzero_ps();

        for (int c = 0; c < vectorCols; c += 4)
        {
            const __m128 a0 = _mm_loadu_ps (w0 + c);
            const __m128 a1 = _mm_loadu_ps (w1 + c);
            const __m128 a2 = _mm_loadu_ps (w2 + c);
            const __m128 a3 = _mm_loadu_ps (w3 + c);
            // Each loaded weight vector a0..a3 is reused for all K inputs, which is how
            // productPair reads each weight only once.
            for (int k = 0; k < K; ++k)
            {
                const __m128 v = _mm_loadu_ps (x[k] + c);
                acc[k][0] = _mm_add_ps (acc[k][0], _mm_mul_ps (a0, v));
                acc[k][1] = _mm_add_ps (acc[k][1], _mm_mul_ps (a1, v));
                acc[k][2] = _mm_add_ps (acc[k][2], _mm_mul_ps (a2, v));
                acc[k][3] = _mm_add_ps (acc[k][3], _mm_mul_ps (a3, v));
            }
        }

        const float* rowsW[rowBlock] = { w0, w1, w2, w3 };
        for (int k = 0; k < K; ++k)
        {
            for (int j = 0; j < rowBlock; ++j)
            {
                // Tail columns are added after the fold, and the bias (0 when null) is added last,
                // the same order as in the single-row loop and the portable form.
                float s = foldLanes (acc[k][j]);
                for (int c = vectorCols; c < cols; ++c)
                    s += rowsW[j][c] * x[k][c];
                y[k][r + j] = (bias != nullptr ? bias[r + j] : 0.0f) + s;
            }
        }
    }

    // Rows left over after the last full block; the per-row accumulation order matches the block
    // loop, so a row's value does not depend on which loop produced it.
    for (; r < rows; ++r)
    {
        const float* wr = w + (size_t) r * (size_t) cols;
        for (int k = 0; k < K; ++k)
        {
            __m128 acc = _mm_setzero_ps();
            for (int c = 0; c < vectorCols; c += 4)
                acc = _mm_add_ps (acc, _mm_mul_ps (_mm_loadu_ps (wr + c), _mm_loadu_ps (x[k] + c)));
            float s = foldLanes (acc);
            for (int c = vectorCols; c < cols; ++c)
                s += wr[c] * x[k][c];
            y[k][r] = (bias != nullptr ? bias[r] : 0.0f) + s;
        }
    }
}
#else
// Portable form with the same lane structure.
template <int K>
void productImpl (const float* w, const float* bias, const float* const* x, float* const* y, int rows, int cols) noexcept
{
    // Same split as the vector form: lane l gathers columns c + l for c a multiple of 4, and the
    // lanes are folded and finished in the same order.
    const int vectorCols = cols & ~3;
    for (int r = 0; r < rows; ++r)
    {
        const float* wr = w + (size_t) r * (size_t) cols;
        for (int k = 0; k < K; ++k)
        {
            float lane[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
            for (int c = 0; c < vectorCols; c += 4)
                for (int l = 0; l < 4; ++l)
                    lane[l] += wr[c + l] * x[k][c + l];
            float s = (lane[0] + lane[2]) + (lane[1] + lane[3]);
            for (int c = vectorCols; c < cols; ++c)
                s += wr[c] * x[k][c];
            y[k][r] = (bias != nullptr ? bias[r] : 0.0f) + s;
        }
    }
}
#endif

// rows <= 0 leaves y untouched. With a null weight matrix or cols <= 0 the sum is empty, so every
// output is its bias or 0, and x is never read.
template <int K>
void productDispatch (const float* w, const float* bias, const float* const* x, float* const* y, int rows, int cols) noexcept
{
    if (rows <= 0)
        return;

    if (w == nullptr || cols <= 0)
    {
        for (int k = 0; k < K; ++k)
            for (int r = 0; r < rows; ++r)
                y[k][r] = bias != nullptr ? bias[r] : 0.0f;
        return;
    }

    productImpl<K> (w, bias, x, y, rows, cols);
}

// Limits of the vector exponential: below the lower one the result is 0, above the upper
// one infinity (std::exp gives a subnormal or a value within 40 % of the float maximum there).
constexpr float expLowest = -87.33654f;
constexpr float expHighest = 88.37626f;
} // namespace

// Single-vector form; the pointers go through one-element arrays so the same template serves both
// entry points.
void product (const float* weights, const float* bias, const float* x, float* y, int rows, int cols) noexcept
{
    const float* xs[1] = { x };
    float* ys[1] = { y };
    productDispatch<1> (weights, bias, xs, ys, rows, cols);
}

void productPair (const float* weights, const float* bias,
                  const float* x0, const float* x1, float* y0, float* y1, int rows, int cols) noexcept
{
    const float* xs[2] = { x0, x1 };
    float* ys[2] = { y0, y1 };
    productDispatch<2> (weights, bias, xs, ys, rows, cols);
}

void exponential (const float* in, float* out, int n) noexcept
{
    int i = 0;
#if LUMENFOLD_DENSE_SSE2
    // exp (x) = 2^m exp (r), m = floor (x log2 e + 0.5), r = x - m ln 2 in two parts,
    // exp (r) by a degree-6 polynomial on |r| <= ln 2 / 2.
    const __m128 lowest = _mm_set1_ps (expLowest);
    const __m128 highest = _mm_set1_ps (expHighest);
    const __m128 log2e = _mm_set1_ps (1.44269504088896341f);
    const __m128 half = _mm_set1_ps (0.5f);
    const __m128 one = _mm_set1_ps (1.0f);
    const __m128 ln2High = _mm_set1_ps (0.693359375f);
    const __m128 ln2Low = _mm_set1_ps (-2.12194440e-4f);
    const __m128 infinity = _mm_set1_ps (INFINITY);

    // Each group of four is clamped and split into 2^m and exp(r), then the out-of-range and NaN
    // lanes are patched from the unclamped x. For x = 1: fx = 1.4427 + 0.5 = 1.9427, m = 1, r ≈
    // 0.3069, the polynomial gives ≈ 1.3591, and the result is ≈ 2.718.
    for (; i + 4 <= n; i += 4)
    {
        const __m128 x = _mm_loadu_ps (in + i);
        // Clamping keeps m inside the range that the exponent-bit construction below can encode;
        // lanes outside that range are replaced afterwards.
        const __m128 xc = _mm_min_ps (_mm_max_ps (x, lowest), highest);

        __m128 fx = _mm_add_ps (_mm_mul_ps (xc, log2e), half);
        // Truncation goes toward zero, so a negative fx needs the correction. For x = -1, fx =
        // -0.9427 truncates to 0; since 0 > fx, 1 is subtracted and m = -1, giving ≈ 0.3679 at the
        // end.
        const __m128i truncated = _mm_cvttps_epi32 (fx);
        const __m128 truncatedF = _mm_cvtepi32_ps (truncated);
        const __m128 correction = _mm_and_ps (_mm_cmpgt_ps (truncatedF, fx), one);
        fx = _mm_sub_ps (truncatedF, correction); // floor

        // ln 2 is split into a high and a low part so that m × ln2High is subtracted with little
        // rounding before the small remainder is taken off.
        __m128 r = _mm_sub_ps (xc, _mm_mul_ps (fx, ln2High));
        r = _mm_sub_ps (r, _mm_mul_ps (fx, ln2Low));
        const __m128 r2 = _mm_mul_ps (r, r);

        __m128 p = _mm_set1_ps (1.9875691500e-4f);
        p = _mm_add_ps (_mm_mul_ps (p, r), _mm_set1_ps (1.3981999507e-3f));
        p = _mm_add_ps (_mm_mul_ps (p, r), _mm_set1_ps (8.3334519073e-3f));
        p = _mm_add_ps (_mm_mul_ps (p, r), _mm_set1_ps (4.1665795894e-2f));
        p = _mm_add_ps (_mm_mul_ps (p, r), _mm_set1_ps (1.6666665459e-1f));
        p = _mm_add_ps (_mm_mul_ps (p, r), _mm_set1_ps (5.0000001201e-1f));
        // Horner's rule yields 1 + r + r² × q(r), where q is the nested polynomial built above.
        p = _mm_add_ps (_mm_add_ps (_mm_mul_ps (p, r2), r), one);

        // Adding 127 and shifting into bits 23..30 builds the float 2^m directly from its exponent
        // field.
        const __m128i exponent = _mm_slli_epi32 (_mm_add_epi32 (_mm_cvttps_epi32 (fx), _mm_set1_epi32 (127)), 23);
        __m128 result = _mm_mul_ps (p, _mm_castsi128_ps (exponent));

        // The tests use the original x. NaN compares false in ordered comparisons, so it needs the
        // unordered test, and its lane is given x itself.
        const __m128 tooLow = _mm_cmplt_ps (x, lowest);
        const __m128 tooHigh = _mm_cmpgt_ps (x, highest);
        const __m128 isNan = _mm_cmpunord_ps (x, x);
        result = _mm_andnot_ps (tooLow, result);
        result = _mm_or_ps (_mm_andnot_ps (tooHigh, result), _mm_and_ps (tooHigh, infinity));
        result = _mm_or_ps (_mm_andnot_ps (isNan, result), _mm_and_ps (isNan, x));

        _mm_storeu_ps (out + i, result);
    }
#endif
    // Scalar tail for n not a multiple of four, or for all of n without SSE2, using the same
    // limits as the vector lanes.
    for (; i < n; ++i)
    {
        const float x = in[i];
        out[i] = x < expLowest ? 0.0f : (x > expHighest ? INFINITY : std::exp (x));
    }
}

// Every index is visited, but once one value is not finite the && skips further isfinite calls; n
// <= 0 gives true.
bool allFinite (const float* values, int n) noexcept
{
    bool finite = true;
    for (int i = 0; i < n; ++i)
        finite = finite && std::isfinite (values[i]);
    return finite;
}
} // namespace DenseKernels
