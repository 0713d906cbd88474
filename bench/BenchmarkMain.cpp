// Runs the selected benchmarks, then prints one compact table of every timed row. The
// processor's log lines (models bound, engine tables) are not printed. The context lines say
// whether the system gives the hops' data large pages, which changes the whole-processor rows.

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

    const juce::File hugePages ("/sys/kernel/mm/transparent_hugepage/enabled");
    if (hugePages.existsAsFile())
        benchmark::AddCustomContext ("transparent_hugepage", hugePages.loadFileAsString().trim().toStdString());

    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    BlockTiming::printSummary();

    juce::Logger::setCurrentLogger (nullptr);
    return 0;
}
