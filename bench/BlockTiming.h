#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

// Times every block of a benchmark run and reports, in the same units for every row:
//   x_realtime           seconds of audio processed per second of processing time
//   rtf                  processing time over audio time (the real-time factor; lower is better)
//   p99_of_period        99th-percentile wall-clock cost of one block, as a fraction of the
//                        block's duration
//   p999_of_period       the same at the 99.9th percentile
//   worst_of_period      the costliest block, wall clock, as a fraction of the block's duration
//   late_blocks          blocks that took longer than their own duration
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

        const double audio = period * (double) costs.size();
        state.counters["x_realtime"] = audio / total;
        state.counters["rtf"] = total / audio;
        state.counters["p99_of_period"] = percentile (costs, 0.99) / period;
        state.counters["worst_of_period"] = percentile (costs, 1.0) / period;
        state.counters["p999_of_period"] = percentile (costs, 0.999) / period;
        state.counters["late_blocks"] = (double) std::count_if (costs.begin(), costs.end(), [this] (double c) { return c > period; });
        state.counters["blocks"] = (double) costs.size();
    }

private:
    double period;
    std::vector<double> costs;

    static double percentile (std::vector<double>& values, double fraction)
    {
        std::sort (values.begin(), values.end());
        const auto rank = (size_t) std::ceil (fraction * (double) values.size());
        return values[std::min (values.size() - 1, rank > 0 ? rank - 1 : 0)];
    }
};
