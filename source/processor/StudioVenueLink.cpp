#include "processor/ZirizororuAudioProcessor.h"

#include <limits>

// Venue learning as seen from the Studio path. The live bands are shared with the message
// thread; they are only try-locked here, and a hop that finds its store busy works with the
// estimates it read last and leaves its hits and decay out.

namespace
{
using ScopedTryLock = juce::SpinLock::ScopedTryLockType;
} // namespace

void ZirizororuAudioProcessor::readVenueEstimates (int c, float* estimates) noexcept
{
    auto& store = venueStates[c];
    {
        const ScopedTryLock lock (store.exchangeLock);
        if (lock.isLocked())
            for (int i = 0; i < numVenueBands; ++i)
                lastVenueEstimates[c][i] = store.bands[(size_t) i].estimate;
    }
    std::copy (lastVenueEstimates[c], lastVenueEstimates[c] + numVenueBands, estimates);
}

// A hit moves the band's estimate towards its measurement by the Kalman rule.
void ZirizororuAudioProcessor::applyVenueHits (int c, const VenueHitList& hits) noexcept
{
    if (hits.count == 0)
        return;

    auto& store = venueStates[c];
    const ScopedTryLock lock (store.exchangeLock);
    if (! lock.isLocked())
        return;

    for (int h = 0; h < hits.count; ++h)
    {
        auto& band = store.bands[(size_t) hits.hits[(size_t) h].band];
        if (band.hitCount < std::numeric_limits<std::int32_t>::max())
            band.hitCount += 1;
        const float p = band.uncertainty + 0.001f;
        const float k = p / (p + 0.05f);
        band.estimate += (hits.hits[(size_t) h].z - band.estimate) * k;
        band.uncertainty = (1.0f - k) * p;
        band.gainDB = band.estimate * -9.0f;
    }
}
