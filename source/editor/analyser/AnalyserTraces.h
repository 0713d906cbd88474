#pragma once

#include "processor/display/AnalyserSnapshot.h"

#include <juce_graphics/juce_graphics.h>

class ZirizororuAudioProcessor;

// The smoothed traces an analyser view draws from the processor's frames: input spectrum,
// output estimate, peak hold and the level window around a 75th-percentile reference.
// Smoothing, peak decay and the reference's glide are per-frame factors at a 60 Hz display,
// applied for the time that really passed, so they run at the same speed on any screen.
class AnalyserTraces
{
public:
    static constexpr int bins = 512;
    static constexpr double referenceFrameRate = 60.0;

    float smoothedSpectrum[bins] {};
    float smoothedOutput[bins] {};
    float peakHold[bins] {};
    float referenceDb = -45.0f;
    bool referenceReady = false;
    float displayMinDb = -65.0f, displayMaxDb = -15.0f;
    float binHz = 46.875f;

    // The processor's newest frame; the previous one stays when no complete frame could be
    // read. Non-finite values in the frame read as 0.
    const SpectrumSnapshot& readFrame (const ZirizororuAudioProcessor&);
    // Takes `frame` (bins `hz` wide) as the newest frame, its non-finite values as 0.
    void acceptFrame (const SpectrumSnapshot& frame, float hz);
    const SpectrumSnapshot& frame() const noexcept { return current; }

    // One display frame `seconds` after the previous one: `speed` is the smoothing factor
    // and `peakDecay` the peak hold's factor per 60 Hz frame.
    void step (float speed, float peakDecay, double seconds);

    // The level window: `rangeDb` wide around the reference moved by `offsetDb`.
    void updateWindow (float rangeDb, float offsetDb);

    // The two traces as display mode `mode` draws them into `spectrum` and `output` (`bins`
    // values each): as smoothed, or further smoothed over a third of an octave (mode 1) or an
    // octave (mode 2).
    void drawnForMode (int mode, float* spectrum, float* output) const;

    // Seconds since the previous call (one 60 Hz frame the first time).
    double secondsSinceLastFrame();

    // A per-frame factor at 60 Hz turned into the factor for `seconds`.
    static float perFrame (float factorAt60Hz, double seconds);
    // The feature band of bin j (22 bands).
    static int bandOf (int bin);

private:
    double lastFrameMs = 0.0;
    SpectrumSnapshot current {};
    SpectrumSnapshot scratch {};
};

// RMS over a window of +-octaves/2 around each bin; destination[0] := source[0].
void smoothFractionalOctave (const float* source, float* destination, float octaves);

// The analyser's frequency axis: x of frequency f (20 Hz .. 20 kHz, log) over a width w from x0.
inline float analyserXOf (float f, float x0, float w)
{
    return x0 + w * std::log (juce::jlimit (20.0f, 20000.0f, f) / 20.0f) * 0.14476483f;
}
