#pragma once

// Per-channel state of the vocal chain modules and of the zero-latency and spectral
// suppressors. The modules are not built yet: every call leaves the signal as it is
// and reports no reduction.
#include <cmath>
#include <complex>
#include <vector>

struct VocalChainState
{
    double sampleRate = 48000.0;

    float dnsBandFloor[22] = { 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f,
                               0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f, 0.3f };
    float dnsBandGain[22] = { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f,
                              1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };
    float dnsFloorRiseHop = 0.0f, dnsFloorFallHop = 0.0f;
    int hopSize = 256;
    float resAttackHop = 0.0f, resReleaseHop = 0.0f;
    std::vector<float> resGain = std::vector<float> (513, 1.0f);
    std::vector<float> resMagnitude = std::vector<float> (513, 0.0f);

    void processSpectralDns (const float* bandFeatures, float* coreBandGains, float bias, float attenuationDb, bool enabled);
    float suppressResonances (std::complex<float>* bins, int numBins, float sampleRate, int fftSize, float sens, float depth, bool enabled);

    void prepare (double newSampleRate, int newHopSize)
    {
        sampleRate = newSampleRate;
        updateTimeConstants (newHopSize);
    }

    void updateTimeConstants (int newHopSize)
    {
        hopSize = newHopSize > 1 ? newHopSize : 1;
        const double frameRate = sampleRate / hopSize;
        dnsFloorRiseHop = (float) std::exp (-0.5 / frameRate);
        dnsFloorFallHop = (float) std::exp (-13.333333 / frameRate);
        resAttackHop = (float) std::exp (-1999.9999 * hopSize / sampleRate);
        resReleaseHop = (float) std::exp (-25.0 * hopSize / sampleRate);
    }

    float processTavoZeroLatency (float in, float /*strength*/, bool /*enabled*/, bool /*turbo*/, float& reductionDb)
    {
        reductionDb = 0.0f;
        return in;
    }

    float processDnsZeroLatency (float in, float /*bias*/, float /*attenuationDb*/, bool /*enabled*/) { return in; }
};
