#pragma once

#include "processor/display/AnalyserSnapshot.h"

#include <atomic>
#include <cstdint>
#include <cstring>

// Hands analyser frames from the audio thread to the message thread without locks and
// without torn frames. The writer fills one of two frames under a sequence counter (odd
// while writing) and then names it in the published index; a reader copies the named frame
// and keeps the copy only when the counter was even and unchanged around the copy, else it
// tries again. Frame words are moved with relaxed atomic accesses, so the exchange is
// free of data races.
class SpectrumSnapshotExchange
{
public:
    static constexpr int numWords = (int) (sizeof (SpectrumSnapshot) / sizeof (float));

    // Audio thread: publishes a complete frame.
    void publish (const SpectrumSnapshot& frame, std::atomic<int>& writeIndex, std::atomic<int>& readyIndex,
                  SpectrumSnapshot* frames) noexcept
    {
        const int w = 1 - writeIndex.load (std::memory_order_relaxed);
        auto& seq = sequence[w];
        const auto start = seq.load (std::memory_order_relaxed);
        seq.store (start + 1, std::memory_order_relaxed);
        std::atomic_thread_fence (std::memory_order_release);

        copyWords (reinterpret_cast<float*> (&frames[w]), reinterpret_cast<const float*> (&frame), true);

        seq.store (start + 2, std::memory_order_release);
        writeIndex.exchange (w);
        readyIndex.exchange (w);
    }

    // Any thread: copies the last published frame. Returns false only when the writer kept
    // overtaking the copy for `attempts` tries.
    bool read (SpectrumSnapshot& out, const std::atomic<int>& readyIndex, const SpectrumSnapshot* frames, int attempts = 16) const noexcept
    {
        for (int i = 0; i < attempts; ++i)
        {
            const int r = readyIndex.load (std::memory_order_acquire);
            const auto before = sequence[r].load (std::memory_order_acquire);
            if ((before & 1u) != 0)
                continue;

            copyWords (reinterpret_cast<float*> (&out), reinterpret_cast<const float*> (&frames[r]), false);

            std::atomic_thread_fence (std::memory_order_acquire);
            if (sequence[r].load (std::memory_order_relaxed) == before)
                return true;
        }
        return false;
    }

private:
    // The snapshot is a plain block of floats; each one is moved as a relaxed atomic access.
    static void copyWords (float* to, const float* from, bool sharedDestination) noexcept
    {
        for (int i = 0; i < numWords; ++i)
        {
            float value;
            if (sharedDestination)
            {
                value = from[i];
                __atomic_store (to + i, &value, __ATOMIC_RELAXED);
            }
            else
            {
                __atomic_load (from + i, &value, __ATOMIC_RELAXED);
                to[i] = value;
            }
        }
    }

    std::atomic<std::uint32_t> sequence[2] {};
};
