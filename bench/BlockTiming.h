#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

// Times every block of a benchmark run and reports, in the same units for every row:
//   x_realtime       seconds of audio processed per second of processing time
//   rtf              processing time over audio time (the real-time factor; lower is better)
//   p99_of_period    99th-percentile cost of one block as a fraction of the block's duration
//   worst_of_period  the costliest block as a fraction of the block's duration
class BlockTiming
{
public:
    BlockTiming (double sampleRate, int blockSize)
        : period (blockSize / sampleRate)
    {
        costs.reserve (1 << 22);
    }

    template <typename Process>
    void time (Process&& process)
    {
        const auto start = std::chrono::steady_clock::now();
        process();
        const auto end = std::chrono::steady_clock::now();
        if (costs.size() < costs.capacity())
            costs.push_back (std::chrono::duration<double> (end - start).count());
    }

    void report (benchmark::State& state)
    {
        if (costs.empty())
            return;

        double total = 0.0;
        for (double c : costs)
            total += c;

        std::sort (costs.begin(), costs.end());
        const double p99 = costs[std::min (costs.size() - 1, (size_t) std::ceil (0.99 * (double) costs.size()) - 1)];
        const double worst = costs.back();
        const double audio = period * (double) costs.size();

        state.counters["x_realtime"] = audio / total;
        state.counters["rtf"] = total / audio;
        state.counters["p99_of_period"] = p99 / period;
        state.counters["worst_of_period"] = worst / period;
        state.counters["blocks"] = (double) costs.size();
    }

private:
    double period;
    std::vector<double> costs;
};
