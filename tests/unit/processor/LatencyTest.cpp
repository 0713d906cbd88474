#include "MessageLoop.h"
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
// Counts the host's latency notices, and those that came from another thread than the
// message thread (the host reads the latency on threads of its own once told).
struct LatencyCounter : juce::AudioProcessorListener
{
    std::atomic<int> changes { 0 }, offMessageThread { 0 };
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& d) override
    {
        if (! d.latencyChanged)
            return;
        ++changes;
        if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
            ++offMessageThread;
    }
};

// What the host has been told once the message thread has served the processor's timer.
int settledLatency (ProcessorHarness& h, int expected)
{
    runMessageLoopFor (2000.0, [&] { return h.processor->getLatencySamples() == expected; });
    return h.processor->getLatencySamples();
}

// Delay of a smooth pulse (a raised cosine 64 samples wide, centred on sample 300), found
// from the largest output sample. A smooth pulse survives decimation, a lone impulse need not.
int measuredDelay (ProcessorHarness& h, int blockSize)
{
    const int length = 8192 + 4096;
    const int centre = 300;
    const auto input = makeSignal (h.channels, length, [] (int, int i) {
        const int d = i - centre;
        return std::abs (d) < 32 ? 0.25f * (1.0f + std::cos ((float) d * juce::MathConstants<float>::pi / 32.0f)) : 0.0f;
    });
    const auto out = h.run (input, blockSize);
    int best = 0;
    for (int i = 1; i < length; ++i)
        if (std::abs (out[0][(size_t) i]) > std::abs (out[0][(size_t) best]))
            best = i;
    return best - centre;
}
} // namespace

TEST (Latency, ReportedForEveryRateConverterAndModeCombination)
{
    // Rates up to 48 kHz never convert; above it the 1024 samples of the 48 kHz path are
    // scaled to the host rate and the converter's own short delay is added.
    const struct { double rate; bool src; int mode; int expectedStudio; } cases[] = {
        { 22050.0, true, 0, 1024 },
        { 44100.0, true, 0, 1024 },
        { 48000.0, true, 0, 1024 },
        { 96000.0, false, 0, 1024 },
        { 192000.0, false, 0, 1024 },
        { 96000.0, true, 0, 2048 },
        { 88200.0, true, 0, 1882 },
        { 192000.0, true, 0, 4096 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rate) + (c.src ? " src" : " no src"));
        for (int mode : { 0, 1 })
        {
            ProcessorHarness h;
            h.set (Param::srcModeOn, c.src ? 1.0f : 0.0f);
            h.set (Param::latencyMode, (float) mode);
            h.prepare (c.rate, 512);
            const bool converting = c.src && c.rate > 48000.0;
            EXPECT_EQ (h.processor->srcActive, converting);
            EXPECT_FLOAT_EQ (h.processor->internalSampleRate, converting ? 48000.0f : (float) c.rate);

            const int reported = h.processor->getLatencySamples();
            if (! converting)
                EXPECT_EQ (reported, mode == 0 ? c.expectedStudio : 0);
            else if (mode == 0)
                EXPECT_NEAR (reported, c.expectedStudio, 16);
            else
                EXPECT_LE (reported, 16);

            // What is reported is what happens to an impulse.
            EXPECT_NEAR (measuredDelay (h, 480), reported, 1) << "mode " << mode;
        }
    }
}

TEST (Latency, RepeatedPreparationNotifiesTheHostOnce)
{
    ProcessorHarness h;
    LatencyCounter counter;
    h.processor->addListener (&counter);
    h.prepare (48000.0, 512);
    h.prepare (48000.0, 512);
    h.prepare (48000.0, 256);
    EXPECT_EQ (counter.changes.load(), 1);
    EXPECT_EQ (h.processor->getLatencySamples(), 1024);
    h.processor->removeListener (&counter);
}

TEST (Latency, ModeSwitchWhilePlayingRestartsFromSilenceAndIsReportedByTheMessageThread)
{
    ProcessorHarness h;
    h.prepare (48000.0, 256);
    const auto noise = makeSignal (2, 4096, [] (int, int i) { return 0.2f * std::sin ((float) i * 0.37f); });
    const auto before = h.run (noise, 256);
    EXPECT_EQ (h.processor->getLatencySamples(), 1024);

    // The restarted path is silent; the output fades to it over 5 ms (240 samples) from the
    // last sample before the switch.
    const int fade = 240;
    h.set (Param::latencyMode, 1.0f);
    const auto silence = makeSignal (2, 512, [] (int, int) { return 0.0f; });
    const auto out = h.run (silence, 256);
    EXPECT_EQ (h.processor->fftSize, 512);
    EXPECT_FLOAT_EQ (out[0][0], before[0].back());
    for (size_t i = fade; i < out[0].size(); ++i)
        EXPECT_EQ (out[0][i], 0.0f);

    // The block switched the path; the host hears of it from the message thread.
    EXPECT_EQ (h.processor->getLatencySamples(), 1024);
    EXPECT_EQ (settledLatency (h, 0), 0);

    h.set (Param::latencyMode, 0.0f);
    const auto out2 = h.run (silence, 256);
    EXPECT_EQ (settledLatency (h, 1024), 1024);
    for (float v : out2[1])
        EXPECT_EQ (v, 0.0f);
}

TEST (Latency, ModeSwitchesOnTheAudioThreadAreToldToTheHostOnlyOnTheMessageThread)
{
    ProcessorHarness h;
    h.prepare (48000.0, 256);
    LatencyCounter counter;
    h.processor->addListener (&counter);
    const auto silence = makeSignal (2, 512, [] (int, int) { return 0.0f; });

    for (int mode : { 1, 0, 1 })
    {
        SCOPED_TRACE (mode);
        h.set (Param::latencyMode, (float) mode);
        std::thread audio ([&] { h.run (silence, 256); });
        audio.join();
        EXPECT_EQ (h.processor->fftSize, mode == 1 ? 512 : 1024); // the path switched in the block
        const int expected = mode == 1 ? 0 : 1024;
        EXPECT_EQ (settledLatency (h, expected), expected);
    }

    EXPECT_EQ (counter.changes.load(), 3);
    EXPECT_EQ (counter.offMessageThread.load(), 0);
    h.processor->removeListener (&counter);
}

TEST (Latency, TheLatencyReportedIsThatOfTheModeGiven)
{
    // A block reads the mode once and takes the latency of that mode, whatever the parameter
    // says by the time the latency is updated.
    ProcessorHarness h;
    h.prepare (48000.0, 256);
    h.set (Param::latencyMode, 1.0f);
    h.processor->updateLatency (0);
    h.processor->runMessageThreadWork();
    EXPECT_EQ (h.processor->getLatencySamples(), 1024);
    h.set (Param::latencyMode, 0.0f);
    h.processor->updateLatency (1);
    h.processor->runMessageThreadWork();
    EXPECT_EQ (h.processor->getLatencySamples(), 0);
}

TEST (Latency, PreparationTellsTheHostALatencyTheAudioThreadLeftUnreported)
{
    // A switch inside processBlock, then a preparation before the timer ran: the host is told
    // the new latency by the preparation and hears of no other value afterwards.
    ProcessorHarness h;
    h.prepare (48000.0, 256);
    h.set (Param::latencyMode, 1.0f);
    h.run (makeSignal (2, 256, [] (int, int) { return 0.0f; }), 256);
    EXPECT_EQ (h.processor->getLatencySamples(), 1024);
    h.prepare (48000.0, 256);
    EXPECT_EQ (h.processor->getLatencySamples(), 0);
    h.processor->runMessageThreadWork();
    EXPECT_EQ (h.processor->getLatencySamples(), 0);
}
