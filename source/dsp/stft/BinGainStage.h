#pragma once

#include "dsp/stft/BinGeometry.h"
#include "dsp/stft/StftChannelState.h"

#include <array>

// The per-bin gains of the Studio path: the tonal-lock detector, which finds narrow,
// persistent peaks and notches them through a per-bin target gain (counting them as venue
// hits), and the gain stage, which combines the core's band gains, the tonal locks, the
// de-reverb mask and the de-bleed mask into one gain per bin.

struct SpectralGainSettings
{
    float strength = 0.0f;
    bool turbo = false;
    bool tavoOn = true;
    bool tonalLockOn = false;
    bool lowTonalLockOn = false;
    float resonanceSens = 0.0f;
    float resonanceDepth = 0.0f;
    bool morvinOn = false;
    float morvinAmount = 0.0f;
    bool bleedOn = false;
    float bleedAmount = 0.0f;
    bool bleedLoaded = false;
};

// A feedback hit in one of the 40 log-spaced venue bands, with its measurement z (0 .. 1).
struct VenueHit
{
    int band = 0;
    float z = 0.0f;
};

struct VenueHitList
{
    std::array<VenueHit, SpectralChannelState::maxBins> hits {};
    int count = 0;

    void add (int band, float z) noexcept
    {
        if (count < (int) hits.size())
            hits[(size_t) count++] = { band, z };
    }
};

// Power-weighted mean reductions of one frame in dB (0 or positive).
struct ReductionFigures
{
    float core = 0.0f, morvin = 0.0f, bleed = 0.0f, tail = 0.0f;
    bool valid = false;
};

// The venue band (0 .. 39, log-spaced from 20 Hz to 20 kHz) whose centre lies nearest to f.
int venueBandOfFrequency (float frequency) noexcept;

// Runs the detector over bins startBin .. numBins - 14 of the spectrum (of the geometry's size). `venueEstimates`
// holds the 40 live venue estimates (read as log-spaced bands); hits are appended to `hits`
// in the order they occur. `binTargetGain` must be refilled with 1 before each frame.
void detectTonalLocks (SpectralChannelState& ch, const float* spectrum, const BinGeometry& geometry,
                       const float* venueEstimates, const SpectralGainSettings& settings, VenueHitList& hits) noexcept;

// Smooths the per-bin tonal-lock gains, then multiplies every bin by its combined gain.
// When `figures` is given, it receives the frame's reduction figures.
void applySpectralGains (SpectralChannelState& ch, float* spectrum, const BinGeometry& geometry,
                         const SpectralGainSettings& settings, ReductionFigures* figures) noexcept;

// Moves a reduction meter towards a new frame value (faster up than down).
float followReductionMeter (float old, float value) noexcept;
