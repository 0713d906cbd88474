#include "UserFolder.h"

#include "MessageLoop.h"
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
const std::string lastCalibration = "Last Calibration";
const double expectedLoudestEstimate = 0.6 * 1.001 / 1.101; // one update of a fresh band measuring 0.6

// Streams blocks through a prepared processor, input from a function of (channel, sample index).
struct Stream
{
    ProcessorHarness& h;
    std::function<float (int, long long)> input;
    long long position = 0;
    juce::AudioBuffer<float> buffer {};

    void block (int n)
    {
        buffer.setSize (h.channels, n, false, false, true);
        for (int c = 0; c < h.channels; ++c)
            for (int i = 0; i < n; ++i)
                buffer.setSample (c, i, input (c, position + i));
        juce::MidiBuffer midi;
        h.processor->processBlock (buffer, midi);
        position += n;
    }

    // Runs until the calibration flag falls or `maxSeconds` pass; returns the samples run.
    long long untilCalibrationEnds (double maxSeconds, int blockSize = 512)
    {
        const auto start = position;
        while (h.processor->calibrationActive.load() && position - start < (long long) (maxSeconds * h.sampleRate))
            block (blockSize);
        return position - start;
    }

    void seconds (double s, int blockSize = 512)
    {
        const auto end = position + (long long) (s * h.sampleRate);
        while (position < end)
            block ((int) std::min<long long> (blockSize, end - position));
    }
};

float sine (double hz, double rate, long long n, float amplitude = 0.3f)
{
    return amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * (double) n / rate);
}

int loudestBand (const VenueBands& bands)
{
    int loudest = 0;
    for (int i = 1; i < numVenueBands; ++i)
        if (bands[(size_t) i].estimate > bands[(size_t) loudest].estimate)
            loudest = i;
    return loudest;
}
} // namespace

class CalibrationRun : public UserFolderTest
{
};

TEST_F (CalibrationRun, PinkNoiseCalibrationEndsOnTimeAndStoresLastCalibrationInBothChannels)
{
    ProcessorHarness h;
    h.prepare (48000.0, 512);
    auto& p = *h.processor;
    Stream stream { h, [] (int, long long n) { return sine (1000.0, 48000.0, n); } };

    ASSERT_TRUE (p.startCalibration (1));
    ASSERT_TRUE (p.calibrationActive.load());

    // The first block plays the seeded pink noise, the same on both channels.
    stream.block (512);
    VenueCalibrationState reference;
    reference.startPinkNoiseCalibration (10.0f);
    std::vector<float> expected (512, 0.0f);
    reference.renderTestSignal (expected.data(), 512, 48000.0);
    for (int i = 0; i < 512; ++i)
    {
        ASSERT_EQ (stream.buffer.getSample (0, i), expected[(size_t) i]) << i;
        ASSERT_EQ (stream.buffer.getSample (1, i), expected[(size_t) i]) << i;
    }

    // One clock of 10 s ends both channels.
    const auto ran = 512 + stream.untilCalibrationEnds (11.0);
    EXPECT_GE (ran, 480000);
    EXPECT_LT (ran, 480000 + 512);
    for (const auto& store : p.venueStates)
        EXPECT_EQ (store.calibrationMode, VenueCalibrationState::idle);

    // The audio thread stores nothing; the message thread does, later (the live bands decay
    // meanwhile, the stored result does not).
    for (const auto& store : p.venueStates)
        EXPECT_EQ (store.venues.count (lastCalibration), 0u);
    stream.seconds (2.0);
    EXPECT_EQ (p.venueStates[0].bands[22].estimate, 0.0f); // the live band has decayed back to zero

    ASSERT_TRUE (p.completePendingCalibration());
    EXPECT_FALSE (p.completePendingCalibration());
    EXPECT_EQ (p.activeVenueName, juce::String (lastCalibration));

    for (const auto& store : p.venueStates)
    {
        ASSERT_EQ (store.venues.count (lastCalibration), 1u);
        const auto& record = store.venues.at (lastCalibration);
        EXPECT_EQ (record.totalHits, 1);
        EXPECT_EQ (store.currentVenue, lastCalibration);
        // 1 kHz lies in band 22 only (901..1076 Hz): it measured loudest.
        EXPECT_EQ (loudestBand (record.bands), 22);
        EXPECT_NEAR (record.bands[22].estimate, expectedLoudestEstimate, 1e-5);
        EXPECT_NEAR (record.bands[22].gainDB, -9.0 * expectedLoudestEstimate, 1e-4);
        EXPECT_EQ (record.bands[5].estimate, 0.0f);
        EXPECT_EQ (record.bands[35].estimate, 0.0f);
    }

    // After the end the processed input is heard again, not the noise.
    stream.block (512);
    EXPECT_FALSE (p.calibrationActive.load());
}

TEST_F (CalibrationRun, MonoInputGivesTheSecondChannelTheFirstChannelsResult)
{
    ProcessorHarness h;
    h.prepare (48000.0, 256, 1);
    auto& p = *h.processor;
    Stream stream { h, [] (int, long long n) { return sine (3000.0, 48000.0, n); } };

    ASSERT_TRUE (p.startCalibration (1));
    stream.untilCalibrationEnds (11.0, 256);
    ASSERT_FALSE (p.calibrationActive.load());
    ASSERT_TRUE (p.completePendingCalibration());

    const auto& first = p.venueStates[0].venues.at (lastCalibration);
    const auto& second = p.venueStates[1].venues.at (lastCalibration);
    EXPECT_GT (first.bands[(size_t) loudestBand (first.bands)].estimate, 0.5f);
    for (int i = 0; i < numVenueBands; ++i)
        EXPECT_EQ (second.bands[(size_t) i].estimate, first.bands[(size_t) i].estimate) << i;
}

TEST_F (CalibrationRun, NoCalibrationStartsInZeroLatencyMode)
{
    ProcessorHarness h;
    h.set (Param::latencyMode, 1.0f);
    h.prepare (48000.0, 256);
    for (int mode : { 1, 2, 3 })
    {
        EXPECT_FALSE (h.processor->startCalibration (mode));
        EXPECT_FALSE (h.processor->calibrationActive.load());
    }

    h.set (Param::latencyMode, 0.0f);
    EXPECT_FALSE (h.processor->startCalibration (0));
    EXPECT_FALSE (h.processor->startCalibration (4));
    EXPECT_TRUE (h.processor->startCalibration (3));
}

TEST_F (CalibrationRun, StopAbortsWithoutStoring)
{
    ProcessorHarness h;
    h.prepare (48000.0, 512);
    auto& p = *h.processor;
    p.activeVenueName = "Club";
    Stream stream { h, [] (int, long long n) { return sine (500.0, 48000.0, n); } };

    ASSERT_TRUE (p.startCalibration (2));
    stream.seconds (3.0);
    p.stopCalibration();
    stream.seconds (14.0);

    EXPECT_FALSE (p.calibrationActive.load());
    EXPECT_FALSE (p.completePendingCalibration());
    EXPECT_EQ (p.activeVenueName, "Club");
    for (const auto& store : p.venueStates)
    {
        EXPECT_TRUE (store.venues.empty());
        EXPECT_EQ (store.calibrationMode, VenueCalibrationState::idle);
    }

    // The input is heard again (delayed by the Studio path).
    float peak = 0.0f;
    for (int i = 0; i < stream.buffer.getNumSamples(); ++i)
        peak = std::max (peak, std::abs (stream.buffer.getSample (0, i)));
    EXPECT_NEAR (peak, 0.3f, 0.02f);
}

TEST_F (CalibrationRun, ANewStartRestartsTheClock)
{
    ProcessorHarness h;
    h.prepare (48000.0, 512);
    auto& p = *h.processor;
    Stream stream { h, [] (int, long long n) { return sine (1000.0, 48000.0, n); } };

    ASSERT_TRUE (p.startCalibration (1));
    stream.seconds (5.0);
    ASSERT_TRUE (p.startCalibration (3)); // passive, 10 s from now
    const auto ran = stream.untilCalibrationEnds (12.0);
    EXPECT_GE (ran, 480000);
    EXPECT_LT (ran, 480000 + 512);
    EXPECT_TRUE (p.completePendingCalibration());
}

TEST_F (CalibrationRun, SweepIsRenderedAtTheHostRateWhenTheAnalysisRunsAt48k)
{
    ProcessorHarness h;
    h.prepare (96000.0, 512); // Auto SRC: the spectral path runs at 48 kHz
    auto& p = *h.processor;
    ASSERT_TRUE (p.srcActive);

    std::vector<float> output;
    Stream stream { h, [] (int, long long) { return 0.0f; } };
    ASSERT_TRUE (p.startCalibration (2));
    while (p.calibrationActive.load() && output.size() < 16u * 96000u)
    {
        stream.block (512);
        for (int i = 0; i < 512; ++i)
            output.push_back (stream.buffer.getSample (0, i));
    }

    // 15 s of host audio.
    EXPECT_GE (output.size(), 15u * 96000u);
    EXPECT_LT (output.size(), 15u * 96000u + 512u);

    // Half way through the sweep is at 20 x 1000^0.5 = 632 Hz in the host's buffer.
    const size_t from = output.size() / 2 - 4800, to = output.size() / 2 + 4800;
    int crossings = 0;
    for (size_t i = from + 1; i < to; ++i)
        crossings += (output[i - 1] < 0.0f) != (output[i] < 0.0f) ? 1 : 0;
    EXPECT_NEAR (crossings / 2.0 / 0.1, 632.5, 10.0);

    // Frames were analysed (silence here, which leaves the bands as they were): a result is stored.
    EXPECT_TRUE (p.completePendingCalibration());
}

TEST_F (CalibrationRun, PassiveListeningLeavesTheAudioAlone)
{
    ProcessorHarness h;
    h.set (Param::tavoOn, 0.0f); // the tonal lock would notch the steady test tones
    h.prepare (48000.0, 512);
    auto& p = *h.processor;
    Stream stream { h, [] (int c, long long n) { return sine (c == 0 ? 1000.0 : 4000.0, 48000.0, n); } };

    ASSERT_TRUE (p.startCalibration (3));
    stream.seconds (2.0);
    ASSERT_TRUE (p.calibrationActive.load());
    // The Studio path delays by 1024 samples and passes through the core's tanh: the output
    // is tanh of the input from 1024 samples ago.
    const int length = stream.buffer.getNumSamples();
    for (int i = 0; i < length; ++i)
    {
        const auto n = stream.position - length + i - 1024;
        EXPECT_NEAR (stream.buffer.getSample (0, i), std::tanh (sine (1000.0, 48000.0, n)), 1e-3f);
        EXPECT_NEAR (stream.buffer.getSample (1, i), std::tanh (sine (4000.0, 48000.0, n)), 1e-3f);
    }

    stream.untilCalibrationEnds (9.0);
    ASSERT_TRUE (p.completePendingCalibration());
    EXPECT_EQ (loudestBand (p.venueStates[0].venues.at (lastCalibration).bands), 22);
    EXPECT_EQ (loudestBand (p.venueStates[1].venues.at (lastCalibration).bands), 30); // 4 kHz: 3704..4422 Hz
}

TEST_F (CalibrationRun, AFinishedCalibrationIsStoredByTheMessageThreadWorkNotBySaving)
{
    ProcessorHarness h;
    h.prepare (48000.0, 512);
    auto& p = *h.processor;
    Stream stream { h, [] (int, long long n) { return sine (1000.0, 48000.0, n); } };
    ASSERT_TRUE (p.startCalibration (3));
    stream.untilCalibrationEnds (11.0);

    // Saving only reads: the result waits for the message thread.
    juce::MemoryBlock before, state;
    p.getStateInformation (before);
    EXPECT_EQ (p.venueStates[0].venues.count (lastCalibration), 0u);
    EXPECT_TRUE (p.activeVenueName.isEmpty());

    p.runMessageThreadWork();
    p.getStateInformation (state);
    EXPECT_NE (state, before);

    ZirizororuAudioProcessor restored;
    restored.setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (restored.activeVenueName, juce::String (lastCalibration));
    EXPECT_EQ (restored.venueStates[1].venues.count (lastCalibration), 1u);
}

TEST_F (CalibrationRun, PreparationKeepsTheVenuesRestoredWithTheState)
{
    // A venue file from elsewhere holds an older "Club" and a "Hall".
    {
        VenueCalibrationState other;
        other.bands[2].estimate = 0.1f;
        other.storeVenue ("Club");
        other.storeVenue ("Hall");
        ASSERT_TRUE (other.saveVenuesJson());
    }

    juce::MemoryBlock state;
    {
        ZirizororuAudioProcessor source;
        for (auto& store : source.venueStates)
        {
            store.bands[2].estimate = 0.8f;
            store.bands[2].gainDB = -7.2f;
            store.storeVenue ("Club");
            store.bands[2].estimate = 0.0f;
            store.storeVenue ("Only in project");
        }
        source.activeVenueName = "Club";
        source.getStateInformation (state);
    }

    ProcessorHarness h;
    auto& p = *h.processor;
    p.setStateInformation (state.getData(), (int) state.getSize());
    h.prepare (44100.0, 256);

    for (const auto& store : p.venueStates)
    {
        EXPECT_EQ (store.venues.count ("Only in project"), 1u);
        EXPECT_EQ (store.venues.count ("Hall"), 1u);
        EXPECT_EQ (store.venues.at ("Club").bands[2].estimate, 0.8f); // the project's own copy
        EXPECT_EQ (store.bands[2].estimate, 0.8f);                      // and it is live again
        EXPECT_EQ (store.currentVenue, "Club");
    }

    // Without any venue file the active venue is still selected from the restored map.
    venueFile().deleteFile();
    ProcessorHarness again;
    again.processor->setStateInformation (state.getData(), (int) state.getSize());
    again.prepare (48000.0, 256);
    EXPECT_EQ (again.processor->venueStates[0].bands[2].estimate, 0.8f);
    EXPECT_EQ (again.processor->venueStates[1].venues.size(), 2u);
}

TEST_F (CalibrationRun, VenueCommandsFromTheMessageThreadRaceNothingWithTheAudioThread)
{
    ProcessorHarness h;
    h.prepare (48000.0, 256);
    auto& p = *h.processor;
    std::atomic<bool> audioDone { false };

    std::thread audio ([&]
    {
        Stream stream { h, [] (int c, long long n) { return sine (c == 0 ? 1000.0 : 2000.0, 48000.0, n); } };
        for (int i = 0; i < 3000; ++i)
            stream.block (64 + (i * 37) % 400);
        audioDone = true;
    });

    float estimates[numVenueBands];
    int round = 0;
    while (! audioDone.load())
    {
        switch (round++ % 8)
        {
            case 0: p.startCalibration (1 + round % 3); break;
            case 1: p.storeVenue ("Venue " + juce::String (round % 5)); break;
            case 2: p.selectVenue ("Venue " + juce::String ((round + 2) % 5)); break;
            case 3: p.venueStates[round % 2].getBandEstimates (estimates); break;
            case 4: if (round % 40 == 4) p.stopCalibration(); break;
            case 5: p.completePendingCalibration(); break;
            case 6:
            {
                juce::MemoryBlock state;
                p.getStateInformation (state);
                p.setStateInformation (state.getData(), (int) state.getSize());
                break;
            }
            default: if (round % 64 == 7) p.resetVenueStores(); break;
        }
    }
    audio.join();

    for (const auto& store : p.venueStates)
        for (const auto& band : store.bands)
            EXPECT_TRUE (std::isfinite (band.estimate) && band.estimate >= 0.0f && band.estimate <= 1.0f);
}

TEST_F (CalibrationRun, TheProcessorStoresTheResultWithoutAnEditor)
{
    // A finished calibration is stored, and the diagnostic logged, by the processor's own
    // timer: no editor and no command is needed.
    ProcessorHarness h;
    h.prepare (48000.0, 512);
    auto& p = *h.processor;
    ASSERT_TRUE (p.startCalibration (3));

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (int block = 0; block < 2000 && p.calibrationActive.load(); ++block)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (c, i, 0.3f * std::sin (0.13f * (float) (block * 512 + i)));
        p.processBlock (buffer, midi);
    }
    ASSERT_FALSE (p.calibrationActive.load());
    ASSERT_EQ (p.venueStates[0].venues.count ("Last Calibration"), 0u);

    // The hand-off runs a few times a second; a loaded machine may serve the timer late.
    runMessageLoopFor (5000.0, [&] { return p.venueStates[0].venues.count ("Last Calibration") == 1u
                                            && p.venueStates[1].venues.count ("Last Calibration") == 1u; });
    EXPECT_EQ (p.venueStates[0].venues.count ("Last Calibration"), 1u);
    EXPECT_EQ (p.venueStates[1].venues.count ("Last Calibration"), 1u);
    EXPECT_EQ (p.activeVenueName, "Last Calibration");
}
