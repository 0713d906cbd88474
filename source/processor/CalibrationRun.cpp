#include "processor/ZirizororuAudioProcessor.h"

#include <cmath>
#include <limits>

// The audio thread's side of venue learning: the test signal in the output, the hand-off of
// each hop's magnitudes, the decay of the live bands and the end of a calibration. The venue
// stores are only ever try-locked here; when the message thread holds one, that store's work
// is skipped for the hop (or the block) and nothing waits.

namespace
{
using ScopedTryLock = juce::SpinLock::ScopedTryLockType;
} // namespace

void ZirizororuAudioProcessor::restartCalibrationClock()
{
    calibrationClockSamples = 0;
    calibrationEndPending = false;
    calibrationRenderMode = VenueCalibrationState::idle;
}

void ZirizororuAudioProcessor::applyCalibrationSignal (juce::AudioBuffer<float>& host)
{
    const int numSamples = host.getNumSamples();
    const int totalOut = juce::jmin (getTotalNumOutputChannels(), host.getNumChannels());

    const int serial = calibrationRunSerial.load();
    if (serial != calibrationRunSeen)
    {
        calibrationRunSeen = serial;
        restartCalibrationClock();
    }

    {
        auto& store = venueStates[0];
        const ScopedTryLock lock (store.exchangeLock);
        if (lock.isLocked())
            calibrationRenderMode = store.calibrationMode;

        // Passive listening leaves the audio alone; otherwise only the test signal is heard.
        if (calibrationRenderMode != VenueCalibrationState::passive)
            for (int c = 0; c < totalOut; ++c)
                host.clear (c, 0, numSamples);

        if (lock.isLocked() && ! calibrationEndPending)
        {
            // One clock for both channels, in samples of the buffer the signal is written into.
            const auto length = store.calibrationLengthSamples (hostSampleRate);
            const auto toRender = (int) juce::jlimit<std::int64_t> (0, numSamples, length - calibrationClockSamples);

            if (totalOut > 0)
                store.renderTestSignal (host.getWritePointer (0), toRender, hostSampleRate);

            calibrationClockSamples += toRender;
            if (calibrationClockSamples >= length)
                calibrationEndPending = true;
        }
    }

    if (calibrationRenderMode != VenueCalibrationState::passive && totalOut > 1)
        host.copyFrom (1, 0, host, 0, 0, numSamples);

    if (calibrationEndPending)
        tryFinishCalibration();
}

void ZirizororuAudioProcessor::tryFinishCalibration()
{
    // Both stores end together, or neither does and the next block tries again.
    const ScopedTryLock lock0 (venueStates[0].exchangeLock);
    if (! lock0.isLocked())
        return;
    const ScopedTryLock lock1 (venueStates[1].exchangeLock);
    if (! lock1.isLocked())
        return;

    // A run that was stopped or replaced while this one was ending is not finished here.
    if (! calibrationActive.load() || calibrationRunSerial.load() != calibrationRunSeen)
    {
        restartCalibrationClock();
        return;
    }

    bool measured[maxChannels] {};
    for (int c = 0; c < maxChannels; ++c)
        measured[c] = venueStates[c].finishCalibration();

    // A store that heard nothing (the second channel of a mono input) takes the other's result.
    for (int c = 0; c < maxChannels; ++c)
        if (! measured[c] && measured[1 - c])
            venueStates[c].adoptCalibrationResult (venueStates[1 - c].calibrationResult);

    if (measured[0] || measured[1])
        calibrationResultReady.store (true);

    calibrationActive.store (false);
    restartCalibrationClock();
}

void ZirizororuAudioProcessor::runCalibrationHandOff (int c, const float* spectrum)
{
    const float scale = 1.0f / (float) fftSize;
    float energy = 0.0f;

    for (int k = 0; k < numBins; ++k)
    {
        const float re = spectrum[2 * k];
        const float im = spectrum[2 * k + 1];
        const float m = std::sqrt (re * re + im * im) * scale;
        calibrationMagnitudes[(size_t) k] = m;
        energy += m * m;
    }

    if (c == 0)
    {
        if (energy >= 1.0e-7f)
        {
            silentSampleCount = 0;
            inputSilent.store (false);
        }
        else
        {
            silentSampleCount = silentSampleCount > std::numeric_limits<int>::max() - fftSize
                                    ? std::numeric_limits<int>::max()
                                    : silentSampleCount + fftSize;
            if ((double) silentSampleCount > (double) internalSampleRate * 3.0)
                inputSilent.store (true);
        }
    }

    if (calibrationEndPending)
        return;

    auto& store = venueStates[c];
    const ScopedTryLock lock (store.exchangeLock);
    if (lock.isLocked())
        store.accumulateCalibrationFrame (calibrationMagnitudes.data(), numBins, internalSampleRate);
}

void ZirizororuAudioProcessor::runVenueDecay (int c)
{
    auto& store = venueStates[c];
    const ScopedTryLock lock (store.exchangeLock);
    if (lock.isLocked())
        store.decayBands (hopSize);
}
