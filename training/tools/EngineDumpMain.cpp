// lumenfold-engine: the clean engine run outside a host, for the training pipeline of its
// runtime and combiner tables (training/README.md).
//
//   lumenfold-engine inputs <input.f32> <output.f32> [<input.f32> <output.f32> ...]
//       Runs the engine (48 kHz, mono, one hop of 192 samples per call) over each mono float32
//       file and writes, per hop, the 1026 values its networks receive: the normalised,
//       noise-filled spectrum of the hop, real parts of bins 0..512 then their imaginary parts,
//       scaled as the engine scales them. These values depend on the input alone, never on
//       the tables (the networks only steer the bells), so the dump is open loop by nature.
//       The engine is prepared anew for every file.
//
//   lumenfold-engine run <runtime0.bin> <runtime1.bin> <active.bin> <inputs.f32> <outputs.f32>
//       Loads the three network tables (plain payloads) into an engine, prepares it at 48 kHz
//       and steps its runtimes and combiner over a sequence of 1026-value inputs (one per hop),
//       writing the 128 band values of every hop. The engine keeps the tables' float32 values
//       here (useHalfWeights (false)), as the PyTorch model does; the program stores its
//       matrices as 16-bit floats, which the engine's tests and benchmark compare with float32.
//
//   lumenfold-engine process <runtime0.bin> <runtime1.bin> <active.bin> <strength-percent> <input.f32> <output.f32>
//       The whole engine (48 kHz, mono) with those tables over one file: its output audio.
//
//   lumenfold-engine given <strength-percent> <band-values.f32> <input.f32> <output.f32>
//       The whole engine over one file, one hop per call, every hop taking its 128 band values
//       from the file (hops x 128) instead of from the networks: what the bells and the glide
//       make of given decisions (engine_oracle.py gives it the training targets).
//
//   lumenfold-engine geometry <output.f32>
//       The bell cascade of an engine prepared at 48 kHz, for a differentiable model of it
//       (engine_bells.py): the band count B, then B centre frequencies, B Q values, B
//       prewarped frequencies g = tan(pi f / 48000), B glide fractions per hop, and the B x B
//       inverse band response matrix (row-major), as float32.
//
// The other five tables are the data generator's. Files are raw little-endian float32 (the
// tables: their plain payloads) without a header.

#include "EngineTables.h"
#include "RawFiles.h"
#include "engine/EngineState.h"
#include "engine/LiteralProcessor.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int hop = 192; // at 48 kHz
constexpr int inputsPerHop = EngineState::networkInputs;
constexpr int valuesPerHop = EngineState::baseBands;

bool writeFloats (const std::string& path, const std::vector<float>& values)
{
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out (temporary, std::ios::binary | std::ios::trunc);
        out.write (reinterpret_cast<const char*> (values.data()), (std::streamsize) (values.size() * sizeof (float)));
        out.close();
        if (! out)
        {
            std::remove (temporary.c_str());
            return false;
        }
    }
    return std::rename (temporary.c_str(), path.c_str()) == 0;
}

// An engine with the generator's tables, the three network tables replaced by the given files
// when there are any; prepared at 48 kHz.
std::unique_ptr<LiteralProcessor> preparedEngine (const char* const* networkTables, float strengthPercent, bool halfWeights = true)
{
    auto tables = EngineTables::makeNeutral();
    if (networkTables != nullptr)
        for (int i = 0; i < 3; ++i)
            if (! raw_files::readBytes (networkTables[i], tables[(size_t) i].bytes))
                throw std::runtime_error (std::string ("cannot read ") + networkTables[i]);

    LiteralResourceSet set;
    for (int i = 0; i < 8; ++i)
        set.resources[i] = { tables[(size_t) i].bytes.data(), (std::uint64_t) tables[(size_t) i].bytes.size() };
    auto engine = std::make_unique<LiteralProcessor>();
    engine->loadResources (set); // checks the sizes
    engine->useHalfWeights (halfWeights);
    engine->init (rate);
    engine->setOutputMute (0.0f);
    engine->setStrength (strengthPercent);
    return engine;
}

std::vector<float> networkInputsOf (const std::vector<float>& audio)
{
    auto engine = preparedEngine (nullptr, 100.0f);
    std::vector<float> block ((size_t) hop), records;
    records.reserve (audio.size() / hop * inputsPerHop);
    // The hop stage runs on the last sample of every block of one hop, so after each block
    // the state block holds exactly that hop's network input.
    for (size_t start = 0; start + hop <= audio.size(); start += hop)
    {
        std::memcpy (block.data(), audio.data() + start, hop * sizeof (float));
        engine->processBlock (block.data(), hop);
        for (int i = 0; i < inputsPerHop; ++i)
            records.push_back (engine->readF32 (EngineState::networkInput + (size_t) i * sizeof (float)));
    }
    return records;
}

int dumpInputs (const std::vector<std::string>& args)
{
    if (args.size() < 3 || (args.size() - 1) % 2 != 0)
        return 2;
    for (size_t i = 1; i + 1 < args.size(); i += 2)
    {
        std::vector<float> audio;
        if (! raw_files::readFloats (args[i], audio))
        {
            std::cerr << "cannot read " << args[i] << "\n";
            return 1;
        }
        if (! writeFloats (args[i + 1], networkInputsOf (audio)))
        {
            std::cerr << "cannot write " << args[i + 1] << "\n";
            return 1;
        }
    }
    return 0;
}

int runNetworks (const std::vector<std::string>& args)
{
    if (args.size() != 6)
        return 2;
    const char* tables[3] = { args[1].c_str(), args[2].c_str(), args[3].c_str() };
    auto engine = preparedEngine (tables, 100.0f, false);
    std::vector<float> inputs;
    if (! raw_files::readFloats (args[4], inputs) || inputs.size() % inputsPerHop != 0)
    {
        std::cerr << "cannot read " << args[4] << " as hops of " << inputsPerHop << " values\n";
        return 1;
    }
    const size_t hops = inputs.size() / inputsPerHop;
    std::vector<float> outputs (hops * valuesPerHop);
    for (size_t h = 0; h < hops; ++h)
        engine->runNetworks (inputs.data() + h * inputsPerHop, outputs.data() + h * valuesPerHop);
    return writeFloats (args[5], outputs) ? 0 : 1;
}

int processAudio (const std::vector<std::string>& args)
{
    if (args.size() != 7)
        return 2;
    const char* tables[3] = { args[1].c_str(), args[2].c_str(), args[3].c_str() };
    auto engine = preparedEngine (tables, (float) std::atof (args[4].c_str()));
    std::vector<float> audio;
    if (! raw_files::readFloats (args[5], audio))
    {
        std::cerr << "cannot read " << args[5] << "\n";
        return 1;
    }
    engine->processBlock (audio.data(), (int) audio.size());
    return writeFloats (args[6], audio) ? 0 : 1;
}
int processGivenBandValues (const std::vector<std::string>& args)
{
    if (args.size() != 5)
        return 2;
    auto engine = preparedEngine (nullptr, (float) std::atof (args[1].c_str()));
    std::vector<float> values, audio;
    if (! raw_files::readFloats (args[2], values) || ! raw_files::readFloats (args[3], audio))
    {
        std::cerr << "cannot read " << args[2] << " or " << args[3] << "\n";
        return 1;
    }
    const size_t hops = audio.size() / hop;
    if (values.size() != hops * valuesPerHop)
    {
        std::cerr << args[2] << " holds " << values.size() << " values, not " << hops << " hops of " << valuesPerHop << "\n";
        return 1;
    }
    // The hop stage runs on the last sample of every block of one hop.
    for (size_t h = 0; h < hops; ++h)
    {
        engine->overrideBandValues (values.data() + h * valuesPerHop);
        engine->processBlock (audio.data() + h * hop, hop);
    }
    audio.resize (hops * hop);
    return writeFloats (args[4], audio) ? 0 : 1;
}

int dumpGeometry (const std::vector<std::string>& args)
{
    if (args.size() != 2)
        return 2;
    using namespace EngineState;
    auto engine = preparedEngine (nullptr, 100.0f);
    const auto bands = (size_t) engine->readU32 (bandCount);
    const auto* centres = static_cast<const float*> (engine->readPointer (bandFrequencies));
    const auto* q = static_cast<const double*> (engine->readPointer (bellQ));
    const auto* g = static_cast<const float*> (engine->readPointer (bellG));
    const auto* rampPerSample = static_cast<const float*> (engine->readPointer (bellRampRate));
    const auto* inverse = static_cast<const float*> (engine->readPointer (responseInverse));
    std::vector<float> record { (float) bands };
    record.insert (record.end(), centres, centres + bands);
    for (size_t b = 0; b < bands; ++b)
        record.push_back ((float) q[b]);
    record.insert (record.end(), g, g + bands);
    for (size_t b = 0; b < bands; ++b)
        record.push_back (rampPerSample[b] * (float) hop);
    record.insert (record.end(), inverse, inverse + bands * bands);
    return writeFloats (args[1], record) ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    const std::vector<std::string> args (argv + 1, argv + argc);
    int result = 2;
    try
    {
        if (! args.empty() && args[0] == "inputs")
            result = dumpInputs (args);
        else if (! args.empty() && args[0] == "run")
            result = runNetworks (args);
        else if (! args.empty() && args[0] == "process")
            result = processAudio (args);
        else if (! args.empty() && args[0] == "given")
            result = processGivenBandValues (args);
        else if (! args.empty() && args[0] == "geometry")
            result = dumpGeometry (args);
    }
    catch (const std::exception& e)
    {
        std::cerr << "lumenfold-engine: " << e.what() << "\n";
        return 1;
    }
    if (result == 2)
        std::cerr << "usage: lumenfold-engine inputs <input.f32> <output.f32> [...]\n"
                     "       lumenfold-engine run <runtime0.bin> <runtime1.bin> <active.bin> <inputs.f32> <outputs.f32>\n"
                     "       lumenfold-engine process <runtime0.bin> <runtime1.bin> <active.bin> <strength-percent> <input.f32> <output.f32>\n"
                     "       lumenfold-engine given <strength-percent> <band-values.f32> <input.f32> <output.f32>\n"
                     "       lumenfold-engine geometry <output.f32>\n";
    return result;
}
