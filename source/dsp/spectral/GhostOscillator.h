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

    // Rotates bins 5 .. numBins - 14 of an interleaved spectrum; magnitudes are kept.
    void rotatePhases (float* spectrum, int numBins, int fftSize) const noexcept
    {
        const float a = std::abs (ghostOutX) * 0.02f;
        for (int k = 5; k <= numBins - 14; ++k)
        {
            const float re = spectrum[2 * k];
            const float im = spectrum[2 * k + 1];
            const float magnitude = std::sqrt (re * re + im * im);
            const float angle = std::atan2 (im, re) + a * ghostOutY * (1.0f - 2.0f * (float) k / (float) fftSize);
            spectrum[2 * k] = magnitude * std::cos (angle);
            spectrum[2 * k + 1] = magnitude * std::sin (angle);
        }
    }
};
