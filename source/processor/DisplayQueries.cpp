#include "processor/ZirizororuAudioProcessor.h"

// What the editor reads besides the meters: the display state, the venue danger profile and the
// stored venues.

DisplayState ZirizororuAudioProcessor::getDisplayState() const noexcept
{
    if (parameters.on (Param::bypass))
        return DisplayState::bypassed;
    if (parameters.on (Param::ghostMode))
        return DisplayState::ghost;
    if (parameters.on (Param::turboMode))
        return DisplayState::turbo;
    if (parameters.on (Param::deriruOn))
        return DisplayState::cleanEngine;
    if (parameters.on (Param::morvinOn))
        return parameters.on (Param::tavoOn) ? DisplayState::morvinWithTavo : DisplayState::morvin;
    return DisplayState::normal;
}

void ZirizororuAudioProcessor::getDangerProfile (float* out) noexcept
{
    for (int i = 0; i < numVenueBands; ++i)
        out[i] = 0.0f;

    for (auto& store : venueStates)
    {
        // The audio thread only try-locks the store, so holding it here never blocks audio.
        const juce::SpinLock::ScopedLockType lock (store.exchangeLock);
        for (int i = 0; i < numVenueBands; ++i)
        {
            const float e = store.bands[(size_t) i].estimate;
            if (std::isfinite (e) && e > out[i])
                out[i] = e;
        }
    }
}

std::pair<std::map<std::string, VenueRecord>, juce::String> ZirizororuAudioProcessor::getStoredVenues()
{
    const StoredDataLock lock (storedDataLock);
    return { venueStates[0].venues, activeVenueName };
}
