#include "Checks.h"
#include "ValidationSupport.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

namespace validation
{
namespace
{
// JUCE's VST3 host saves an XML element holding the plug-in component's state (and its
// controller's) in JUCE's base-64 form; the VST3 wrapper appends its own private data,
// ending in this marker, after the processor's bytes.
const char* const privateDataMarker = "JUCEPrivateData";

juce::MemoryBlock componentState (const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock component;
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (auto* child = xml->getChildByName ("IComponent"))
            component.fromBase64Encoding (child->getAllSubText());
    return component;
}

// The bytes the processor's getStateInformation wrote.
juce::MemoryBlock processorState (const juce::MemoryBlock& component)
{
    const auto markerSize = std::strlen (privateDataMarker);
    const auto size = component.getSize();
    const auto* bytes = static_cast<const char*> (component.getData());

    if (size < markerSize + 16 || std::memcmp (bytes + size - markerSize, privateDataMarker, markerSize) != 0)
        return component;

    juce::uint64 privateSize = 0;
    std::memcpy (&privateSize, bytes + size - markerSize - 8, 8);
    privateSize = juce::ByteOrder::swapIfBigEndian (privateSize);
    if (privateSize > size - markerSize - 16)
        return {};
    return juce::MemoryBlock (bytes, size - markerSize - 16 - (size_t) privateSize);
}

// A host state whose component part is `component` (the controller part kept).
juce::MemoryBlock withComponentState (const juce::MemoryBlock& hostState, const juce::MemoryBlock& component)
{
    juce::MemoryBlock result;
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
    {
        if (auto* child = xml->getChildByName ("IComponent"))
        {
            child->deleteAllTextElements();
            child->addTextElement (component.toBase64Encoding());
        }
        juce::AudioProcessor::copyXmlToBinary (*xml, result);
    }
    return result;
}

juce::MemoryBlock save (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock block;
    plugin.getStateInformation (block);
    return block;
}

void restore (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& state)
{
    plugin.setStateInformation (state.getData(), (int) state.getSize());
    flushParameterEdits();
}

// The state keeps every setting: all 54 parameters hold the saved values again.
void expectRestored (juce::AudioPluginInstance& plugin, const std::vector<float>& saved, const juce::String& context)
{
    const auto now = currentValues (plugin);
    const auto& parameters = plugin.getParameters();
    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto* entry = specFor (*parameters[i]);
        if (entry == nullptr)
            continue;
        const float expected = saved[(size_t) i];
        expect (sameValue (*entry, now[(size_t) i], expected),
                context + ": " + entry->name + " reads " + juce::String (plainFromNormalised (*entry, now[(size_t) i])) + ", expected "
                    + juce::String (plainFromNormalised (*entry, expected)));
    }
}

void expectValidValues (juce::AudioPluginInstance& plugin, const juce::String& context)
{
    for (auto* parameter : plugin.getParameters())
    {
        const float v = parameter->getValue();
        expect (std::isfinite (v) && v >= 0.0f && v <= 1.0f, context + ": " + parameter->getName (100) + " holds " + juce::String (v));
    }
}

// Short, malformed and hostile component states.
std::vector<std::pair<juce::String, juce::MemoryBlock>> hostileStates (const juce::MemoryBlock& processorBytes)
{
    std::vector<std::pair<juce::String, juce::MemoryBlock>> states;
    const auto size = processorBytes.getSize();
    for (size_t length : { (size_t) 0, (size_t) 1, (size_t) 3, (size_t) 4, (size_t) 5, (size_t) 17, (size_t) 40, (size_t) 82, (size_t) 83,
                           size / 2, size > 0 ? size - 1 : 0 })
        if (length <= size)
            states.emplace_back ("the first " + juce::String ((int) length) + " bytes", juce::MemoryBlock (processorBytes.getData(), length));

    juce::Random random (77);
    for (size_t length : { (size_t) 9, (size_t) 100, juce::jmax ((size_t) 64, size), (size_t) 4096 })
    {
        juce::MemoryBlock noise (length);
        for (size_t i = 0; i < length; ++i)
            noise[i] = (char) random.nextInt (256);
        states.emplace_back (juce::String ((int) length) + " random bytes", noise);
    }

    juce::MemoryBlock ones (juce::jmax ((size_t) 64, size));
    ones.fillWith (0xff);
    states.emplace_back ("all bytes 0xFF", ones);

    // The real state with every 4-byte word from offset 82 on set to 0x7FFFFFFF: huge counts and lengths.
    if (size > 90)
    {
        juce::MemoryBlock huge (processorBytes);
        for (size_t i = 82; i + 4 <= size; i += 4)
        {
            const juce::uint32 big = 0x7fffffffu;
            std::memcpy (static_cast<char*> (huge.getData()) + i, &big, 4);
        }
        states.emplace_back ("the real state with huge counts", huge);
    }
    return states;
}

// Restores states on this (the message) thread while another thread processes audio.
void restoreWhileProcessing (juce::AudioPluginInstance& plugin, const std::vector<juce::MemoryBlock>& states)
{
    plugin.prepareToPlay (48000.0, 256);
    const auto input = makeProgramme (48000.0, 48000, 2, 8);
    std::atomic<bool> stop { false };
    std::atomic<bool> audioRunning { true };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 256);
        int position = 0;
        while (! stop.load())
        {
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom (c, 0, input[(size_t) c].data() + position, 256);
            if (! processChecked (plugin, buffer, { "processing while a state is restored" }))
                break;
            position = (position + 256) % (48000 - 256);
            ++blocks;
        }
        audioRunning = false;
    });

    // Each restore waits until the audio thread has processed at least one more block, so the
    // two really interleave however slow the machine is (a stalled audio thread still ends
    // the wait after ten seconds, and fails below).
    for (int i = 0; i < 60; ++i)
    {
        const auto& state = states[(size_t) i % states.size()];
        const int before = blocks.load();
        plugin.setStateInformation (state.getData(), (int) state.getSize());
        pumpMessages (3);
        for (int wait = 0; wait < 5000 && blocks.load() == before && audioRunning.load(); ++wait)
            pumpMessages (2);
    }
    // Let the audio thread run through a few more blocks after the last restore.
    const int target = blocks.load() + 20;
    for (int i = 0; i < 200 && blocks.load() < target; ++i)
        pumpMessages (2);
    stop = true;
    audio.join();

    expect (blocks.load() >= 60, "only " + juce::String (blocks.load()) + " blocks processed while restoring");
    plugin.releaseResources();
}
} // namespace

void checkState()
{
    auto plugin = loadPlugin();
    if (plugin == nullptr)
        return;

    plugin->prepareToPlay (48000.0, 512);
    runProgramme (*plugin, makeProgramme (48000.0, 4800, 2, 1), [] { return 512; }, { "before saving" });
    plugin->releaseResources();

    juce::Random random (31);
    const auto valuesA = randomValues (*plugin, random, true);
    applyValues (*plugin, valuesA);

    const auto first = save (*plugin);
    const auto second = save (*plugin);
    expect (first.getSize() > 0, "the host saved no state at all");
    expect (first == second, "saving twice gives different bytes (" + juce::String ((int) first.getSize()) + " and "
                                 + juce::String ((int) second.getSize()) + " bytes)");

    const auto processorBytes = processorState (componentState (first));
    const bool stateIsEmpty = processorBytes.getSize() == 0;
    if (stateIsEmpty)
    {
        note ("state stream empty: the plug-in's getStateInformation writes 0 bytes, so the survival of parameter values "
              "through save and restore is not checked; hostile and concurrent restores still are");
    }
    else
    {
        note ("the plug-in's state stream holds " + juce::String ((int) processorBytes.getSize()) + " bytes");

        // Random values survive a save and restore in the same instance.
        const auto valuesB = randomValues (*plugin, random, true);
        applyValues (*plugin, valuesB);
        restore (*plugin, first);
        expectRestored (*plugin, valuesA, "restored into the same instance");

        // Restoring and saving again gives the same bytes.
        const auto again = save (*plugin);
        expect (processorState (componentState (again)) == processorBytes, "a restored state saves to different bytes");

        // A new instance, as when a project is opened.
        if (auto fresh = loadPlugin())
        {
            std::vector<float> defaults;
            for (auto* parameter : fresh->getParameters())
                defaults.push_back (parameter->getDefaultValue());
            restore (*fresh, first);
            expectRestored (*fresh, valuesA, "restored into a new instance");
        }
    }

    // Short, malformed and hostile states never crash and leave valid values; the real state
    // then still restores.
    for (const auto& [what, bytes] : hostileStates (processorBytes))
    {
        restore (*plugin, withComponentState (first, bytes));
        expectValidValues (*plugin, "after restoring " + what);
    }
    plugin->prepareToPlay (48000.0, 512);
    runProgramme (*plugin, makeProgramme (48000.0, 9600, 2, 2), [] { return 512; }, { "after hostile states" });
    plugin->releaseResources();

    if (! stateIsEmpty)
    {
        const auto valuesC = randomValues (*plugin, random, true);
        applyValues (*plugin, valuesC);
        restore (*plugin, first);
        expectRestored (*plugin, valuesA, "the real state after hostile ones");
    }

    // Restoring states on the message thread while the audio thread processes.
    std::vector<juce::MemoryBlock> pool;
    for (int i = 0; i < 4; ++i)
    {
        applyValues (*plugin, randomValues (*plugin, random, true));
        pool.push_back (save (*plugin));
    }
    pool.push_back (withComponentState (first, juce::MemoryBlock (processorBytes.getData(), processorBytes.getSize() / 2)));
    restoreWhileProcessing (*plugin, pool);
}
} // namespace validation
