#include "processor/ZirizororuAudioProcessor.h"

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
}

ZirizororuAudioProcessor::~ZirizororuAudioProcessor()
{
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
    return new juce::GenericAudioProcessorEditor (*this);
}

void ZirizororuAudioProcessor::clearSpectrumSnapshots()
{
    std::memset (static_cast<void*> (spectrumSnapshots), 0, sizeof (spectrumSnapshots));
}

float ZirizororuAudioProcessor::processVocalChainSample (int, float in)
{
    return in;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new ZirizororuAudioProcessor();
}
