#include "processor/ZirizororuAudioProcessor.h"
#include "processor/storage/VenueFile.h"

// The message thread's venue and calibration commands. They lock a store only for short
// copies; the venue map and the current venue name belong to this thread alone.

namespace
{
using ScopedLock = juce::SpinLock::ScopedLockType;

constexpr int zeroLatencyMode = 1;
const char* const lastCalibrationName = "Last Calibration";

// Venue names are stored, selected and deleted without leading or trailing white space.
std::string venueKey (const juce::String& name) { return name.trim().toStdString(); }
} // namespace

bool ZirizororuAudioProcessor::startCalibration (int mode)
{
    completePendingCalibration();

    if (latencyModeIndex() == zeroLatencyMode)
        return false;
    if (mode != VenueCalibrationState::pinkNoise && mode != VenueCalibrationState::sineSweep
        && mode != VenueCalibrationState::passive)
        return false;

    const ScopedLock lock0 (venueStates[0].exchangeLock);
    const ScopedLock lock1 (venueStates[1].exchangeLock);

    for (auto& store : venueStates)
    {
        if (mode == VenueCalibrationState::pinkNoise)
            store.startPinkNoiseCalibration (10.0f);
        else if (mode == VenueCalibrationState::sineSweep)
            store.startSweepCalibration (15.0f);
        else
            store.startPassiveCalibration (10.0f);
    }

    calibrationRunSerial.fetch_add (1);
    calibrationActive.store (true);
    return true;
}

void ZirizororuAudioProcessor::stopCalibration()
{
    completePendingCalibration();

    const ScopedLock lock0 (venueStates[0].exchangeLock);
    const ScopedLock lock1 (venueStates[1].exchangeLock);
    calibrationActive.store (false);
    for (auto& store : venueStates)
        store.calibrationMode = VenueCalibrationState::idle;
}

bool ZirizororuAudioProcessor::completePendingCalibration()
{
    if (! calibrationResultReady.load())
        return false;

    const StoredDataLock storedData (storedDataLock);
    if (! calibrationResultReady.exchange (false))
        return false;

    for (auto& store : venueStates)
    {
        VenueBands result;
        {
            const ScopedLock lock (store.exchangeLock);
            result = store.calibrationResult;
        }
        store.storeVenueBands (lastCalibrationName, result);
    }

    activeVenueName = lastCalibrationName;
    return true;
}

bool ZirizororuAudioProcessor::storeVenue (const juce::String& name)
{
    completePendingCalibration();
    const StoredDataLock lock (storedDataLock);

    const auto key = venueKey (name);
    if (! VenueCalibrationState::isValidVenueName (key))
        return false;

    for (auto& store : venueStates)
        store.storeVenue (key);
    activeVenueName = juce::String::fromUTF8 (key.data(), (int) key.size());

    // The file gains this one venue. The venue is stored with the plug-in state whether or
    // not the shared file could be written; the result tells whether it was.
    const auto& record = venueStates[0].venues.at (key);
    return venueStates[0].changeVenueFile (&record, {});
}

bool ZirizororuAudioProcessor::selectVenue (const juce::String& name)
{
    completePendingCalibration();
    const StoredDataLock lock (storedDataLock);

    const auto key = venueKey (name);
    bool found = false;
    for (auto& store : venueStates)
        found = store.selectVenue (key) || found;

    if (found)
        activeVenueName = juce::String::fromUTF8 (key.data(), (int) key.size());
    return found;
}

bool ZirizororuAudioProcessor::deleteVenue (const juce::String& name)
{
    completePendingCalibration();
    const StoredDataLock lock (storedDataLock);

    const auto key = venueKey (name);
    if (venueStates[0].venues.count (key) == 0 && venueStates[1].venues.count (key) == 0)
        return false;

    // The file first: only when it no longer holds the venue does it leave the stores, so
    // a refused write leaves everything as it was.
    if (! venueStates[0].changeVenueFile (nullptr, key))
        return false;

    for (auto& store : venueStates)
        store.eraseVenue (key);
    return true;
}

void ZirizororuAudioProcessor::resetVenueStores()
{
    completePendingCalibration();
    const StoredDataLock lock (storedDataLock);

    // A reset returns the calibrators to idle, which ends a running calibration.
    {
        const ScopedLock lock0 (venueStates[0].exchangeLock);
        const ScopedLock lock1 (venueStates[1].exchangeLock);
        calibrationActive.store (false);
    }

    for (auto& store : venueStates)
        store.reset();
}

juce::StringArray ZirizororuAudioProcessor::getVenueNames()
{
    completePendingCalibration();
    const StoredDataLock lock (storedDataLock);

    juce::StringArray names;
    for (const auto& entry : venueStates[0].venues)
        names.add (juce::String::fromUTF8 (entry.first.data(), (int) entry.first.size()));
    return names;
}

void ZirizororuAudioProcessor::mergeVenueFileAndReselect()
{
    // The file's venues join those restored with the plug-in state; the active venue is
    // selected again from the map whether or not the file could be read. The file is read
    // and parsed once for both channels.
    const StoredDataLock lock (storedDataLock);
    venue_file::Contents contents;
    if (venue_file::readFile (contents))
        for (auto& store : venueStates)
            venue_file::mergeInto (store, contents);

    if (activeVenueName.isNotEmpty())
        for (auto& store : venueStates)
            store.selectVenue (venueKey (activeVenueName));
}
