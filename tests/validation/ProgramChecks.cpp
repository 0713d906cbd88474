/*
 * Checks the program list. The count must not be negative, the current index must be in range, and
 * every program name must be readable. With at most one program, selecting and renaming it must
 * leave every parameter value unchanged. With more, each program is selected in turn and must
 * become current and process audio. The instance stays prepared at 48 kHz with 256-sample blocks
 * throughout, and each run processes the same 4800 samples.
 */
#include "Checks.h"
#include "ValidationSupport.h"

namespace validation
{
void checkPrograms()
{
    auto plugin = loadPlugin();
    if (plugin == nullptr)
        return;

    plugin->prepareToPlay (48000.0, 256);
    const auto input = makeProgramme (48000.0, 4800, 2, 3);

    const int count = plugin->getNumPrograms();
    const int current = plugin->getCurrentProgram();
    // A VST3 plug-in with a single program publishes no program list; hosts then see none.
    expect (count >= 0, juce::String (count) + " programs");
    // With a count of 0, jmax still lets index 0 count as valid.
    expect (current >= 0 && current < juce::jmax (1, count), "current program " + juce::String (current) + " of " + juce::String (count));
    if (count == 0)
        note ("publishes no program list (the processor has a single program)");

    for (int i = 0; i < count; ++i)
        plugin->getProgramName (i); // must not fail for any index

    if (count <= 1)
    {
        // Selecting or renaming the only program changes nothing.
        juce::Random random (5);
        // Random values are applied first, so an unchanged result is not just the defaults.
        applyValues (*plugin, randomValues (*plugin, random, false));
        const auto before = currentValues (*plugin);
        plugin->setCurrentProgram (0);
        plugin->changeProgramName (0, "Renamed");
        flushParameterEdits();
        const auto after = currentValues (*plugin);
        // Values are compared exactly; any change fails.
        for (size_t i = 0; i < before.size(); ++i)
            expect (before[i] == after[i], plugin->getParameters()[(int) i]->getName (100) + " changed when the only program was selected");
        expect (plugin->getCurrentProgram() == 0, "current program is not 0 after selecting it");
        runProgramme (*plugin, input, [] { return 256; }, { "after selecting the program" });
    }
    else
    {
        for (int i = 0; i < count; ++i)
        {
            plugin->setCurrentProgram (i);
            flushParameterEdits();
            expect (plugin->getCurrentProgram() == i, "selected program " + juce::String (i) + ", current is " + juce::String (plugin->getCurrentProgram()));
            runProgramme (*plugin, input, [] { return 256; }, { "program " + juce::String (i) + " \"" + plugin->getProgramName (i) + "\"" });
        }
    }
    plugin->releaseResources();
}
} // namespace validation
