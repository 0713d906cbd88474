#pragma once

#include <string>

// Per-channel venue store and calibrator. Venue learning is not built yet: no venue is
// stored, no calibration runs and no test signal is produced.
struct VenueCalibrationState
{
    double sampleRate = 48000.0;
    int calibrationMode = 0;

    void reset() { calibrationMode = 0; }
    bool loadVenues() { return false; }
    bool selectVenue (const std::string&) { return false; }
    bool renderTestSignal (float*, int) { calibrationMode = 0; return false; }
};
