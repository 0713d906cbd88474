#pragma once

// Per-channel state of the vocal chain modules and of the zero-latency and spectral
// suppressors. The modules are not built yet: every call leaves the signal as it is
// and reports no reduction.
struct VocalChainState
{
    double sampleRate = 48000.0;
    int hopSize = 256;

    void prepare (double newSampleRate, int newHopSize)
    {
        sampleRate = newSampleRate;
        updateTimeConstants (newHopSize);
    }

    void updateTimeConstants (int newHopSize) { hopSize = newHopSize > 1 ? newHopSize : 1; }

    float processTavoZeroLatency (float in, float /*strength*/, bool /*enabled*/, bool /*turbo*/, float& reductionDb)
    {
        reductionDb = 0.0f;
        return in;
    }

    float processDnsZeroLatency (float in, float /*bias*/, float /*attenuationDb*/, bool /*enabled*/) { return in; }
};
