/*
 * Drives a ZirizororuAudioProcessor as a host would. prepare sets the rate, the largest block and
 * a mono or stereo layout, and must come before run. run copies the input into a fresh buffer for
 * each block, calls processBlock on it and copies the result back into the output. makeSignal
 * builds those per-channel input vectors from a function of channel and sample index.
 */
#pragma once

#include "processor/ZirizororuAudioProcessor.h"

#include <functional>
#include <memory>
#include <vector>

// Drives a processor the way a host does: fixed channel count, any block partition.
struct ProcessorHarness
{
    std::unique_ptr<ZirizororuAudioProcessor> processor = std::make_unique<ZirizororuAudioProcessor>();
    double sampleRate = 48000.0;
    int maxBlock = 512;
    int channels = 2;

    void set (Param p, float value) { processor->parameters.set (p, value); }

    void prepare (double rate, int blockSize, int numChannels = 2)
    {
        sampleRate = rate;
        maxBlock = blockSize;
        channels = numChannels;
        const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        // Input and output share one layout, so processBlock works in place on the single buffer
        // that run fills and reads back.
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        processor->setBusesLayout (layout);
        // Setting these first means getSampleRate and getBlockSize already report the new values
        // while prepareToPlay runs.
        processor->setRateAndBufferSizeDetails (rate, blockSize);
        processor->prepareToPlay (rate, blockSize);
    }

    // Processes `input` (one vector per channel) in blocks whose sizes come from `nextBlockSize`.
    std::vector<std::vector<float>> run (const std::vector<std::vector<float>>& input,
                                         const std::function<int()>& nextBlockSize)
    {
        const int total = (int) input[0].size();
        std::vector<std::vector<float>> output (input.size(), std::vector<float> ((size_t) total));
        juce::MidiBuffer midi;
        int pos = 0;
        int emptyBlocks = 0;
        // A block size of 0 or less does not advance pos, so after 1000 empty blocks run stops and
        // the unprocessed tail of the output stays zero.
        while (pos < total && emptyBlocks < 1000)
        {
            // The last block is cut to what remains: with 1000 samples, pos 960 and a requested
            // 64, n is 40.
            const int n = std::min (std::max (nextBlockSize(), 0), total - pos);
            juce::AudioBuffer<float> buffer (channels, n);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < n; ++i)
                    buffer.setSample (c, i, input[(size_t) c][(size_t) (pos + i)]);
            processor->processBlock (buffer, midi);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < n; ++i)
                    output[(size_t) c][(size_t) (pos + i)] = buffer.getSample (c, i);
            pos += n;
            emptyBlocks += n == 0 ? 1 : 0;
        }
        return output;
    }

    std::vector<std::vector<float>> run (const std::vector<std::vector<float>>& input, int blockSize)
    {
        return run (input, [blockSize] { return blockSize; });
    }
};

inline std::vector<std::vector<float>> makeSignal (int channels, int length, const std::function<float (int channel, int index)>& f)
{
    std::vector<std::vector<float>> s ((size_t) channels, std::vector<float> ((size_t) length));
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            s[(size_t) c][(size_t) i] = f (c, i);
    return s;
}
