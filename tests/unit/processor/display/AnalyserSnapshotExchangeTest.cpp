/*
 * Checks that SpectrumSnapshotExchange hands whole frames from a writer thread to a reader. The
 * writer fills every float word of a frame with its publish count n, so a frame made from two
 * publishes would hold unequal words. The reader makes 20000 attempts, skips those where read
 * returns false, and checks each copy.
 */
#include "processor/display/AnalyserSnapshotExchange.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

TEST (SpectrumSnapshotExchange, AReaderNeverSeesAMixOfTwoFrames)
{
    auto frames = std::make_unique<SpectrumSnapshot[]> (2);
    std::atomic<int> writeIndex { 0 }, readyIndex { 0 };
    SpectrumSnapshotExchange exchange;
    std::atomic<bool> stop { false };

    std::thread writer ([&] {
        auto frame = std::make_unique<SpectrumSnapshot>();
        float* words = reinterpret_cast<float*> (frame.get());
        for (int n = 1; ! stop.load(); ++n)
        {
            for (int i = 0; i < SpectrumSnapshotExchange::numWords; ++i)
                words[i] = (float) n;
            exchange.publish (*frame, writeIndex, readyIndex, frames.get());
        }
    });

    auto copy = std::make_unique<SpectrumSnapshot>();
    int complete = 0;
    float last = 0.0f;
    for (int attempt = 0; attempt < 20000; ++attempt)
    {
        if (! exchange.read (*copy, readyIndex, frames.get()))
            continue;
        const float* words = reinterpret_cast<const float*> (copy.get());
        for (int i = 1; i < SpectrumSnapshotExchange::numWords; ++i)
            ASSERT_EQ (words[i], words[0]) << "torn frame at word " << i;
        // n rises with every publish, so a first word below the previous one would mean an older
        // frame arrived after a newer one.
        EXPECT_GE (words[0], last); // frames never go back in time
        last = words[0];
        ++complete;
    }
    stop = true;
    writer.join();
    EXPECT_GT (complete, 0);
}
