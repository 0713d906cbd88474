#pragma once

#include <cmath>

// Second-order sections shared by the vocal chain and the zero-latency suppressors.
//
// Coefficients are five floats normalised by a0, in the order b0, b1, b2, a1, a2; a state is
// two floats. Sections run in transposed direct form II:
//     y = b0 x + z1;   z1 = b1 x - a1 y + z2;   z2 = b2 x - a2 y.
// The designers follow the RBJ cookbook and take w0 = 2 pi f / sr (radians per sample).
namespace sos
{
constexpr int numCoefficients = 5;

// States below 1e-30 in magnitude are set to 0 so that decaying recursions never reach the
// slow denormal range. Written so that a NaN state is cleared as well.
inline float flush (float z) noexcept
{
    return std::abs (z) >= 1.0e-30f ? z : 0.0f;
}

// One sample through a section whose states are flushed after the update.
inline float process (const float* c, float* z, float x) noexcept
{
    const float y = c[0] * x + z[0];
    z[0] = flush (c[1] * x - c[3] * y + z[1]);
    z[1] = flush (c[2] * x - c[4] * y);
    return y;
}

// One sample through a section without the flush (the Clean EQ runs its two filters this way).
inline float processUnflushed (const float* c, float* z, float x) noexcept
{
    const float y = c[0] * x + z[0];
    z[0] = c[1] * x - c[3] * y + z[1];
    z[1] = c[2] * x - c[4] * y;
    return y;
}

inline void clearState (float* z) noexcept { z[0] = z[1] = 0.0f; }

// A section's coefficients and state copied into locals for a loop over a block: member arrays
// would be stored and reloaded on every sample, since the loop writes samples through a
// pointer that could point at them. `save` writes the state back.
struct Running
{
    float c[numCoefficients];
    float z[2];

    Running (const float* coefficients, const float* state) noexcept
    {
        setCoefficients (coefficients);
        z[0] = state[0];
        z[1] = state[1];
    }

    void setCoefficients (const float* coefficients) noexcept
    {
        for (int i = 0; i < numCoefficients; ++i)
            c[i] = coefficients[i];
    }

    float process (float x) noexcept { return sos::process (c, z, x); }
    float processUnflushed (float x) noexcept { return sos::processUnflushed (c, z, x); }

    void save (float* state) const noexcept
    {
        state[0] = z[0];
        state[1] = z[1];
    }
};

namespace detail
{
inline void store (float* c, double b0, double b1, double b2, double a0, double a1, double a2) noexcept
{
    c[0] = (float) (b0 / a0);
    c[1] = (float) (b1 / a0);
    c[2] = (float) (b2 / a0);
    c[3] = (float) (a1 / a0);
    c[4] = (float) (a2 / a0);
}
} // namespace detail

// Band-pass with 0 dB gain at its centre; alpha = sin (w0) / (2 Q).
inline void designBandPass (float* c, double w0, double alpha) noexcept
{
    detail::store (c, alpha, 0.0, -alpha, 1.0 + alpha, -2.0 * std::cos (w0), 1.0 - alpha);
}

// High-pass; alpha = sin (w0) / (2 Q). Its gain at w0 is Q.
inline void designHighPass (float* c, double w0, double alpha) noexcept
{
    const double cw = std::cos (w0);
    detail::store (c, (1.0 + cw) * 0.5, -(1.0 + cw), (1.0 + cw) * 0.5, 1.0 + alpha, -2.0 * cw, 1.0 - alpha);
}

// Low-pass; alpha = sin (w0) / (2 Q). Its gain at w0 is Q.
inline void designLowPass (float* c, double w0, double alpha) noexcept
{
    const double cw = std::cos (w0);
    detail::store (c, (1.0 - cw) * 0.5, 1.0 - cw, (1.0 - cw) * 0.5, 1.0 + alpha, -2.0 * cw, 1.0 - alpha);
}

// Peaking filter with gain A^2 at w0; A = 10^(dB / 40), alpha = sin (w0) / (2 Q).
inline void designPeaking (float* c, double w0, double alpha, double A) noexcept
{
    const double cw = std::cos (w0);
    detail::store (c, 1.0 + alpha * A, -2.0 * cw, 1.0 - alpha * A, 1.0 + alpha / A, -2.0 * cw, 1.0 - alpha / A);
}

// High shelf: gain 1 at DC, A^2 at Nyquist and A at w0; K = 2 sqrt (A) alpha.
inline void designHighShelf (float* c, double w0, double A, double K) noexcept
{
    const double cw = std::cos (w0);
    detail::store (c,
                   A * ((A + 1.0) + (A - 1.0) * cw + K),
                   -2.0 * A * ((A - 1.0) + (A + 1.0) * cw),
                   A * ((A + 1.0) + (A - 1.0) * cw - K),
                   (A + 1.0) - (A - 1.0) * cw + K,
                   2.0 * ((A - 1.0) - (A + 1.0) * cw),
                   (A + 1.0) - (A - 1.0) * cw - K);
}
} // namespace sos
