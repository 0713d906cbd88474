#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

// Times every block of a benchmark run and reports, in the same units for every row:
//   x_realtime           seconds of audio processed per second of processing time
//   rtf                  processing time over audio time (the real-time factor; lower is better)
//   p99_of_period        99th-percentile wall-clock cost of one block, as a fraction of the
//                        block's duration
//   p999_of_period       the same at the 99.9th percentile
//   median_of_period     the median block cost, as a fraction of the block's duration
//   worst_of_period      the costliest block, wall clock, as a fraction of the block's duration
//   late_blocks          blocks that took longer than their own duration
// Blocks that carry a hop (a spectral frame, a network step) cost far more than the others;
// when the caller marks them, they are also reported on their own:
//   hop_median_of_period, hop_p99_of_period, hop_worst_of_period, hop_blocks
//   plain_p99_of_period   the 99th percentile of the blocks without a hop
// A block may carry two kinds of hop (the Studio frame and the clean engine's analysis, each
// a bit of `hopKinds`); the blocks that carry both are also reported on their own:
//   both_hops_median_of_period, both_hops_p99_of_period, both_hops_worst_of_period,
//   both_hops_blocks
// A timing with a row name also adds a line to the summary table that the benchmark program
// prints last.
class BlockTiming
{
public:
    BlockTiming (double sampleRate, int blockSize, std::string summaryName = {})
        : period (blockSize / sampleRate), rowName (std::move (summaryName))
    {
        costs.reserve (1 << 22);
        hopCosts.reserve (1 << 20);
        bothCosts.reserve (1 << 20);
        plainCosts.reserve (1 << 22);
    }

    static constexpr int firstHopKind = 1, secondHopKind = 2, bothHopKinds = firstHopKind | secondHopKind;

    // `hopKinds`: which hops the block carries (0 none; a bool marks one kind).
    template <typename Process>
    void time (Process&& process, int hopKinds = 0)
    {
        const bool carriesHop = hopKinds != 0;
        const auto start = std::chrono::steady_clock::now();
        process();
        const auto end = std::chrono::steady_clock::now();
        const double cost = std::chrono::duration<double> (end - start).count();
        if (costs.size() < costs.capacity())
        {
            costs.push_back (cost);
            auto& kind = carriesHop ? hopCosts : plainCosts;
            if (kind.size() < kind.capacity())
                kind.push_back (cost);
            if (hopKinds == bothHopKinds && bothCosts.size() < bothCosts.capacity())
                bothCosts.push_back (cost);
        }
        anyHop = anyHop || carriesHop;
    }

    void report (benchmark::State& state)
    {
        if (costs.empty())
            return;

        double total = 0.0;
        for (double c : costs)
            total += c;

        SummaryRow row;
        row.name = rowName;
        const double audio = period * (double) costs.size();
        row.rtf = total / audio;
        row.p99 = percentile (costs, 0.99) / period;
        row.worst = percentile (costs, 1.0) / period;
        state.counters["x_realtime"] = audio / total;
        state.counters["rtf"] = row.rtf;
        state.counters["p99_of_period"] = row.p99;
        state.counters["worst_of_period"] = row.worst;
        state.counters["p999_of_period"] = percentile (costs, 0.999) / period;
        state.counters["median_of_period"] = percentile (costs, 0.5) / period;
        state.counters["late_blocks"] = (double) std::count_if (costs.begin(), costs.end(), [this] (double c) { return c > period; });
        state.counters["blocks"] = (double) costs.size();

        if (anyHop && ! hopCosts.empty())
        {
            row.hasHops = true;
            row.hopMedian = percentile (hopCosts, 0.5) / period;
            row.hopP99 = percentile (hopCosts, 0.99) / period;
            row.hopWorst = percentile (hopCosts, 1.0) / period;
            row.plainP99 = plainCosts.empty() ? 0.0 : percentile (plainCosts, 0.99) / period;
            state.counters["hop_median_of_period"] = row.hopMedian;
            state.counters["hop_p99_of_period"] = row.hopP99;
            state.counters["hop_worst_of_period"] = row.hopWorst;
            state.counters["hop_blocks"] = (double) hopCosts.size();
            state.counters["plain_p99_of_period"] = row.plainP99;
        }
        if (! bothCosts.empty())
        {
            row.hasBoth = true;
            row.bothP99 = percentile (bothCosts, 0.99) / period;
            state.counters["both_hops_median_of_period"] = percentile (bothCosts, 0.5) / period;
            state.counters["both_hops_p99_of_period"] = row.bothP99;
            state.counters["both_hops_worst_of_period"] = percentile (bothCosts, 1.0) / period;
            state.counters["both_hops_blocks"] = (double) bothCosts.size();
        }
        if (rowName.empty())
            return;

        // A row run again (the library sizes its runs by repeating them) keeps its last figures.
        auto& rows = summary();
        const auto same = std::find_if (rows.begin(), rows.end(), [&row] (const SummaryRow& r) { return r.name == row.name; });
        if (same != rows.end())
            *same = row;
        else
            rows.push_back (row);
    }

    struct SummaryRow
    {
        std::string name;
        double rtf = 0.0, p99 = 0.0, worst = 0.0;
        bool hasHops = false;
        double hopMedian = 0.0, hopP99 = 0.0, hopWorst = 0.0, plainP99 = 0.0;
        bool hasBoth = false;
        double bothP99 = 0.0;
    };

    static std::vector<SummaryRow>& summary()
    {
        static std::vector<SummaryRow> rows;
        return rows;
    }

    // The compact table of every timed row of this run (fractions of the block period in %).
    static void printSummary()
    {
        if (summary().empty())
            return;
        std::printf ("\n%-58s %8s %7s %7s | %9s %8s %8s %9s %9s\n", "row", "rtf", "p99%", "worst%", "hop_med%", "hop_p99%",
                     "hop_max%", "plain_p99%", "both_p99%");
        for (const auto& r : summary())
        {
            std::printf ("%-58s %8.4f %7.1f %7.1f", r.name.c_str(), r.rtf, 100.0 * r.p99, 100.0 * r.worst);
            if (r.hasHops)
                std::printf (" | %9.1f %8.1f %8.1f %9.1f", 100.0 * r.hopMedian, 100.0 * r.hopP99, 100.0 * r.hopWorst, 100.0 * r.plainP99);
            else
                std::printf (" | %9s %8s %8s %9s", "-", "-", "-", "-");
            if (r.hasBoth)
                std::printf (" %9.1f\n", 100.0 * r.bothP99);
            else
                std::printf (" %9s\n", "-");
        }
        std::fflush (stdout);
    }

private:
    double period;
    std::string rowName;
    std::vector<double> costs, hopCosts, plainCosts, bothCosts;
    bool anyHop = false;

    static double percentile (std::vector<double>& values, double fraction)
    {
        std::sort (values.begin(), values.end());
        const auto rank = (size_t) std::ceil (fraction * (double) values.size());
        return values[std::min (values.size() - 1, rank > 0 ? rank - 1 : 0)];
    }
};
