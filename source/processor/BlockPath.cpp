/*
 * Runs the audio callback: input is made finite and metered, then processed in pieces no longer
 * than the prepared block size. Each piece feeds a dry delay, goes through processChunk and is
 * crossfaded with the delayed dry signal while bypass or its hand-over is under way. wetAmount,
 * dryHoldSamples and fullyBypassed carry the bypass state across blocks, and modeFadeRemaining
 * with modeFadeFrom carry the fade after a latency-mode switch.
 */
#include "processor/LevelMeasurement.h"
#include "processor/ZirizororuAudioProcessor.h"

#include <cmath>

namespace
{
// The latencyModeIndex value that selects the zero-latency stage and a 512-point FFT; any other
// value runs the studio path at 1024.
constexpr int zeroLatencyMode = 1;

void publish (std::atomic<float>& meter, float value) { meter.exchange (value); }

// Zeroes NaNs and infinities in the first `channels` channels (no more than the buffer has) and
// leaves finite values as they are, so 3.5 stays 3.5.
void replaceNonFinite (juce::AudioBuffer<float>& buffer, int channels, int samples)
{
    for (int c = 0; c < juce::jmin (channels, buffer.getNumChannels()); ++c)
    {
        float* x = buffer.getWritePointer (c);
        for (int i = 0; i < samples; ++i)
            if (! std::isfinite (x[i]))
                x[i] = 0.0f;
    }
}

// As replaceNonFinite, then clamps to [-1, 1]: 1.7 becomes 1.0, a NaN 0.0.
void sanitiseAndClamp (juce::AudioBuffer<float>& buffer, int channels, int samples)
{
    for (int c = 0; c < juce::jmin (channels, buffer.getNumChannels()); ++c)
    {
        float* x = buffer.getWritePointer (c);
        for (int i = 0; i < samples; ++i)
        {
            const float v = std::isfinite (x[i]) ? x[i] : 0.0f;
            x[i] = juce::jlimit (-1.0f, 1.0f, v);
        }
    }
}
} // namespace

void ZirizororuAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;
    const auto startTicks = juce::Time::getHighResolutionTicks();

    const int numSamples = buffer.getNumSamples();
    const int totalIn = juce::jmin (getTotalNumInputChannels(), buffer.getNumChannels());
    const int totalOut = juce::jmin (getTotalNumOutputChannels(), buffer.getNumChannels());
    const int processChannels = juce::jmin (totalIn, (int) maxChannels);

    if (! prepared)
    {
        // A host that processes before preparing gets its audio back untouched but finite.
        replaceNonFinite (buffer, buffer.getNumChannels(), numSamples);
        return;
    }

    // The latency mode is read once: geometry, dispatch and latency all follow this value.
    const int mode = latencyModeIndex();
    // A mismatch with the current fftSize is how a latency-mode change is noticed; the rebuild
    // below then runs once for that change.
    const int wantedFftSize = mode == zeroLatencyMode ? 512 : 1024;
    if (fftSize != wantedFftSize)
    {
        applyGeometry (mode);
        updateLatency (mode);
        buildMelFilterbank();
        for (int c = 0; c < maxChannels; ++c)
        {
            spectralChannels[c].switchGeometry (fftSize);
            chainStates[c].updateTimeConstants (hopSize);
        }
        ringIndex = 0;
        hopCounter = 0;

        // The stage that takes over starts from a clean state, not from the one it was left
        // in, and the output fades across the restart.
        if (mode == zeroLatencyMode)
            resetZeroLatencyStage();
        else
            resetStudioStage();
        for (int c = 0; c < maxChannels; ++c)
            modeFadeFrom[c] = lastOutput[c];
        // applyModeFade ramps each channel from its last output sample of the previous block to
        // the new output over bypassFadeSamples samples, so the restart makes no step.
        modeFadeRemaining = bypassFadeSamples;
    }

    if (loopCheckActive.load())
        runLoopCheck (buffer);

    for (int c = totalIn; c < totalOut; ++c)
        buffer.clear (c, 0, numSamples);

    float inPeak = 0.0f, inRms = 0.0f;
    measurePeakAndRms (buffer, totalIn, numSamples, inPeak, inRms);
    publish (inputPeak, inPeak);
    publish (inputRms, inRms);

    // One damaged sample must not poison filter, network and venue states.
    replaceNonFinite (buffer, totalIn, numSamples);

    if (++blockCounter > 100)
        blockCounter = 0;

    const bool bypassed = parameters.on (Param::bypass);

    // Blocks longer than the prepared size run in prepared-size pieces; an empty block
    // still runs once so that its meters are set.
    for (int start = 0; start == 0 || start < numSamples; start += preparedBlockSize)
    {
        const int length = juce::jmin (preparedBlockSize, numSamples - start);
        // Refers to the host's memory from sample start on, so processing writes straight into
        // buffer.
        juce::AudioBuffer<float> chunk (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);

        // The dry delay is fed in every piece, bypassed or not, so a dry signal delayed by
        // currentLatencySamples is ready for bypass and crossfades.
        for (int c = 0; c < processChannels; ++c)
            dryDelay[c].push (chunk.getReadPointer (c), length);

        // Full bypass starts only once the crossfade has brought wetAmount to 0; until then the
        // path keeps running and is mixed out.
        if (bypassed && wetAmount <= 0.0f)
        {
            // The dry signal keeps the reported latency, so bypass does not move the audio.
            for (int c = 0; c < processChannels; ++c)
                dryDelay[c].read (chunk.getWritePointer (c), length, currentLatencySamples);
            fullyBypassed = true;
            continue;
        }

        if (fullyBypassed)
        {
            // Leaving bypass: the path restarts from silence and hands over only once it has
            // been refilled, so the output neither drops out nor replays old audio.
            restartSignalPath();
            // crossfadeWithDry holds the output on dry for this many samples while the restarted
            // path refills, then fades the wet signal in; with a latency of 1024 the first 1024
            // samples are dry.
            dryHoldSamples = currentLatencySamples;
            fullyBypassed = false;
        }

        const bool mixing = bypassed || wetAmount < 1.0f || dryHoldSamples > 0;
        if (mixing)
            for (int c = 0; c < processChannels; ++c)
                dryDelay[c].read (dryScratch.getWritePointer (c), length, currentLatencySamples);

        float chunkPeak = 0.0f, chunkRms = 0.0f;
        // The piece's input RMS, taken before processing, is the level processChunk's auto gain
        // matches the output to.
        measurePeakAndRms (chunk, totalIn, length, chunkPeak, chunkRms);
        processChunk (chunk, mode, chunkRms);

        if (mixing)
        {
            crossfadeWithDry (chunk, processChannels, bypassed);
            // Dry samples were only made finite, not clamped, so the mix is clamped again.
            sanitiseAndClamp (chunk, processChannels, length);
        }
    }

    if (modeFadeRemaining > 0)
        applyModeFade (buffer, processChannels, numSamples);
    if (numSamples > 0)
        for (int c = 0; c < processChannels; ++c)
            lastOutput[c] = buffer.getSample (c, numSamples - 1);

    if (fullyBypassed)
    {
        // The output is the delayed dry signal, so the output meters show the input's values and
        // the module meters read zero.
        publish (outputPeak, inPeak);
        publish (outputRms, inRms);
        for (auto* meter : { &feedbackRisk, &coreActivity, &coreReductionDb, &morvinReductionDb,
                             &bleedReductionDb, &tailReductionDb, &autoGainDb })
            publish (*meter, 0.0f);
    }
    else
    {
        float outPeak = 0.0f, outRms = 0.0f;
        measurePeakAndRms (buffer, totalOut, numSamples, outPeak, outRms);
        publish (outputPeak, outPeak);
        publish (outputRms, outRms);
    }

    // CPU load: processing time over block duration, smoothed.
    const auto ticks = juce::Time::getHighResolutionTicks() - startTicks;
    // Processing time over block duration: 2.667 ms for 512 samples at 48 kHz (10.667 ms) gives
    // 0.25, limited to 4; an empty block or unknown rate counts as 0.
    const double blockSeconds = hostSampleRate > 0.0 ? (double) numSamples / hostSampleRate : 0.0;
    double load = 0.0;
    if (hostSampleRate > 0.0 && blockSeconds > 0.0)
        load = juce::jlimit (0.0, 4.0, (double) ticks / ((double) juce::Time::getHighResolutionTicksPerSecond() * blockSeconds));
    const float oldLoad = cpuLoad.load();
    publish (cpuLoad, oldLoad + ((float) load - oldLoad) * 0.06f);
}

// Processes one piece in place in host; the order of the stages fixes what each one hears, with
// calibration, auto gain and clamping at the host rate after upsampling.
void ZirizororuAudioProcessor::processChunk (juce::AudioBuffer<float>& host, int mode, float chunkInputRms)
{
    const int numSamples = host.getNumSamples();
    const int totalIn = juce::jmin (getTotalNumInputChannels(), host.getNumChannels());
    const int totalOut = juce::jmin (getTotalNumOutputChannels(), host.getNumChannels());
    const int channels = juce::jmin (totalIn, (int) maxChannels);

    // Down to the internal rate.
    int n = numSamples;
    // work refers to the host channels unless the converter is active; then it is repointed at
    // internalBuffer holding n samples at the internal rate.
    juce::AudioBuffer<float> work (host.getArrayOfWritePointers(), host.getNumChannels(), numSamples);
    if (srcActive)
    {
        for (int c = 0; c < channels; ++c)
            n = sampleRateConverter.down (c, host.getReadPointer (c), numSamples, internalBuffer.getWritePointer (c));
        if (channels == 0)
            n = 0;
        work.setDataToReferTo (internalBuffer.getArrayOfWritePointers(), channels, n);
    }

    updateLatency (mode);

    for (int c = 0; c < channels; ++c)
        juce::FloatVectorOperations::clip (work.getWritePointer (c), work.getReadPointer (c), -workingSignalLimit,
                                           workingSignalLimit, n);

    runCleanEngine (work, n);

    // The zero-latency stage runs even for an empty piece, which sets its meters to zero; the
    // studio path needs samples.
    if (mode == zeroLatencyMode)
        runZeroLatencyStage (work, n);
    else if (n > 0)
        runStudioPath (work, n);

    for (int c = 0; c < channels; ++c)
        processVocalChainBlock (c, work.getWritePointer (c), n);

    // Back to the host rate.
    if (srcActive)
        for (int c = 0; c < channels; ++c)
            sampleRateConverter.up (c, internalBuffer.getReadPointer (c), n, host.getWritePointer (c), numSamples);

    if (calibrationActive.load())
        applyCalibrationSignal (host);

    applyAutoGainAndTrim (host, chunkInputRms);
    sanitiseAndClamp (host, totalOut, numSamples);
}

// Runs the clean engine in place on the first one or two channels only; further channels are left
// as they are.
void ZirizororuAudioProcessor::runCleanEngine (juce::AudioBuffer<float>& work, int n)
{
    const int channels = juce::jmin (work.getNumChannels(), getTotalNumInputChannels(), (int) maxChannels);
    const float s = juce::jlimit (0.0f, 1.0f, parameters.value (Param::deriruStrength));
    const bool runs = parameters.on (Param::deriruOn) && cleanEngineReady && ! calibrationActive.load() && s > 0.001f
                      && channels > 0;
    if (n <= 0)
        return;
    // The switch is told the state on every non-empty piece, running or not; when it reports a
    // switch-on, the engine restarts before it processes.
    const bool switchedOn = cleanEngineSwitch.switchedOn (runs);
    if (! runs)
        return;

    float* left = work.getWritePointer (0);
    float* right = channels > 1 ? work.getWritePointer (1) : nullptr;

    try
    {
        if (switchedOn)
            cleanEngine.restart();
        cleanEngine.setOutputMute (0.0f);
        // Strength goes to the engine as a percentage: 0.35 becomes 35.
        cleanEngine.setStrength (s * 100.0f);

        // The same as calling the engine sample by sample, only faster.
        if (right == nullptr)
            cleanEngine.processBlock (left, n);
        else
            cleanEngine.processStereoBlock (left, right, n);
    }
    catch (...)
    {
        // A failing engine is switched off; the samples it had not written yet stay dry and
        // the host carries on.
        cleanEngineReady = false;
    }
}

// Runs the TAVO suppressor and then the DNS stage on each channel in place, and smooths the TAVO
// reduction into the core meters.
void ZirizororuAudioProcessor::runZeroLatencyStage (juce::AudioBuffer<float>& work, int n)
{
    const int channels = juce::jmin (work.getNumChannels(), getTotalNumInputChannels(), (int) maxChannels);
    double sum = 0.0;
    long long count = 0;
    float peak = 0.0f;

    // Both suppressors see their switches also while off, so that they start clean when
    // switched on again.
    const float strength = parameters.value (Param::strength);
    const bool tavo = parameters.on (Param::tavoOn) && strength > 0.001f;
    const bool turbo = parameters.on (Param::turboMode);
    for (int c = 0; c < channels; ++c)
    {
        float* x = work.getWritePointer (c);
        constexpr int piece = 256;
        float reduction[piece];
        for (int start = 0; start < n; start += piece)
        {
            const int m = juce::jmin (piece, n - start);
            chainStates[c].processTavoZeroLatencyBlock (x + start, m, strength, tavo, turbo, reduction);
            for (int i = 0; i < m; ++i)
            {
                sum += reduction[i];
                // Reductions are in decibels below zero: -12 dB gives a peak of 0.5, and -24 dB or
                // more gives 1.
                peak = std::max (peak, juce::jlimit (0.0f, 1.0f, -reduction[i] / 24.0f));
            }
        }
        count += tavo ? n : 0;
    }

    const bool dns = parameters.on (Param::dnsOn);
    const float bias = parameters.value (Param::dnsBias);
    const float attenuationDb = parameters.value (Param::dnsAttenuation) * 72.0f;
    for (int c = 0; c < channels; ++c)
        chainStates[c].processDnsZeroLatencyBlock (work.getWritePointer (c), n, bias, attenuationDb, dns);

    if (count > 0)
    {
        // One-pole smoothing per piece: at a mean reduction of -6 dB the meter moves from 0 to
        // -0.72 in one step.
        publish (coreReductionDb, 0.88f * coreReductionDb.load() + 0.12f * (float) (sum / (double) count));
        publish (coreActivity, 0.82f * coreActivity.load() + 0.18f * peak);
        publish (feedbackRisk, 0.86f * feedbackRisk.load() + 0.14f * peak);
    }
    else
    {
        publish (coreReductionDb, 0.0f);
        publish (coreActivity, 0.0f);
        publish (feedbackRisk, 0.0f);
    }

    for (auto* meter : { &resonanceActivity, &morvinReductionDb, &bleedReductionDb, &tailReductionDb })
        publish (*meter, 0.0f);
}

// Sums the absolute input over all channels, reading each sample before the tone is added to it,
// adds a 1 kHz tone of 0.4 to every channel, and ends the check after 1.2 seconds of audio.
void ZirizororuAudioProcessor::runLoopCheck (juce::AudioBuffer<float>& buffer)
{
    const int numSamples = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    const float rate = (float) hostSampleRate;
    double sum = 0.0;

    for (int j = 0; j < numSamples; ++j)
    {
        for (int c = 0; c < channels; ++c)
        {
            const float v = buffer.getSample (c, j);
            sum += std::isfinite (v) ? std::abs (v) : 0.0f;
        }

        // A 1 kHz test tone.
        const float tone = 0.4f * std::sin (loopTonePhase);
        // The phase advances by 2π·1000/rate, about 0.131 rad at 48 kHz, and stays in [0, 2π).
        loopTonePhase = std::fmod (loopTonePhase + 6283.1855f / rate, 6.2831855f);

        for (int c = 0; c < channels; ++c)
            buffer.setSample (c, j, buffer.getSample (c, j) + tone);
    }

    // The threshold is a mean of 0.05 per sample frame, summed over channels: 512 frames of two
    // channels at 0.03 each give 30.7, above 25.6.
    if (sum > (double) numSamples * 0.05)
        loopDetected = true;

    loopCheckElapsed += (float) numSamples / rate;
    if (loopCheckElapsed > 1.2f)
        loopCheckActive.store (false);
}

void ZirizororuAudioProcessor::applyAutoGainAndTrim (juce::AudioBuffer<float>& host, float chunkInputRms)
{
    const int numSamples = host.getNumSamples();
    const int totalOut = juce::jmin (getTotalNumOutputChannels(), host.getNumChannels());

    float outPeak = 0.0f, outRms = 0.0f;
    measurePeakAndRms (host, totalOut, numSamples, outPeak, outRms);

    const bool autoGain = parameters.on (Param::autoGainOn);
    float target = 0.0f;
    // Input level minus output level in dB, within ±6: an input RMS of 0.1 (-20 dB) against an
    // output of 0.05 (-26 dB) asks for +6.
    if (autoGain && ! calibrationActive.load() && chunkInputRms > 1e-5f && outRms > 1e-5f)
        target = juce::jlimit (-6.0f, 6.0f, juce::Decibels::gainToDecibels (chunkInputRms, -100.0f)
                                              - juce::Decibels::gainToDecibels (outRms, -100.0f));

    // The ceiling below keeps trim plus target at or below the gain that lifts the peak to 0.985:
    // a peak of 0.5 with no trim caps the target near +5.9 dB.
    const float trim = juce::jlimit (-12.0f, 12.0f, parameters.value (Param::outputTrimDb));

    // The output ceiling applies with auto gain on or off.
    if (outPeak > 1e-6f)
        target = std::min (target, juce::Decibels::gainToDecibels (0.985f / outPeak, -24.0f) - trim);

    // Each piece moves the gain 1 % of the distance when rising and 2.6 % when falling, so it
    // backs off faster than it climbs; with auto gain off it also decays 4 % per piece.
    autoGainSmoothedDb += (target - autoGainSmoothedDb) * (target > autoGainSmoothedDb ? 0.01f : 0.026f);
    if (! autoGain)
        autoGainSmoothedDb *= 0.96f;

    const float totalDb = juce::jlimit (-18.0f, 12.0f, trim + autoGainSmoothedDb);
    const float gain = std::pow (10.0f, totalDb * 0.05f);
    if (std::abs (gain - 1.0f) > 1e-4f)
        for (int c = 0; c < host.getNumChannels(); ++c)
            host.applyGain (c, 0, numSamples, gain);

    publish (autoGainDb, autoGainSmoothedDb);
}

// Mixes dryScratch into chunk sample by sample. One wetAmount serves all channels; it moves
// linearly toward its target by 1/bypassFadeSamples per sample and keeps its value across pieces,
// so with 480 fade samples a full change takes 480 samples.
void ZirizororuAudioProcessor::crossfadeWithDry (juce::AudioBuffer<float>& chunk, int channels, bool bypassed)
{
    const int length = chunk.getNumSamples();
    const float step = 1.0f / (float) bypassFadeSamples;

    for (int i = 0; i < length; ++i)
    {
        float target = bypassed ? 0.0f : 1.0f;
        if (dryHoldSamples > 0)
        {
            --dryHoldSamples;
            target = 0.0f;
        }
        wetAmount = target > wetAmount ? juce::jmin (target, wetAmount + step) : juce::jmax (target, wetAmount - step);

        for (int c = 0; c < channels; ++c)
        {
            const float dry = dryScratch.getSample (c, i);
            const float wet = chunk.getSample (c, i);
            chunk.setSample (c, i, dry + (wet - dry) * wetAmount);
        }
    }
}

void ZirizororuAudioProcessor::restartSignalPath()
{
    // Leaving bypass: the spectral history, the resampler queues and every module's filters
    // hold audio from before the bypass; start them again from silence instead of replaying it.
    for (auto& channel : spectralChannels)
    {
        channel.switchGeometry (fftSize);
        channel.resetBleedInput();
        channel.resetMorvinInput();
    }
    ringIndex = 0;
    hopCounter = 0;
    sampleRateConverter.reset();
    for (auto& state : chainStates)
        state.resetModuleStates();
    resetNetworkStates();
}

void ZirizororuAudioProcessor::resetZeroLatencyStage() noexcept
{
    for (auto& state : chainStates)
        state.resetZeroLatencyStates();
}

void ZirizororuAudioProcessor::resetStudioStage() noexcept
{
    for (int c = 0; c < maxChannels; ++c)
    {
        chainStates[c].resetSpectralDnsState();
        chainStates[c].resetResonanceState();
        spectralChannels[c].resetBleedInput();
        spectralChannels[c].resetMorvinInput();
    }
    resetNetworkStates();
}

void ZirizororuAudioProcessor::resetNetworkStates() noexcept
{
    // Only bound states hold histories; an unbound one has nothing to clear (and clearing it
    // would size its buffers).
    for (int c = 0; c < maxChannels; ++c)
    {
        if (mambaCoreStates[c].loaded) mambaCoreStates[c].reset();
        if (tavo512States[c].loaded)   tavo512States[c].reset();
        if (bleedStates[c].loaded)     bleedStates[c].reset();
        if (morvinStates[c].loaded)    morvinStates[c].reset();
    }
}

void ZirizororuAudioProcessor::applyModeFade (juce::AudioBuffer<float>& buffer, int channels, int samples) noexcept
{
    const float length = (float) juce::jmax (1, bypassFadeSamples);
    for (int i = 0; i < samples && modeFadeRemaining > 0; ++i, --modeFadeRemaining)
    {
        // g starts at 0 (the held value only) and rises linearly: with 480 fade samples and 240
        // left it is 0.5; the countdown carries over into the next block.
        const float g = 1.0f - (float) modeFadeRemaining / length;
        for (int c = 0; c < channels; ++c)
        {
            float* x = buffer.getWritePointer (c);
            x[i] = modeFadeFrom[c] + (x[i] - modeFadeFrom[c]) * g;
        }
    }
}
