/*
 * Message-thread side of the venue store. Each operation that touches the live bands copies them
 * under `exchangeLock` and does its map work after releasing the lock, so the audio thread's
 * try-lock is held off only for a 40-band copy. Storing, selecting and erasing keep `currentVenue`
 * in step with the map. Deleting changes the venue file before it changes the map.
 */
#include "dsp/venue/VenueCalibrationState.h"

#include "dsp/venue/StreamFields.h"

#include <algorithm>
#include <limits>

namespace
{
using ScopedLock = juce::SpinLock::ScopedLockType;
} // namespace

VenueCalibrationState::VenueCalibrationState()
{
    reset();
}

void VenueCalibrationState::reset()
{
    const ScopedLock lock (exchangeLock);
    fillVenueBands (bands.data(), VenueBand {});
    resetCalibrator();
    currentVenue.clear();
}

void VenueCalibrationState::storeVenue (const std::string& name)
{
    VenueBands live;
    {
        const ScopedLock lock (exchangeLock);
        live = bands;
    }
    storeVenueBands (name, live);
}

void VenueCalibrationState::storeVenueBands (const std::string& name, const VenueBands& profile)
{
    auto& record = venues[name];
    record.name = name;
    record.bands = profile;
    // Saturates at the int32 maximum instead of overflowing.
    if (record.totalHits < std::numeric_limits<std::int32_t>::max())
        ++record.totalHits;
    record.sampleRate = sampleRate;
    currentVenue = name;
}

bool VenueCalibrationState::selectVenue (const std::string& name)
{
    const auto found = venues.find (name);
    if (found == venues.end())
        return false;

    {
        const ScopedLock lock (exchangeLock);
        bands = found->second.bands;
    }
    currentVenue = name;
    return true;
}

bool VenueCalibrationState::eraseVenue (const std::string& name)
{
    if (venues.erase (name) == 0)
        return false;

    if (currentVenue == name)
        currentVenue.clear();
    return true;
}

void VenueCalibrationState::deleteVenue (const std::string& name)
{
    // The file goes first: when it could not be written, the venue stays in the map, so the map
    // never drops a venue that the file still holds.
    if (venues.count (name) != 0 && changeVenueFile (nullptr, name))
        eraseVenue (name);
}

void VenueCalibrationState::getBandEstimates (float* out)
{
    const ScopedLock lock (exchangeLock);
    for (int i = 0; i < numVenueBands; ++i)
        out[i] = bands[(size_t) i].estimate;
}

void VenueCalibrationState::getMeasuredProfile (float* out)
{
    const ScopedLock lock (exchangeLock);
    float m = 0.0f;
    for (float a : bandAccumulators)
        m = std::max (m, a);

    // The test is negated so that a NaN maximum also gives all zeros, and a silent profile gives
    // zeros rather than a division by zero.
    if (! (m >= 1.0e-9f))
    {
        std::fill (out, out + numVenueBands, 0.0f);
        return;
    }

    const float r = 1.0f / m;
    for (int i = 0; i < numVenueBands; ++i)
        out[i] = bandAccumulators[i] * r;
}

bool VenueCalibrationState::isValidVenueName (const std::string& name)
{
    if (name.empty() || name.size() > stream_fields::maxStringBytes || name.find ('\0') != std::string::npos)
        return false;
    return stream_fields::isStrictUtf8 (name);
}

juce::File VenueCalibrationState::venueFile()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Vostrabel_V7")
        .getChildFile ("venues.json");
}
