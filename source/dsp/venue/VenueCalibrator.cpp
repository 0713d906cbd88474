/*
 * Calibrator of one venue store. A start call clears the accumulators and picks a mode.
 * `renderTestSignal` adds pink noise or a sweep to the output and advances `elapsedSamples`, and
 * each analysed spectrum frame adds per-band mean magnitudes to `bandAccumulators`. Once the clock
 * reaches the calibration length, `kalmanUpdate` folds the normalised accumulators into the live
 * bands, while `decayBands` pulls the estimates back towards 0. The caller holds `exchangeLock`
 * throughout.
 */
#include "dsp/venue/VenueCalibrationState.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr int passiveFrameAdvance = 256; // one hop of the spectral path
constexpr float twoPi = 6.2831855f;
constexpr float sweepPhaseWrap = 6283.1855f; // a thousand periods

// Saturates at the int32 maximum, where a plain increment would overflow a signed integer.
void advanceClock (std::int32_t& clock)
{
    if (clock < std::numeric_limits<std::int32_t>::max())
        ++clock;
}
} // namespace

void VenueCalibrationState::resetCalibrator()
{
    calibrationMode = idle;
    elapsedSamples = 0;
    fillBandAccumulators (bandAccumulators, 0.0f);
    sweepPhase = 0.0f;
    sweepFrequency = 20.0f;
    std::fill (std::begin (pinkState), std::end (pinkState), 0.0f);
    // Re-seeding makes every reset produce the same noise; the start calls do not re-seed, so runs
    // after a start continue the sequence.
    noiseGenerator.seed (42);
    analysedFrames = 0;
}

void VenueCalibrationState::startPinkNoiseCalibration (float seconds)
{
    calibrationSeconds = seconds;
    elapsedSamples = 0;
    calibrationMode = pinkNoise;
    fillBandAccumulators (bandAccumulators, 0.0f);
    std::fill (std::begin (pinkState), std::end (pinkState), 0.0f);
    analysedFrames = 0;
}

void VenueCalibrationState::startSweepCalibration (float seconds)
{
    calibrationMode = sineSweep;
    elapsedSamples = 0;
    calibrationSeconds = seconds;
    fillBandAccumulators (bandAccumulators, 0.0f);
    sweepPhase = 0.0f;
    sweepFrequency = 20.0f;
    analysedFrames = 0;
}

void VenueCalibrationState::startPassiveCalibration (float seconds)
{
    calibrationMode = passive;
    elapsedSamples = 0;
    calibrationSeconds = seconds;
    fillBandAccumulators (bandAccumulators, 0.0f);
    analysedFrames = 0;
}

std::int64_t VenueCalibrationState::calibrationLengthSamples (double rate) const
{
    const double length = (double) calibrationSeconds * rate;
    // A NaN, zero or negative length gives 0 samples, which ends a calibration at its first check;
    // 10 s at 48 kHz gives 480000.
    if (! (length > 0.0))
        return 0;
    // Lengths at or beyond 9e18 saturate, because the cast would overflow int64.
    return length >= 9.0e18 ? std::numeric_limits<std::int64_t>::max() : (std::int64_t) length;
}

bool VenueCalibrationState::accumulateCalibrationFrame (const float* magnitudes, int numBins, float binSampleRate)
{
    if (calibrationMode == idle)
        return false;

    // With no usable geometry the frame adds nothing and is not counted in `analysedFrames`, yet
    // the calibration still reports itself running.
    if (numBins < 2 || ! (binSampleRate > 0.0f) || ! std::isfinite (binSampleRate))
        return true;

    // Bin k sits at k x rate / 2 / (numBins - 1) Hz.
    const float binScale = 0.5f / (float) (numBins - 1);
    // For 513 bins at 48 kHz the spacing is 46.875 Hz, so band 0 (20 to about 21.9 Hz) holds no
    // bin and its accumulator is left unchanged.
    const float binWidth = binSampleRate * binScale;

    for (int i = 0; i < numVenueBands; ++i)
    {
        const float lower = venue_bands::lowerEdge (i);
        const float upper = venue_bands::upperEdge (i);

        // Start one bin below the estimate; the exact test below decides membership.
        int k = std::max (0, (int) std::floor (lower / binWidth) - 1);
        float sum = 0.0f;
        int count = 0;

        for (; k < numBins; ++k)
        {
            const float f = ((float) k * binSampleRate) * binScale;
            if (f > upper)
                break;
            if (f >= lower)
            {
                sum += magnitudes[k];
                ++count;
            }
        }

        if (count > 0)
            bandAccumulators[i] += sum / (float) count;
    }

    if (analysedFrames < std::numeric_limits<std::int32_t>::max())
        ++analysedFrames;
    return true;
}

bool VenueCalibrationState::analyseCalibrationFrame (const float* magnitudes, int numBins, float binSampleRate)
{
    if (calibrationMode == idle)
        return false;

    // In passive mode each frame also advances the clock by one 256-sample hop, saturating at the
    // int32 maximum; the other modes advance it only in `renderTestSignal`.
    if (calibrationMode == passive)
        elapsedSamples = (std::int32_t) std::min<std::int64_t> ((std::int64_t) elapsedSamples + passiveFrameAdvance,
                                                                 std::numeric_limits<std::int32_t>::max());

    accumulateCalibrationFrame (magnitudes, numBins, binSampleRate);

    // Compared against the length at this store's `sampleRate`, not at the frames'
    // `binSampleRate`.
    if ((std::int64_t) elapsedSamples >= calibrationLengthSamples (sampleRate))
    {
        kalmanUpdate();
        calibrationMode = idle;
        elapsedSamples = 0;
        return true;
    }
    return false;
}

void VenueCalibrationState::kalmanUpdate()
{
    float m = bandAccumulators[0];
    for (int i = 1; i < numVenueBands; ++i)
        if (bandAccumulators[i] > m)
            m = bandAccumulators[i];

    // The negated test also catches a NaN maximum; a silent or non-finite result leaves the bands
    // untouched.
    if (! (m >= 1.0e-6f) || ! std::isfinite (m))
        return;

    const float r = 1.0f / m;
    for (int i = 0; i < numVenueBands; ++i)
    {
        const float v = bandAccumulators[i] * r;
        if (! (v > 0.3f))
            continue;

        auto& band = bands[(size_t) i];
        // Maps v from 0.3..1 onto 0..0.6: v = 1 gives z = 0.7 x 0.8571429 = 0.6.
        const float z = (v - 0.3f) * 0.8571429f;
        const float p = band.uncertainty + 0.001f;
        // Worked example: uncertainty 1 gives p = 1.001 and k of about 0.909. An estimate of 0
        // then moves to about 0.545 for z = 0.6, and the uncertainty drops to about 0.091, so
        // later updates gain less.
        const float k = p / (p + 0.1f);
        band.estimate = band.estimate + k * (z - band.estimate);
        band.uncertainty = (1.0f - k) * p;
        band.gainDB = -9.0f * band.estimate;
    }
}

bool VenueCalibrationState::renderTestSignal (float* samples, int numSamples, double renderRate)
{
    if (calibrationMode == idle)
        return false;

    const float rate = (float) renderRate;

    for (int s = 0; s < numSamples; ++s)
    {
        const auto mode = calibrationMode;
        float value = 0.0f;

        if (mode == pinkNoise)
        {
            // Paul Kellet's refined pink-noise filter on uniform white noise.
            const float u = (float) noiseGenerator() * 2.3283064e-10f; // 2^-32
            // u scales the 32-bit output to the range 0..1, and white spans noiseLow..noiseHigh.
            const float white = (noiseHigh - noiseLow) * u + noiseLow;
            float* b = pinkState;
            b[0] = 0.99886f * b[0] + 0.0555179f * white;
            b[1] = 0.99332f * b[1] + 0.0750759f * white;
            b[2] = 0.969f * b[2] + 0.153852f * white;
            b[3] = 0.8665f * b[3] + 0.3104856f * white;
            b[4] = 0.55f * b[4] + 0.5329522f * white;
            b[5] = -0.7616f * b[5] - 0.016898f * white;
            value = (b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + 0.5362f * white) * 0.0132f;
            // b[6] is set after the sum, so each sample adds the previous sample's term.
            b[6] = 0.115926f * white;
        }
        else if (mode == sineSweep)
        {
            // Exponential sweep from 20 Hz to 20 kHz over the calibration length.
            float t = (float) elapsedSamples / (rate * calibrationSeconds);
            // A zero rate or length on a zero clock gives 0/0, which is NaN and starts at t = 0.
            // The exponent runs from ln 20 by ln 1000, so t = 0 gives 20 Hz and t = 1 gives 20
            // kHz.
            t = std::isnan (t) ? 0.0f : std::clamp (t, 0.0f, 1.0f);
            sweepFrequency = std::clamp (std::exp (2.9957323f + 6.907755f * t), 20.0f, 20000.0f);
            sweepPhase += sweepFrequency * twoPi / rate;
            value = std::sin (sweepPhase) * 0.12f;
            // Subtracting a thousand periods keeps the phase small enough for float precision
            // while the sine continues, to that precision, without a jump.
            if (sweepPhase > sweepPhaseWrap)
                sweepPhase -= sweepPhaseWrap;
        }

        if (mode != passive)
            samples[s] += value;

        advanceClock (elapsedSamples);
    }

    // Measured against `renderRate`, so the test ends by the output buffer's clock.
    return (std::int64_t) elapsedSamples < calibrationLengthSamples (renderRate);
}

bool VenueCalibrationState::finishCalibration()
{
    const bool measured = analysedFrames > 0;
    if (measured)
        kalmanUpdate();

    calibrationMode = idle;
    elapsedSamples = 0;
    // Taken even when nothing was measured, in which case it holds the unchanged live bands.
    calibrationResult = bands;
    return measured;
}

void VenueCalibrationState::adoptCalibrationResult (const VenueBands& result)
{
    bands = result;
    calibrationResult = result;
}

void VenueCalibrationState::decayBands (int hopSize)
{
    if (! (sampleRate > 0.0))
        return;

    // At 48 kHz a 256-sample hop removes about 0.00356 from each estimate, so an estimate of 1
    // reaches 0 in 1.5 s.
    const float step = (float) hopSize / (float) sampleRate * 0.6666667f;
    for (auto& band : bands)
    {
        band.estimate = std::max (band.estimate - step, 0.0f);
        band.gainDB = band.estimate * -9.0f;
    }
}
