/*
 * Sizes and resets the per-channel state of the spectral path. prepare reserves the ring and FFT
 * buffers at maxFftSize, sizes every vector and resets the BLEED and MORVIN inputs. switchGeometry
 * then only refills within that capacity, clearing the rings, the core outputs and slots, the lock
 * holds and the bleed masks. It keeps the normaliser statistics, the band gains and the MORVIN
 * state. prepare must run first, because switchGeometry and the reset methods write into vectors
 * it sized.
 */
#include "dsp/stft/StftChannelState.h"

#include <algorithm>

namespace
{
void fill (std::vector<float>& v, size_t size, float value)
{
    // Resize alone would keep old values in surviving elements; the fill overwrites every element.
    v.resize (size);
    std::fill (v.begin(), v.end(), value);
}
} // namespace

void SpectralChannelState::prepare (int fftSize, double hostSampleRate)
{
    // Reserving at the maximum lets later resizes up to maxFftSize happen without reallocation.
    analysisRing.reserve (maxFftSize);
    overlapRing.reserve (maxFftSize);
    fftBuffer.reserve (2 * maxFftSize);

    fill (analysisRing, (size_t) fftSize, 0.0f);
    fill (overlapRing, (size_t) fftSize, 0.0f);
    fill (fftBuffer, (size_t) (2 * fftSize), 0.0f);
    fill (bandFeatures, numFeatureBands, 0.0f);
    fill (coreBandGains, numFeatureBands, 1.0f);
    fill (coreOutputs, numCoreSlots, 0.0f);
    fill (latticeState, numCoreSlots, 0.0f);
    riskPeakPosition = 0.0f;

    for (auto* v : { &bleedLevels, &bleedMean, &bleedDeviation, &bleedMask })
        v->resize (44);
    bleedInput.resize (46);
    bleedBinMask.resize (maxBins);
    bleedAux.resize (16);
    resetBleedInput();

    for (auto* v : { &morvinLevels, &morvinMean, &morvinDeviation, &morvinMask })
        v->resize (80);
    morvinInput.resize (82);
    morvinBinMask.resize (maxBins);
    resetMorvinInput();

    fill (bandLockLevel, numFeatureBands, 0.0f);
    fill (binLockHold, maxBins, 0.0f);
    fill (binTargetGain, maxBins, 1.0f);
    fill (binGain, maxBins, 1.0f);

    // The ramp length follows the host rate, also while the path runs at 48 kHz.
    for (auto& slot : coreSlots)
    {
        // A host rate of 0 or less falls back to 48000.
        slot.reset (hostSampleRate > 0.0 ? hostSampleRate : 48000.0, 0.05);
        slot.setCurrentAndTargetValue (0.0f);
    }
}

void SpectralChannelState::switchGeometry (int fftSize)
{
    // Only checked in debug builds; a larger size would make the resizes allocate.
    jassert (fftSize <= maxFftSize);
    fill (analysisRing, (size_t) fftSize, 0.0f);
    fill (overlapRing, (size_t) fftSize, 0.0f);
    fill (fftBuffer, (size_t) (2 * fftSize), 0.0f);
    std::fill (coreOutputs.begin(), coreOutputs.end(), 0.0f);
    std::fill (binLockHold.begin(), binLockHold.end(), 0.0f);
    std::fill (bleedAux.begin(), bleedAux.end(), 0.0f);
    // A mask of 1 passes every bin unchanged until the next mask is computed.
    std::fill (bleedMask.begin(), bleedMask.end(), 1.0f);
    std::fill (bleedBinMask.begin(), bleedBinMask.end(), 1.0f);
    clearCoreSlots();
    std::fill (latticeState.begin(), latticeState.end(), 0.0f);
}

void SpectralChannelState::clearCoreSlots()
{
    // Setting current and target together drops any ramp in progress.
    for (auto& slot : coreSlots)
        slot.setCurrentAndTargetValue (0.0f);
}

void SpectralChannelState::resetBleedInput() noexcept
{
    std::fill (bleedInput.begin(), bleedInput.end(), 0.0f);
    std::fill (bleedLevels.begin(), bleedLevels.end(), 0.0f);
    std::fill (bleedMean.begin(), bleedMean.end(), 0.0f);
    // Zero deviations are not used: with bleedNormReady false, the next computeBleedInput reseeds
    // the means and deviations.
    std::fill (bleedDeviation.begin(), bleedDeviation.end(), 0.0f);
    bleedNormReady = false;
    bleedPeakPosition = 0.0f;
    std::fill (bleedMask.begin(), bleedMask.end(), 1.0f);
    std::fill (bleedBinMask.begin(), bleedBinMask.end(), 1.0f);
    std::fill (bleedAux.begin(), bleedAux.end(), 0.0f);
}

void SpectralChannelState::resetMorvinInput() noexcept
{
    std::fill (morvinInput.begin(), morvinInput.end(), 0.0f);
    std::fill (morvinLevels.begin(), morvinLevels.end(), 0.0f);
    std::fill (morvinMean.begin(), morvinMean.end(), 0.0f);
    std::fill (morvinDeviation.begin(), morvinDeviation.end(), 1.0f);
    morvinNormReady = false;
    morvinPeakPosition = 0.0f;
    std::fill (morvinMask.begin(), morvinMask.end(), 1.0f);
    std::fill (morvinBinMask.begin(), morvinBinMask.end(), 1.0f);
}
