#include "EngineKernels.h"

#include "SimdLanes.h"

#include <algorithm>
#include <cstddef>

namespace
{
using Simd::Lane8;
using Simd::load8;
using Simd::store8;

// The pairwise total of the eight partial sums of `dot`, then its tail.
LUMENFOLD_ALWAYS_INLINE float total (Lane8 s, float tail) noexcept
{
    return ((s[0] + s[4]) + (s[1] + s[5])) + ((s[2] + s[6]) + (s[3] + s[7])) + tail;
}

LUMENFOLD_ALWAYS_INLINE float combine (float sum, float alpha, float beta, float old) noexcept
{
    return beta == 0.0f ? alpha * sum : alpha * sum + beta * old;
}

LUMENFOLD_ALWAYS_INLINE float dotKernel (const float* __restrict a, const float* __restrict b, int n) noexcept
{
    Lane8 partial = {};
    int p = 0;
    for (; p + 8 <= n; p += 8)
        partial += load8 (a + p) * load8 (b + p);
    float tail = 0.0f;
    for (; p < n; ++p)
        tail += a[p] * b[p];
    return total (partial, tail);
}

// Four rows at once: one read of x serves four independent sums (each summed as `dot`).
LUMENFOLD_ALWAYS_INLINE void multiplyVectorKernel (int m, int n, float alpha, const float* a, int lda, const float* x, float beta,
                                                   float* y, int incy) noexcept
{
    const auto row = [a, lda] (int i) { return a + (std::size_t) i * (std::size_t) lda; };
    int i = 0;
    for (; i + 4 <= m; i += 4)
    {
        const float *r0 = row (i), *r1 = row (i + 1), *r2 = row (i + 2), *r3 = row (i + 3);
        Lane8 s0 = {}, s1 = {}, s2 = {}, s3 = {};
        int p = 0;
        for (; p + 8 <= n; p += 8)
        {
            const Lane8 xv = load8 (x + p);
            s0 += load8 (r0 + p) * xv;
            s1 += load8 (r1 + p) * xv;
            s2 += load8 (r2 + p) * xv;
            s3 += load8 (r3 + p) * xv;
        }
        float t0 = 0.0f, t1 = 0.0f, t2 = 0.0f, t3 = 0.0f;
        for (; p < n; ++p)
        {
            t0 += r0[p] * x[p];
            t1 += r1[p] * x[p];
            t2 += r2[p] * x[p];
            t3 += r3[p] * x[p];
        }
        const float sums[4] = { total (s0, t0), total (s1, t1), total (s2, t2), total (s3, t3) };
        for (int r = 0; r < 4; ++r)
        {
            float& out = y[(std::ptrdiff_t) (i + r) * incy];
            out = combine (sums[r], alpha, beta, out);
        }
    }
    for (; i < m; ++i)
    {
        float& out = y[(std::ptrdiff_t) i * incy];
        out = combine (dotKernel (row (i), x, n), alpha, beta, out);
    }
}

// `rows` rows of C, `vectors` x 8 columns from column j: one read of a row of B serves all rows.
template <std::size_t rows, std::size_t vectors>
LUMENFOLD_ALWAYS_INLINE void multiplyTile (int k, float alpha, const float* a, std::size_t lda, const float* b, std::size_t ldb,
                                           float beta, float* c, std::size_t ldc) noexcept
{
    Lane8 sum[rows][vectors] = {};
    for (std::size_t p = 0; p < (std::size_t) k; ++p)
    {
        Lane8 bv[vectors];
        for (std::size_t v = 0; v < vectors; ++v)
            bv[v] = load8 (b + p * ldb + 8 * v);
        for (std::size_t r = 0; r < rows; ++r)
        {
            const float av = a[r * lda + p];
            for (std::size_t v = 0; v < vectors; ++v)
                sum[r][v] += av * bv[v];
        }
    }
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t v = 0; v < vectors; ++v)
        {
            float* out = c + r * ldc + 8 * v;
            store8 (out, beta == 0.0f ? alpha * sum[r][v] : alpha * sum[r][v] + beta * load8 (out));
        }
}

template <std::size_t rows>
LUMENFOLD_ALWAYS_INLINE void multiplyRowBand (int n, int k, float alpha, const float* a, std::size_t lda, const float* b, std::size_t ldb,
                                              float beta, float* c, std::size_t ldc) noexcept
{
    int j = 0;
    for (; j + 16 <= n; j += 16)
        multiplyTile<rows, 2> (k, alpha, a, lda, b + j, ldb, beta, c + j, ldc);
    for (; j + 8 <= n; j += 8)
        multiplyTile<rows, 1> (k, alpha, a, lda, b + j, ldb, beta, c + j, ldc);
    // The last columns as one more tile that ends at column n: the columns it shares with the
    // tile before get the same sums again (only while C is just written, beta 0).
    if (j < n && n >= 8 && beta == 0.0f)
    {
        multiplyTile<rows, 1> (k, alpha, a, lda, b + (n - 8), ldb, beta, c + (n - 8), ldc);
        j = n;
    }
    for (; j < n; ++j)
        for (std::size_t r = 0; r < rows; ++r)
        {
            float sum = 0.0f;
            for (std::size_t p = 0; p < (std::size_t) k; ++p)
                sum += a[r * lda + p] * b[p * ldb + (std::size_t) j];
            float& out = c[r * ldc + (std::size_t) j];
            out = combine (sum, alpha, beta, out);
        }
}

LUMENFOLD_ALWAYS_INLINE void multiplyRowsKernel (int m, int n, int k, float alpha, const float* a, int lda, const float* b, int ldb,
                                                 float beta, float* c, int ldc) noexcept
{
    const auto la = (std::size_t) lda, lb = (std::size_t) ldb, lc = (std::size_t) ldc;
    int i = 0;
    for (; i + 4 <= m; i += 4)
        multiplyRowBand<4> (n, k, alpha, a + (std::size_t) i * la, la, b, lb, beta, c + (std::size_t) i * lc, lc);
    for (; i < m; ++i)
        multiplyRowBand<1> (n, k, alpha, a + (std::size_t) i * la, la, b, lb, beta, c + (std::size_t) i * lc, lc);
}

// The look-back term at position i: the delayed taps (dl, dc, dr) over the stage input of d
// hops before, positions outside the row counting as 0 (the ends take two terms only).
LUMENFOLD_ALWAYS_INLINE float lookBackInside (const float* past, int i, float dl, float dc, float dr) noexcept
{
    return dl * past[i - 1] + dc * past[i] + dr * past[i + 1];
}

LUMENFOLD_ALWAYS_INLINE float delayStageValue (float left, float centre, float right, float lookBack, const float* taps, float bias,
                                               float negativeScale, float positiveScale, float offset) noexcept
{
    const float v = (taps[0] * left + taps[1] * centre + taps[2] * right) + lookBack + bias;
    return EngineKernels::twoSlope (v, negativeScale, positiveScale) + centre + offset;
}

LUMENFOLD_ALWAYS_INLINE void delayStageKernel (const float* __restrict x, const float* __restrict past, float* __restrict y, int n,
                                               const float* taps, float bias, float negativeScale, float positiveScale,
                                               float offset) noexcept
{
    const float dl = taps[0], dc = taps[1], dr = taps[2];
    const float* current = taps + 3;
    y[0] = delayStageValue (0.0f, x[0], x[1], dc * past[0] + dr * past[1], current, bias, negativeScale, positiveScale, offset);
    for (int i = 1; i < n - 1; ++i)
        y[i] = delayStageValue (x[i - 1], x[i], x[i + 1], lookBackInside (past, i, dl, dc, dr), current, bias, negativeScale,
                                positiveScale, offset);
    y[n - 1] = delayStageValue (x[n - 2], x[n - 1], 0.0f, dl * past[n - 2] + dc * past[n - 1], current, bias, negativeScale,
                                positiveScale, offset);
}

#if LUMENFOLD_SIMD_X86
LUMENFOLD_TARGET_AVX2 float dotAvx2 (const float* a, const float* b, int n) noexcept
{
    return dotKernel (a, b, n);
}

LUMENFOLD_TARGET_AVX2 void multiplyVectorAvx2 (int m, int n, float alpha, const float* a, int lda, const float* x, float beta, float* y,
                                        int incy) noexcept
{
    multiplyVectorKernel (m, n, alpha, a, lda, x, beta, y, incy);
}

LUMENFOLD_TARGET_AVX2 void multiplyRowsAvx2 (int m, int n, int k, float alpha, const float* a, int lda, const float* b, int ldb, float beta,
                                      float* c, int ldc) noexcept
{
    multiplyRowsKernel (m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
}

LUMENFOLD_TARGET_AVX2 void delayStageAvx2 (const float* x, const float* past, float* y, int n, const float* taps, float bias,
                                           float negativeScale, float positiveScale, float offset) noexcept
{
    delayStageKernel (x, past, y, n, taps, bias, negativeScale, positiveScale, offset);
}

#endif
} // namespace

float EngineKernels::dot (const float* a, const float* b, int n) noexcept
{
    LUMENFOLD_DISPATCH (dotAvx2 (a, b, n))
    return dotKernel (a, b, n);
}

void EngineKernels::multiplyVector (int m, int n, float alpha, const float* a, int lda, const float* x, float beta, float* y,
                                   int incy) noexcept
{
    LUMENFOLD_DISPATCH (multiplyVectorAvx2 (m, n, alpha, a, lda, x, beta, y, incy))
    multiplyVectorKernel (m, n, alpha, a, lda, x, beta, y, incy);
}

void EngineKernels::multiplyRows (int m, int n, int k, float alpha, const float* a, int lda, const float* b, int ldb, float beta,
                                 float* c, int ldc) noexcept
{
    LUMENFOLD_DISPATCH (multiplyRowsAvx2 (m, n, k, alpha, a, lda, b, ldb, beta, c, ldc))
    multiplyRowsKernel (m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
}

void EngineKernels::delayStage (const float* x, const float* past, float* y, int n, const float* taps, float bias,
                               float negativeScale, float positiveScale, float offset) noexcept
{
    LUMENFOLD_DISPATCH (delayStageAvx2 (x, past, y, n, taps, bias, negativeScale, positiveScale, offset))
    delayStageKernel (x, past, y, n, taps, bias, negativeScale, positiveScale, offset);
}
