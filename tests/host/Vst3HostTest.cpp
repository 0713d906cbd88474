#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>

namespace
{
juce::File bundle()
{
    // The binary sits in <bundle>/Contents/<architecture>/.
    return juce::File (LUMENFOLD_VST3_BINARY_DIR).getParentDirectory().getParentDirectory();
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (double rate = 48000.0, int block = 512)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle().getFullPathName());
    if (found.isEmpty())
        return {};

    juce::String error;
    auto instance = format.createInstanceFromDescription (*found[0], rate, block, error);
    EXPECT_TRUE (error.isEmpty()) << error;
    return instance;
}

// VST3 parameter IDs are hashes of the plug-in's string IDs, so hosts find them by name.
juce::AudioProcessorParameter* parameterByName (juce::AudioPluginInstance& p, const juce::String& name)
{
    for (auto* param : p.getParameters())
        if (param->getName (100) == name)
            return param;
    return nullptr;
}

// The plug-in reports latency changes through the host's message thread.
int settledLatency (juce::AudioPluginInstance& p, int expected)
{
    for (int i = 0; i < 100 && p.getLatencySamples() != expected; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    return p.getLatencySamples();
}
} // namespace

TEST (Vst3Host, DescribesItselfAsTheProductDoes)
{
    ASSERT_TRUE (bundle().isDirectory()) << bundle().getFullPathName();
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle().getFullPathName());
    ASSERT_EQ (found.size(), 1);
    const auto& d = *found[0];
    EXPECT_EQ (d.name, "TAVO Lumenfold");
    EXPECT_EQ (d.manufacturerName, "Orrindale");
    EXPECT_EQ (d.version, "2.0.0");
    EXPECT_FALSE (d.isInstrument);
    EXPECT_EQ (d.category, "Fx");
    EXPECT_EQ (d.numInputChannels, 2);
    EXPECT_EQ (d.numOutputChannels, 2);
}

TEST (Vst3Host, PublishesFiftyFourParametersAndItsLatency)
{
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getMainBusNumInputChannels(), 2);
    EXPECT_EQ (plugin->getMainBusNumOutputChannels(), 2);

    // The VST3 wrapper adds no parameter of its own: bypass is the plug-in's.
    EXPECT_EQ (plugin->getParameters().size(), 54);
    EXPECT_EQ (plugin->getParameters()[0]->getName (100), "Strength");
    EXPECT_EQ (plugin->getParameters()[53]->getName (100), "Output Trim");
    for (const char* name : { "Mode", "Bypass", "DeEss Listen", "TAVO Core (Anti-Feedback)" })
        EXPECT_NE (parameterByName (*plugin, name), nullptr) << name;

    plugin->prepareToPlay (48000.0, 512);
    EXPECT_EQ (settledLatency (*plugin, 1024), 1024);
    plugin->releaseResources();
}

TEST (Vst3Host, ProcessesAudio)
{
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    auto* mode = parameterByName (*plugin, "Mode");
    auto* autoGain = parameterByName (*plugin, "Auto Gain");
    ASSERT_NE (mode, nullptr);
    ASSERT_NE (autoGain, nullptr);
    mode->setValueNotifyingHost (1.0f); // Zero Latency
    autoGain->setValueNotifyingHost (0.0f);
    plugin->prepareToPlay (48000.0, 256);
    EXPECT_EQ (settledLatency (*plugin, 0), 0);

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    for (int block = 0; block < 20; ++block)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
                buffer.setSample (c, i, 0.25f * std::sin ((float) (block * 256 + i) * 0.05f));
        plugin->processBlock (buffer, midi);
    }
    // With every module off, Zero Latency mode passes the signal through.
    EXPECT_NEAR (buffer.getSample (0, 100), 0.25f * std::sin ((float) (19 * 256 + 100) * 0.05f), 1e-5f);
    plugin->releaseResources();
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
