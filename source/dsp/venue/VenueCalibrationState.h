#pragma once

#include "dsp/venue/VenueBand.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>

// Per-channel venue store and calibrator: the live profile of 40 bands, the named venue
// profiles, and a calibrator that plays a test signal (pink noise or a sine sweep) or
// listens passively, averages the returning spectrum into the 40 bands and folds the result
// into the live profile with a scalar Kalman update per band.
//
// Threads. The venue map and `currentVenue` belong to the message thread; the audio thread
// never touches them. The live bands and the calibrator fields are shared and guarded by
// `exchangeLock`: the audio thread only ever try-locks it (and skips its venue work for that
// hop or block when it is taken), the message thread locks it for short copies only.
//  - The store operations (reset, store, select, blob, estimates) take the lock themselves.
//  - The calibrator operations (starts, frame analysis, Kalman update, test signal, decay,
//    finishing) expect the caller to hold it.
struct VenueCalibrationState
{
    enum Mode : std::int32_t { idle = 0, pinkNoise = 1, sineSweep = 2, passive = 3 };

    static constexpr int maxVenuesPerBlob = 32;
    static constexpr int blobVersion = 3;

    VenueBands bands {};
    std::map<std::string, VenueRecord> venues;
    std::string currentVenue;
    double sampleRate = 48000.0;
    std::int32_t calibrationMode = idle;
    std::int32_t elapsedSamples = 0;
    float calibrationSeconds = 10.0f;
    float bandAccumulators[numVenueBands] {};
    float sweepPhase = 0.0f;
    float sweepFrequency = 20.0f;
    float pinkState[7] {};
    std::mt19937 noiseGenerator { 42 };
    float noiseLow = -1.0f, noiseHigh = 1.0f;

    // Frames folded into the accumulators since the last start, and the live bands right
    // after the last finished calibration (handed to the message thread for storing).
    std::int32_t analysedFrames = 0;
    VenueBands calibrationResult {};

    juce::SpinLock exchangeLock;

    VenueCalibrationState();

    //==============================================================================
    // Store operations (message thread; lock internally).

    // Live bands to defaults, calibrator idle, no current venue, generator re-seeded.
    // Keeps the venues, the sample rate and the calibration length.
    void reset();

    // Copies the live bands into the venue `name` (created when absent) and makes it current.
    void storeVenue (const std::string& name);

    // Same, with the given bands in place of the live ones.
    void storeVenueBands (const std::string& name, const VenueBands& profile);

    // Makes the stored venue live and current; false (nothing changed) when it is not stored.
    bool selectVenue (const std::string& name);

    // Removes the venue from the map (and as current venue); false when it was not stored.
    bool eraseVenue (const std::string& name);

    // Removes the venue from the venue file and then, when the file was written, from the map.
    void deleteVenue (const std::string& name);

    void getBandEstimates (float* out);
    void getMeasuredProfile (float* out);

    // The venue blob of the plug-in state. The reader returns false when the blob is cut or
    // malformed: the caller then stops reading, so later fields never read misaligned bytes.
    void writeToStream (juce::OutputStream& out);
    bool readFromStream (juce::InputStream& in);

    // The venue file (venues.json in the user's application-data folder). `loadVenues` merges
    // the file's venues into the map (venues already in the map are kept as they are) and
    // returns whether the map holds any venue. `saveVenuesJson` writes the file's venues
    // together with this map, without `removedName`; it never overwrites a file it could not
    // read completely and returns whether the file was written.
    bool loadVenues();
    bool saveVenuesJson (const std::string& removedName = {});

    // Applies one change to the venue file as it is now, not to this map: `stored` (when not
    // null) is written over an entry of its name and becomes the file's current venue;
    // `removedName` (when not empty) leaves the file. Venues another instance wrote stay as
    // they are. Never overwrites a file it could not read completely; returns whether the
    // file was written.
    bool changeVenueFile (const VenueRecord* stored, const std::string& removedName);

    //==============================================================================
    // Calibrator operations (caller holds exchangeLock).

    // Calibrator fields to idle; the profile, the map and the current venue stay.
    void resetCalibrator();

    void startPinkNoiseCalibration (float seconds);
    void startSweepCalibration (float seconds);
    void startPassiveCalibration (float seconds);

    // Adds the mean magnitude of each band's bins to its accumulator. Returns false (nothing
    // changed) when idle.
    bool accumulateCalibrationFrame (const float* magnitudes, int numBins, float binSampleRate);

    // One analysed frame on this store's own clock: passive listening advances the clock by
    // one hop, and when the calibration time is over the bands are updated and the store goes
    // idle. Returns true when the calibration ended with this frame.
    bool analyseCalibrationFrame (const float* magnitudes, int numBins, float binSampleRate);

    // Folds the accumulators into the live bands: bands louder than 0.3 of the loudest one
    // are updated towards a measurement of at most 0.6.
    void kalmanUpdate();

    // Adds the test signal (modes 1 and 2) to the samples and advances the clock by one per
    // sample in every running mode. The signal is generated at `renderRate`, the rate of the
    // buffer it is written into. Returns whether the test is still running.
    bool renderTestSignal (float* samples, int numSamples, double renderRate);
    bool renderTestSignal (float* samples, int numSamples) { return renderTestSignal (samples, numSamples, sampleRate); }

    // Ends a calibration: the Kalman update when frames were analysed, idle, clock to 0, and
    // the resulting bands in `calibrationResult`. Returns whether frames were analysed.
    bool finishCalibration();

    // Takes another store's calibration result as this store's live bands and result.
    void adoptCalibrationResult (const VenueBands& result);

    // Lets the live estimates fall by 2/3 per second of audio, once per hop.
    void decayBands (int hopSize);

    // Calibration length in samples at `rate`.
    std::int64_t calibrationLengthSamples (double rate) const;

    //==============================================================================
    // A venue name is non-empty strictly valid UTF-8 without zero bytes, at most
    // `stream_fields::maxStringBytes` long.
    static bool isValidVenueName (const std::string& name);

    static juce::File venueFile();

    JUCE_DECLARE_NON_COPYABLE (VenueCalibrationState)
};
