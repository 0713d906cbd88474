#include "Checks.h"
#include "ValidationSupport.h"

#include <atomic>
#include <thread>

namespace validation
{
namespace
{
constexpr int hostBlock = 512;
constexpr int subBlock = 32;
constexpr int minimumEdits = 300;

// The audio thread: every host block runs as 32-sample sub-blocks, and before each one a
// few parameters move, as sample-accurate automation reaches a plug-in. The latency mode
// flips now and then.
void automate (juce::AudioPluginInstance& plugin, double rate, const std::atomic<int>& edits, std::atomic<bool>& finished)
{
    const auto& parameters = plugin.getParameters();
    auto* mode = parameterWithId (plugin, "latency_mode");
    juce::Random random ((juce::int64) rate);
    const int total = (int) (rate * 3.0);
    const auto input = makeProgramme (rate, total, 2, 41);
    juce::AudioBuffer<float> buffer (2, hostBlock);

    // Three seconds of audio at least, and on until the other thread has made enough edits
    // (at most twenty seconds): the two must overlap whatever the machine's load.
    int processed = 0;
    for (int position = 0; processed < total || (edits.load() < minimumEdits && processed < 20 * (int) rate);
         position = (position + hostBlock + hostBlock <= total ? position + hostBlock : 0), processed += hostBlock)
    {
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom (c, 0, input[(size_t) c].data() + position, hostBlock);

        bool ok = true;
        for (int start = 0; start < hostBlock && ok; start += subBlock)
        {
            const int moves = random.nextInt (4);
            for (int m = 0; m < moves; ++m)
            {
                auto* parameter = parameters[random.nextInt (parameters.size())];
                if (parameter != mode)
                    parameter->setValue (random.nextFloat());
            }
            if (mode != nullptr && random.nextInt (400) == 0)
                mode->setValue (mode->getValue() < 0.5f ? 1.0f : 0.0f);

            juce::AudioBuffer<float> part (buffer.getArrayOfWritePointers(), 2, start, subBlock);
            ok = processChecked (plugin, part, { juce::String (rate / 1000.0, 1) + " kHz automation at sample " + juce::String (processed + start) });
        }
        if (! ok)
            break;
    }
    finished = true;
}
} // namespace

void checkAutomation()
{
    for (double rate : { 48000.0, 96000.0 })
    {
        auto plugin = loadPlugin (rate, hostBlock);
        if (plugin == nullptr)
            return;

        applySetting (*plugin, Setting::allOnMid, studioMode);
        plugin->prepareToPlay (rate, hostBlock);

        std::atomic<bool> finished { false };
        std::atomic<int> edits { 0 };

        // Another thread edits parameters the whole time, as an editor or a control surface does.
        std::thread editor ([&] {
            juce::Random random (3);
            const auto& parameters = plugin->getParameters();
            auto* mode = parameterWithId (*plugin, "latency_mode");
            while (! finished.load())
            {
                auto* parameter = parameters[random.nextInt (parameters.size())];
                if (parameter != mode)
                {
                    parameter->setValueNotifyingHost (random.nextFloat());
                    ++edits;
                }
                std::this_thread::sleep_for (std::chrono::microseconds (300));
            }
        });

        std::thread audio ([&] { automate (*plugin, rate, edits, finished); });

        // This thread is the message thread: it hands the edits to the plug-in's controller.
        while (! finished.load())
            pumpMessages (5);

        audio.join();
        editor.join();
        expect (edits.load() >= minimumEdits, "only " + juce::String (edits.load()) + " parameter edits from the other thread");
        plugin->releaseResources();
    }
}
} // namespace validation
