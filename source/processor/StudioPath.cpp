/*
 * Runs the Studio path, a short-time spectral processor, one sample at a time. Each input sample
 * enters an analysis ring. The output sample at the same ring position comes from an overlap ring,
 * is scaled, and may pass through a 16-stage lattice, with a tanh applied to the whole block
 * afterwards. Every hopSize samples a hop runs in a fixed order: read the parameters, follow the
 * module switches, analyse every channel, step the networks for both channels together, then
 * finish each frame. Finishing covers the masks, tonal locks, calibration, gains, resonance and an
 * overlap-add back into the ring. ringIndex, hopCounter, hopCoreRan and hopBandGains carry state
 * from one step to the next. All channels share the single transform and its time buffer.
 */
#include "VectorMath.h"
#include "dsp/stft/FrameFeatures.h"
#include "processor/ZirizororuAudioProcessor.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace
{
// Undoes the gain of the normalised Hann window applied twice at 75 % overlap.
constexpr float overlapAddGain = 0.1666667f;

// 16-stage FIR lattice on the ramped reflection coefficients. Returns the last forward value.
float runLattice (SpectralChannelState& ch, float y)
{
    float f = y;
    float g = y;
    for (int m = 0; m < SpectralChannelState::numCoreSlots; ++m)
    {
        // getNextValue advances the slot's ramp by one sample.
        const float k = ch.coreSlots[(size_t) m].getNextValue();
        const float d = ch.latticeState[(size_t) m];
        // The backward value is built from f before f is updated, so the order of these two lines
        // matters.
        const float backward = k * f + d;
        f = f + k * d;
        // The previous stage's backward value becomes this stage's delay for the next sample.
        ch.latticeState[(size_t) m] = g;
        g = backward;
    }

    if (! std::isfinite (f))
    {
        // A non-finite result clears every stage, so the failure does not persist into later
        // samples, and the sample is output as silence.
        std::fill (ch.latticeState.begin(), ch.latticeState.end(), 0.0f);
        return 0.0f;
    }
    return f;
}

// Equal within float resolution: a new coefficient target that does not really differ from
// the current one must not restart the slot's ramp.
bool nearlyEqual (float a, float b) noexcept
{
    // Compares relative to the larger magnitude. For 0.5 against 0.5 + 3e-8, the difference is
    // below 0.5 × epsilon (about 6e-8), so the two count as equal. The second test covers values
    // near zero.
    const float difference = std::abs (a - b);
    return difference <= std::numeric_limits<float>::epsilon() * std::max (std::abs (a), std::abs (b))
        || difference < std::numeric_limits<float>::min();
}
} // namespace

void ZirizororuAudioProcessor::runStudioPath (juce::AudioBuffer<float>& work, int n)
{
    // Limited by the buffer, the host input count and the fixed per-channel state arrays.
    const int channels = juce::jmin (work.getNumChannels(), getTotalNumInputChannels(), (int) maxChannels);

    // A channel whose core is active leaves its lattice output here and gets the tanh below, for
    // the whole block at once (the hops read only the analysis ring, never the output). Whether
    // it is active changes only when models load, never within a block.
    bool latticeOn[maxChannels] {};
    for (int c = 0; c < channels; ++c)
        latticeOn[c] = mambaCoreStates[c].loaded && mambaActive;

    for (int s = 0; s < n; ++s)
    {
        for (int c = 0; c < channels; ++c)
        {
            auto& ch = spectralChannels[c];
            float* x = work.getWritePointer (c);

            ch.analysisRing[(size_t) ringIndex] = x[s];
            // This slot received its last overlap-add contributions during earlier hops, so it
            // holds a finished output sample that is one frame old.
            float y = ch.overlapRing[(size_t) ringIndex] * overlapAddGain;

            if (latticeOn[c])
            {
                y = runLattice (ch, y);
            }
            else
            {
                // The ramps keep advancing while the lattice is off, so they stay in step with the
                // samples.
                for (auto& slot : ch.coreSlots)
                    slot.getNextValue();
            }

            x[s] = y;
            // The slot is cleared so it can start accumulating afresh, since it will next hold the
            // sample that comes one fftSize later.
            ch.overlapRing[(size_t) ringIndex] = 0.0f;
        }

        // The ring index advances before the hop, so ring[ringIndex] is the oldest sample when the
        // hop runs. With fftSize 1024, hopSize is 256 and four hops overlap.
        ringIndex = (ringIndex + 1) % fftSize;
        if (++hopCounter >= hopSize)
        {
            hopCounter = 0;
            runStudioHop (channels);
        }
    }

    // The tanh runs on the whole block after the loop, because hops never read the output samples.
    for (int c = 0; c < channels; ++c)
        if (latticeOn[c])
            VectorMath::hyperbolicTangent (work.getWritePointer (c), work.getWritePointer (c), n);
}

StudioHopSettings ZirizororuAudioProcessor::readStudioHopSettings() const noexcept
{
    // The settings are read once per hop, so parameter changes take effect only at hop boundaries.
    StudioHopSettings s;
    s.gains.strength = parameters.value (Param::strength);
    s.gains.turbo = parameters.on (Param::turboMode);
    s.gains.tavoOn = parameters.on (Param::tavoOn);
    s.gains.tonalLockOn = parameters.on (Param::tonalLockOn);
    s.gains.lowTonalLockOn = parameters.on (Param::lowTonalLockOn);
    s.gains.resonanceSens = parameters.value (Param::resonanceSens);
    s.gains.resonanceDepth = parameters.value (Param::resonanceDepth);
    s.gains.morvinOn = parameters.on (Param::morvinOn);
    s.gains.morvinAmount = parameters.value (Param::morvinAmount);
    s.gains.bleedOn = parameters.on (Param::bleedOn);
    s.gains.bleedAmount = parameters.value (Param::bleedAmount);
    s.ghostMode = parameters.on (Param::ghostMode);
    s.resonanceOn = parameters.on (Param::resonanceOn);
    s.dnsOn = parameters.on (Param::dnsOn);
    s.dnsBias = parameters.value (Param::dnsBias);
    // The normalised amount is scaled by 72, so 0.5 gives 36 dB.
    s.dnsAttenuationDb = parameters.value (Param::dnsAttenuation) * 72.0f;
    s.cleanOn = parameters.on (Param::cleanOn);
    s.finisherOn = parameters.on (Param::finisherOn);
    return s;
}

// One hop of every channel. The networks of the two channels are stepped together (one
// pass over their weights); everything else runs channel by channel, in channel order.
void ZirizororuAudioProcessor::runStudioHop (int channels)
{
    const auto settings = readStudioHopSettings();
    followStudioSwitches (settings, channels);

    // Every channel has to be analysed before the networks step, because paired stepping needs
    // both channels' inputs at once.
    for (int c = 0; c < channels; ++c)
        analyseStudioFrame (c, settings);

    stepStudioNetworks (channels, settings);

    // The frames are finished only after the networks, because finishing reads the masks, band
    // gains and core outputs that the networks produced.
    for (int c = 0; c < channels; ++c)
        finishStudioFrame (c, settings);
}

void ZirizororuAudioProcessor::followStudioSwitches (const StudioHopSettings& settings, int channels) noexcept
{
    const bool coreOn = studioCoreSwitch.switchedOn (settings.gains.tavoOn);
    const bool morvinOn = studioMorvinSwitch.switchedOn (settings.gains.morvinOn);
    const bool bleedOn = studioBleedSwitch.switchedOn (settings.gains.bleedOn);
    const bool dnsOn = studioDnsSwitch.switchedOn (settings.dnsOn);
    const bool resonanceOn = studioResonanceSwitch.switchedOn (settings.resonanceOn);

    // When a switch reports true, the histories of that module start again on every channel.
    for (int c = 0; c < channels; ++c)
    {
        if (coreOn && mambaCoreStates[c].loaded)
            mambaCoreStates[c].reset();
        if (morvinOn)
        {
            if (morvinStates[c].loaded)
                morvinStates[c].reset();
            spectralChannels[c].resetMorvinInput();
        }
        if (bleedOn)
        {
            if (bleedStates[c].loaded)
                bleedStates[c].reset();
            spectralChannels[c].resetBleedInput();
        }
        if (dnsOn)
            chainStates[c].resetSpectralDnsState();
        if (resonanceOn)
            chainStates[c].resetResonanceState();
    }
}

void ZirizororuAudioProcessor::analyseStudioFrame (int c, const StudioHopSettings& settings)
{
    auto& ch = spectralChannels[c];
    float* frame = ch.fftBuffer.data();

    // Oldest sample first, windowed, transformed into the channel's spectrum.
    jassert (transform.size() == fftSize && (int) analysisWindow.size() == fftSize);
    float* time = transform.timeData();
    const float* ring = ch.analysisRing.data();
    const float* w = analysisWindow.data();
    // Ring positions from ringIndex to the end hold the oldest samples. With fftSize 1024 and
    // ringIndex 256, time[0..767] comes from ring[256..1023] and time[768..1023] from
    // ring[0..255].
    const int older = fftSize - ringIndex;
    for (int i = 0; i < older; ++i)
        time[i] = ring[ringIndex + i] * w[i];
    for (int i = older; i < fftSize; ++i)
        time[i] = ring[i - older] * w[i];
    transform.forward (frame);
    auto& power = hopPower[c];
    power.compute (frame, numBins);

    // Only channel 0 feeds the shared feedback-risk and flatness estimates, which are read from
    // and written back to atomics.
    if (c == 0)
    {
        spectral::FeedbackRiskEstimate estimate { feedbackRisk.load(), spectralFlatness.load(), ch.riskPeakPosition };
        estimate.update (power, fftSize, internalSampleRate);
        ch.riskPeakPosition = estimate.peakPosition;
        feedbackRisk.exchange (estimate.risk);
        spectralFlatness.exchange (estimate.flatness);
    }

    spectral::computeBandFeatures (power, fftSize, featureBandEdges.data(), ch.bandFeatures.data());

    // The network inputs are computed only under the same on-and-loaded test that
    // stepStudioNetworks uses.
    if (settings.gains.bleedOn && bleedStates[c].loaded)
        spectral::computeBleedInput (power, fftSize,
                                     { ch.bleedInput.data(), ch.bleedLevels.data(), ch.bleedMean.data(), ch.bleedDeviation.data(),
                                       &ch.bleedNormReady, &ch.bleedPeakPosition });

    if (settings.gains.morvinOn && morvinStates[c].loaded)
        spectral::computeMorvinInput (power, melFilterbank.data(),
                                      { ch.morvinInput.data(), ch.morvinLevels.data(), ch.morvinMean.data(), ch.morvinDeviation.data(),
                                        &ch.morvinNormReady, &ch.morvinPeakPosition },
                                      melFilterRanges.data());
}

void ZirizororuAudioProcessor::stepStudioNetworks (int channels, const StudioHopSettings& settings)
{
    // The paired step is used only with exactly two channels when both of them run.
    const bool pair = channels == 2;
    auto& ch0 = spectralChannels[0];
    auto& ch1 = spectralChannels[1];

    // Anti-feedback core: 22 band gains and 16 lattice coefficients.
    for (int c = 0; c < channels; ++c)
    {
        // hopCoreRan is kept for finishStudioFrame. The band gains reset to unity, so a channel
        // without the core gets no band reduction.
        hopCoreRan[c] = settings.gains.tavoOn && mambaCoreStates[c].loaded;
        std::fill (hopBandGains[c], hopBandGains[c] + SpectralChannelState::numFeatureBands, 1.0f);
        if (! hopCoreRan[c])
            std::fill (spectralChannels[c].coreOutputs.begin(), spectralChannels[c].coreOutputs.end(), 0.0f);
    }
    if (pair && hopCoreRan[0] && hopCoreRan[1])
        MambaCoreState::stepPair (mambaCoreStates[0], ch0.bandFeatures.data(), hopBandGains[0], ch0.coreOutputs.data(),
                                  mambaCoreStates[1], ch1.bandFeatures.data(), hopBandGains[1], ch1.coreOutputs.data());
    else
        for (int c = 0; c < channels; ++c)
            if (hopCoreRan[c])
                mambaCoreStates[c].step (spectralChannels[c].bandFeatures.data(), hopBandGains[c], spectralChannels[c].coreOutputs.data());

    // De-reverb.
    const bool morvin[2] = { settings.gains.morvinOn && morvinStates[0].loaded, channels > 1 && settings.gains.morvinOn && morvinStates[1].loaded };
    // morvin[1] also requires a second channel, so a mono run never steps the second state.
    if (pair && morvin[0] && morvin[1])
        MorvinMambaState::stepPair (morvinStates[0], ch0.morvinInput.data(), ch0.morvinMask.data(),
                                    morvinStates[1], ch1.morvinInput.data(), ch1.morvinMask.data());
    else
        for (int c = 0; c < channels; ++c)
            if (morvin[c])
                morvinStates[c].step (spectralChannels[c].morvinInput.data(), spectralChannels[c].morvinMask.data());

    // De-bleed.
    const bool bleed[2] = { settings.gains.bleedOn && bleedStates[0].loaded, channels > 1 && settings.gains.bleedOn && bleedStates[1].loaded };
    if (pair && bleed[0] && bleed[1])
        Net512State::stepPair (bleedStates[0], ch0.bleedInput.data(), ch0.bleedMask.data(), ch0.bleedAux.data(),
                               bleedStates[1], ch1.bleedInput.data(), ch1.bleedMask.data(), ch1.bleedAux.data());
    else
        for (int c = 0; c < channels; ++c)
            if (bleed[c])
                bleedStates[c].step (spectralChannels[c].bleedInput.data(), spectralChannels[c].bleedMask.data(), spectralChannels[c].bleedAux.data());
}

void ZirizororuAudioProcessor::finishStudioFrame (int c, const StudioHopSettings& settings)
{
    auto& ch = spectralChannels[c];
    float* frame = ch.fftBuffer.data();
    const bool first = c == 0;

    // Lattice coefficient targets from the core (0 when it did not run).
    for (int i = 0; i < SpectralChannelState::numCoreSlots; ++i)
    {
        // Non-finite outputs become 0, and the rest are clamped to ±0.95. The ramp restarts only
        // when the target really changes.
        float v = hopCoreRan[c] ? ch.coreOutputs[(size_t) i] : 0.0f;
        v = std::isfinite (v) ? juce::jlimit (-0.95f, 0.95f, v) : 0.0f;
        auto& slot = ch.coreSlots[(size_t) i];
        if (! nearlyEqual (slot.getTargetValue(), v))
            slot.setTargetValue (v);
    }

    // De-reverb mask per bin.
    if (settings.gains.morvinOn && morvinStates[c].loaded)
    {
        // Logs only for channel 0, and only on hops where blockCounter is 0.
        if (first && blockCounter == 0)
        {
            const float minMask = *std::min_element (ch.morvinMask.begin(), ch.morvinMask.end());
            // Posts only when the mask reaches below 0.99. Because the test is negated, a NaN also
            // gets through here, and the mailbox then drops it.
            if (! (std::min (minMask, 1.0f) >= 0.99f))
                morvinLog.post (std::min (minMask, 1.0f));
        }
        spectral::morvinMaskPerBin (ch.morvinMask.data(), binGeometry, ch.morvinBinMask.data());
    }
    else
    {
        // Without the module, the bin mask is unity across the current numBins.
        std::fill (ch.morvinBinMask.begin(), ch.morvinBinMask.begin() + numBins, 1.0f);
    }

    // De-bleed mask per bin.
    if (settings.gains.bleedOn && bleedStates[c].loaded)
    {
        spectral::bleedMaskPerBin (ch.bleedMask.data(), binGeometry, ch.bleedBinMask.data());
    }
    else
    {
        // The band mask is reset as well as the bin mask.
        std::fill (ch.bleedMask.begin(), ch.bleedMask.end(), 1.0f);
        std::fill (ch.bleedBinMask.begin(), ch.bleedBinMask.begin() + numBins, 1.0f);
    }

    std::copy (hopBandGains[c], hopBandGains[c] + SpectralChannelState::numFeatureBands, ch.coreBandGains.begin());

    if (first)
    {
        if (settings.ghostMode)
            ghost.advanceHop (hopSize);
        writeSpectrumSnapshot (settings);
    }

    if (mambaCoreStates[c].loaded)
    {
        if (first)
        {
            // Activity is the larger of two figures, clamped to [0, 1]. The first is the sum of
            // the core outputs' magnitudes times 0.0625, so 16 outputs of 0.1 give 0.1. The second
            // is the summed shortfall of the band gains below 1, times a fixed scale.
            float meanControl = 0.0f;
            for (float v : ch.coreOutputs)
                meanControl += std::abs (v);
            meanControl *= 0.0625f;
            float deficit = 0.0f;
            for (float g : ch.coreBandGains)
                deficit += std::max (1.0f - g, 0.0f);
            deficit *= 0.11363637f;
            coreActivity.exchange (juce::jlimit (0.0f, 1.0f, std::max (meanControl, deficit)));
        }
        // Called whenever the core is loaded. Whether DNS is on is passed in as dnsOn.
        chainStates[c].processSpectralDns (ch.bandFeatures.data(), ch.coreBandGains.data(), settings.dnsBias,
                                           settings.dnsAttenuationDb, settings.dnsOn);
    }
    else if (first)
    {
        coreActivity.exchange (0.0f);
    }

    // Tonal locks: notches by bin, hits into the channel's venue bands.
    std::fill (ch.binTargetGain.begin(), ch.binTargetGain.begin() + numBins, 1.0f);
    if (settings.gains.tavoOn)
    {
        float estimates[40];
        readVenueEstimates (c, estimates);
        // The hit list is cleared before detection, so hits from an earlier channel or hop are not
        // applied again.
        hopVenueHits.count = 0;
        detectTonalLocks (ch, frame, binGeometry, estimates, settings.gains, hopVenueHits);
        applyVenueHits (c, hopVenueHits);
    }

    // Calibration receives the frame before the spectral gains are applied to it.
    if (calibrationActive.load())
        runCalibrationHandOff (c, frame);

    // The settings are copied, so the per-channel bleedLoaded flag does not change the shared hop
    // settings.
    auto gains = settings.gains;
    gains.bleedLoaded = bleedStates[c].loaded;
    ReductionFigures figures;
    // Only channel 0 supplies figures, and the reduction meters follow them.
    applySpectralGains (ch, frame, binGeometry, gains, first ? &figures : nullptr);
    if (first && figures.valid)
    {
        coreReductionDb.exchange (followReductionMeter (coreReductionDb.load(), figures.core));
        morvinReductionDb.exchange (followReductionMeter (morvinReductionDb.load(), figures.morvin));
        bleedReductionDb.exchange (followReductionMeter (bleedReductionDb.load(), figures.bleed));
        tailReductionDb.exchange (followReductionMeter (tailReductionDb.load(), figures.tail));
    }

    if (settings.ghostMode)
        ghost.rotatePhases (frame, numBins, fftSize);

    if (settings.resonanceOn)
    {
        // std::complex<float> is laid out as two floats, so the interleaved frame can be read as
        // complex bins.
        const float r = chainStates[c].suppressResonances (reinterpret_cast<std::complex<float>*> (frame), numBins, internalSampleRate,
                                                           fftSize, settings.gains.resonanceSens, settings.gains.resonanceDepth, true);
        if (first)
            resonanceActivity.exchange (r);
    }
    else if (first)
    {
        resonanceActivity.exchange (0.0f);
    }

    // Resynthesis: inverse transform, synthesis window (which undoes the transform's gain),
    // overlap-add.
    transform.inverse (frame);
    const float* resynthesised = transform.timeData();
    const float* w = synthesisWindow.data();
    float* overlap = ch.overlapRing.data();
    // Uses the same split as the analysis, so resynthesised sample 0 lands on the oldest ring
    // position.
    const int older = fftSize - ringIndex;
    for (int i = 0; i < older; ++i)
        overlap[ringIndex + i] += resynthesised[i] * w[i];
    for (int i = older; i < fftSize; ++i)
        overlap[i - older] += resynthesised[i] * w[i];

    // Runs every hop for each channel. The store is only try-locked, so a hop can skip the decay.
    runVenueDecay (c);
}
