#pragma once

#include "dsp/resampling/StreamResampler.h"

#include <array>
#include <vector>

// Carries up to two channels from the host rate down to the internal rate and back.
// The way down yields whatever number of internal samples the host block allows (the
// fractional position and any unused input carry over); the way up always yields exactly
// the host block, from a small queue that is primed with silence once. The whole round
// trip is a fixed delay, reported by `latencyInHostSamples`.
class AutoSampleRateConverter
{
public:
    static constexpr int maxChannels = 2;

    void prepare (double hostRate, double internalRate, int maxHostBlock);
    void reset();

    // Upper bound of the internal samples that one host block of maxHostBlock samples yields.
    int maxInternalBlock() const noexcept { return maxInternal; }

    // Host -> internal. Every channel must be given the same host block; all return the same count.
    int down (int channel, const float* host, int numHost, float* internal) noexcept;

    // Internal -> host: writes exactly numHost samples.
    void up (int channel, const float* internal, int numInternal, float* host, int numHost) noexcept;

    // Delay of a sample through down and up, in host samples (may be fractional).
    double delayInHostSamples() const noexcept;

    // Number of host samples that could not be delivered in time (stays 0 in normal use).
    int getUnderruns() const noexcept { return underruns; }

private:
    // resamplerStates: 0 down ch0, 1 down ch1, 2 up ch0, 3 up ch1
    std::array<StreamResampler, 4> resamplerStates;
    std::array<std::vector<float>, maxChannels> hostQueue;
    std::array<int, maxChannels> queued {};
    std::vector<float> scratch;
    double ratio = 1.0; // host rate / internal rate
    int primeSamples = 0;
    int maxInternal = 0;
    int maxHost = 0;
    int underruns = 0;
};
