// What the open editor costs the message thread while audio runs: the editor in a window (run
// under a virtual X server), the processor fed from its own thread in real time (48 kHz,
// 256-sample blocks), and the CPU time of every thread of the process read from
// /proc/self/task/*/stat over the measured span.
//
//   xvfb-run -a -s "-screen 0 1600x1000x24" ./build/bench/LumenfoldEditorFrameCost
//       [--case studio-silence|zero-tone|moving-readings|turbo-silence|turbo-tone|all] [--view basic|advanced|chain] [--seconds 10] [--repeats 1]
//
// The cases: Studio mode with silence at Strength 1, and Zero Latency with a 2.1 kHz tone that
// swells between -26 and -10 dBFS (2 s period) at Strength 0.76; and, whatever the networks
// make of a signal, "moving-readings": silence in Studio mode with both activity readings
// overwritten after every block by slow sweeps across their whole range. The two "turbo" cases
// repeat the first two with TURBO on, whose accent pulses (every knob is drawn in it).

#include "editor/ZirizororuAudioProcessorEditor.h"
#include "processor/ZirizororuAudioProcessor.h"
#include "RealTimeAudio.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
struct SilentLogger : juce::Logger
{
    void logMessage (const juce::String&) override {}
};

struct Case
{
    std::string name;
    int latencyMode;
    float strength;
    RealTimeAudio::Input input;
    bool sweptReadings;
    bool turbo = false;
};

// CPU ticks (user + system) of every thread of this process, by thread id, with its name.
struct ThreadTimes
{
    std::map<int, std::pair<std::string, long long>> ticks;

    static ThreadTimes read()
    {
        ThreadTimes t;
        for (const auto& entry : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        {
            std::ifstream in ((entry.getFullPathName() + "/stat").toStdString());
            std::string line;
            std::getline (in, line);
            const auto open = line.find ('('), close = line.rfind (')');
            if (open == std::string::npos || close == std::string::npos)
                continue;
            std::istringstream rest (line.substr (close + 2));
            std::string field;
            long long utime = 0, stime = 0;
            for (int i = 3; i <= 15 && rest >> field; ++i)
            {
                if (i == 14)
                    utime = std::stoll (field);
                if (i == 15)
                    stime = std::stoll (field);
            }
            t.ticks[entry.getFileName().getIntValue()] = { line.substr (open + 1, close - open - 1), utime + stime };
        }
        return t;
    }
};

void runMessageLoop (double seconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
    while (juce::Time::getMillisecondCounterHiRes() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

void measure (const Case& c, const std::string& view, double seconds)
{
    ZirizororuAudioProcessor processor;
    processor.uiBasicView.store (view == "basic");
    processor.uiVocalChainOpen.store (view == "chain");
    processor.parameters.set (Param::latencyMode, (float) c.latencyMode);
    processor.parameters.set (Param::strength, c.strength);
    processor.parameters.set (Param::turboMode, c.turbo ? 1.0f : 0.0f);

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    processor.setBusesLayout (layout);
    processor.setRateAndBufferSizeDetails (48000.0, 256);
    processor.prepareToPlay (48000.0, 256);

    RealTimeAudio audio (processor, c.input);
    audio.sweepReadings = c.sweptReadings;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    juce::DocumentWindow window ("host", juce::Colours::black, juce::DocumentWindow::closeButton, true);
    window.setUsingNativeTitleBar (true);
    window.setContentNonOwned (editor.get(), true);
    window.setTopLeftPosition (20, 20);
    window.setVisible (true);

    runMessageLoop (1.5); // the window is mapped and the readings settle

    // Activity readings moved during the measurement (frames in which they changed).
    float lastCore = processor.coreActivity.load(), lastResonance = processor.resonanceActivity.load();
    int readingChanges = 0, samples = 0;
    const auto before = ThreadTimes::read();
    const auto t0 = juce::Time::getMillisecondCounterHiRes();
    const auto end = t0 + seconds * 1000.0;
    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        runMessageLoop (0.01);
        const float core = processor.coreActivity.load(), resonance = processor.resonanceActivity.load();
        readingChanges += (core != lastCore || resonance != lastResonance) ? 1 : 0;
        lastCore = core;
        lastResonance = resonance;
        ++samples;
    }
    const double elapsed = (juce::Time::getMillisecondCounterHiRes() - t0) * 1.0e-3;
    const auto after = ThreadTimes::read();

    const double tick = (double) sysconf (_SC_CLK_TCK);
    const int messageThread = (int) getpid();
    double messageShare = 0.0, others = 0.0;
    std::string busiest;
    double busiestShare = 0.0;
    for (const auto& [tid, entry] : after.ticks)
    {
        const auto b = before.ticks.find (tid);
        const long long used = entry.second - (b != before.ticks.end() ? b->second.second : 0);
        const double share = (double) used / tick / elapsed;
        if (tid == messageThread)
            messageShare = share;
        else
        {
            others += share;
            if (share > busiestShare)
            {
                busiestShare = share;
                busiest = entry.first;
            }
        }
    }
    std::cout << c.name << ", " << view << " view: message thread " << juce::String (messageShare * 100.0, 1) << " % of a core"
              << " (other threads " << juce::String (others * 100.0, 1) << " %, busiest '" << busiest << "' "
              << juce::String (busiestShare * 100.0, 1) << " %); activity readings changed in " << readingChanges << " of "
              << samples << " 10-ms looks; " << juce::String (elapsed, 2) << " s" << std::endl;

    window.clearContentComponent();
    processor.editorBeingDeleted (editor.get());
    editor.reset();
    runMessageLoop (0.2);
}
} // namespace

int main (int argc, char** argv)
{
    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };
    juce::ScopedJuceInitialiser_GUI gui;
    SilentLogger silent;
    juce::Logger::setCurrentLogger (&silent);

    std::string which = "all", view = "basic";
    double seconds = 10.0;
    int repeats = 1;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const std::string key = argv[i], value = argv[i + 1];
        if (key == "--case")
            which = value;
        else if (key == "--view")
            view = value;
        else if (key == "--seconds")
            seconds = std::stod (value);
        else if (key == "--repeats")
            repeats = std::stoi (value);
    }

    using Input = RealTimeAudio::Input;
    const Case cases[] = { { "studio-silence", 0, 1.0f, Input::silence, false }, { "zero-tone", 1, 0.76f, Input::swellingTone, false },
                           { "moving-readings", 0, 1.0f, Input::silence, true },
                           { "turbo-silence", 0, 1.0f, Input::silence, false, true },
                           { "turbo-tone", 1, 0.76f, Input::swellingTone, false, true } };
    for (int r = 0; r < repeats; ++r)
        for (const auto& c : cases)
            if (which == "all" || which == c.name)
                measure (c, view, seconds);

    juce::Logger::setCurrentLogger (nullptr);
    return 0;
}
