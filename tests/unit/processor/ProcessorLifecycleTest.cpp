/*
 * Checks the processor's fixed identity and its lifecycle: name, buses, flags and program handling
 * straight after construction, the layouts it accepts, the FFT geometry and mel filterbank that
 * preparation builds for each latency mode and rate, and how the clean engine follows preparation
 * and release. The identity, program and layout cases use a bare processor. The other cases go
 * through ProcessorHarness to set parameters and prepare. Processing before preparation and after
 * release is also run, to show the buffer comes back without the spectral path having touched it.
 */
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

TEST (ProcessorLifecycle, IdentityBusesAndFlags)
{
    ZirizororuAudioProcessor p;
    EXPECT_EQ (p.getName(), "TAVO Lumenfold");
    ASSERT_EQ (p.getBusCount (true), 1);
    ASSERT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getBus (true, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (p.getBus (false, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (p.getBus (true, 0)->isEnabledByDefault());
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getBypassParameter(), p.parameters.get (Param::bypass));
    EXPECT_FALSE (p.supportsDoublePrecisionProcessing());

    // Initial shared state read before any preparation: basic view on, vocal chain closed,
    // flatness starting at its top value of 1 and two active input channels.
    EXPECT_TRUE (p.uiBasicView.load());
    EXPECT_FALSE (p.uiVocalChainOpen.load());
    EXPECT_EQ (p.spectralFlatness.load(), 1.0f);
    EXPECT_EQ (p.activeInputChannels.load(), 2);
}

TEST (ProcessorLifecycle, OneProgramWithAnEmptyNameThatCannotBeChanged)
{
    ZirizororuAudioProcessor p;
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    // Program 3 is out of range and the rename targets the only program; neither call may change
    // anything, so the index stays 0 and the name stays empty.
    p.setCurrentProgram (3);
    p.changeProgramName (0, "renamed");
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_TRUE (p.getProgramName (0).isEmpty());
}

TEST (ProcessorLifecycle, OnlyEqualMonoOrStereoLayoutsAreAccepted)
{
    using Set = juce::AudioChannelSet;
    // Only equal mono or equal stereo pairs pass. Mismatched widths, surround and quad sets of
    // equal width on both sides, and a disabled input are all refused.
    const struct { Set in, out; bool accepted; } cases[] = {
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::mono(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::quadraphonic(), Set::quadraphonic(), false },
        { Set::disabled(), Set::stereo(), false },
    };

    ZirizororuAudioProcessor p;
    for (const auto& c : cases)
    {
        // Each case builds a layout with exactly one input and one output bus, matching the single
        // bus the processor has on each side.
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), c.accepted) << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST (ProcessorLifecycle, CleanEngineIsPreparedWithTheProcessorAndOffAfterRelease)
{
    ProcessorHarness h;
    h.set (Param::deriruOn, 1.0f);
    h.prepare (48000.0, 256);
    EXPECT_TRUE (h.processor->cleanEngineReady);

    // Releasing must switch the clean engine off even though it was prepared with deriruOn set.
    h.processor->releaseResources();
    EXPECT_FALSE (h.processor->cleanEngineReady);

    // Processing after a release without a new preparation is harmless.
    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();
    juce::MidiBuffer midi;
    h.processor->processBlock (buffer, midi);
    EXPECT_FALSE (h.processor->cleanEngineReady);

    // Below 31,968.75 Hz the engine has too few bins: it stays off for that preparation only.
    h.prepare (22050.0, 256);
    EXPECT_FALSE (h.processor->cleanEngineReady);
    // The 22050 Hz refusal does not carry over: at 44.1 kHz, which is above the threshold, the
    // engine is ready again.
    h.prepare (44100.0, 256);
    EXPECT_TRUE (h.processor->cleanEngineReady);
}

TEST (ProcessorLifecycle, ProcessingBeforePreparationLeavesAudioAlone)
{
    ZirizororuAudioProcessor p;
    juce::AudioBuffer<float> buffer (2, 16);
    for (int i = 0; i < 16; ++i)
    {
        buffer.setSample (0, i, 0.25f);
        // Channel 1 carries a NaN at sample 3. Unprepared, channel 0 must come back unchanged and
        // the NaN must come back as zero.
        buffer.setSample (1, i, i == 3 ? std::numeric_limits<float>::quiet_NaN() : -0.25f);
    }
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    EXPECT_EQ (buffer.getSample (0, 5), 0.25f);
    EXPECT_EQ (buffer.getSample (1, 3), 0.0f);
}

TEST (ProcessorLifecycle, PreparationBuildsTheGeometryOfTheMode)
{
    // Studio (0) uses a 1024-point FFT with a hop of 256, so 1024 / 2 + 1 = 513 bins; zero latency
    // (1) halves both, giving 257 bins. At 44.1 kHz the edges match in hertz: edge 1 is two studio
    // bins of 43.1 Hz or one zero-latency bin of 86.1 Hz.
    const struct { int mode; int fft, hop, bins, firstEdges[4], lastEdge; } cases[] = {
        { 0, 1024, 256, 513, { 0, 2, 4, 7 }, 513 },
        { 1, 512, 128, 257, { 0, 1, 2, 3 }, 257 },
    };
    for (const auto& c : cases)
    {
        ProcessorHarness h;
        h.set (Param::latencyMode, (float) c.mode);
        h.prepare (44100.0, 128);
        auto& p = *h.processor;
        EXPECT_EQ (p.fftSize, c.fft);
        EXPECT_EQ (p.hopSize, c.hop);
        EXPECT_EQ (p.numBins, c.bins);
        ASSERT_EQ (p.featureBandEdges.size(), 23u);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (p.featureBandEdges[(size_t) i], c.firstEdges[i]);
        EXPECT_EQ (p.featureBandEdges.back(), c.lastEdge);
        // The analysis ring holds one FFT frame and the FFT buffer twice that. binGain stays at
        // 513 in both modes, the studio bin count.
        EXPECT_EQ (p.spectralChannels[0].analysisRing.size(), (size_t) c.fft);
        EXPECT_EQ (p.spectralChannels[1].fftBuffer.size(), (size_t) (2 * c.fft));
        EXPECT_EQ (p.spectralChannels[0].binGain.size(), 513u);
        EXPECT_EQ (p.melFilterbank.size(), (size_t) (80 * c.bins));
    }
}

TEST (ProcessorLifecycle, MelFilterbankRowsHaveUnitSumAndSpanTwentyHertzToTheTop)
{
    // The expected top is 12 kHz, or the Nyquist frequency where that is lower: 8 kHz at 16 kHz.
    const struct { double rate; float topHz; } cases[] = { { 44100.0, 12000.0f }, { 16000.0, 8000.0f }, { 48000.0, 12000.0f } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        ProcessorHarness h;
        h.prepare (c.rate, 256);
        auto& p = *h.processor;
        const int bins = p.numBins;
        int firstNonZero = bins, lastNonZero = 0;
        for (int j = 0; j < 80; ++j)
        {
            double sum = 0.0;
            for (int k = 0; k < bins; ++k)
            {
                const float w = p.melFilterbank[(size_t) (j * bins + k)];
                EXPECT_GE (w, 0.0f);
                sum += w;
                if (w > 0.0f)
                {
                    firstNonZero = std::min (firstNonZero, k);
                    lastNonZero = std::max (lastNonZero, k);
                }
            }
            // Every one of the 80 rows must have non-negative weights summing to 1 within 1e-5.
            EXPECT_NEAR (sum, 1.0, 1e-5) << "filter " << j;
        }
        // Across all rows, the first non-zero bin must lie within one bin above 20 Hz and the last
        // within two bins of the top. At 48 kHz a bin is 46.875 Hz, so the top edge falls near bin
        // 256.
        const float binHz = (float) c.rate / (float) p.fftSize;
        EXPECT_LE ((float) firstNonZero * binHz, 20.0f + binHz);
        EXPECT_NEAR ((float) lastNonZero * binHz, c.topHz, 2.0f * binHz);
    }
}
