// lumenfold-datagen: makes the data the program embeds.
//
//   lumenfold-datagen weights <output-folder>
//       writes core_weights.bin, morvin_weights.bin and net512_weights.bin (the neutral sets)
//   lumenfold-datagen container <table-name> <plain-file> <container-file>
//       enciphers one clean-engine table into an "OLF1" container
//   lumenfold-datagen tables <output-folder> [<trained-folder>]
//       writes the clean engine's eight tables as containers <name>.olf1: with a trained folder
//       the network tables are its engine_runtime0.bin, engine_runtime1.bin and
//       engine_active.bin (the tables the program embeds), without one the neutral recipe
//
// Every file is written to a temporary file next to its destination and then renamed over
// it, so a failed run never leaves a damaged file in place.

#include "ContainerWriter.h"
#include "EngineTables.h"
#include "NeutralWeights.h"
#include "RawFiles.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace
{
bool writeFile (const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out (temporary, std::ios::binary | std::ios::trunc);
        out.write (reinterpret_cast<const char*> (bytes.data()), (std::streamsize) bytes.size());
        out.close();
        if (! out)
        {
            std::remove (temporary.c_str());
            std::cerr << "lumenfold-datagen: cannot write " << path << "\n";
            return false;
        }
    }
    if (std::rename (temporary.c_str(), path.c_str()) != 0)
    {
        std::remove (temporary.c_str());
        std::cerr << "lumenfold-datagen: cannot replace " << path << "\n";
        return false;
    }
    return true;
}

int writeWeights (const std::string& folder)
{
    const bool ok = writeFile (folder + "/core_weights.bin", NeutralWeights::toBytes (NeutralWeights::core()))
                    && writeFile (folder + "/morvin_weights.bin", NeutralWeights::toBytes (NeutralWeights::morvin()))
                    && writeFile (folder + "/net512_weights.bin", NeutralWeights::toBytes (NeutralWeights::net512()));
    return ok ? 0 : 1;
}

int writeContainer (const std::string& name, const std::string& plainPath, const std::string& containerPath)
{
    std::vector<std::uint8_t> plain;
    if (! raw_files::readBytes (plainPath, plain))
    {
        std::cerr << "lumenfold-datagen: cannot read " << plainPath << "\n";
        return 1;
    }

    try
    {
        return writeFile (containerPath, ContainerWriter::write (plain.data(), plain.size(), ContainerWriter::tableNonce (name))) ? 0 : 1;
    }
    catch (const std::exception& e)
    {
        std::cerr << "lumenfold-datagen: " << e.what() << "\n";
        return 1;
    }
}

int writeTables (const std::string& folder, const std::string& trainedFolder)
{
    try
    {
        const auto tables = trainedFolder.empty() ? EngineTables::makeNeutral() : EngineTables::makeShipped (trainedFolder);
        for (const auto& table : tables)
            if (! writeFile (folder + "/" + table.name + ".olf1",
                             ContainerWriter::write (table.bytes.data(), table.bytes.size(), ContainerWriter::tableNonce (table.name))))
                return 1;
        return 0;
    }
    catch (const std::exception& e)
    {
        std::cerr << "lumenfold-datagen: " << e.what() << "\n";
        return 1;
    }
}

int usage()
{
    std::cerr << "usage: lumenfold-datagen weights <output-folder>\n"
                 "       lumenfold-datagen container <table-name> <plain-file> <container-file>\n"
                 "       lumenfold-datagen tables <output-folder> [<trained-folder>]\n";
    return 2;
}
} // namespace

int main (int argc, char** argv)
{
    const std::vector<std::string> args (argv + 1, argv + argc);

    if (args.size() == 2 && args[0] == "weights")
        return writeWeights (args[1]);

    if ((args.size() == 2 || args.size() == 3) && args[0] == "tables")
        return writeTables (args[1], args.size() == 3 ? args[2] : std::string());

    if (args.size() == 4 && args[0] == "container")
        return writeContainer (args[1], args[2], args[3]);

    return usage();
}
