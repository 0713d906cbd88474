// lumenfold-features: the network side of the Studio path, run outside a host, for the
// training pipeline in training/.
//
//   lumenfold-features features <input.f32> <output.f32> [<input.f32> <output.f32> ...]
//       Runs the processor (Studio mode, 48 kHz, mono, 256-sample blocks, de-reverb and de-bleed
//       on) over each mono float32 file and writes, per analysis hop, the values the networks
//       receive and the band levels they are computed from (see `hopRecord` below).
//       The processor is prepared anew for every file.
//
//   lumenfold-features loop <core.bin> <gain-dB> <talker.f32> <path.f32> <output.f32> [<gain-dB> ...]
//       Runs the processor (Studio mode, TAVO Core on at Strength 1, auto gain, de-reverb and
//       de-bleed off, the core bound from <core.bin>) inside an acoustic feedback loop:
//       mic = talker + path * loudspeaker, loudspeaker = tanh (gain x processor (mic)), in
//       64-sample blocks, so the loop's delay is the processor's latency plus the path's.
//       Writes the per-hop records of the microphone signal the processor heard, and prints
//       one line per loop with the microphone's RMS over its last second.
//
//   lumenfold-features layout <output.f32>
//       Writes one hop record of known values, the same for every build: each field holds
//       1000 x (its number in the list below, from 1) + the index within the field. The
//       training side checks that it reads every field where the tool puts it.
//
//   lumenfold-features run <core|net512|morvin> <weights.bin> <inputs.f32> <outputs.f32>
//       Binds a weight blob as the processor does and steps one channel's state over a
//       sequence of input vectors (one per hop), writing the outputs of every hop.
//
// Files are raw little-endian float32 without a header.

#include "FeedbackPath.h"
#include "RawFiles.h"
#include "processor/ZirizororuAudioProcessor.h"
#include "processor/resources/ModelLoading.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int hop = 256;

// Per hop: (1) 22 core features, (2) 46 BLEED inputs, (3) 44 BLEED band levels (dB),
// (4) 82 MORVIN inputs, (5) 80 MORVIN mel levels (log1p of the mel energy).
constexpr int hopRecord = 22 + 46 + 44 + 82 + 80;

bool writeFloats (const std::string& path, const std::vector<float>& values)
{
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out (temporary, std::ios::binary | std::ios::trunc);
        out.write (reinterpret_cast<const char*> (values.data()), (std::streamsize) (values.size() * sizeof (float)));
        if (! out.good())
            return false;
    }
    return std::rename (temporary.c_str(), path.c_str()) == 0;
}

// Mono, Studio mode, TAVO Core on; `setUp` sets the other parameters before preparing.
template <typename SetUp>
void prepareMono (ZirizororuAudioProcessor& p, int blockSize, SetUp setUp)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::mono());
    p.setBusesLayout (layout);
    p.setRateAndBufferSizeDetails (rate, blockSize);
    p.parameters.set (Param::latencyMode, 0.0f);
    p.parameters.set (Param::tavoOn, 1.0f);
    setUp (p.parameters);
    p.prepareToPlay (rate, blockSize);
}

void appendRecord (const SpectralChannelState& ch, std::vector<float>& records)
{
    auto append = [&records] (const std::vector<float>& v, size_t n) { records.insert (records.end(), v.begin(), v.begin() + (long) n); };
    append (ch.bandFeatures, 22);
    append (ch.bleedInput, 46);
    append (ch.bleedLevels, 44);
    append (ch.morvinInput, 82);
    append (ch.morvinLevels, 80);
}

std::vector<float> dumpFeatures (ZirizororuAudioProcessor& p, const std::vector<float>& audio)
{
    prepareMono (p, hop, [] (auto& parameters) {
        parameters.set (Param::morvinOn, 1.0f);
        parameters.set (Param::bleedOn, 1.0f);
    });
    const auto& ch = p.spectralChannels[0];
    juce::AudioBuffer<float> buffer (1, hop);
    juce::MidiBuffer midi;
    std::vector<float> records;
    records.reserve (audio.size() / hop * hopRecord);

    // Blocks of one hop: the hop runs on the block's last sample, so after every block the
    // channel's buffers hold exactly that hop's values.
    for (size_t start = 0; start + hop <= audio.size(); start += hop)
    {
        buffer.copyFrom (0, 0, audio.data() + start, hop);
        p.processBlock (buffer, midi);
        appendRecord (ch, records);
    }
    return records;
}

int runLayout (int argc, char** argv)
{
    if (argc != 3)
        return 2;
    SpectralChannelState ch;
    auto fill = [] (std::vector<float>& field, int number, size_t size) {
        field.resize (size);
        for (size_t i = 0; i < size; ++i)
            field[i] = (float) (1000 * number) + (float) i;
    };
    fill (ch.bandFeatures, 1, 22);
    fill (ch.bleedInput, 2, 46);
    fill (ch.bleedLevels, 3, 44);
    fill (ch.morvinInput, 4, 82);
    fill (ch.morvinLevels, 5, 80);
    std::vector<float> record;
    appendRecord (ch, record);
    return writeFloats (argv[2], record) ? 0 : 1;
}

int runFeatures (int argc, char** argv)
{
    if (argc < 4 || (argc - 2) % 2 != 0)
        return 2;
    juce::ScopedJuceInitialiser_GUI juceInit;
    auto processor = std::make_unique<ZirizororuAudioProcessor>();
    for (int i = 2; i + 1 < argc; i += 2)
    {
        std::vector<float> audio;
        if (! raw_files::readFloats (argv[i], audio))
        {
            std::cerr << "cannot read " << argv[i] << "\n";
            return 1;
        }
        if (! writeFloats (argv[i + 1], dumpFeatures (*processor, audio)))
        {
            std::cerr << "cannot write " << argv[i + 1] << "\n";
            return 1;
        }
    }
    return 0;
}

// One feedback loop with the processor inside it; returns the per-hop records of the microphone
// signal and sets `tailRms` to the microphone's RMS over the last second.
std::vector<float> runLoop (ZirizororuAudioProcessor& p, const std::vector<float>& talker, const std::vector<float>& path,
                            double gainDb, double& tailRms)
{
    constexpr int block = 64;
    prepareMono (p, block, [] (auto& parameters) {
        parameters.set (Param::autoGainOn, 0.0f);
        parameters.set (Param::strength, 1.0f);
        parameters.set (Param::morvinOn, 0.0f);
        parameters.set (Param::bleedOn, 0.0f);
    });
    const auto& ch = p.spectralChannels[0];

    const double g = std::pow (10.0, gainDb / 20.0);
    const size_t total = talker.size() / hop * hop;
    // The loudspeaker signal is kept after `taps` leading zeros and the path reversed, so the
    // feedback of sample t is a dot product of two contiguous ranges.
    const size_t taps = path.size();
    const std::vector<float> reversed (path.rbegin(), path.rend());
    std::vector<float> mic (total, 0.0f), speaker (total + taps, 0.0f);
    juce::AudioBuffer<float> buffer (1, block);
    juce::MidiBuffer midi;
    std::vector<float> records;
    records.reserve (total / hop * hopRecord);
    for (size_t at = 0; at < total; at += block)
    {
        float* x = buffer.getWritePointer (0);
        for (size_t i = 0; i < (size_t) block; ++i)
        {
            const size_t t = at + i;
            // speaker[t - taps + 1 .. t]
            const float fb = feedbackSample (reversed.data(), speaker.data() + t + 1, taps);
            mic[t] = talker[t] + fb;
            x[i] = std::clamp (mic[t], -1.0f, 1.0f);
        }
        p.processBlock (buffer, midi);
        for (size_t i = 0; i < (size_t) block; ++i)
            speaker[taps + at + i] = (float) std::tanh (g * x[i]);
        // The hop runs on the last sample of every fourth block.
        if ((at + block) % hop == 0)
            appendRecord (ch, records);
    }
    const size_t last = std::min (total, (size_t) rate);
    double e = 0.0;
    for (size_t i = total - last; i < total; ++i)
        e += (double) mic[i] * mic[i];
    tailRms = last > 0 ? std::sqrt (e / (double) last) : 0.0;
    return records;
}

int runLoops (int argc, char** argv)
{
    if (argc < 7 || (argc - 3) % 4 != 0)
        return 2;
    std::vector<float> core;
    if (! raw_files::readFloats (argv[2], core) || core.empty())
    {
        std::cerr << "cannot read " << argv[2] << "\n";
        return 1;
    }
    juce::ScopedJuceInitialiser_GUI juceInit;
    auto table = embeddedResources();
    table.entries[ResourceEntry::coreWeights] = { reinterpret_cast<const std::uint8_t*> (core.data()), core.size() * sizeof (float) };
    auto processor = std::make_unique<ZirizororuAudioProcessor>();
    processor->loadModelsFrom (table);
    if (! processor->mambaActive)
    {
        std::cerr << "the core weights were not bound\n";
        return 1;
    }
    for (int i = 3; i + 3 < argc; i += 4)
    {
        std::vector<float> talker, path;
        if (! raw_files::readFloats (argv[i + 1], talker) || ! raw_files::readFloats (argv[i + 2], path))
        {
            std::cerr << "cannot read " << argv[i + 1] << " or " << argv[i + 2] << "\n";
            return 1;
        }
        double tailRms = 0.0;
        if (! writeFloats (argv[i + 3], runLoop (*processor, talker, path, std::atof (argv[i]), tailRms)))
        {
            std::cerr << "cannot write " << argv[i + 3] << "\n";
            return 1;
        }
        std::printf ("%s %.9g\n", argv[i + 3], tailRms);
    }
    return 0;
}

template <typename State, typename Bind, typename Step>
int stepSequence (const std::vector<float>& blob, const std::vector<float>& inputs, int inputSize, int outputSize,
                  const std::string& outPath, Bind bind, Step step)
{
    std::vector<float> weights;
    auto states = std::make_unique<State[]> (2);
    if (! bind (blob.data(), (int) (blob.size() * sizeof (float)), weights, states.get()))
    {
        std::cerr << "the weight blob does not have the layout's size\n";
        return 1;
    }
    const size_t hops = inputs.size() / (size_t) inputSize;
    std::vector<float> outputs (hops * (size_t) outputSize);
    for (size_t h = 0; h < hops; ++h)
        step (states[0], inputs.data() + h * (size_t) inputSize, outputs.data() + h * (size_t) outputSize);
    return writeFloats (outPath, outputs) ? 0 : 1;
}

int runNetwork (int argc, char** argv)
{
    if (argc != 6)
        return 2;
    std::vector<float> blob, inputs;
    if (! raw_files::readFloats (argv[3], blob) || ! raw_files::readFloats (argv[4], inputs))
    {
        std::cerr << "cannot read the weights or the inputs\n";
        return 1;
    }
    const std::string kind = argv[2];
    if (kind == "core")
        return stepSequence<MambaCoreState> (blob, inputs, 22, 38, argv[5], bindCoreWeights,
                                             [] (MambaCoreState& s, const float* in, float* out) { s.step (in, out, out + 22); });
    if (kind == "net512")
        return stepSequence<Net512State> (blob, inputs, 46, 60, argv[5], bindNet512Weights,
                                          [] (Net512State& s, const float* in, float* out) { s.step (in, out, out + 44); });
    if (kind == "morvin")
        return stepSequence<MorvinMambaState> (blob, inputs, 82, 80, argv[5], bindMorvinWeights,
                                               [] (MorvinMambaState& s, const float* in, float* out) { s.step (in, out); });
    return 2;
}
} // namespace

int main (int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    int result = 2;
    if (mode == "features")
        result = runFeatures (argc, argv);
    else if (mode == "loop")
        result = runLoops (argc, argv);
    else if (mode == "run")
        result = runNetwork (argc, argv);
    else if (mode == "layout")
        result = runLayout (argc, argv);

    if (result == 2)
        std::cerr << "usage: lumenfold-features features <input.f32> <output.f32> [...]\n"
                     "       lumenfold-features loop <core.bin> <gain-dB> <talker.f32> <path.f32> <output.f32> [...]\n"
                     "       lumenfold-features run <core|net512|morvin> <weights.bin> <inputs.f32> <outputs.f32>\n"
                     "       lumenfold-features layout <output.f32>\n";
    return result;
}
