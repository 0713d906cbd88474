#pragma once

#include <type_traits>

// One analysis frame of channel 0 for the analysers: 3671 floats. Per-bin fields hold
// bins 0 .. 511 of the 1024-point transform.
struct SpectrumSnapshot
{
    float magnitude[512];
    float coreBandGain[22];
    float morvinReduction[512];
    float venueEstimate[40];
    float coreGainDb[512];
    float morvinGainDb[512];
    float cleanCurveDb[512];
    float dnsBandGainDb[22];
    float expanseGainDb;
    float sslGainDb;
    float finisherGainDb;
    float airCurveDb[512];
    float resonanceGainDb[512];
};

static_assert (sizeof (SpectrumSnapshot) == 3671 * sizeof (float), "a snapshot is 3671 floats");
static_assert (std::is_trivially_copyable<SpectrumSnapshot>::value, "snapshots are copied as plain data");
