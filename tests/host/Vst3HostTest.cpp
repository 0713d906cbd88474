#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "../hosting/HostedVst3Component.h"

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <thread>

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
    for (int i = 0; i < 300 && p.getLatencySamples() != expected; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    return p.getLatencySamples();
}

// The plug-in's own VST3 audio processor inside a hosted instance (released by the caller).
Steinberg::Vst::IAudioProcessor* vst3Processor (juce::AudioPluginInstance& p)
{
    Steinberg::Vst::IAudioProcessor* processor = nullptr;
    if (auto* component = hostedVst3Component (p))
        component->queryInterface (Steinberg::Vst::IAudioProcessor::iid, reinterpret_cast<void**> (&processor));
    return processor;
}

// One automation point, at the start of a block, for one parameter: what a host's automation
// lane hands to a plug-in in its process call. Lives on the caller's stack.
class AutomationPoint final : public Steinberg::Vst::IParameterChanges,
                              public Steinberg::Vst::IParamValueQueue
{
public:
    AutomationPoint (Steinberg::Vst::ParamID parameter, double normalisedValue) : id (parameter), value (normalisedValue) {}

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID, void** object) override
    {
        *object = nullptr;
        return Steinberg::kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    Steinberg::int32 PLUGIN_API getParameterCount() override { return 1; }
    IParamValueQueue* PLUGIN_API getParameterData (Steinberg::int32 index) override { return index == 0 ? this : nullptr; }
    IParamValueQueue* PLUGIN_API addParameterData (const Steinberg::Vst::ParamID&, Steinberg::int32& index) override
    {
        index = -1;
        return nullptr;
    }

    Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    Steinberg::int32 PLUGIN_API getPointCount() override { return 1; }
    Steinberg::tresult PLUGIN_API getPoint (Steinberg::int32 index, Steinberg::int32& sampleOffset, Steinberg::Vst::ParamValue& v) override
    {
        if (index != 0)
            return Steinberg::kResultFalse;
        sampleOffset = 0;
        v = value;
        return Steinberg::kResultTrue;
    }
    Steinberg::tresult PLUGIN_API addPoint (Steinberg::int32, Steinberg::Vst::ParamValue, Steinberg::int32& index) override
    {
        index = -1;
        return Steinberg::kResultFalse;
    }

private:
    Steinberg::Vst::ParamID id;
    double value;
};

bool windowsAllowed() { return std::getenv ("LUMENFOLD_WINDOW_TESTS") != nullptr; }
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

// The host automates the latency mode from its audio thread while the audio runs: the plug-in
// switches its audio path inside processBlock and the host learns each new latency through the
// plug-in's restart request, on its message thread. Without a window, JUCE 7's VST3 client on
// Linux serves the plug-in's messages on a thread of its own, not on the host's: the automation
// here moves on once the host has heard of the last switch, as a user's mode changes do.
TEST (Vst3Host, LatencyModeAutomatedWhileAudioRuns)
{
    constexpr int block = 256;
    constexpr int flips = 20;
    auto plugin = loadPlugin (48000.0, block);
    ASSERT_NE (plugin, nullptr);
    auto* mode = parameterByName (*plugin, "Mode");
    ASSERT_NE (mode, nullptr);
    plugin->prepareToPlay (48000.0, block);
    ASSERT_EQ (settledLatency (*plugin, 1024), 1024);

    std::atomic<int> flipped { 0 }, heard { 0 };
    std::atomic<bool> stop { false };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        for (int n = 0; ! stop.load(); ++n)
        {
            if (n % 3 == 2 && flipped.load() == heard.load() && flipped.load() < flips)
            {
                mode->setValue (mode->getValue() < 0.5f ? 1.0f : 0.0f);
                ++flipped;
            }
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < block; ++i)
                    buffer.setSample (c, i, 0.25f * std::sin ((float) (n * block + i) * 0.05f));
            plugin->processBlock (buffer, midi);
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    // The host's message thread serves the plug-in's restart requests meanwhile: an odd number
    // of switches means Zero Latency.
    const auto deadline = juce::Time::getMillisecondCounter() + 60000;
    while (heard.load() < flips && juce::Time::getMillisecondCounter() < deadline)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        const int f = flipped.load();
        if (f > heard.load() && plugin->getLatencySamples() == (f % 2 == 1 ? 0 : 1024))
            heard.store (f);
    }
    stop.store (true);
    audio.join();

    EXPECT_EQ (heard.load(), flips);
    EXPECT_EQ (plugin->getLatencySamples(), 1024);
    plugin->releaseResources();
}

// The same with the plug-in's window open and hostile automation: the mode switches every third
// block, handed over only in the process call as a DAW's audio engine does (JUCE's own host
// hands automation over through caches its message thread serves too, which would hide an
// unsynchronised write). With its window open, the plug-in serves its messages on the host's
// message thread (the host's run loop), where the host reads the latency after each restart
// request and the editor shows it, while the audio thread goes on switching modes. The
// ThreadSanitizer build runs both cases (README, "Thread-safety check"): the latency must reach
// the host without a data race.
TEST (Vst3HostWindow, LatencyModeAutomatedInProcessWhileAudioRunsAndTheWindowIsOpen)
{
    if (! windowsAllowed())
        GTEST_SKIP() << "opens a window: the HostWindowTests entry runs it on a virtual display";

    constexpr int block = 256;
    constexpr int flips = 41; // odd: the automation ends in Zero Latency mode
    auto plugin = loadPlugin (48000.0, block);
    ASSERT_NE (plugin, nullptr);
    auto* mode = dynamic_cast<juce::AudioPluginInstance::HostedParameter*> (parameterByName (*plugin, "Mode"));
    ASSERT_NE (mode, nullptr);
    const auto modeId = (Steinberg::Vst::ParamID) mode->getParameterID().getLargeIntValue();
    plugin->prepareToPlay (48000.0, block);
    ASSERT_EQ (settledLatency (*plugin, 1024), 1024);

    std::unique_ptr<juce::AudioProcessorEditor> window (plugin->createEditorIfNeeded());
    ASSERT_NE (window, nullptr);
    window->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    window->setVisible (true);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);

    auto* processor = vst3Processor (*plugin);
    ASSERT_NE (processor, nullptr);

    std::atomic<bool> finished { false };
    std::thread audio ([&]
    {
        std::vector<float> in[2], out[2];
        float* inputs[2];
        float* outputs[2];
        for (int c = 0; c < 2; ++c)
        {
            in[c].resize ((size_t) block);
            out[c].resize ((size_t) block);
            inputs[c] = in[c].data();
            outputs[c] = out[c].data();
        }
        Steinberg::Vst::AudioBusBuffers inBus, outBus;
        inBus.numChannels = outBus.numChannels = 2;
        inBus.channelBuffers32 = inputs;
        outBus.channelBuffers32 = outputs;

        bool zeroLatency = false;
        for (int n = 0, flipped = 0; flipped < flips; ++n)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < block; ++i)
                    in[c][(size_t) i] = 0.25f * std::sin ((float) (n * block + i) * 0.05f);

            Steinberg::Vst::ProcessData data;
            data.processMode = Steinberg::Vst::kRealtime;
            data.symbolicSampleSize = Steinberg::Vst::kSample32;
            data.numSamples = block;
            data.numInputs = data.numOutputs = 1;
            data.inputs = &inBus;
            data.outputs = &outBus;

            AutomationPoint point (modeId, zeroLatency ? 0.0 : 1.0);
            if (n % 3 == 2)
            {
                data.inputParameterChanges = &point;
                zeroLatency = ! zeroLatency;
                ++flipped;
            }
            processor->process (data);
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
        finished.store (true);
    });

    while (! finished.load())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    audio.join();

    EXPECT_EQ (settledLatency (*plugin, 0), 0);
    processor->release();
    window.reset();
    plugin->releaseResources();
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    // A console program that opens windows sets X11 up as an application does.
    if (windowsAllowed())
        juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return nullptr; };
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
