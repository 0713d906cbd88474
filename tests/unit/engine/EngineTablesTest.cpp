/*
 * Tests of the eight engine tables, which are addressed by position: 0 and 1 are the two runtimes'
 * weights, 2 is the combiner, and the rest are fixed recipe tables. The first test reads each
 * embedded container and compares it with what makeShipped builds from the committed trained
 * folder. The second checks numeric properties of the generated tables. The last two build
 * temporary folders to show that makeShipped takes exactly tables 0 to 2 from a folder, using the
 * names in trainedFileNames, and throws a runtime_error when one of them is missing or has the
 * wrong size.
 */
#include "CleanEngineFixture.h"

#include "processor/resources/EmbeddedResources.h"
#include "processor/resources/EncryptedResourceReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

using namespace engine_test;

namespace
{
// Copies the bytes rather than casting them, so the result is aligned for T. The element count is
// the byte count divided by sizeof (T): a 1024-byte table gives 128 doubles, and a 512-byte table
// gives 128 floats.
template <typename T>
std::vector<T> valuesOf (const EngineTables::Table& table)
{
    std::vector<T> v (table.bytes.size() / sizeof (T));
    std::memcpy (v.data(), table.bytes.data(), table.bytes.size());
    return v;
}
} // namespace

TEST (EngineTables, EmbeddedContainersHoldExactlyWhatTheGeneratorMakes)
{
    // The recipe's five fixed tables and the trained network tables committed under
    // training/weights.
    const auto tables = EngineTables::makeShipped (LUMENFOLD_TRAINED_WEIGHTS_DIR);
    // Byte sizes by table index. The first two equal RuntimeLayout::tableBytes for the two
    // runtimes, and 4112 bytes are 1028 floats.
    const std::size_t sizes[8] = { 2299520, 211040, 812996, 1024, 1024, 512, 16, 4112 };
    for (int i = 0; i < 8; ++i)
    {
        const auto& entry = embeddedResources()[ResourceEntry::runtime0 + i];
        EXPECT_EQ (tables[(size_t) i].bytes.size(), sizes[i]) << tables[(size_t) i].name;
        // The containers sit in table order from ResourceEntry::runtime0. Each is a fixed 32 bytes
        // longer than its table, and reading it back with the table's name must return the table
        // byte for byte.
        EXPECT_EQ (entry.size, sizes[i] + 32) << tables[(size_t) i].name;
        EXPECT_EQ (readEncryptedResource (entry.data, entry.size, tables[(size_t) i].name.c_str()), tables[(size_t) i].bytes)
            << tables[(size_t) i].name;
    }
}

TEST (EngineTables, RecipeGivesASensibleEngine)
{
    const auto& tables = generatedTables();
    const auto centres = valuesOf<double> (tables[3]);
    const auto q = valuesOf<double> (tables[4]);
    const auto centreFloats = valuesOf<float> (tables[5]);
    const auto pattern = valuesOf<double> (tables[6]);

    // Centres start exactly at 40 and rise strictly to at most 15622.52, and each q lies in (0,
    // 10]. Table 5 must be the float rounding of the double centre at the same index.
    EXPECT_EQ (centres.front(), 40.0);
    EXPECT_LE (centres.back(), 15622.52);
    for (size_t j = 0; j < 128; ++j)
    {
        if (j > 0)
        {
            EXPECT_GT (centres[j], centres[j - 1]) << j;
        }
        EXPECT_GT (q[j], 0.0) << j;
        EXPECT_LE (q[j], 10.0) << j;
        EXPECT_EQ (centreFloats[j], (float) centres[j]) << j;
        // Multiples of 2^-20: no maths-library difference can change a byte.
        EXPECT_EQ (std::ldexp (centres[j], 20), std::nearbyint (std::ldexp (centres[j], 20))) << j;
        EXPECT_EQ (std::ldexp (q[j], 20), std::nearbyint (std::ldexp (q[j], 20))) << j;
    }
    // Log-like spacing: neighbouring centres are closer in ratio at the top than at the bottom.
    EXPECT_LT (centres[127] / centres[126], centres[1] / centres[0]);
    ASSERT_EQ (pattern.size(), 2u);
    EXPECT_NE (pattern[0], 0.0);
    EXPECT_NE (pattern[1], 0.0);

    // Runtime weights stay bounded (fan-in scaling), the combiner settles at 1.
    for (int t = 0; t < 2; ++t)
        for (float v : valuesOf<float> (tables[(size_t) t]))
            ASSERT_TRUE (std::isfinite (v) && std::fabs (v) <= 1.0f);
    const auto active = valuesOf<float> (tables[2]);
    // The combiner's input biases start at float 147456, 384 of them in three blocks of 128. Entry
    // 128 opens the block the runtime tests' GRU model treats as the update gate, and entry 256
    // opens the candidate block. A bias of 10 gives a tanh of exactly 1.0f in float.
    EXPECT_EQ (active[147456 + 128], -7.0f);
    EXPECT_EQ (active[147456 + 256], 10.0f);
    EXPECT_EQ (std::tanh (10.0f), 1.0f);
}

TEST (EngineTables, ShippedSetTakesOnlyTheNetworkTablesFromTheTrainedFolder)
{
    // A folder whose network tables differ from the recipe's in one byte each: exactly those
    // three come from the folder, the other five from the recipe.
    const auto& neutral = generatedTables();
    // The temporary root comes from the environment when it is set, otherwise /tmp. The folder is
    // wiped before and after the test.
    const std::string folder = std::string (std::getenv ("LUMENFOLD_TEST_TMP") ? std::getenv ("LUMENFOLD_TEST_TMP") : "/tmp")
                               + "/engine-tables-marked";
    std::filesystem::remove_all (folder);
    std::filesystem::create_directories (folder);
    for (size_t i = 0; i < 3; ++i)
    {
        auto bytes = neutral[i].bytes;
        // Flips one byte at a different offset in each table (0, 7 and 14), so a mismatch shows
        // which source each table came from.
        bytes[i * 7] ^= 0x5a;
        std::ofstream (folder + "/" + EngineTables::trainedFileNames[i], std::ios::binary)
            .write (reinterpret_cast<const char*> (bytes.data()), (std::streamsize) bytes.size());
    }
    const auto shipped = EngineTables::makeShipped (folder);
    ASSERT_EQ (shipped.size(), 8u);
    for (size_t i = 0; i < 8; ++i)
    {
        EXPECT_EQ (shipped[i].name, neutral[i].name);
        ASSERT_EQ (shipped[i].bytes.size(), neutral[i].bytes.size()) << shipped[i].name;
        // The first differing byte must be at i * 7 with everything after it equal for the folder
        // tables. For the recipe tables there must be no differing byte at all.
        const auto differing = std::mismatch (shipped[i].bytes.begin(), shipped[i].bytes.end(), neutral[i].bytes.begin());
        if (i < 3)
        {
            EXPECT_EQ (differing.first - shipped[i].bytes.begin(), (std::ptrdiff_t) (i * 7)) << shipped[i].name;
            EXPECT_TRUE (std::equal (differing.first + 1, shipped[i].bytes.end(), differing.second + 1)) << shipped[i].name;
        }
        else
        {
            EXPECT_EQ (differing.first, shipped[i].bytes.end()) << shipped[i].name;
        }
    }
    std::filesystem::remove_all (folder);
}

TEST (EngineTables, ShippedSetRefusesMissingOrWronglySizedTrainedTables)
{
    const std::string folder = std::string (std::getenv ("LUMENFOLD_TEST_TMP") ? std::getenv ("LUMENFOLD_TEST_TMP") : "/tmp")
                               + "/engine-tables-refused";
    std::filesystem::remove_all (folder);
    std::filesystem::create_directories (folder);
    // The three committed files are the accepted baseline, so each later refusal comes from the
    // single change made to engine_active.bin.
    for (int i = 0; i < 3; ++i)
        std::filesystem::copy_file (std::string (LUMENFOLD_TRAINED_WEIGHTS_DIR) + "/" + EngineTables::trainedFileNames[i],
                                    folder + "/" + EngineTables::trainedFileNames[i]);
    EXPECT_NO_THROW (EngineTables::makeShipped (folder));

    // One byte short, one byte too many, absent: each refused, naming the file.
    const std::string active = folder + "/engine_active.bin";
    const auto size = std::filesystem::file_size (active);
    // Sizes one short and one too many are each tried on the same file before it is removed.
    for (const auto newSize : { size - 1, size + 1 })
    {
        std::filesystem::resize_file (active, newSize);
        try
        {
            EngineTables::makeShipped (folder);
            ADD_FAILURE() << "accepted " << newSize << " bytes";
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_NE (std::string (e.what()).find ("engine_active.bin"), std::string::npos) << e.what();
        }
    }
    std::filesystem::remove (active);
    EXPECT_THROW (EngineTables::makeShipped (folder), std::runtime_error);
    std::filesystem::remove_all (folder);
}
