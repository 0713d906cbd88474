// Runs the selected benchmarks, then prints one compact table of every timed row.

#include "BlockTiming.h"

#include <benchmark/benchmark.h>

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    BlockTiming::printSummary();
    return 0;
}
