#pragma once

#include <cmath>
#include <complex>
#include <random>
#include <vector>

// Test signals, level measurement and reference filter responses for the DSP tests.
namespace signals
{
constexpr double pi = 3.14159265358979323846;

inline double toDb (double amplitudeRatio) { return 20.0 * std::log10 (amplitudeRatio); }
inline double fromDb (double db) { return std::pow (10.0, db / 20.0); }

inline std::vector<float> sine (double frequency, double sampleRate, int length, double amplitude, double phase = 0.0)
{
    std::vector<float> x ((size_t) length);
    for (int i = 0; i < length; ++i)
        x[(size_t) i] = (float) (amplitude * std::sin (2.0 * pi * frequency * i / sampleRate + phase));
    return x;
}

// Amplitude of the component at `frequency` in x[start .. start + length), by correlation with
// a complex exponential. Exact for a steady tone when the window holds whole periods; a long
// window keeps the leakage of other components small otherwise.
inline double toneAmplitude (const std::vector<float>& x, int start, int length, double frequency, double sampleRate)
{
    std::complex<double> acc = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const double ph = 2.0 * pi * frequency * (start + i) / sampleRate;
        acc += (double) x[(size_t) (start + i)] * std::complex<double> (std::cos (ph), -std::sin (ph));
    }
    return 2.0 * std::abs (acc) / length;
}

inline double rms (const std::vector<float>& x, int start, int length)
{
    double s = 0.0;
    for (int i = start; i < start + length; ++i)
        s += (double) x[(size_t) i] * x[(size_t) i];
    return std::sqrt (s / length);
}

inline std::vector<float> whiteNoise (int length, double amplitude, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> d (-amplitude, amplitude);
    std::vector<float> x ((size_t) length);
    for (auto& v : x)
        v = (float) d (rng);
    return x;
}

// Pink noise (-3 dB per octave) from white noise through a fixed filter bank (Kellett's
// refined filter), scaled to the given RMS.
inline std::vector<float> pinkNoise (int length, double targetRms, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> d (-1.0, 1.0);
    double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
    std::vector<float> x ((size_t) length);
    for (auto& v : x)
    {
        const double w = d (rng);
        b0 = 0.99886 * b0 + w * 0.0555179;
        b1 = 0.99332 * b1 + w * 0.0750759;
        b2 = 0.96900 * b2 + w * 0.1538520;
        b3 = 0.86650 * b3 + w * 0.3104856;
        b4 = 0.55000 * b4 + w * 0.5329522;
        b5 = -0.7616 * b5 - w * 0.0168980;
        v = (float) (b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362);
        b6 = w * 0.115926;
    }
    const double r = rms (x, length / 10, length - length / 10);
    for (auto& v : x)
        v = (float) (v * targetRms / r);
    return x;
}

// Responses of the analogue second-order prototypes at `frequency`, mapped to a digital filter
// at `sampleRate` by the bilinear transform warped to match at `centre`. These are the exact
// responses of the RBJ cookbook sections designed at `centre`.
namespace analogue
{
inline std::complex<double> s (double frequency, double centre, double sampleRate)
{
    return { 0.0, std::tan (pi * frequency / sampleRate) / std::tan (pi * centre / sampleRate) };
}

inline std::complex<double> highPass (double f, double centre, double sr, double q)
{
    const auto x = s (f, centre, sr);
    return x * x / (x * x + x / q + 1.0);
}

inline std::complex<double> lowPass (double f, double centre, double sr, double q)
{
    const auto x = s (f, centre, sr);
    return 1.0 / (x * x + x / q + 1.0);
}

inline std::complex<double> bandPass (double f, double centre, double sr, double q)
{
    const auto x = s (f, centre, sr);
    return (x / q) / (x * x + x / q + 1.0);
}

// Peaking filter of `db` gain at the centre.
inline std::complex<double> peaking (double f, double centre, double sr, double q, double db)
{
    const double A = std::pow (10.0, db / 40.0);
    const auto x = s (f, centre, sr);
    return (x * x + x * (A / q) + 1.0) / (x * x + x / (A * q) + 1.0);
}

// High shelf of `db` gain at high frequencies (half of it at the centre).
inline std::complex<double> highShelf (double f, double centre, double sr, double q, double db)
{
    const double A = std::pow (10.0, db / 40.0);
    const auto x = s (f, centre, sr);
    const double k = std::sqrt (A) / q;
    return A * (A * x * x + k * x + 1.0) / (x * x + k * x + A);
}
} // namespace analogue
} // namespace signals
