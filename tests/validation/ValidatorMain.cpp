// Loads the built VST3 bundle through JUCE's VST3 hosting and checks what hosts and plug-in
// validators check. Exits non-zero on any failure and prints every failure.
//
//   LumenfoldValidator --plugin <bundle or its binary folder> [--section NAME]... [--list]

#include "Checks.h"
#include "ValidationSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <mutex>

namespace
{
struct Section
{
    const char* name;
    std::function<void()> run;
};

std::vector<Section> allSections()
{
    using namespace validation;
    return {
        { "info", checkPluginInfo },
        { "parameters", checkParameters },
        { "programs", checkPrograms },
        { "state", checkState },
        { "audio-22050", [] { checkAudio (22050.0); } },
        { "audio-44100", [] { checkAudio (44100.0); } },
        { "audio-48000", [] { checkAudio (48000.0); } },
        { "audio-88200", [] { checkAudio (88200.0); } },
        { "audio-96000", [] { checkAudio (96000.0); } },
        { "audio-192000", [] { checkAudio (192000.0); } },
        { "hostile-input", checkHostileInput },
        { "latency", checkLatency },
        { "bypass", checkBypass },
        { "automation", checkAutomation },
        { "lifecycle", checkLifecycle },
    };
}

// JUCE assertions of this program (the hosting side) count as failures.
class FailingOnAssertionLogger : public juce::Logger
{
public:
    void logMessage (const juce::String& message) override
    {
        if (! message.startsWith ("JUCE Assertion failure"))
        {
            std::cout << "  log: " << message << std::endl;
            return;
        }

        // Without an open editor, JUCE 7's VST3 client on Linux serves its messages from a
        // thread of its own, and asks the host to restart the component (after a latency
        // change) from there. JUCE's host asserts on it and then copes; real hosts accept it.
        const std::lock_guard<std::mutex> guard (lock);
        if (message == restartAssertion
            || (restartAssertion.isEmpty() && message.contains ("juce_VST3PluginFormat.cpp")
                && allocation::stackHasFunction (allocation::currentStack(), "VST3HostContext::restartComponent", 8)))
        {
            if (! restartNoted.exchange (true))
                validation::note ("the plug-in's VST3 client asked for a component restart from its own message thread "
                                  "(JUCE 7 on Linux with no editor open); JUCE's host asserts on that and copes");
            return;
        }
        validation::fail ("hosting side: " + message);
    }

    std::atomic<bool> restartNoted { false };
    juce::String restartAssertion = restartAssertionMessage();
    std::mutex lock;

private:
    // The assertion's text names JUCE's source file and line: found in the JUCE sources the
    // program was built from (else the call stack tells, more slowly).
    static juce::String restartAssertionMessage()
    {
        const auto lines = juce::StringArray::fromLines (
            juce::File (LUMENFOLD_JUCE_MODULES_DIR "/juce_audio_processors/format_types/juce_VST3PluginFormat.cpp").loadFileAsString());
        for (int i = 0; i < lines.size(); ++i)
            if (lines[i].contains ("VST3HostContext::restartComponent"))
                for (int j = i + 1; j < lines.size() && j < i + 12; ++j)
                    if (lines[j].contains ("JUCE_ASSERT_MESSAGE_THREAD"))
                        return "JUCE Assertion failure in juce_VST3PluginFormat.cpp:" + juce::String (j + 1);
        return {};
    }
};

juce::File bundleFrom (const juce::String& path)
{
    // Accepts the bundle itself or the folder of its binary (<bundle>/Contents/<architecture>).
    auto file = juce::File::getCurrentWorkingDirectory().getChildFile (path);
    if (file.getFileExtension() == ".vst3")
        return file;
    return file.getParentDirectory().getParentDirectory();
}
} // namespace

int main (int argc, char** argv)
{
    juce::String pluginPath;
    juce::StringArray wanted;
    juce::StringArray expectedSections;
    bool list = false;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        if (arg == "--plugin" && i + 1 < argc)
            pluginPath = argv[++i];
        else if (arg == "--section" && i + 1 < argc)
            wanted.add (argv[++i]);
        else if (arg == "--list")
            list = true;
        else if (arg == "--expect-sections" && i + 1 < argc)
            expectedSections = juce::StringArray::fromTokens (argv[++i], ",", "");
        else
        {
            std::cerr << "usage: " << argv[0] << " --plugin <bundle> [--section NAME]... | --list | --expect-sections A,B,..." << std::endl;
            return 2;
        }
    }

    const auto sections = allSections();
    if (list)
    {
        for (const auto& section : sections)
            std::cout << section.name << std::endl;
        return 0;
    }
    if (! expectedSections.isEmpty())
    {
        juce::StringArray own;
        for (const auto& section : sections)
            own.add (section.name);
        if (own == expectedSections)
            return 0;
        std::cerr << "the program has the sections " << own.joinIntoString (",") << ", the tests run "
                  << expectedSections.joinIntoString (",") << std::endl;
        return 1;
    }
    for (const auto& name : wanted)
        if (std::none_of (sections.begin(), sections.end(), [&] (const Section& s) { return name == s.name; }))
        {
            std::cerr << "unknown section " << name << std::endl;
            return 2;
        }
    if (pluginPath.isEmpty())
    {
        std::cerr << "--plugin is required" << std::endl;
        return 2;
    }

    // The plug-in never touches the real user folder: JUCE on Linux keeps application data in $HOME/.config.
    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("lumenfold-validator-home", "", false);
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    allocation::initialise();
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        FailingOnAssertionLogger logger;
        juce::Logger::setCurrentLogger (&logger);

        validation::setBundle (bundleFrom (pluginPath));
        std::cout << "Validating " << validation::bundle().getFullPathName() << std::endl;
        std::cout << "Allocations inside processBlock are counted by the " << allocation::mechanism() << std::endl;

        validation::beginSection ("allocation counter");
        validation::expect (allocation::countsOwnAllocations(), "the allocation counter does not see allocations; its results would mean nothing");
        validation::expect (validation::counterSeesPluginAllocations(),
                            "the allocation counter does not see allocations made inside the plug-in; its results would mean nothing");

        int sectionsRun = 0;
        for (const auto& section : sections)
        {
            if (! wanted.isEmpty() && ! wanted.contains (section.name))
                continue;
            const auto start = juce::Time::getMillisecondCounterHiRes();
            validation::beginSection (section.name);
            section.run();
            std::cout << "   " << section.name << ": " << (validation::sectionFailures() == 0 ? "passed" : "FAILED") << " in "
                      << juce::String ((juce::Time::getMillisecondCounterHiRes() - start) / 1000.0, 1) << " s" << std::endl;
            ++sectionsRun;
        }

        const int failures = validation::totalFailures();
        std::cout << "Validation: " << sectionsRun << " section(s), " << validation::blocksProcessed() << " blocks processed, "
                  << failures << " failure(s)" << std::endl;
        result = failures == 0 ? 0 : 1;
        juce::Logger::setCurrentLogger (nullptr);
    }
    home.deleteRecursively();
    return result;
}
