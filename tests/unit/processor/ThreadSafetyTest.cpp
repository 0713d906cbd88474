/*
 * Checks that saving and restoring the plug-in state can overlap with audio processing and with
 * preset and venue changes. The first test has three threads save repeatedly and compares every
 * result, byte for byte, with one saved beforehand; the venue list must be unchanged afterwards.
 * The second test runs an audio thread and a host thread that saves and restores in a loop, while
 * the test thread changes presets and venues. It then checks that the final state survives a save
 * and restore into a new processor.
 */
#include "UserFolder.h"

#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// Hosts save and restore the plug-in state from threads of their own, while the audio runs
// and the message thread changes presets and venues. Saving only reads; every combination is
// safe. The ThreadSanitizer build runs these tests (README, "Thread-safety check").

namespace
{
// Copies the saved bytes into a string, so that two saves can be compared byte for byte with ==.
std::string stateOf (ZirizororuAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return std::string (static_cast<const char*> (block.getData()), block.getSize());
}

class ThreadSafety : public UserFolderTest
{
};
} // namespace

TEST_F (ThreadSafety, ConcurrentSavesGiveTheSameStateAndChangeNothing)
{
    ProcessorHarness h;
    h.prepare (48000.0, 256);
    auto& p = *h.processor;
    ASSERT_TRUE (p.storeVenue ("Club"));
    ASSERT_TRUE (p.storeVenue ("Hall"));
    // Taken before any saver starts. Since saving only reads, each of the 600 saves below (3
    // threads × 200) must equal it.
    const auto expected = stateOf (p);

    std::atomic<int> mismatches { 0 };
    std::vector<std::thread> savers;
    for (int t = 0; t < 3; ++t)
        savers.emplace_back ([&]
        {
            for (int i = 0; i < 200; ++i)
                if (stateOf (p) != expected)
                    ++mismatches;
        });
    for (auto& t : savers)
        t.join();

    EXPECT_EQ (mismatches.load(), 0);
    // Saving must leave the stored venues and the active one as they were; "Hall", stored last, is
    // the active venue.
    EXPECT_EQ (p.getVenueNames(), juce::StringArray ("Club", "Hall"));
    EXPECT_EQ (p.activeVenueName, "Hall");
}

TEST_F (ThreadSafety, SavingAndRestoringWhileAudioRunsAndPresetsAndVenuesChange)
{
    ProcessorHarness h;
    h.prepare (48000.0, 256);
    auto& p = *h.processor;
    ASSERT_TRUE (p.storeVenue ("Club"));
    juce::MemoryBlock initial;
    p.getStateInformation (initial);

    std::atomic<bool> running { true };
    std::atomic<int> audioBlocks { 0 }, saves { 0 };

    // n carries the sample position across blocks, so the sine runs on without a jump at each
    // 256-sample block.
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        int n = 0;
        while (running.load())
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (c, i, 0.2f * std::sin (0.05f * (float) (n + i)));
            n += 256;
            p.processBlock (buffer, midi);
            ++audioBlocks;
        }
    });

    std::thread host ([&]
    {
        while (running.load())
        {
            juce::MemoryBlock state;
            p.getStateInformation (state);
            p.setStateInformation (state.getData(), (int) state.getSize());
            // fetch_add returns the count before the increment, so the initial state is also
            // restored on saves 0, 7, 14 and so on.
            if (saves.fetch_add (1) % 7 == 0)
                p.setStateInformation (initial.getData(), (int) initial.getSize());
        }
    });

    // This thread plays the message thread.
    const char* presets[] = { "[F] Vocal Booth", "[F] Stage Monitor", "[F] Soft Clean" };
    // Venue names cycle through "Venue 0" to "Venue 3". On rounds 4, 9, 14 and so on, the venue
    // numbered one ahead is deleted; for example, round 4 deletes "Venue 1".
    for (int round = 0; round < 60; ++round)
    {
        p.loadPreset (presets[round % 3]);
        p.storeVenue ("Venue " + juce::String (round % 4));
        p.selectVenue ("Club");
        if (round % 5 == 4)
            p.deleteVenue ("Venue " + juce::String ((round + 1) % 4));
        p.getVenueNames();
        p.runMessageThreadWork();
    }

    // The workers stop only after all 60 message-thread rounds, so every round overlaps with audio
    // and with save/restore.
    running.store (false);
    audio.join();
    host.join();

    EXPECT_GT (audioBlocks.load(), 0);
    EXPECT_GT (saves.load(), 0);

    // Whatever the last restore left is a consistent state: it saves and restores unchanged.
    const auto last = stateOf (p);
    // The other threads have been joined, so block holds the same bytes as last.
    ZirizororuAudioProcessor again;
    juce::MemoryBlock block;
    p.getStateInformation (block);
    again.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_TRUE (stateOf (again) == last);
}
