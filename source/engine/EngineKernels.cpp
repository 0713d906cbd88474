#include "EngineKernels.h"

#include "SimdLanes.h"

#include <cstddef>
#include <cstdint>

namespace
{
using Simd::Lane8;
using Simd::load8;
using Simd::store8;

// The pairwise total of the eight partial sums of a dot product, then its tail.
LUMENFOLD_ALWAYS_INLINE float total (Lane8 s, float tail) noexcept
{
    return ((s[0] + s[4]) + (s[1] + s[5])) + ((s[2] + s[6]) + (s[3] + s[7])) + tail;
}

LUMENFOLD_ALWAYS_INLINE float combine (float sum, float alpha, float beta, float old) noexcept
{
    return beta == 0.0f ? alpha * sum : alpha * sum + beta * old;
}

// Rows of the matrix as float32 lanes: float32 storage, or 16-bit storage converted exactly
// (with the conversion instruction in the AVX2 variant), so that the sums below are the same
// whatever the storage and the instruction set.
struct FloatRows
{
    using Weight = float;
    LUMENFOLD_ALWAYS_INLINE static Lane8 lanes (const float* p) noexcept { return load8 (p); }
    LUMENFOLD_ALWAYS_INLINE static float one (const float* p) noexcept { return *p; }
};

struct HalfRows
{
    using Weight = std::uint16_t;
    LUMENFOLD_ALWAYS_INLINE static Lane8 lanes (const std::uint16_t* p) noexcept { return Simd::halfLanes (p); }
    static float one (const std::uint16_t* p) noexcept { return Simd::fromHalf (*p); }
};

// How a product joins a sum: with two roundings (the base variant), or fused into one (the AVX2
// variant, whose processors all have fused multiply-adds). Nothing else is fused: this file is
// built without floating-point contraction, so each variant gives the same bits on every
// processor that runs it.
struct Unfused
{
    LUMENFOLD_ALWAYS_INLINE static Lane8 multiplyAdd (Lane8 a, Lane8 b, Lane8 c) noexcept { return a * b + c; }
    LUMENFOLD_ALWAYS_INLINE static Lane8 multiplyAdd (float a, Lane8 b, Lane8 c) noexcept { return a * b + c; }
    LUMENFOLD_ALWAYS_INLINE static float multiplyAdd (float a, float b, float c) noexcept { return a * b + c; }
};

#if LUMENFOLD_SIMD_X86
// Not forced inline (their instructions need the AVX2 variant's target): the AVX2 functions
// that use them flatten every call into themselves.
struct Fused
{
    LUMENFOLD_TARGET_AVX2_FMA static inline Lane8 multiplyAdd (Lane8 a, Lane8 b, Lane8 c) noexcept
    {
        return (Lane8) _mm256_fmadd_ps ((__m256) a, (__m256) b, (__m256) c);
    }
    LUMENFOLD_TARGET_AVX2_FMA static inline Lane8 multiplyAdd (float a, Lane8 b, Lane8 c) noexcept
    {
        return (Lane8) _mm256_fmadd_ps (_mm256_set1_ps (a), (__m256) b, (__m256) c);
    }
    LUMENFOLD_TARGET_AVX2_FMA static inline float multiplyAdd (float a, float b, float c) noexcept
    {
        return _mm_cvtss_f32 (_mm_fmadd_ss (_mm_set_ss (a), _mm_set_ss (b), _mm_set_ss (c)));
    }
};

struct HalfRowsF16c
{
    using Weight = std::uint16_t;
    LUMENFOLD_TARGET_AVX2_FMA static inline Lane8 lanes (const std::uint16_t* p) noexcept { return Simd::halfLanesF16c (p); }
    static float one (const std::uint16_t* p) noexcept { return Simd::fromHalf (*p); }
};
 #define LUMENFOLD_FLATTEN __attribute__ ((flatten))
#endif

// `rows` rows of A (from a, lda apart) times `columns` vectors (x, xStride apart); each of the
// rows x columns results is one dot product in eight interleaved partial sums, added pairwise,
// then the tail in order: y[r incy + j ldy] = alpha sum + beta y (beta 0: y only written). One
// read of a row serves every vector, one read of a vector every row.
// With `next`, the bytes from `next` on that the block's own rows span are requested as the
// block reads its rows (nothing is read from them).
template <typename Rows, typename Arithmetic, int rows, int columns>
LUMENFOLD_ALWAYS_INLINE void productBlock (int n, float alpha, const typename Rows::Weight* a, std::size_t lda, const float* x,
                                           std::size_t xStride, float beta, float* y, std::ptrdiff_t incy, std::ptrdiff_t ldy,
                                           const char* next = nullptr) noexcept
{
    Lane8 s[(std::size_t) rows][(std::size_t) columns] = {};
    int p = 0;
    constexpr int bytesPerStep = rows * 8 * (int) sizeof (typename Rows::Weight);
    for (; p + 8 <= n; p += 8)
    {
        if (next != nullptr)
            for (int b = 0; b < bytesPerStep; b += 64)
                __builtin_prefetch (next + (std::size_t) (p / 8) * bytesPerStep + b);
        Lane8 xv[(std::size_t) columns];
        for (int j = 0; j < columns; ++j)
            xv[j] = load8 (x + (std::size_t) j * xStride + (std::size_t) p);
        for (int r = 0; r < rows; ++r)
        {
            const Lane8 av = Rows::lanes (a + (std::size_t) r * lda + (std::size_t) p);
            for (int j = 0; j < columns; ++j)
                s[r][j] = Arithmetic::multiplyAdd (av, xv[j], s[r][j]);
        }
    }
    float t[(std::size_t) rows][(std::size_t) columns] = {};
    for (; p < n; ++p)
        for (int r = 0; r < rows; ++r)
        {
            const float av = Rows::one (a + (std::size_t) r * lda + (std::size_t) p);
            for (int j = 0; j < columns; ++j)
                t[r][j] = Arithmetic::multiplyAdd (av, x[(std::size_t) j * xStride + (std::size_t) p], t[r][j]);
        }
    for (int r = 0; r < rows; ++r)
        for (int j = 0; j < columns; ++j)
        {
            float& out = y[(std::ptrdiff_t) r * incy + (std::ptrdiff_t) j * ldy];
            out = combine (total (s[r][j], t[r][j]), alpha, beta, out);
        }
}

// All m rows, eight at a time for one vector and four for more, times `columns` vectors.
template <typename Rows, int columns, typename Arithmetic = Unfused>
LUMENFOLD_ALWAYS_INLINE void productRows (int m, int n, float alpha, const typename Rows::Weight* a, int lda, const float* x,
                                          std::size_t xStride, float beta, float* y, int incy, std::ptrdiff_t ldy) noexcept
{
    const auto la = (std::size_t) lda;
    int i = 0;
    if constexpr (columns == 1)
        for (; i + 8 <= m; i += 8)
        {
            // The network matrices' rows are short (64 to 384 weights), too short for the
            // processor's own prefetching to run ahead of them: while a block of rows is summed,
            // the rows `ahead` rows on are requested line by line (rows stored back to back).
            constexpr int ahead = 16;
            const char* next = la == (std::size_t) n && i + ahead < m ? reinterpret_cast<const char*> (a + (std::size_t) (i + ahead) * la)
                                                                       : nullptr;
            productBlock<Rows, Arithmetic, 8, 1> (n, alpha, a + (std::size_t) i * la, la, x, xStride, beta, y + (std::ptrdiff_t) i * incy,
                                                  incy, ldy, next);
        }
    for (; i + 4 <= m; i += 4)
        productBlock<Rows, Arithmetic, 4, columns> (n, alpha, a + (std::size_t) i * la, la, x, xStride, beta, y + (std::ptrdiff_t) i * incy, incy, ldy);
    for (; i < m; ++i)
        productBlock<Rows, Arithmetic, 1, columns> (n, alpha, a + (std::size_t) i * la, la, x, xStride, beta, y + (std::ptrdiff_t) i * incy, incy, ldy);
}

// The few columns of B (k x n, n x k at most maxTransposed) transposed, so that each column is
// a vector of k: the products then read A once for up to four columns.
constexpr int maxTransposed = 4096;

LUMENFOLD_ALWAYS_INLINE void transposeColumns (int n, int k, const float* b, int ldb, float* bt) noexcept
{
    for (int p = 0; p < k; ++p)
        for (int j = 0; j < n; ++j)
            bt[j * k + p] = b[(std::size_t) p * (std::size_t) ldb + (std::size_t) j];
}

// A times the few columns of B, transposed once, in groups of up to four columns; false (and C
// unchanged) for more than maxTransposed elements of B.
template <typename Rows, typename Arithmetic = Unfused>
LUMENFOLD_ALWAYS_INLINE bool fewColumnsKernel (int m, int n, int k, float alpha, const typename Rows::Weight* a, int lda, const float* b,
                                               int ldb, float beta, float* c, int ldc) noexcept
{
    if (n * k > maxTransposed)
        return false;
    float bt[maxTransposed];
    transposeColumns (n, k, b, ldb, bt);
    const auto stride = (std::size_t) k;
    int j = 0;
    for (; j + 4 <= n; j += 4)
        productRows<Rows, 4, Arithmetic> (m, k, alpha, a, lda, bt + j * k, stride, beta, c + j, ldc, 1);
    switch (n - j)
    {
        case 3: productRows<Rows, 3, Arithmetic> (m, k, alpha, a, lda, bt + j * k, stride, beta, c + j, ldc, 1); break;
        case 2: productRows<Rows, 2, Arithmetic> (m, k, alpha, a, lda, bt + j * k, stride, beta, c + j, ldc, 1); break;
        case 1: productRows<Rows, 1, Arithmetic> (m, k, alpha, a, lda, bt + j * k, stride, beta, c + j, ldc, 1); break;
        default: break;
    }
    return true;
}

// `rows` rows of C, `vectors` x 8 columns from column j: one read of a row of B serves all rows.
template <typename Arithmetic, std::size_t rows, std::size_t vectors>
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
                sum[r][v] = Arithmetic::multiplyAdd (av, bv[v], sum[r][v]);
        }
    }
    for (std::size_t r = 0; r < rows; ++r)
        for (std::size_t v = 0; v < vectors; ++v)
        {
            float* out = c + r * ldc + 8 * v;
            store8 (out, beta == 0.0f ? alpha * sum[r][v] : alpha * sum[r][v] + beta * load8 (out));
        }
}

template <typename Arithmetic, std::size_t rows>
LUMENFOLD_ALWAYS_INLINE void multiplyRowBand (int n, int k, float alpha, const float* a, std::size_t lda, const float* b, std::size_t ldb,
                                              float beta, float* c, std::size_t ldc) noexcept
{
    int j = 0;
    for (; j + 16 <= n; j += 16)
        multiplyTile<Arithmetic, rows, 2> (k, alpha, a, lda, b + j, ldb, beta, c + j, ldc);
    for (; j + 8 <= n; j += 8)
        multiplyTile<Arithmetic, rows, 1> (k, alpha, a, lda, b + j, ldb, beta, c + j, ldc);
    // The last columns as one more tile that ends at column n: the columns it shares with the
    // tile before get the same sums again (only while C is just written, beta 0).
    if (j < n && n >= 8 && beta == 0.0f)
    {
        multiplyTile<Arithmetic, rows, 1> (k, alpha, a, lda, b + (n - 8), ldb, beta, c + (n - 8), ldc);
        j = n;
    }
    for (; j < n; ++j)
        for (std::size_t r = 0; r < rows; ++r)
        {
            float sum = 0.0f;
            for (std::size_t p = 0; p < (std::size_t) k; ++p)
                sum = Arithmetic::multiplyAdd (a[r * lda + p], b[p * ldb + (std::size_t) j], sum);
            float& out = c[r * ldc + (std::size_t) j];
            out = combine (sum, alpha, beta, out);
        }
}

template <typename Arithmetic = Unfused>
LUMENFOLD_ALWAYS_INLINE void multiplyRowsKernel (int m, int n, int k, float alpha, const float* a, int lda, const float* b, int ldb,
                                                 float beta, float* c, int ldc) noexcept
{
    const auto la = (std::size_t) lda, lb = (std::size_t) ldb, lc = (std::size_t) ldc;
    int i = 0;
    for (; i + 4 <= m; i += 4)
        multiplyRowBand<Arithmetic, 4> (n, k, alpha, a + (std::size_t) i * la, la, b, lb, beta, c + (std::size_t) i * lc, lc);
    for (; i < m; ++i)
        multiplyRowBand<Arithmetic, 1> (n, k, alpha, a + (std::size_t) i * la, la, b, lb, beta, c + (std::size_t) i * lc, lc);
}

// EngineKernels::twoSlope in every lane.
LUMENFOLD_ALWAYS_INLINE Lane8 twoSlopeLanes (Lane8 v, Lane8 negativeScale, Lane8 positiveScale) noexcept
{
    const Lane8 zero = {};
    return v * (v < zero ? negativeScale : positiveScale);
}

// One stage's coefficients in every lane.
struct StageLanes
{
    Lane8 dl, dc, dr, c0, c1, c2, bias, negativeScale, positiveScale, offset;
};

// Eight positions of a stage from their left neighbours, centres and right neighbours in the
// stage input (x) and in its input of d hops before (past): y = act(current taps over x +
// look-back + bias) + centre + offset, the look-back being the delayed taps over past. A
// neighbour outside the row is 0 in its lane, so the row's ends are computed like any other
// position.
template <typename Arithmetic>
LUMENFOLD_ALWAYS_INLINE Lane8 stageLanes (Lane8 left, Lane8 centre, Lane8 right, Lane8 pastLeft, Lane8 pastCentre, Lane8 pastRight,
                                          const StageLanes& c) noexcept
{
    const Lane8 lookBack = Arithmetic::multiplyAdd (c.dr, pastRight, Arithmetic::multiplyAdd (c.dc, pastCentre, c.dl * pastLeft));
    const Lane8 v = Arithmetic::multiplyAdd (c.c2, right, Arithmetic::multiplyAdd (c.c1, centre, c.c0 * left)) + lookBack + c.bias;
    return twoSlopeLanes (v, c.negativeScale, c.positiveScale) + centre + c.offset;
}

// The lanes moved up by one with 0 entering lane 0 (left neighbours of the row's first eight
// positions), or down by one with 0 entering lane 7 (right neighbours of its last eight).
LUMENFOLD_ALWAYS_INLINE Lane8 withZeroBefore (Lane8 v) noexcept
{
    const Simd::Mask8 up = { 8, 0, 1, 2, 3, 4, 5, 6 };
    return __builtin_shuffle (v, Lane8 {}, up);
}

LUMENFOLD_ALWAYS_INLINE Lane8 withZeroAfter (Lane8 v) noexcept
{
    const Simd::Mask8 down = { 1, 2, 3, 4, 5, 6, 7, 8 };
    return __builtin_shuffle (v, Lane8 {}, down);
}

// The first `count` (1..8) values of a row in the low lanes, zeros above them, and their store;
// nothing beyond the row is read or written. Element by element in the base variant, as masked
// loads and stores in the AVX2 variant.
struct ElementAccess
{
    LUMENFOLD_ALWAYS_INLINE static Lane8 load (const float* p, int count) noexcept
    {
        if (count == 8)
            return load8 (p);
        alignas (32) float lanes[8] = {};
        for (int i = 0; i < count; ++i)
            lanes[i] = p[i];
        return load8 (lanes);
    }

    LUMENFOLD_ALWAYS_INLINE static void store (float* p, Lane8 v, int count) noexcept
    {
        if (count == 8)
        {
            store8 (p, v);
            return;
        }
        for (int i = 0; i < count; ++i)
            p[i] = v[i];
    }
};

#if LUMENFOLD_SIMD_X86
struct MaskedAccess
{
    LUMENFOLD_TARGET_AVX2_FMA static inline __m256i maskOf (int count) noexcept
    {
        return _mm256_cmpgt_epi32 (_mm256_set1_epi32 (count), _mm256_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7));
    }

    LUMENFOLD_TARGET_AVX2_FMA static inline Lane8 load (const float* p, int count) noexcept
    {
        return (Lane8) _mm256_maskload_ps (p, maskOf (count));
    }

    LUMENFOLD_TARGET_AVX2_FMA static inline void store (float* p, Lane8 v, int count) noexcept
    {
        _mm256_maskstore_ps (p, maskOf (count), (__m256) v);
    }
};
#endif

// Positions at .. at + 7 of a stage, none of them an end of the row.
template <typename Arithmetic>
LUMENFOLD_ALWAYS_INLINE void stageEight (const float* x, const float* past, float* y, int at, const StageLanes& c) noexcept
{
    store8 (y + at, stageLanes<Arithmetic> (load8 (x + at - 1), load8 (x + at), load8 (x + at + 1), load8 (past + at - 1),
                                           load8 (past + at), load8 (past + at + 1), c));
}

LUMENFOLD_ALWAYS_INLINE StageLanes lanesOf (const EngineKernels::StageParameters& s) noexcept
{
    const float* taps = s.taps;
    return { Simd::splat (taps[0]), Simd::splat (taps[1]), Simd::splat (taps[2]),         Simd::splat (taps[3]),
             Simd::splat (taps[4]), Simd::splat (taps[5]), Simd::splat (s.bias),          Simd::splat (s.negativeScale),
             Simd::splat (s.positiveScale), Simd::splat (s.offset) };
}

// The conditioning of a layer's input row in every lane: act(v + bias) + offset with
// `activate`, else v + bias, as EngineKernels::Conditioning describes it.
struct ConditioningLanes
{
    Lane8 bias, negativeScale, positiveScale, offset;
    bool activate;

    explicit ConditioningLanes (const EngineKernels::Conditioning& c) noexcept
        : bias (Simd::splat (c.bias)), negativeScale (Simd::splat (c.negativeScale)), positiveScale (Simd::splat (c.positiveScale)),
          offset (Simd::splat (c.offset)), activate (c.activate)
    {
    }

    LUMENFOLD_ALWAYS_INLINE Lane8 apply (Lane8 v) const noexcept
    {
        return activate ? twoSlopeLanes (v + bias, negativeScale, positiveScale) + offset : v + bias;
    }
};

// One delay stage over a row of more than eight positions, eight at a time: the first eight
// with the zero left of the row, the ones between them, the last eight (overlapping the ones
// before when n is not a multiple of eight) with the zero right of the row.
template <typename Arithmetic>
LUMENFOLD_ALWAYS_INLINE void delayStageKernel (const float* __restrict x, const float* __restrict past, float* __restrict y, int n,
                                               const StageLanes& c) noexcept
{
    {
        const Lane8 centre = load8 (x), pastCentre = load8 (past);
        store8 (y, stageLanes<Arithmetic> (withZeroBefore (centre), centre, load8 (x + 1), withZeroBefore (pastCentre), pastCentre,
                                           load8 (past + 1), c));
    }

    for (int i = 8; i + 8 <= n - 1; i += 8)
        stageEight<Arithmetic> (x, past, y, i, c);

    const int last = n - 8;
    const Lane8 centre = load8 (x + last), pastCentre = load8 (past + last);
    store8 (y + last, stageLanes<Arithmetic> (load8 (x + last - 1), centre, withZeroAfter (centre), load8 (past + last - 1), pastCentre,
                                              withZeroAfter (pastCentre), c));
}

// The windows of three of a row for the convolution after the layer: unfolded[t m + j] =
// y[stride j + t]. At stride 2, eight windows at a time from two vectors of the row.
LUMENFOLD_ALWAYS_INLINE void unfoldWindows (const float* y, int n, float* unfolded, int m, int stride) noexcept
{
    int j = 0;
    if (stride == 2)
    {
        using Simd::Mask8;
        const Mask8 evens = { 0, 2, 4, 6, 8, 10, 12, 14 }, odds = { 1, 3, 5, 7, 9, 11, 13, 15 };
        // Eight windows from j read y[2 j .. 2 j + 17].
        for (; j + 8 <= m && 2 * j + 18 <= n; j += 8)
        {
            const Lane8 a = load8 (y + 2 * j), b = load8 (y + 2 * j + 8), c = load8 (y + 2 * j + 2), d = load8 (y + 2 * j + 10);
            store8 (unfolded + j, __builtin_shuffle (a, b, evens));
            store8 (unfolded + m + j, __builtin_shuffle (a, b, odds));
            store8 (unfolded + 2 * m + j, __builtin_shuffle (c, d, evens));
        }
    }
    for (; j < m; ++j)
        for (int t = 0; t < 3; ++t)
            unfolded[t * m + j] = y[stride * j + t];
}

// Lane l of the group before (l = 7) or after (l = 0) a group, shifted in beside it: the left
// and right neighbours of a group that is not at an end of the row.
LUMENFOLD_ALWAYS_INLINE Lane8 withLastOf (Lane8 before, Lane8 v) noexcept
{
    const Simd::Mask8 up = { 15, 0, 1, 2, 3, 4, 5, 6 };
    return __builtin_shuffle (v, before, up);
}

LUMENFOLD_ALWAYS_INLINE Lane8 withFirstOf (Lane8 v, Lane8 after) noexcept
{
    const Simd::Mask8 down = { 1, 2, 3, 4, 5, 6, 7, 8 };
    return __builtin_shuffle (v, after, down);
}

// A row of at most 8 x `groups` positions held as `groups` groups of eight lanes, the lanes past
// the row's end zero; the neighbours of a group are shifted in from the groups beside it.
template <typename Access, int groups>
struct RegisterRow
{
    Lane8 g[(std::size_t) groups];

    LUMENFOLD_ALWAYS_INLINE void load (const float* p, int tail) noexcept
    {
        for (int i = 0; i + 1 < groups; ++i)
            g[i] = load8 (p + 8 * i);
        g[groups - 1] = Access::load (p + 8 * (groups - 1), tail);
    }

    LUMENFOLD_ALWAYS_INLINE void store (float* p, int tail) const noexcept
    {
        for (int i = 0; i + 1 < groups; ++i)
            store8 (p + 8 * i, g[i]);
        Access::store (p + 8 * (groups - 1), g[groups - 1], tail);
    }

    LUMENFOLD_ALWAYS_INLINE Lane8 left (int i) const noexcept { return i == 0 ? withZeroBefore (g[0]) : withLastOf (g[i - 1], g[i]); }
    LUMENFOLD_ALWAYS_INLINE Lane8 right (int i) const noexcept
    {
        return i + 1 == groups ? withZeroAfter (g[i]) : withFirstOf (g[i], g[i + 1]);
    }
};

// One channel of a streaming layer whose row is short (8 x `groups` positions at most): the row
// stays in registers from stage to stage, so no stage reads back what the one before has just
// stored (each short row would otherwise wait for its own stores). Every position is computed
// from the same operands, in the same order, as in the row-by-row kernel.
template <typename Arithmetic, typename Access, int groups>
LUMENFOLD_ALWAYS_INLINE void shortLayerChannel (const float* row, int n, const EngineKernels::Conditioning& before,
                                                const EngineKernels::StageParameters* stages, float* const* slots,
                                                const float* const* past, float* scratch, float* unfolded, int m, int stride) noexcept
{
    const int tail = n - 8 * (groups - 1);
    const Simd::Mask8 laneIndex = { 0, 1, 2, 3, 4, 5, 6, 7 };
    const Simd::Mask8 inRow = laneIndex < tail;
    const Lane8 zero = {};

    RegisterRow<Access, groups> x;
    x.load (row, tail);
    const ConditioningLanes conditioning (before);
    for (int i = 0; i < groups; ++i)
        x.g[i] = conditioning.apply (x.g[i]);
    x.g[groups - 1] = inRow ? x.g[groups - 1] : zero;

    for (int k = 0; k < EngineKernels::stageCount; ++k)
    {
        x.store (slots[k], tail);
        RegisterRow<Access, groups> p;
        p.load (past[k], tail);
        const StageLanes c = lanesOf (stages[k]);
        RegisterRow<Access, groups> y;
        for (int i = 0; i < groups; ++i)
            y.g[i] = stageLanes<Arithmetic> (x.left (i), x.g[i], x.right (i), p.left (i), p.g[i], p.right (i), c);
        y.g[groups - 1] = inRow ? y.g[groups - 1] : zero;
        x = y;
    }
    x.store (scratch, tail);

    alignas (32) float last[(std::size_t) (8 * groups)];
    for (int i = 0; i < groups; ++i)
        store8 (last + 8 * i, x.g[i]);
    for (int j = 0; j < m; ++j)
        for (int t = 0; t < 3; ++t)
            unfolded[t * m + j] = last[stride * j + t];
}

// One channel of a streaming layer, as EngineKernels::layerChannel describes it: rows of up to
// 32 positions in registers; longer rows go from memory to memory, the conditioned row straight
// into stage 0's slot, each stage writing its output into the next stage's slot, the last one
// into the scratch row.
template <typename Arithmetic = Unfused, typename Access = ElementAccess>
LUMENFOLD_ALWAYS_INLINE void layerChannelKernel (const float* row, int n, const EngineKernels::Conditioning& before,
                                                 const EngineKernels::StageParameters* stages, float* const* slots,
                                                 const float* const* past, float* scratch, float* unfolded, int m, int stride) noexcept
{
    switch ((n + 7) / 8)
    {
        case 1: shortLayerChannel<Arithmetic, Access, 1> (row, n, before, stages, slots, past, scratch, unfolded, m, stride); return;
        case 2: shortLayerChannel<Arithmetic, Access, 2> (row, n, before, stages, slots, past, scratch, unfolded, m, stride); return;
        case 3: shortLayerChannel<Arithmetic, Access, 3> (row, n, before, stages, slots, past, scratch, unfolded, m, stride); return;
        case 4: shortLayerChannel<Arithmetic, Access, 4> (row, n, before, stages, slots, past, scratch, unfolded, m, stride); return;
        default: break;
    }

    float* x = slots[0];
    const ConditioningLanes conditioning (before);
    int i = 0;
    for (; i + 8 <= n; i += 8)
        store8 (x + i, conditioning.apply (load8 (row + i)));
    for (; i < n; ++i)
        x[i] = before.activate ? EngineKernels::twoSlope (row[i] + before.bias, before.negativeScale, before.positiveScale) + before.offset
                               : row[i] + before.bias;

    for (int k = 0; k < EngineKernels::stageCount; ++k)
    {
        float* y = k + 1 < EngineKernels::stageCount ? slots[k + 1] : scratch;
        delayStageKernel<Arithmetic> (slots[k], past[k], y, n, lanesOf (stages[k]));
    }

    unfoldWindows (scratch, n, unfolded, m, stride);
}

#if LUMENFOLD_SIMD_X86
LUMENFOLD_TARGET_AVX2_FMA LUMENFOLD_FLATTEN void multiplyVectorAvx2 (int m, int n, float alpha, const float* a, int lda, const float* x,
                                                                    float beta, float* y, int incy) noexcept
{
    productRows<FloatRows, 1, Fused> (m, n, alpha, a, lda, x, 0, beta, y, incy, 0);
}

LUMENFOLD_TARGET_AVX2_FMA LUMENFOLD_FLATTEN void multiplyVectorHalfAvx2 (int m, int n, float alpha, const std::uint16_t* a, int lda,
                                                                         const float* x, float beta, float* y, int incy) noexcept
{
    productRows<HalfRowsF16c, 1, Fused> (m, n, alpha, a, lda, x, 0, beta, y, incy, 0);
}

LUMENFOLD_TARGET_AVX2_FMA LUMENFOLD_FLATTEN bool multiplyFewColumnsAvx2 (int m, int n, int k, float alpha, const float* a, int lda,
                                                                         const float* b, int ldb, float beta, float* c, int ldc) noexcept
{
    return fewColumnsKernel<FloatRows, Fused> (m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
}

LUMENFOLD_TARGET_AVX2_FMA LUMENFOLD_FLATTEN bool multiplyFewColumnsHalfAvx2 (int m, int n, int k, float alpha, const std::uint16_t* a,
                                                                             int lda, const float* b, int ldb, float beta, float* c,
                                                                             int ldc) noexcept
{
    return fewColumnsKernel<HalfRowsF16c, Fused> (m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
}

LUMENFOLD_TARGET_AVX2_FMA LUMENFOLD_FLATTEN void multiplyRowsAvx2 (int m, int n, int k, float alpha, const float* a, int lda, const float* b,
                                                                   int ldb, float beta, float* c, int ldc) noexcept
{
    multiplyRowsKernel<Fused> (m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
}

LUMENFOLD_TARGET_AVX2_FMA LUMENFOLD_FLATTEN void layerChannelAvx2 (const float* row, int n, const EngineKernels::Conditioning& before,
                                                                   const EngineKernels::StageParameters* stages, float* const* slots,
                                                                   const float* const* past, float* scratch, float* unfolded, int m,
                                                                   int stride) noexcept
{
    layerChannelKernel<Fused, MaskedAccess> (row, n, before, stages, slots, past, scratch, unfolded, m, stride);
}

#endif
} // namespace

void EngineKernels::multiplyVector (int m, int n, float alpha, const float* a, int lda, const float* x, float beta, float* y,
                                   int incy) noexcept
{
    LUMENFOLD_DISPATCH (multiplyVectorAvx2 (m, n, alpha, a, lda, x, beta, y, incy))
    productRows<FloatRows, 1> (m, n, alpha, a, lda, x, 0, beta, y, incy, 0);
}

void EngineKernels::multiplyVectorHalf (int m, int n, float alpha, const std::uint16_t* a, int lda, const float* x, float beta, float* y,
                                       int incy) noexcept
{
    LUMENFOLD_DISPATCH (multiplyVectorHalfAvx2 (m, n, alpha, a, lda, x, beta, y, incy))
    productRows<HalfRows, 1> (m, n, alpha, a, lda, x, 0, beta, y, incy, 0);
}

bool EngineKernels::multiplyFewColumns (int m, int n, int k, float alpha, const float* a, int lda, const float* b, int ldb, float beta,
                                        float* c, int ldc) noexcept
{
    LUMENFOLD_DISPATCH (multiplyFewColumnsAvx2 (m, n, k, alpha, a, lda, b, ldb, beta, c, ldc))
    return fewColumnsKernel<FloatRows> (m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
}

bool EngineKernels::multiplyFewColumnsHalf (int m, int n, int k, float alpha, const std::uint16_t* a, int lda, const float* b, int ldb,
                                            float beta, float* c, int ldc) noexcept
{
    LUMENFOLD_DISPATCH (multiplyFewColumnsHalfAvx2 (m, n, k, alpha, a, lda, b, ldb, beta, c, ldc))
    return fewColumnsKernel<HalfRows> (m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
}

void EngineKernels::multiplyRows (int m, int n, int k, float alpha, const float* a, int lda, const float* b, int ldb, float beta,
                                 float* c, int ldc) noexcept
{
    LUMENFOLD_DISPATCH (multiplyRowsAvx2 (m, n, k, alpha, a, lda, b, ldb, beta, c, ldc))
    multiplyRowsKernel (m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
}

void EngineKernels::layerChannel (const float* row, int n, const Conditioning& before, const StageParameters* stages, float* const* slots,
                                  const float* const* past, float* scratch, float* unfolded, int m, int stride) noexcept
{
    LUMENFOLD_DISPATCH (layerChannelAvx2 (row, n, before, stages, slots, past, scratch, unfolded, m, stride))
    layerChannelKernel (row, n, before, stages, slots, past, scratch, unfolded, m, stride);
}

