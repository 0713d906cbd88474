// Runs the selected benchmarks, then prints one compact table of every timed row. The
// processor's log lines (models bound, engine tables) are not printed.

#include "BlockTiming.h"

#include <juce_core/juce_core.h>

#include <benchmark/benchmark.h>

namespace
{
struct SilentLogger : juce::Logger
{
    void logMessage (const juce::String&) override {}
};
} // namespace

int main (int argc, char** argv)
{
    SilentLogger silent;
    juce::Logger::setCurrentLogger (&silent);

    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    BlockTiming::printSummary();

    juce::Logger::setCurrentLogger (nullptr);
    return 0;
}
