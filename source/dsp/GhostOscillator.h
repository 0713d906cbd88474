#pragma once

#include <algorithm>
#include <cmath>
#include <complex>

// Ghost mode: a slow Lorenz system whose outputs turn the phases of the mid bins a little,
// a gently moving decorrelation of the resynthesised frame.
struct GhostOscillator
{
    float x = 0.1f, y = 0.0f, z = 0.0f;
    float outX = 0.0f, outY = 0.0f;

    // One step per started group of eight samples of the hop.
    void advanceHop (int hopSize) noexcept
    {
        const int steps = (hopSize + 7) / 8;
        for (int i = 0; i < steps; ++i)
        {
            const float nx = x + (y - x) * 0.020000001f;
            const float ny = y + ((28.0f - z) * x - y) * 0.002f;
            const float nz = z + (x * y - 2.6666667f * z) * 0.002f;
            x = nx;
            y = ny;
            z = nz;
        }
        outX = std::clamp (x * 0.05f, -1.0f, 1.0f);
        outY = std::clamp (y * 0.04f, -1.0f, 1.0f);
    }

    // Rotates bins 5 .. numBins - 14 of an interleaved spectrum; magnitudes are kept.
    void rotatePhases (float* spectrum, int numBins, int fftSize) const noexcept
    {
        const float a = std::abs (outX) * 0.02f;
        for (int k = 5; k <= numBins - 14; ++k)
        {
            const float re = spectrum[2 * k];
            const float im = spectrum[2 * k + 1];
            const float magnitude = std::sqrt (re * re + im * im);
            const float angle = std::atan2 (im, re) + a * outY * (1.0f - 2.0f * (float) k / (float) fftSize);
            spectrum[2 * k] = magnitude * std::cos (angle);
            spectrum[2 * k + 1] = magnitude * std::sin (angle);
        }
    }
};
