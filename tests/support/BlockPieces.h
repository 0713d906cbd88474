#pragma once

#include "SignalTools.h"

#include <functional>
#include <vector>

namespace blockPieces
{
// Block lengths that cross the internal runs of the block forms (32 samples for the TAVO
// bank, 64 for the chain) at every offset, plus single samples and long blocks.
inline const std::vector<int>& lengths()
{
    static const std::vector<int> l { 1, 3, 31, 32, 33, 63, 64, 65, 127, 500, 2049 };
    return l;
}

// A voice-like test signal with loud and quiet passages: a tone sweeping through the bands,
// noise bursts and near silence, so that gates, compressors and followers all move.
inline std::vector<float> movingSignal (int length, unsigned seed)
{
    const auto noise = signals::whiteNoise (length, 1.0, seed);
    std::vector<float> x ((size_t) length);
    double phase = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const double t = (double) i / 48000.0;
        phase += 6.283185307179586 * (150.0 + 6000.0 * t) / 48000.0;
        const double level = (i / 1500) % 3 == 0 ? 0.6 : ((i / 1500) % 3 == 1 ? 0.05 : 0.0005);
        x[(size_t) i] = (float) (level * (0.8 * std::sin (phase) + 0.2 * noise[(size_t) i]));
    }
    return x;
}

// Runs `process (first, count)` over 0 .. n - 1 in blocks of `length` samples.
inline void inBlocks (int n, int length, const std::function<void (int, int)>& process)
{
    for (int start = 0; start < n; start += length)
        process (start, std::min (length, n - start));
}
} // namespace blockPieces
