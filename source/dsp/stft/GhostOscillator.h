#pragma once

#include <algorithm>
#include <cmath>
#include <complex>

// Ghost mode: a slow Lorenz system whose outputs turn the phases of the mid bins a little,
// a gently moving decorrelation of the resynthesised frame.
struct GhostOscillator
{
    float ghostX = 0.1f, ghostY = 0.0f, ghostZ = 0.0f;
    float ghostOutX = 0.0f, ghostOutY = 0.0f;

    // One step per started group of eight samples of the hop.
    void advanceHop (int hopSize) noexcept
    {
        const int steps = (hopSize + 7) / 8;
        for (int i = 0; i < steps; ++i)
        {
            const float x = ghostX + (ghostY - ghostX) * 0.020000001f;
            const float y = ghostY + ((28.0f - ghostZ) * ghostX - ghostY) * 0.002f;
            const float z = ghostZ + (ghostX * ghostY - 2.6666667f * ghostZ) * 0.002f;
            ghostX = x;
            ghostY = y;
            ghostZ = z;
        }
        ghostOutX = std::clamp (ghostX * 0.05f, -1.0f, 1.0f);
        ghostOutY = std::clamp (ghostY * 0.04f, -1.0f, 1.0f);
    }

    // Rotates bins 5 .. numBins - 14 of an interleaved spectrum; magnitudes are kept. Bin k
    // turns by a x ghostOutY x (1 - 2k / fftSize), never more than 0.02 rad, as a complex
    // multiply; sine and cosine of such small angles are their Taylor polynomials, exact to
    // float rounding.
    void rotatePhases (float* spectrum, int numBins, int fftSize) const noexcept
    {
        const float a = std::abs (ghostOutX) * 0.02f;
        for (int k = 5; k <= numBins - 14; ++k)
        {
            const float angle = a * ghostOutY * (1.0f - 2.0f * (float) k / (float) fftSize);
            const float a2 = angle * angle;
            const float sine = angle * (1.0f - a2 * (1.0f / 6.0f) * (1.0f - a2 * (1.0f / 20.0f) * (1.0f - a2 * (1.0f / 42.0f))));
            const float cosine = 1.0f - a2 * 0.5f * (1.0f - a2 * (1.0f / 12.0f) * (1.0f - a2 * (1.0f / 30.0f)));
            const float re = spectrum[2 * k];
            const float im = spectrum[2 * k + 1];
            spectrum[2 * k] = re * cosine - im * sine;
            spectrum[2 * k + 1] = re * sine + im * cosine;
        }
    }
};
