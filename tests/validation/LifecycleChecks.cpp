/*
 * Exercises instance lifetimes. Three instances are created, used and destroyed one after another.
 * One instance is prepared again through its VST3 audio processor while still active, at rising
 * and falling rates and block sizes and after a latency-mode change, then released, prepared
 * normally and reset. Last, two instances with different rates, block sizes, settings and modes
 * process at the same time on two threads while the main thread pumps messages. The input to each
 * run comes from makeProgramme at the rate just prepared, and every instance ends released.
 */
#include "Checks.h"
#include "ValidationSupport.h"

#include "../hosting/HostedVst3Component.h"

#include <pluginterfaces/vst/ivstaudioprocessor.h>

#include <atomic>
#include <thread>

namespace validation
{
namespace
{
using namespace Steinberg;

// Gives runProgramme a block-size source that returns the same size on every call.
std::function<int()> fixed (int size)
{
    return [size] { return size; };
}

// Prepares the plug-in again while it is active, as a host does that sets up processing and
// activates without deactivating first: the plug-in's prepareToPlay runs again without a
// releaseResources in between.
bool prepareAgainWhileActive (juce::AudioPluginInstance& plugin, double rate, int blockSize)
{
    auto* component = hostedVst3Component (plugin); // not reference-counted for the caller
    if (! expect (component != nullptr, "the hosted instance gives no VST3 component"))
        return false;

    // A successful queryInterface adds a reference, which the release call below gives back
    // whatever the outcome.
    Vst::IAudioProcessor* processor = nullptr;
    if (! expect (component->queryInterface (Vst::IAudioProcessor::iid, reinterpret_cast<void**> (&processor)) == kResultOk && processor != nullptr,
                  "the VST3 component is no audio processor"))
        return false;

    // Zero-initialised first, then set to real-time processing of 32-bit samples at the requested
    // rate and maximum block.
    Vst::ProcessSetup setup {};
    setup.processMode = Vst::kRealtime;
    setup.symbolicSampleSize = Vst::kSample32;
    setup.maxSamplesPerBlock = blockSize;
    setup.sampleRate = rate;

    // setActive runs only if setupProcessing succeeded, and there is no setActive (false) before
    // it; that missing deactivation is the case under test.
    const bool ok = processor->setupProcessing (setup) == kResultOk && component->setActive (true) == kResultOk;
    processor->release();
    return expect (ok, "setting up and activating again at " + juce::String (rate) + " Hz was refused");
}
} // namespace

void checkLifecycle()
{
    // Instances created, used and destroyed one after another.
    for (int cycle = 0; cycle < 3; ++cycle)
    {
        auto plugin = loadPlugin (44100.0, 256);
        if (plugin == nullptr)
            return;
        // Cycle 1 uses all-on-max and the others use defaults; the mode argument goes 0, 1, 0.
        applySetting (*plugin, cycle == 1 ? Setting::allOnMax : Setting::defaults, cycle % 2);
        plugin->prepareToPlay (44100.0, 256);
        // 11025 samples at 44.1 kHz is a quarter of a second.
        runProgramme (*plugin, makeProgramme (44100.0, 11025, 2, 51), fixed (256), { "instance " + juce::String (cycle + 1) + " of 3" });
        plugin->releaseResources();
    }

    // prepareToPlay again without releaseResources: new rates and block sizes, larger and smaller.
    if (auto plugin = loadPlugin (44100.0, 256))
    {
        applySetting (*plugin, Setting::allOnMid, studioMode);
        plugin->prepareToPlay (44100.0, 256);
        runProgramme (*plugin, makeProgramme (44100.0, 11025, 2, 52), fixed (256), { "first preparation (44.1 kHz, 256)" });

        // The maximum block rises to 1024, but processing uses 256-sample blocks, smaller than the
        // maximum.
        if (prepareAgainWhileActive (*plugin, 96000.0, 1024))
            runProgramme (*plugin, makeProgramme (96000.0, 24000, 2, 53), fixed (256), { "prepared again at 96 kHz, 1024 without releasing" });
        // The maximum shrinks to 64 and the blocks match it.
        if (prepareAgainWhileActive (*plugin, 48000.0, 64))
            runProgramme (*plugin, makeProgramme (48000.0, 12000, 2, 54), fixed (64), { "prepared again at 48 kHz, 64 without releasing" });
        // Identical settings, so preparing must also work when nothing changes.
        if (prepareAgainWhileActive (*plugin, 48000.0, 64))
            runProgramme (*plugin, makeProgramme (48000.0, 12000, 2, 55), fixed (64), { "prepared a third time with the same settings" });

        // The latency mode changed while prepared, then prepared again.
        setParameter (*parameterWithId (*plugin, "latency_mode"), 1.0f);
        // latency_mode was just set to normalised 1.0, so this preparation follows a mode change.
        if (prepareAgainWhileActive (*plugin, 48000.0, 64))
            runProgramme (*plugin, makeProgramme (48000.0, 12000, 2, 56), fixed (64), { "prepared again after a mode change" });

        // The ordinary path: release, then prepare with a larger block of 512.
        plugin->releaseResources();
        plugin->prepareToPlay (48000.0, 512);
        runProgramme (*plugin, makeProgramme (48000.0, 12000, 2, 57), fixed (512), { "prepared after releasing" });

        // reset between two programmes, with no new preparation in between.
        plugin->reset();
        runProgramme (*plugin, makeProgramme (48000.0, 12000, 2, 58), fixed (512), { "after reset" });
        plugin->releaseResources();
    }

    // Two instances processing at the same time on two threads must not share state.
    auto first = loadPlugin (48000.0, 256);
    // The second instance differs from the first in rate, block size, setting and mode.
    auto second = loadPlugin (96000.0, 512);
    if (first == nullptr || second == nullptr)
        return;
    applySetting (*first, Setting::allOnMid, studioMode);
    applySetting (*second, Setting::allOnMax, zeroLatencyMode);
    first->prepareToPlay (48000.0, 256);
    second->prepareToPlay (96000.0, 512);

    // Starts at 2; each thread decrements it once its programme has ended.
    std::atomic<int> running { 2 };
    auto run = [&running] (juce::AudioPluginInstance& plugin, double rate, int block, const char* name) {
        // Two seconds of input at each instance's own rate.
        runProgramme (plugin, makeProgramme (rate, (int) rate * 2, 2, 60), fixed (block), { name });
        --running;
    };
    std::thread a (run, std::ref (*first), 48000.0, 256, "first of two simultaneous instances");
    std::thread b (run, std::ref (*second), 96000.0, 512, "second of two simultaneous instances");
    // The main thread keeps pumping messages until both threads have finished, instead of blocking
    // in join while they run.
    while (running.load() > 0)
        pumpMessages (5);
    a.join();
    b.join();
    first->releaseResources();
    second->releaseResources();
}
} // namespace validation
