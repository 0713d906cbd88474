#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

// Ten seconds of a voice-like test signal at about -20 dBFS: a 140 Hz source with harmonics
// and vibrato, syllables of 200 ms, breath noise and a low noise floor between them.
inline std::vector<float> makeTestVoice (double rate, std::uint32_t seed)
{
    const int n = (int) (rate * 10.0);
    std::vector<float> x ((size_t) n);
    std::uint32_t noise = seed;
    double phase = 0.0;
    const double twoPi = 6.283185307179586;

    for (int i = 0; i < n; ++i)
    {
        const double t = (double) i / rate;
        noise = noise * 1664525u + 1013904223u;
        const float white = (float) ((double) (noise >> 8) / 16777216.0) * 2.0f - 1.0f;

        phase += twoPi * 140.0 * (1.0 + 0.03 * std::sin (twoPi * 5.5 * t)) / rate;
        double voiced = 0.0;
        for (int h = 1; h <= 20; ++h)
            voiced += std::sin (phase * h) / (h * h * 0.5 + 1.0);

        const double syllable = std::fmod (t, 0.3) < 0.2 ? std::sin (twoPi * 2.5 * std::fmod (t, 0.3)) : 0.0;
        x[(size_t) i] = (float) (0.1 * voiced * syllable * syllable) + 0.003f * white;
    }
    return x;
}

// Ten seconds of white noise at -20 dBFS RMS (uniform, peaks at 0.173): the costlier input for
// the processor's followers and trackers, as hiss, applause and wind are.
inline std::vector<float> makeTestNoise (double rate, std::uint32_t seed)
{
    const int n = (int) (rate * 10.0);
    std::vector<float> x ((size_t) n);
    std::uint32_t noise = seed;
    const float amplitude = 0.1f * 1.7320508f; // RMS of a uniform signal is its peak over sqrt (3)
    for (auto& v : x)
    {
        noise = noise * 1664525u + 1013904223u;
        v = amplitude * ((float) ((double) (noise >> 8) / 8388608.0) - 1.0f);
    }
    return x;
}
