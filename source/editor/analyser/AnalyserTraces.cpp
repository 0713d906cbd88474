/*
 * Keeps the analyser's traces. readFrame copies the processor's newest spectrum snapshot with
 * non-finite values zeroed; step blends it into the smoothed input, the estimated output and the
 * peak hold with factors scaled to the real frame time, and glides a reference level towards the
 * 75th percentile. updateWindow centres the dB window on that reference and drawnForMode copies
 * the traces out, optionally octave-smoothed. A caller steps with the seconds from
 * secondsSinceLastFrame, then updates the window and draws.
 */
#include "editor/analyser/AnalyserTraces.h"

#include "processor/ZirizororuAudioProcessor.h"

#include <algorithm>
#include <cmath>

namespace
{
// 23 edges bound 22 bands of bin indices: band k spans edges k to k+1, e.g. bin 10 lies in band 4
// (9..10), and the last band spans 255..511.
constexpr int bandEdges[23] = { 0, 2, 4, 7, 9, 11, 14, 18, 22, 26, 31, 38, 46, 56, 68, 82, 98, 118, 143, 173, 210, 255, 512 };

void zeroNonFinite (float* values, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (! std::isfinite (values[i]))
            values[i] = 0.0f;
}

float finiteOr (float v, float fallback) { return std::isfinite (v) ? v : fallback; }
} // namespace

int AnalyserTraces::bandOf (int bin)
{
    for (int k = 0; k < 22; ++k)
        if (bandEdges[k] <= bin && bin < bandEdges[k + 1])
            return k;
    // A bin outside 0..511 falls back to band 0.
    return 0;
}

double AnalyserTraces::secondsSinceLastFrame()
{
    const double now = juce::Time::getMillisecondCounterHiRes();
    // The first call has no previous time and counts as one 60 Hz frame.
    const double seconds = lastFrameMs > 0.0 ? (now - lastFrameMs) * 0.001 : 1.0 / referenceFrameRate;
    lastFrameMs = now;
    return seconds;
}

float AnalyserTraces::perFrame (float factorAt60Hz, double seconds)
{
    // Gaps are capped at one second; e.g. a factor of 0.9 over 1/30 s becomes 0.9^2 = 0.81, as
    // over two 60 Hz frames.
    const double frames = juce::jlimit (0.0, 1.0, seconds) * referenceFrameRate;
    return (float) std::pow ((double) factorAt60Hz, frames);
}

const SpectrumSnapshot& AnalyserTraces::readFrame (const ZirizororuAudioProcessor& processor)
{
    if (processor.readSpectrumSnapshot (scratch))
        acceptFrame (scratch, processor.analyserBinHz.load());
    return current;
}

void AnalyserTraces::acceptFrame (const SpectrumSnapshot& frame, float hz)
{
    current = frame;
    // Zeroes the copy as a flat float array, which needs SpectrumSnapshot to hold floats only.
    zeroNonFinite (reinterpret_cast<float*> (&current), sizeof (SpectrumSnapshot) / sizeof (float));
    // A non-finite or non-positive width keeps the previous bin width.
    if (std::isfinite (hz) && hz > 0.0f)
        binHz = hz;
}

void AnalyserTraces::step (float speed, float peakDecay, double seconds)
{
    const auto& s = current;
    // A speed of 1 gives b = 0, so the newest frame replaces the trace; a speed of 0 freezes it.
    const float b = perFrame (1.0f - juce::jlimit (0.0f, 1.0f, speed), seconds);
    const float a = 1.0f - b;
    const float decay = perFrame (peakDecay, seconds);

    float levels[400];
    int count = 0;
    for (int j = 0; j < bins; ++j)
    {
        smoothedSpectrum[j] = finiteOr (a * s.magnitude[j] + b * smoothedSpectrum[j], 0.0f);
        // Only bins 4..399 above 1e-7 feed the reference, as dB; that is at most 396 values,
        // within the 400 slots.
        if (j >= 4 && j <= 399 && smoothedSpectrum[j] > 1.0e-7f)
            levels[count++] = 20.0f * std::log10 (smoothedSpectrum[j]);

        const int k = bandOf (j);
        smoothedOutput[j] = finiteOr ((1.0f - s.morvinReduction[j]) * a * s.coreBandGain[k] * s.magnitude[j] + b * smoothedOutput[j], 0.0f);
        // The peak hold jumps up to a higher smoothed level, otherwise decays.
        peakHold[j] = smoothedSpectrum[j] > peakHold[j] ? smoothedSpectrum[j] : finiteOr (peakHold[j] * decay, 0.0f);
    }

    // More than 10 levels are needed; e.g. with 100 levels the target is levels[75] + 10 dB, taken
    // at once the first time and then glided towards at 0.97 per 60 Hz frame.
    if (count > 10)
    {
        std::sort (levels, levels + count);
        const float p = levels[(int) (0.75f * (float) count)] + 10.0f;
        const float glide = perFrame (0.97f, seconds);
        referenceDb = referenceReady ? glide * referenceDb + (1.0f - glide) * p : p;
        referenceReady = true;
    }
    referenceDb = finiteOr (referenceDb, -45.0f);
}

void AnalyserTraces::updateWindow (float rangeDb, float offsetDb)
{
    const float centre = referenceDb + offsetDb;
    // Example: reference -45 dB, offset 0 and range 50 give a window of -70..-20 dB.
    displayMinDb = centre - rangeDb / 2.0f;
    displayMaxDb = centre + rangeDb / 2.0f;
}

void AnalyserTraces::drawnForMode (int mode, float* spectrum, float* output) const
{
    std::copy (smoothedSpectrum, smoothedSpectrum + bins, spectrum);
    std::copy (smoothedOutput, smoothedOutput + bins, output);
    // Mode 0 or any other mode leaves the plain smoothed copies.
    if (mode == 1 || mode == 2)
    {
        smoothFractionalOctave (smoothedSpectrum, spectrum, mode == 1 ? 0.333f : 1.0f);
        smoothFractionalOctave (smoothedOutput, output, mode == 1 ? 0.333f : 1.0f);
    }
}

void smoothFractionalOctave (const float* source, float* destination, float octaves)
{
    destination[0] = source[0];
    // For a third of an octave, down is about 0.891 and up about 1.122, so bin 100 averages bins
    // 89..112.
    const float down = std::pow (2.0f, -octaves / 2.0f), up = std::pow (2.0f, octaves / 2.0f);
    for (int i = 1; i < AnalyserTraces::bins; ++i)
    {
        const int lo = std::max ((int) ((float) i * down), 1);
        const int hi = std::min ((int) ((float) i * up), AnalyserTraces::bins - 1);
        if (lo > hi)
        {
            destination[i] = source[i];
            continue;
        }
        double sum = 0.0;
        for (int k = lo; k <= hi; ++k)
            sum += (double) source[k] * source[k];
        destination[i] = (float) std::sqrt (sum / (hi - lo + 1));
    }
}
