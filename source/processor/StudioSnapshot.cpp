/*
 * Builds one analyser frame per hop from channel 0's spectral and chain state and hands it to the
 * snapshot exchange, from which readSpectrumSnapshot later copies it out. Each frame holds up to
 * 512 bin magnitudes, several per-bin gain curves in dB, band gains, venue estimates and module
 * gain readings. The per-bin logarithms are taken in batches through toDecibels before the main
 * bin loop uses them.
 */
#include "dsp/networks/DenseKernels.h"
#include "dsp/stft/FrameFeatures.h"
#include "processor/ZirizororuAudioProcessor.h"

#include <cmath>

namespace
{
constexpr int snapshotBins = 512;

// Reports only reduction: unity or more gives 0 dB, and the 1e-6 floor caps the result at -120 dB;
// g = 0.5 gives about -6.02 dB.
float gainDb (float g) noexcept
{
    return g >= 1.0f ? 0.0f : 20.0f * std::log10 (std::max (g, 1e-6f));
}

// 20 log10 of n positive values in place, through one vectorised logarithm.
void toDecibels (float* values, int n) noexcept
{
    DenseKernels::logarithm (values, values, n);
    // Turns the natural logarithm into 20 log10; ln 0.5 = -0.693 becomes -6.02 dB.
    constexpr float twentyOverLn10 = 8.6858896f;
    for (int k = 0; k < n; ++k)
        values[k] *= twentyOverLn10;
}

// The Clean EQ caches start at a sentinel until the first sample through the module.
float cachedDb (float v) noexcept
{
    // Any cache still at its sentinel, below -900, reads as a flat 0 dB.
    return v > -900.0f ? v : 0.0f;
}
} // namespace

// Fills one analyser frame from channel 0's state of this hop and publishes it.
void ZirizororuAudioProcessor::writeSpectrumSnapshot (const StudioHopSettings& settings)
{
    auto& frame = snapshotScratch;
    const auto& ch = spectralChannels[0];
    const auto& chain = chainStates[0];
    const float* spectrum = ch.fftBuffer.data();
    // At 48 kHz with an fftSize of 1024, each bin spans 46.875 Hz.
    const float binHz = internalSampleRate / (float) fftSize;
    analyserBinHz.store (binHz, std::memory_order_relaxed);
    // Capped both by the frame size and by numBins - 1, so the top bin is never shown; bins beyond
    // this count are zeroed after the main loop.
    const int bins = juce::jmin (snapshotBins, numBins - 1);
    const float morvinAmount = settings.gains.morvinOn ? juce::jlimit (0.0f, 1.0f, settings.gains.morvinAmount) : 0.0f;
    // An amount of 0.5 gives 0.5^1.2, about 0.435.
    const float morvinPower = std::pow (morvinAmount, 1.2f);
    const float focusDb = cachedDb (chain.cleanCachedFocusDb);
    const float clarityDb = cachedDb (chain.cleanCachedClarityDb);
    const float airDb = chain.airCachedDb;
    const float resonance = resonanceActivity.load();

    std::fill (std::begin (frame.magnitude), std::end (frame.magnitude), 0.0f);

    // The logarithms of the bin gains first, in one pass each; the core gains per band.
    float morvinArgument[snapshotBins], resonanceArgument[snapshotBins], coreBandDb[SpectralChannelState::numFeatureBands];
    for (int k = 0; k < bins; ++k)
    {
        const float reduction = morvinPower * (1.0f - ch.morvinBinMask[(size_t) k]) * binGeometry.morvinZone[(size_t) k];
        frame.morvinReduction[k] = reduction;
        // Clamped to [1e-6, 1] so the logarithm stays finite: full reduction gives -120 dB, none
        // gives 0 dB, and 0.5 gives -6.02 dB.
        morvinArgument[k] = reduction > 0.999999f ? 1e-6f : (reduction <= 0.0f ? 1.0f : 1.0f - reduction);
        resonanceArgument[k] = std::max (ch.binGain[(size_t) k], 1e-6f);
    }
    toDecibels (morvinArgument, bins);
    toDecibels (resonanceArgument, bins);
    for (int b = 0; b < SpectralChannelState::numFeatureBands; ++b)
        coreBandDb[b] = gainDb (ch.coreBandGains[(size_t) b]);

    for (int k = 0; k < bins; ++k)
    {
        const float f = (float) k * binHz;
        frame.magnitude[k] = std::sqrt (spectral::power (spectrum, k)) / (float) fftSize;
        frame.morvinGainDb[k] = frame.morvinReduction[k] <= 0.0f ? 0.0f : morvinArgument[k];
        frame.coreGainDb[k] = coreBandDb[binGeometry.featureBand[(size_t) k]];
        // Clarity weighs in as f/(f+5000), half at 5 kHz, and focus as 1/(1+f/800), half at 800
        // Hz.
        frame.cleanCurveDb[k] = settings.cleanOn ? clarityDb / (5000.0f / std::max (f, 1.0f) + 1.0f) + focusDb / (f * 0.00125f + 1.0f) : 0.0f;
        // Air rises as f/(f+16000), reaching half of airDb at 16 kHz.
        frame.airCurveDb[k] = settings.finisherOn && airDb > 0.01f ? airDb / (16000.0f / std::max (f, 1.0f) + 1.0f) : 0.0f;
        // Only bins that the resonance stage attenuates are drawn, scaled by its current activity.
        frame.resonanceGainDb[k] = settings.resonanceOn && ch.binGain[(size_t) k] < 1.0f ? resonance * resonanceArgument[k] : 0.0f;
    }
    for (int k = bins; k < snapshotBins; ++k)
        frame.morvinReduction[k] = frame.morvinGainDb[k] = frame.coreGainDb[k] = frame.cleanCurveDb[k] = frame.airCurveDb[k] = frame.resonanceGainDb[k] = 0.0f;

    std::copy (ch.coreBandGains.begin(), ch.coreBandGains.end(), frame.coreBandGain);
    readVenueEstimates (0, frame.venueEstimate);
    for (int b = 0; b < 22; ++b)
        frame.dnsBandGainDb[b] = gainDb (chain.dnsBandGain[b]);
    // Unlike gainDb, these do not clamp at unity, so boosts show as positive dB.
    frame.expanseGainDb = 20.0f * std::log10 (std::max (chain.expanseGain, 1e-6f));
    frame.sslGainDb = 20.0f * std::log10 (std::max (chain.sslGain, 1e-6f));
    frame.finisherGainDb = 20.0f * std::log10 (std::max (chain.optoGain, 1e-6f));

    snapshotExchange.publish (frame, snapshotWriteIndex, snapshotReadyIndex, spectrumSnapshots);
}

bool ZirizororuAudioProcessor::readSpectrumSnapshot (SpectrumSnapshot& out) const noexcept
{
    return snapshotExchange.read (out, snapshotReadyIndex, spectrumSnapshots);
}
