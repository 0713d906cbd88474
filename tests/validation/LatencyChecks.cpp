#include "Checks.h"
#include "ValidationSupport.h"

#include <cmath>

namespace validation
{
namespace
{
// Noise below about 4 kHz: it passes every internal rate conversion, so the output still
// resembles the input wherever the plug-in leaves the signal alone.
std::vector<std::vector<float>> lowNoise (double rate, int numSamples, juce::uint32 seed)
{
    juce::Random random ((juce::int64) seed);
    const float a = 1.0f - std::exp (-juce::MathConstants<float>::twoPi * 4000.0f / (float) rate);
    std::vector<std::vector<float>> x (2, std::vector<float> ((size_t) numSamples));
    for (auto& channel : x)
    {
        float y1 = 0.0f, y2 = 0.0f;
        for (auto& v : channel)
        {
            y1 += a * ((2.0f * random.nextFloat() - 1.0f) - y1);
            y2 += a * (y1 - y2);
            v = 1.5f * y2;
        }
    }
    return x;
}

struct DelayEstimate
{
    int lag = -1;
    double correlation = 0.0; // normalised, at that lag
};

// The lag (0..maxLag) at which the output best matches the input, from a window that starts
// late enough for every lag to look back into the input.
DelayEstimate estimateDelay (const std::vector<float>& in, const std::vector<float>& out, int windowStart, int windowLength, int maxLag)
{
    DelayEstimate best;
    double outEnergy = 0.0;
    for (int k = 0; k < windowLength; ++k)
        outEnergy += (double) out[(size_t) (windowStart + k)] * out[(size_t) (windowStart + k)];

    for (int lag = 0; lag <= maxLag; ++lag)
    {
        double sum = 0.0, inEnergy = 0.0;
        for (int k = 0; k < windowLength; ++k)
        {
            const double a = in[(size_t) (windowStart + k - lag)];
            sum += a * out[(size_t) (windowStart + k)];
            inEnergy += a * a;
        }
        const double r = sum / std::sqrt (juce::jmax (1.0e-20, inEnergy * outEnergy));
        if (r > best.correlation)
            best = { lag, r };
    }
    return best;
}
} // namespace

void checkLatency()
{
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        for (int mode : { studioMode, zeroLatencyMode })
        {
            auto plugin = loadPlugin (rate, 512);
            if (plugin == nullptr)
                return;

            const juce::String context = juce::String (rate / 1000.0, 1) + " kHz, " + modeName (mode) + ", defaults";
            applySetting (*plugin, Setting::defaults, mode);
            plugin->prepareToPlay (rate, 512);

            const int total = (int) rate * 2;
            const auto input = lowNoise (rate, total, 99);
            const auto output = runProgramme (*plugin, input, [] { return 512; }, { context });
            const int latency = agreedLatency (*plugin, context);

            if (! expect (latency >= 0 && latency < (int) rate, context + ": reported latency " + juce::String (latency)))
                continue;

            // The window starts after a second, when level and gain followers have settled.
            const int windowStart = (int) rate;
            const int windowLength = juce::jmin (16384, total - windowStart);
            const auto estimate = estimateDelay (input[0], output[0], windowStart, windowLength, latency + 2048);

            if (estimate.correlation < 0.5)
            {
                note (context + ": the output resembles the input too little to measure its delay (correlation "
                      + juce::String (estimate.correlation, 2) + ")");
                continue;
            }
            note (context + ": reports " + juce::String (latency) + " samples, the audio is delayed by " + juce::String (estimate.lag)
                  + " (correlation " + juce::String (estimate.correlation, 3) + ")");
            expect (std::abs (estimate.lag - latency) <= 1,
                    context + ": the audio is delayed by " + juce::String (estimate.lag) + " samples, the plug-in reports " + juce::String (latency));
        }
    }
}
} // namespace validation
