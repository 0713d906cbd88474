// Quality report of the networks: the processor with the neutral weight sets against the
// processor with the trained (embedded) weights, and speexdsp's preprocessor where it applies,
// on held-out material made by `python3 -m lumenfold_training.material` (see
// training/README.md). Not a test: it prints a table.
//
//   lumenfold-quality <material-folder> [<weights-folder>]
//   lumenfold-quality --engine <material-folder> [<tables-folder>]
//
// With a weights folder, "trained" means the blobs core_weights.bin, morvin_weights.bin and
// net512_weights.bin from that folder (candidates of a training run) instead of the embedded ones.
// With --engine it reports the clean engine instead (material of
// `python3 -m lumenfold_training.engine_material`); with a tables folder, "trained" means the
// tables engine_runtime0.bin, engine_runtime1.bin and engine_active.bin from that folder.

#include "EngineTableContainers.h"
#include "FeedbackPath.h"
#include "NeutralWeightTable.h"
#include "processor/ZirizororuAudioProcessor.h"

#include <speex/speex_preprocess.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 64;
using Signal = std::vector<float>;

Signal readSignal (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    std::vector<char> bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    Signal s (bytes.size() / sizeof (float));
    if (! s.empty())
        std::memcpy (s.data(), bytes.data(), s.size() * sizeof (float));
    return s;
}

bool exists (const std::string& path) { return std::ifstream (path).good(); }

// Trained weights read from a folder instead of the embedded ones (when present).
struct CandidateWeights
{
    std::vector<float> core, morvin, net512;
    EmbeddedResourceTable table {};
    bool present = false;
};

CandidateWeights& candidateWeights()
{
    static CandidateWeights weights;
    return weights;
}

// Reads the three blobs of a weights folder; false if one is missing.
bool readCandidateWeights (const std::string& folder)
{
    auto& w = candidateWeights();
    w.core = readSignal (folder + "/core_weights.bin");
    w.morvin = readSignal (folder + "/morvin_weights.bin");
    w.net512 = readSignal (folder + "/net512_weights.bin");
    if (w.core.empty() || w.morvin.empty() || w.net512.empty())
        return false;
    auto entry = [] (const std::vector<float>& v) { return EmbeddedResource { reinterpret_cast<const std::uint8_t*> (v.data()), v.size() * sizeof (float) }; };
    w.table.entries[ResourceEntry::coreWeights] = entry (w.core);
    w.table.entries[ResourceEntry::morvinWeights] = entry (w.morvin);
    for (int e : { ResourceEntry::tavo512Weights, ResourceEntry::bleedV1Weights, ResourceEntry::bleedV2Weights, ResourceEntry::bleedV4Weights })
        w.table.entries[e] = entry (w.net512);
    w.present = true;
    return true;
}

enum class Weights { neutral, trained };

struct Settings
{
    int latencyMode = 0;
    float strength = 0.0f;
    bool morvin = false, bleed = false;
};

// A system under test: consumes and returns one block in place; `latency` in samples.
struct System
{
    std::function<void (float*, int)> process;
    int latency = 0;
};

// The processor (mono, 48 kHz, 64-sample blocks) prepared with the parameters already set on it.
System preparedMonoSystem (std::shared_ptr<ZirizororuAudioProcessor> p)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::mono());
    layout.outputBuses.add (juce::AudioChannelSet::mono());
    p->setBusesLayout (layout);
    p->setRateAndBufferSizeDetails (rate, block);
    p->prepareToPlay (rate, block);
    auto buffer = std::make_shared<juce::AudioBuffer<float>> (1, block);
    System system;
    system.latency = p->getLatencySamples();
    system.process = [p, buffer] (float* x, int n) {
        juce::MidiBuffer midi;
        buffer->setSize (1, n, false, false, true);
        buffer->copyFrom (0, 0, x, n);
        p->processBlock (*buffer, midi);
        std::memcpy (x, buffer->getReadPointer (0), (size_t) n * sizeof (float));
    };
    return system;
}

System processorSystem (Weights weights, const Settings& s)
{
    auto p = std::make_shared<ZirizororuAudioProcessor>();
    if (weights == Weights::neutral)
        p->loadModelsFrom (neutralWeightTable());
    else if (candidateWeights().present)
        p->loadModelsFrom (candidateWeights().table);
    p->parameters.set (Param::autoGainOn, 0.0f);
    p->parameters.set (Param::latencyMode, (float) s.latencyMode);
    p->parameters.set (Param::tavoOn, 1.0f);
    p->parameters.set (Param::strength, s.strength);
    p->parameters.set (Param::morvinOn, s.morvin ? 1.0f : 0.0f);
    p->parameters.set (Param::morvinAmount, 1.0f);
    p->parameters.set (Param::bleedOn, s.bleed ? 1.0f : 0.0f);
    p->parameters.set (Param::bleedAmount, 1.0f);
    return preparedMonoSystem (p);
}

System plainDelay (int latency)
{
    auto ring = std::make_shared<std::vector<float>> ((size_t) std::max (latency, 1), 0.0f);
    auto at = std::make_shared<size_t> (0);
    System system;
    system.latency = latency;
    system.process = [ring, at, latency] (float* x, int n) {
        if (latency == 0)
            return;
        for (int i = 0; i < n; ++i)
        {
            std::swap (x[i], (*ring)[*at]);
            *at = (*at + 1) % ring->size();
        }
    };
    return system;
}

System speexSystem()
{
    constexpr int frame = 480;
    auto state = std::shared_ptr<SpeexPreprocessState> (speex_preprocess_state_init (frame, (int) rate), speex_preprocess_state_destroy);
    int on = 1;
    speex_preprocess_ctl (state.get(), SPEEX_PREPROCESS_SET_DENOISE, &on);
    // Frames of 480 samples, fed through a 480-sample buffer: one frame of latency.
    auto in = std::make_shared<std::vector<float>>();
    auto out = std::make_shared<std::vector<float>> ((size_t) frame, 0.0f);
    System system;
    system.latency = frame;
    system.process = [state, in, out] (float* x, int n) {
        for (int i = 0; i < n; ++i)
        {
            in->push_back (x[i]);
            x[i] = out->front();
            out->erase (out->begin());
            if ((int) in->size() == frame)
            {
                std::vector<spx_int16_t> pcm ((size_t) frame);
                for (int k = 0; k < frame; ++k)
                    pcm[(size_t) k] = (spx_int16_t) std::lround (std::clamp ((*in)[(size_t) k], -1.0f, 1.0f) * 32767.0f);
                speex_preprocess_run (state.get(), pcm.data());
                for (int k = 0; k < frame; ++k)
                    out->push_back ((float) pcm[(size_t) k] / 32768.0f);
                in->clear();
            }
        }
    };
    return system;
}

// The whole signal through a system; the result is advanced by the system's latency.
Signal run (System system, const Signal& input)
{
    Signal x = input;
    x.resize (input.size() + (size_t) system.latency + block, 0.0f);
    for (size_t at = 0; at < x.size(); at += block)
        system.process (x.data() + at, (int) std::min<size_t> (block, x.size() - at));
    return Signal (x.begin() + system.latency, x.begin() + system.latency + (long) input.size());
}

// `output` moved earlier by the lag (0 .. 1024 samples) that best matches `reference` over the
// first two seconds: a system whose true delay differs from its reported latency (speexdsp)
// is compared in time.
Signal aligned (const Signal& output, const Signal& reference)
{
    const size_t span = std::min<size_t> ({ output.size(), reference.size(), (size_t) (2 * rate) });
    int best = 0;
    double bestDot = -1e300;
    for (int lag = 0; lag <= 1024 && (size_t) lag < span; ++lag)
    {
        double dot = 0.0;
        for (size_t i = 0; i + (size_t) lag < span; ++i)
            dot += (double) output[i + (size_t) lag] * reference[i];
        if (dot > bestDot)
        {
            bestDot = dot;
            best = lag;
        }
    }
    Signal shifted (output.begin() + best, output.end());
    shifted.resize (output.size(), 0.0f);
    return shifted;
}

double energy (const float* x, size_t n)
{
    double e = 0.0;
    for (size_t i = 0; i < n; ++i)
        e += (double) x[i] * x[i];
    return e;
}

// Scale-invariant signal-to-distortion ratio of `estimate` against `reference`, in dB.
double siSdr (const Signal& estimate, const Signal& reference)
{
    const size_t n = std::min (estimate.size(), reference.size());
    double dot = 0.0;
    for (size_t i = 0; i < n; ++i)
        dot += (double) estimate[i] * reference[i];
    const double alpha = dot / std::max (energy (reference.data(), n), 1e-20);
    double target = 0.0, error = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        const double t = alpha * reference[i];
        target += t * t;
        error += (estimate[i] - t) * (estimate[i] - t);
    }
    return 10.0 * std::log10 (std::max (target, 1e-20) / std::max (error, 1e-20));
}

// Log-spectral distance (dB) between two signals over 1024-point Hann frames with a hop of
// 256, over the frames where the reference is within 50 dB of its loudest frame. Bin powers
// are floored at 60 dB below the reference's loudest bin, so that differences far below
// anything audible (numerical noise in empty bands) do not dominate.
double logSpectralDistance (const Signal& test, const Signal& reference)
{
    constexpr int size = 1024, hop = 256;
    juce::dsp::FFT fft (10);
    std::vector<float> window (size);
    for (int i = 0; i < size; ++i)
        window[(size_t) i] = 0.5f - 0.5f * std::cos (2.0f * juce::MathConstants<float>::pi * (float) i / size);
    const size_t n = std::min (test.size(), reference.size());
    std::vector<std::vector<double>> spectra[2];
    std::vector<double> frameEnergy;
    for (size_t start = 0; start + size <= n; start += hop)
    {
        for (int s = 0; s < 2; ++s)
        {
            const Signal& x = s == 0 ? test : reference;
            std::vector<float> buf (2 * size, 0.0f);
            for (int i = 0; i < size; ++i)
                buf[(size_t) i] = x[start + (size_t) i] * window[(size_t) i];
            fft.performFrequencyOnlyForwardTransform (buf.data());
            std::vector<double> p ((size_t) size / 2 + 1);
            for (size_t k = 0; k < p.size(); ++k)
                p[k] = (double) buf[k] * buf[k];
            spectra[s].push_back (p);
        }
        frameEnergy.push_back (energy (reference.data() + start, size));
    }
    const double loudest = frameEnergy.empty() ? 0.0 : *std::max_element (frameEnergy.begin(), frameEnergy.end());
    double loudestBin = 0.0;
    for (const auto& p : spectra[1])
        loudestBin = std::max (loudestBin, *std::max_element (p.begin(), p.end()));
    const double floor = 1e-6 * loudestBin + 1e-30;
    double sum = 0.0;
    int frames = 0;
    for (size_t f = 0; f < frameEnergy.size(); ++f)
    {
        if (frameEnergy[f] < loudest * 1e-5 || loudest <= 0.0)
            continue;
        double d = 0.0;
        for (size_t k = 1; k < spectra[0][f].size(); ++k)
        {
            const double diff = 10.0 * std::log10 (spectra[0][f][k] + floor) - 10.0 * std::log10 (spectra[1][f][k] + floor);
            d += diff * diff;
        }
        sum += std::sqrt (d / (double) (spectra[0][f].size() - 1));
        ++frames;
    }
    return frames > 0 ? sum / frames : 0.0;
}

// Feedback loop: mic = talker + path * loudspeaker, loudspeaker = tanh (g x system (mic)).
// Stable when, within 2 s after the talker stops, the microphone falls 40 dB below the
// talker's level and stays there: every 50 ms frame of the last half second of a 2.5 s tail
// is that far down.
bool loopIsStable (const std::function<System()>& make, const Signal& talker, const Signal& path, double gainDb)
{
    System system = make();
    const double g = std::pow (10.0, gainDb / 20.0);
    const size_t tail = (size_t) (2.5 * rate);
    const size_t total = talker.size() + tail;
    // The loudspeaker signal is kept after `taps` leading zeros and the path reversed, so
    // the feedback of sample t is a plain dot product of two contiguous ranges.
    const size_t taps = path.size();
    const Signal reversed (path.rbegin(), path.rend());
    Signal mic (total, 0.0f), speaker (total + taps, 0.0f);
    std::vector<float> x (block);
    for (size_t at = 0; at < total; at += block)
    {
        const size_t n = std::min<size_t> (block, total - at);
        for (size_t i = 0; i < n; ++i)
        {
            const size_t t = at + i;
            // speaker[t - taps + 1 .. t]
            const float fb = feedbackSample (reversed.data(), speaker.data() + t + 1, taps);
            mic[t] = (t < talker.size() ? talker[t] : 0.0f) + fb;
            x[i] = std::clamp (mic[t], -1.0f, 1.0f);
        }
        system.process (x.data(), (int) n);
        for (size_t i = 0; i < n; ++i)
            speaker[taps + at + i] = (float) std::tanh (g * x[i]);
    }
    const double talkerEnergy = energy (talker.data(), talker.size()) / (double) std::max<size_t> (talker.size(), 1);
    const double limit = talkerEnergy * 1e-4; // 40 dB down
    const size_t frame = (size_t) (0.05 * rate);
    for (size_t start = talker.size() + (size_t) (2.0 * rate); start + frame <= total; start += frame)
        if (energy (mic.data() + start, frame) / (double) frame > limit)
            return false;
    return true;
}

// Largest loop gain (dB over the path's largest magnitude) that stays stable, to 0.25 dB,
// searched from -12 to +24 dB.
double maximumStableGain (const std::function<System()>& make, const Signal& talker, const Signal& path)
{
    double lo = -12.0, hi = 24.0;
    if (! loopIsStable (make, talker, path, lo))
        return lo;
    if (loopIsStable (make, talker, path, hi))
        return hi;
    while (hi - lo > 0.25)
    {
        const double mid = 0.5 * (lo + hi);
        (loopIsStable (make, talker, path, mid) ? lo : hi) = mid;
    }
    return lo;
}

struct Row
{
    std::string what;
    std::vector<double> neutral, trained, speex;
};

double mean (const std::vector<double>& v)
{
    double s = 0.0;
    for (double x : v)
        s += x;
    return v.empty() ? 0.0 : s / (double) v.size();
}

void printRow (const Row& r)
{
    std::printf ("| %-58s | %8.2f | %8.2f | %8s |\n", r.what.c_str(), mean (r.neutral), mean (r.trained),
                 r.speex.empty() ? "-" : juce::String (mean (r.speex), 2).toRawUTF8());
}
// --- The clean engine (Lumenfold) in Zero Latency mode with the core off: its neutral tables,
// its trained tables at 50 and 100 %, and speexdsp's preprocessor, on the engine's held-out
// material (`python3 -m lumenfold_training.engine_material`).

// Zero Latency, TAVO Core off, auto gain off, Lumenfold on at `strength` (0..1) with the
// given tables (the embedded ones when null).
System engineSystem (const EngineTableContainers* tables, float strength)
{
    auto p = std::make_shared<ZirizororuAudioProcessor>();
    if (tables != nullptr)
        p->loadCleanEngineTables (tables->table);
    p->parameters.set (Param::autoGainOn, 0.0f);
    p->parameters.set (Param::latencyMode, 1.0f);
    p->parameters.set (Param::tavoOn, 0.0f);
    p->parameters.set (Param::deriruOn, 1.0f);
    p->parameters.set (Param::deriruStrength, strength);
    auto system = preparedMonoSystem (p);
    if (! p->cleanEngineReady)
        std::fprintf (stderr, "the clean engine did not start: %s\n", p->cleanEngineTablesError.toRawUTF8());
    return system;
}

struct EngineRow
{
    std::string what;
    std::vector<double> values[4]; // neutral 100 %, trained 50 %, trained 100 %, speexdsp
};

void printEngineRow (const EngineRow& r)
{
    std::printf ("| %-58s |", r.what.c_str());
    for (const auto& v : r.values)
        std::printf (" %8.2f |", mean (v));
    std::printf ("\n");
}

int engineReport (const std::string& dir, const std::string& trainedFolder)
{
    auto file = [&dir] (const std::string& name, int i) {
        char index[16];
        std::snprintf (index, sizeof (index), "%02d", i);
        return dir + "/engine_" + name + "_" + index;
    };
    const EngineTableContainers neutral (EngineTables::makeNeutral());
    std::unique_ptr<EngineTableContainers> candidate;
    if (! trainedFolder.empty())
        candidate = std::make_unique<EngineTableContainers> (EngineTables::makeShipped (trainedFolder));

    // Each measure over the four systems; `score` gives the figure of one output.
    auto measure = [&] (EngineRow& row, const Signal& input, const Signal& reference, const std::function<double (const Signal&)>& score) {
        row.values[0].push_back (score (run (engineSystem (&neutral, 1.0f), input)));
        row.values[1].push_back (score (run (engineSystem (candidate.get(), 0.5f), input)));
        row.values[2].push_back (score (run (engineSystem (candidate.get(), 1.0f), input)));
        row.values[3].push_back (score (aligned (run (speexSystem(), input), reference)));
    };

    const int snrs[4] = { 0, 5, 10, 15 };
    const char* kinds[4] = { "babble", "fan", "hum", "traffic" };
    std::vector<EngineRow> stationary, others;
    for (int snr : snrs)
        stationary.push_back ({ "Denoise, stationary noise at " + std::to_string (snr) + " dB SNR: SI-SDR impr. (dB)", {} });
    for (const char* kind : kinds)
        others.push_back ({ std::string ("Denoise, ") + kind + " at 0-15 dB SNR: SI-SDR impr. (dB)", {} });
    EngineRow reverb { "De-reverb: log-spectral distance improvement (dB)", {} };
    EngineRow clean { "Clean recorded speech: log-spectral distance to input (dB)", {} };

    int sets = 0;
    for (int i = 0; exists (file ("clean", i) + ".f32"); ++i, ++sets)
    {
        auto denoise = [&] (EngineRow& row, const std::string& name) {
            const auto mix = readSignal (file (name, i) + "_mic.f32");
            const auto voice = readSignal (file (name, i) + "_ref.f32");
            const double start = siSdr (mix, voice);
            measure (row, mix, voice, [&] (const Signal& y) { return siSdr (y, voice) - start; });
        };
        for (size_t k = 0; k < stationary.size(); ++k)
        {
            char name[32];
            std::snprintf (name, sizeof (name), "stationary_%02d", snrs[k]);
            denoise (stationary[k], name);
        }
        for (size_t k = 0; k < others.size(); ++k)
            denoise (others[k], kinds[k]);

        const auto wet = readSignal (file ("reverb", i) + "_mic.f32");
        const auto direct = readSignal (file ("reverb", i) + "_ref.f32");
        const double before = logSpectralDistance (wet, direct);
        measure (reverb, wet, direct, [&] (const Signal& y) { return before - logSpectralDistance (y, direct); });

        const auto speech = readSignal (file ("clean", i) + ".f32");
        measure (clean, speech, speech, [&] (const Signal& y) { return logSpectralDistance (y, speech); });
        std::fprintf (stderr, "engine set %d: stationary 10 dB %+.2f dB, de-reverb %+.2f dB, clean %.2f dB (trained, 100 %%)\n", i,
                      stationary[2].values[2].back(), reverb.values[2].back(), clean.values[2].back());
    }
    if (sets == 0)
    {
        std::fprintf (stderr, "no engine material in %s\n", dir.c_str());
        return 1;
    }
    std::printf ("Lumenfold in Zero Latency mode, core off, over %d held-out sets (means)\n\n", sets);
    std::printf ("| %-58s | %8s | %8s | %8s | %8s |\n", "measure", "neutral", "50 %", "100 %", "speexdsp");
    std::printf ("|%s|%s|%s|%s|%s|\n", std::string (60, '-').c_str(), std::string (10, '-').c_str(), std::string (10, '-').c_str(),
                 std::string (10, '-').c_str(), std::string (10, '-').c_str());
    for (const auto& r : stationary)
        printEngineRow (r);
    for (const auto& r : others)
        printEngineRow (r);
    printEngineRow (reverb);
    printEngineRow (clean);
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc >= 3 && argc <= 4 && std::string (argv[1]) == "--engine")
    {
        juce::ScopedJuceInitialiser_GUI juceInit;
        try
        {
            return engineReport (argv[2], argc == 4 ? argv[3] : "");
        }
        catch (const std::exception& e)
        {
            std::fprintf (stderr, "%s\n", e.what());
            return 1;
        }
    }
    if (argc != 2 && argc != 3)
    {
        std::fprintf (stderr, "usage: lumenfold-quality <material-folder> [<weights-folder>]\n");
        return 2;
    }
    if (argc == 3 && ! readCandidateWeights (argv[2]))
    {
        std::fprintf (stderr, "cannot read core_weights.bin, morvin_weights.bin and net512_weights.bin in %s\n", argv[2]);
        return 1;
    }
    juce::ScopedJuceInitialiser_GUI juceInit;
    struct Quiet : juce::Logger
    {
        void logMessage (const juce::String&) override {}
    } quiet;
    juce::Logger::setCurrentLogger (&quiet);
    const std::string dir = argv[1];
    auto file = [&dir] (const char* pattern, int i) {
        char name[64];
        std::snprintf (name, sizeof (name), pattern, i);
        return dir + "/" + name;
    };

    Row gainRows[2] = { { "Added stable gain, Studio (dB)", {}, {}, {} }, { "Added stable gain, Zero Latency (dB)", {}, {}, {} } };
    Row reverb { "De-reverb: log-spectral distance improvement (dB)", {}, {}, {} };
    const char* bleedKinds[4] = { "talker", "instrument", "drums", "noise" };
    Row bleed[4] = { { "De-bleed, second talker: SI-SDR improvement (dB)", {}, {}, {} },
                     { "De-bleed, instrument: SI-SDR improvement (dB)", {}, {}, {} },
                     { "De-bleed, drums: SI-SDR improvement (dB)", {}, {}, {} },
                     { "Noise scenes (BLEED): SI-SDR improvement (dB)", {}, {}, {} } };
    // The bleed scenes through the processor with BLEED off, against the input.
    Row pathAlone { "Bleed scenes, BLEED off: SI-SDR change (dB)", {}, {}, {} };
    // Clean speech, real recordings and synthetic apart: everything on, then each alone.
    const char* speechKinds[2] = { "real", "synthetic" };
    Row clean[2][4] = { { { "Real speech: log-spectral distance to input (dB)", {}, {}, {} },
                          { "  of which core alone (Strength 1)", {}, {}, {} },
                          { "  of which MORVIN alone", {}, {}, {} },
                          { "  of which BLEED alone", {}, {}, {} } },
                        { { "Synthetic speech: log-spectral distance to input (dB)", {}, {}, {} },
                          { "  of which core alone (Strength 1)", {}, {}, {} },
                          { "  of which MORVIN alone", {}, {}, {} },
                          { "  of which BLEED alone", {}, {}, {} } } };

    int sets = 0;
    for (int i = 0; exists (file ("loop_%02d_speech.f32", i)); ++i, ++sets)
    {
        const auto talker = readSignal (file ("loop_%02d_speech.f32", i));
        const auto path = readSignal (file ("loop_%02d_path.f32", i));
        for (int mode = 0; mode < 2; ++mode)
        {
            Settings s;
            s.latencyMode = mode;
            s.strength = 1.0f;
            const int latency = processorSystem (Weights::neutral, s).latency;
            const double plain = maximumStableGain ([latency] { return plainDelay (latency); }, talker, path);
            const double neutral = maximumStableGain ([s] { return processorSystem (Weights::neutral, s); }, talker, path);
            // The networks run only in Studio mode: in Zero Latency mode both weight sets give
            // the same processor.
            const double trained = mode == 0 ? maximumStableGain ([s] { return processorSystem (Weights::trained, s); }, talker, path)
                                             : neutral;
            gainRows[mode].neutral.push_back (neutral - plain);
            gainRows[mode].trained.push_back (trained - plain);
            std::fprintf (stderr, "loop %d mode %d: plain %.2f, neutral %.2f, trained %.2f dB\n", i, mode, plain, neutral, trained);
        }

        const auto wet = readSignal (file ("reverb_%02d_mic.f32", i));
        const auto direct = readSignal (file ("reverb_%02d_ref.f32", i));
        Settings dereverb;
        dereverb.morvin = true;
        const double before = logSpectralDistance (wet, direct);
        reverb.neutral.push_back (before - logSpectralDistance (run (processorSystem (Weights::neutral, dereverb), wet), direct));
        reverb.trained.push_back (before - logSpectralDistance (run (processorSystem (Weights::trained, dereverb), wet), direct));
        reverb.speex.push_back (before - logSpectralDistance (aligned (run (speexSystem(), wet), direct), direct));

        // BLEED's own share: the processor with BLEED on against the same processor with
        // BLEED off, so that what the rest of the path does to the signal (the output's soft
        // clipper on loud peaks) is not counted as de-bleed. speexdsp against the input.
        Settings debleed, withoutBleed;
        debleed.bleed = true;
        for (int k = 0; k < 4; ++k)
        {
            const auto mix = readSignal (file (("bleed_" + std::string (bleedKinds[k]) + "_%02d_mic.f32").c_str(), i));
            const auto voice = readSignal (file (("bleed_" + std::string (bleedKinds[k]) + "_%02d_ref.f32").c_str(), i));
            const double start = siSdr (mix, voice);
            const double neutralOff = siSdr (run (processorSystem (Weights::neutral, withoutBleed), mix), voice);
            const double trainedOff = siSdr (run (processorSystem (Weights::trained, withoutBleed), mix), voice);
            bleed[k].neutral.push_back (siSdr (run (processorSystem (Weights::neutral, debleed), mix), voice) - neutralOff);
            bleed[k].trained.push_back (siSdr (run (processorSystem (Weights::trained, debleed), mix), voice) - trainedOff);
            bleed[k].speex.push_back (siSdr (aligned (run (speexSystem(), mix), voice), voice) - start);
            pathAlone.neutral.push_back (neutralOff - start);
            pathAlone.trained.push_back (trainedOff - start);
        }

        for (int kind = 0; kind < 2; ++kind)
        {
            const auto speech = readSignal (file (("clean_" + std::string (speechKinds[kind]) + "_%02d.f32").c_str(), i));
            Settings all;
            all.strength = 1.0f;
            all.morvin = all.bleed = true;
            const Settings settings[4] = { all, { 0, 1.0f, false, false }, { 0, 0.0f, true, false }, { 0, 0.0f, false, true } };
            for (int k = 0; k < 4; ++k)
            {
                clean[kind][k].neutral.push_back (logSpectralDistance (run (processorSystem (Weights::neutral, settings[k]), speech), speech));
                clean[kind][k].trained.push_back (logSpectralDistance (run (processorSystem (Weights::trained, settings[k]), speech), speech));
            }
            clean[kind][0].speex.push_back (logSpectralDistance (aligned (run (speexSystem(), speech), speech), speech));
            std::fprintf (stderr, "%s speech %d: all %.2f, core %.2f dB (trained)\n", speechKinds[kind], i,
                          clean[kind][0].trained.back(), clean[kind][1].trained.back());
        }
    }

    if (sets == 0)
    {
        std::fprintf (stderr, "no material in %s\n", dir.c_str());
        return 1;
    }
    std::printf ("Quality over %d held-out sets (means)\n\n", sets);
    std::printf ("| %-58s | %8s | %8s | %8s |\n", "measure", "neutral", "trained", "speexdsp");
    std::printf ("|%s|%s|%s|%s|\n", std::string (60, '-').c_str(), std::string (10, '-').c_str(), std::string (10, '-').c_str(), std::string (10, '-').c_str());
    for (const auto& r : gainRows)
        printRow (r);
    printRow (reverb);
    for (const auto& r : bleed)
        printRow (r);
    printRow (pathAlone);
    for (const auto& rows : clean)
        for (const auto& r : rows)
            printRow (r);
    juce::Logger::setCurrentLogger (nullptr);
    return 0;
}
