/*
 * Builds, prepares and clears the per-channel chain state. prepare stores the sample rate first,
 * because every step after it derives its coefficients from sampleRate. The reset functions only
 * overwrite storage that already exists, which lets them run on the audio thread.
 */
#include "dsp/chain/VocalChainState.h"

#include <algorithm>
#include <cmath>

VocalChainState::VocalChainState()
{
    resetSpectralDnsState();
    // Noise floors start at a small positive level, and the gates start at unity gain.
    std::fill (std::begin (dnsFloor), std::end (dnsFloor), 1.0e-4f);
    std::fill (std::begin (dnsGain), std::end (dnsGain), 1.0f);
    std::fill (std::begin (dnsFloorGain), std::end (dnsFloorGain), 1.0f);
    std::fill (std::begin (tavoSlowEnv), std::end (tavoSlowEnv), 1.0e-5f);
    resGain.assign ((size_t) numResonanceBins, 1.0f);
    resMagnitude.assign ((size_t) numResonanceBins, 0.0f);
}

void VocalChainState::prepare (double newSampleRate, int newHopSize)
{
    // A non-positive rate falls back to 48 kHz, so the divisions by sr in the coefficient formulas
    // stay finite.
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;

    prepareExpanse();
    prepareClean();
    updateTimeConstants (newHopSize);
    prepareZeroLatencyDns();
    prepareZeroLatencyTavo();
    prepareSslBuss();
    prepareFinisher();

    // The arrays keep their capacity, so a later refill on the audio thread does not allocate.
    resGain.assign ((size_t) numResonanceBins, 1.0f);
    resMagnitude.assign ((size_t) numResonanceBins, 0.0f);
    resetSpectralDnsState();

    prepareBody();
    prepareDeEss();
}

void VocalChainState::updateTimeConstants (int newHopSize)
{
    // A hop below 1 is taken as 1, so a zero or negative hop still gives coefficients below 1.
    hopSize = std::max (newHopSize, 1);
    const double hop = (double) hopSize;
    const double sr = sampleRate;

    // Per-frame coefficients: the floor rises over 2 s and falls over 75 ms; the resonance
    // gains attack within 0.5 ms and release over 40 ms.
    dnsFloorRiseHop = (float) std::exp (-0.5 * hop / sr);
    // Example at 48 kHz with a 256-sample hop: the falling floor gets exp (-13.333 x 256 / 48000)
    // ≈ 0.931 per frame, and the resonance release gets exp (-25 x 256 / 48000) ≈ 0.875.
    dnsFloorFallHop = (float) std::exp (-13.333333 * hop / sr);
    resAttackHop = (float) std::exp (-1999.9999 * hop / sr);
    resReleaseHop = (float) std::exp (-25.0 * hop / sr);
}

void VocalChainState::resetModuleStates() noexcept
{
    resetExpanseState();
    resetDeEssState();
    resetCleanState();
    resetBodyState();
    resetFinisherState();
    resetSslBussState();
    resetZeroLatencyStates();
    resetSpectralDnsState();
    resetResonanceState();
}

void VocalChainState::resetZeroLatencyStates() noexcept
{
    resetZeroLatencyTavoState();
    resetZeroLatencyDnsState();
}

void VocalChainState::resetSpectralDnsState() noexcept
{
    std::fill (std::begin (dnsBandFloor), std::end (dnsBandFloor), 0.3f);
    std::fill (std::begin (dnsBandGain), std::end (dnsBandGain), 1.0f);
}

void VocalChainState::resetResonanceState() noexcept
{
    // fill keeps the sizes set in prepare, so nothing is allocated here.
    std::fill (resGain.begin(), resGain.end(), 1.0f);
    std::fill (resMagnitude.begin(), resMagnitude.end(), 0.0f);
}
