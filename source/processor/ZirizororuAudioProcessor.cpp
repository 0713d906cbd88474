#include "processor/ZirizororuAudioProcessor.h"

#include "editor/ZirizororuAudioProcessorEditor.h"

#include "processor/resources/EncryptedResourceReader.h"

#include <cstring>

ZirizororuAudioProcessor::ZirizororuAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    for (int c = 0; c < maxChannels; ++c)
    {
        expanderGainReduction[c].store (0.0f);
        sslGainReduction[c].store (0.0f);
        finisherGainReduction[c].store (0.0f);
        deEssGainReduction[c].store (0.0f);
    }

    clearSpectrumSnapshots();
    parameters.createAll (*this);

    loadCleanEngineTables (embeddedResources());
    loadModels();

    // The message-thread work runs without an editor too. A processor made where no message
    // manager exists (a command-line tool) has no timer; its owner calls the work itself.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        startTimerHz (messageTimerHz);
}

void ZirizororuAudioProcessor::loadCleanEngineTables (const EmbeddedResourceTable& table)
{
    static const struct { int entry; const char* name; } engineTables[8] = {
        { ResourceEntry::runtime0, "runtime0" },
        { ResourceEntry::runtime1, "runtime1" },
        { ResourceEntry::active, "active" },
        { ResourceEntry::frequencyBaseDoubles, "frequencyBaseDoubles" },
        { ResourceEntry::qBaseDoubles, "qBaseDoubles" },
        { ResourceEntry::frequencyBaseFloats, "frequencyBaseFloats" },
        { ResourceEntry::pattern16, "pattern16" },
        { ResourceEntry::activationLut, "activationLut" },
    };

    cleanEngineTablesLoaded = false;
    cleanEngineTablesError.clear();

    // Any failure (a missing or damaged table, a size the engine refuses, no memory) leaves
    // the clean engine switched off while the rest of the processor works. Each table is read
    // with the size stored beside it, never with an assumed one.
    try
    {
        std::vector<std::uint8_t> decoded[8];
        for (int i = 0; i < 8; ++i)
        {
            const auto& resource = table[engineTables[i].entry];
            decoded[i] = readEncryptedResource (resource.data, resource.size, engineTables[i].name);
        }

        LiteralResourceSet set;
        for (int i = 0; i < 8; ++i)
            set.resources[i] = { decoded[i].data(), (std::uint64_t) decoded[i].size() };

        cleanEngine.loadResources (set);
        cleanEngineTablesLoaded = true;
    }
    catch (const std::exception& e)
    {
        cleanEngineReady = false;
        cleanEngineTablesError = e.what();
    }
    catch (...)
    {
        cleanEngineReady = false;
        cleanEngineTablesError = "unknown error";
    }
}

void ZirizororuAudioProcessor::writePendingLogLines()
{
    const auto line = morvinLog.take();
    if (line.isNotEmpty())
        juce::Logger::writeToLog (line);
}

void ZirizororuAudioProcessor::runMessageThreadWork()
{
    reportLatencyToHost();
    completePendingCalibration();
    writePendingLogLines();
}

void ZirizororuAudioProcessor::timerCallback()
{
    // A latency change is told to the host at once; the rest runs five times per second.
    constexpr int ticksPerWork = messageTimerHz / 5;
    if (++timerTicks >= ticksPerWork)
    {
        timerTicks = 0;
        runMessageThreadWork();
    }
    else
    {
        reportLatencyToHost();
    }
}

ZirizororuAudioProcessor::~ZirizororuAudioProcessor()
{
    stopTimer();
    cleanEngine.release();
}

void ZirizororuAudioProcessor::releaseResources()
{
    cleanEngine.release();
    cleanEngineReady = false;
}

bool ZirizororuAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // One main input and one main output, equal, mono or stereo: the per-channel states
    // exist for two channels only.
    if (layouts.inputBuses.size() != 1 || layouts.outputBuses.size() != 1)
        return false;

    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();

    if (in != out)
        return false;

    return out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo();
}

juce::AudioProcessorEditor* ZirizororuAudioProcessor::createEditor()
{
    return new ZirizororuAudioProcessorEditor (*this);
}

void ZirizororuAudioProcessor::clearSpectrumSnapshots()
{
    std::memset (static_cast<void*> (spectrumSnapshots), 0, sizeof (spectrumSnapshots));
}


juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new ZirizororuAudioProcessor();
}
