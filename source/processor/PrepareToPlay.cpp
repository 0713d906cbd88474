#include "processor/ZirizororuAudioProcessor.h"

#include <cmath>

namespace
{
constexpr int studioMode = 0;
constexpr int studioFftSize = 1024;
constexpr int numMelBands = 80;

// Feature band edges: band b covers bins edge[b] up to, not including, edge[b + 1].
const int featureEdges1024[23] = { 0, 2, 4, 7, 9, 11, 14, 18, 22, 26, 31, 38, 46, 56, 68, 82, 98, 118, 143, 173, 210, 255, 513 };
const int featureEdges512[23] = { 0, 1, 2, 3, 4, 5, 7, 9, 11, 13, 15, 19, 23, 28, 34, 41, 49, 59, 71, 86, 105, 127, 257 };
} // namespace

int ZirizororuAudioProcessor::latencyModeIndex() const noexcept
{
    return juce::jlimit (0, 1, parameters.index (Param::latencyMode));
}

void ZirizororuAudioProcessor::applyGeometry (int mode)
{
    fftSize = mode == studioMode ? 1024 : 512;
    hopSize = fftSize / 4;
    numBins = fftSize / 2 + 1;

    const int* edges = mode == studioMode ? featureEdges1024 : featureEdges512;
    featureBandEdges.resize (23);
    std::copy (edges, edges + 23, featureBandEdges.begin());
}

int ZirizororuAudioProcessor::computeLatencySamples (int mode) const noexcept
{
    const double converterDelay = srcActive ? sampleRateConverter.delayInHostSamples() : 0.0;

    if (mode != studioMode)
        return juce::roundToInt (converterDelay);

    if (! srcActive || hostSampleRate <= 0.0)
        return studioFftSize;

    const double ratio = hostSampleRate / (double) internalSampleRate;
    return juce::roundToInt ((double) studioFftSize * ratio + converterDelay);
}

void ZirizororuAudioProcessor::updateLatency()
{
    updateLatency (latencyModeIndex());
}

void ZirizororuAudioProcessor::updateLatency (int mode)
{
    const int latency = computeLatencySamples (mode);

    if (latency != currentLatencySamples)
    {
        currentLatencySamples = latency;
        latencyForHost.store (latency);
    }
}

void ZirizororuAudioProcessor::reportLatencyToHost()
{
    // The host reads the latency on threads of its own once told of a change: it is written
    // here, never on the audio thread. Reports never wait for each other (a host may call
    // back into the plug-in, or hold its message thread, while it is told): while another
    // report is under way, a latency published since stays for the timer's next tick, so an
    // older value never overtakes a newer one.
    const std::unique_lock<std::recursive_mutex> lock (latencyReportLock, std::try_to_lock);
    if (! lock.owns_lock())
        return;

    const int latency = latencyForHost.exchange (noLatencyPending);
    if (latency != noLatencyPending)
        setLatencySamples (latency);
}

void ZirizororuAudioProcessor::buildMelFilterbank()
{
    binGeometry.build (fftSize, internalSampleRate, featureBandEdges.data());

    melFilterbank.reserve ((size_t) numMelBands * SpectralChannelState::maxBins);
    melFilterbank.assign ((size_t) numMelBands * (size_t) numBins, 0.0f);
    melFilterRanges.reserve (2 * numMelBands);
    melFilterRanges.assign (2 * numMelBands, 0);

    // 82 points equally spaced on the mel scale from 20 Hz to min (rate / 2, 12 kHz).
    const float top = std::log10 (std::min (internalSampleRate * 0.5f, 12000.0f) * 0.0014285714f + 1.0f);
    int point[numMelBands + 2];

    for (int i = 0; i < numMelBands + 2; ++i)
    {
        const float e = (float) i * (top * 0.012345679f - 0.00015104297f) + 0.012234481f;
        const float f = (std::pow (10.0f, e) - 1.0f) * 700.0f;
        point[i] = juce::jlimit (0, numBins - 1, (int) std::round (f * (float) fftSize / internalSampleRate));
    }

    for (int j = 0; j < numMelBands; ++j)
    {
        float* row = melFilterbank.data() + (size_t) j * (size_t) numBins;
        const int l = point[j];
        int c = std::max (point[j + 1], l + 1);
        int r = std::max (point[j + 2], c + 1);
        c = std::min (c, numBins - 1);
        r = std::min (r, numBins);

        for (int k = l; k < c; ++k)
            row[k] = (float) (k - l) / (float) std::max (c - l, 1);

        for (int k = c; k < r; ++k)
            row[k] = (float) (r - k) / (float) std::max (r - c, 1);

        melFilterRanges[(size_t) (2 * j)] = l;
        melFilterRanges[(size_t) (2 * j + 1)] = std::max (r, l);

        float sum = 0.0f;
        for (int k = 0; k < numBins; ++k)
            sum += row[k];

        if (sum > 1e-8f)
            for (int k = 0; k < numBins; ++k)
                row[k] *= 1.0f / sum;
    }
}

void ZirizororuAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    hostSampleRate = sampleRate > 0.0 ? sampleRate : 48000.0;
    preparedBlockSize = juce::jmax (1, samplesPerBlock);

    // 1. Auto SRC.
    srcActive = hostSampleRate > 48000.0 && parameters.on (Param::srcModeOn);
    internalSampleRate = srcActive ? 48000.0f : (float) hostSampleRate;
    sampleRateConverter.prepare (hostSampleRate, internalSampleRate, preparedBlockSize);

    // 2.-3. Geometry, mel filterbank, latency.
    const int mode = latencyModeIndex();
    applyGeometry (mode);
    buildMelFilterbank();
    updateLatency (mode);
    reportLatencyToHost();

    // The Studio transform and its windows (the same in every preparation).
    transform.prepare (SpectralChannelState::maxFftSize);
    if (analysisWindow.empty())
    {
        analysisWindow.assign ((size_t) studioFftSize, 1.0f);
        juce::dsp::WindowingFunction<float>::fillWindowingTables (analysisWindow.data(), (size_t) studioFftSize,
                                                                 juce::dsp::WindowingFunction<float>::hann, true, 0.0f);
        synthesisWindow = analysisWindow;
        for (auto& w : synthesisWindow)
            w *= 1.0f / (float) studioFftSize; // a power of two: exact
    }

    // 4.-7. Per-channel spectral buffers and the ring position.
    activeInputChannels.store (getTotalNumInputChannels());
    for (auto& channel : spectralChannels)
        channel.prepare (fftSize, hostSampleRate);
    ringIndex = 0;
    hopCounter = 0;

    // 8. Network histories.
    for (auto& s : mambaCoreStates) s.reset();
    for (auto& s : tavo512States)   s.reset();
    for (auto& s : bleedStates)     s.reset();
    for (auto& s : morvinStates)    s.reset();

    // Estimates that an overflowing stream could have left undefined start again.
    feedbackRisk.store (0.0f);
    spectralFlatness.store (1.0f);
    autoGainSmoothedDb = 0.0f;
    for (auto* moduleSwitch : { &studioCoreSwitch, &studioMorvinSwitch, &studioBleedSwitch, &studioDnsSwitch, &studioResonanceSwitch,
                                &cleanEngineSwitch })
        moduleSwitch->running = true;

    // 9. Venue stores and vocal chain per channel. Only the calibrators start again: the
    // live bands, the venues and the current venue (perhaps just restored with the plug-in
    // state) stay. A calibration that was running is abandoned.
    calibrationActive.store (false);
    restartCalibrationClock();
    for (int c = 0; c < maxChannels; ++c)
    {
        {
            const juce::SpinLock::ScopedLockType lock (venueStates[c].exchangeLock);
            venueStates[c].sampleRate = internalSampleRate;
            venueStates[c].resetCalibrator();
        }
        chainStates[c].prepare (internalSampleRate, hopSize);
    }

    // 10. The internal working buffer holds one host block at the internal rate.
    internalBuffer.setSize (maxChannels, sampleRateConverter.maxInternalBlock(), false, true, false);

    // Bypass keeps the reported latency: the dry signal runs through a delay of the
    // largest latency this preparation can report.
    const int maxLatency = juce::jmax (computeLatencySamples (0), computeLatencySamples (1)) + 1;
    for (auto& d : dryDelay)
        d.prepare (maxLatency, preparedBlockSize);

    // 11. Clean engine (only with its tables; it refuses rates below 31,968.75 Hz).
    try
    {
        if (! cleanEngineTablesLoaded)
            throw std::runtime_error ("clean engine tables not loaded");
        cleanEngine.init (internalSampleRate);
        cleanEngine.setOutputMute (0.0f);
        cleanEngine.setStrength (juce::jlimit (0.0f, 1.0f, parameters.value (Param::deriruStrength)) * 100.0f);
        cleanEngineReady = true;
    }
    catch (const std::exception&)
    {
        cleanEngineReady = false;
    }

    // A problem the engine survived (bells kept flat) is reported once, here, off the audio thread.
    const auto cleanEngineWarning = cleanEngine.takeWarning();
    if (! cleanEngineWarning.empty())
        juce::Logger::writeToLog (juce::String (cleanEngineWarning));

    // 12. Venues from the venue file, merged into the stores; the active venue reselected.
    mergeVenueFileAndReselect();

    dryScratch.setSize (maxChannels, preparedBlockSize, false, true, false);
    bypassFadeSamples = juce::jmax (1, juce::roundToInt (hostSampleRate * 0.005));
    fullyBypassed = parameters.on (Param::bypass);
    wetAmount = fullyBypassed ? 0.0f : 1.0f;
    dryHoldSamples = 0;
    modeFadeRemaining = 0;
    std::fill (std::begin (lastOutput), std::end (lastOutput), 0.0f);
    prepared = true;
}
