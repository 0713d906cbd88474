/*
 * Checks raw_files::readBytes and raw_files::readFloats on files written to a scratch folder: an
 * empty file, whole floats, floats with one extra byte, a file longer than one 64 KiB read, a
 * missing path and a directory. For each, the test expects the exact file contents or a false
 * return.
 */
#include "RawFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

// The tools' whole-file readers: every byte of a file, and a failure (never an empty success)
// for what cannot be read.
TEST (RawFiles, ReadWholeFilesAndRefuseWhatCannotBeRead)
{
    const char* tmp = std::getenv ("LUMENFOLD_TEST_TMP");
    // Uses LUMENFOLD_TEST_TMP if it is set and /tmp otherwise. The folder is cleared before the
    // cases run and removed afterwards.
    const std::filesystem::path folder = std::filesystem::path (tmp != nullptr ? tmp : "/tmp") / "raw-files";
    std::filesystem::remove_all (folder);
    std::filesystem::create_directories (folder / "a-folder");

    // Longer than one 64 KiB read, so that the last read is partial.
    const std::vector<std::uint8_t> empty;
    std::vector<std::uint8_t> large ((1u << 16) + 12);
    for (std::size_t i = 0; i < large.size(); ++i)
        large[i] = (std::uint8_t) (i * 37 + 11);
    const float three[] = { 1.5f, -0.25f, 3.0e38f };
    std::vector<std::uint8_t> floats (sizeof (three));
    std::memcpy (floats.data(), three, sizeof (three));
    std::vector<std::uint8_t> ragged = floats;
    // ragged is 13 bytes, not a multiple of 4, so it reads as bytes but not as floats.
    ragged.push_back (7);

    const struct
    {
        const char* name;
        const std::vector<std::uint8_t>* content; // nullptr: not written
        bool readable, wholeFloats;
    } cases[] = {
        { "empty", &empty, true, true },
        { "floats", &floats, true, true },
        { "ragged", &ragged, true, false },
        { "large", &large, true, true },
        { "missing", nullptr, false, false },
        { "a-folder", nullptr, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto path = (folder / c.name).string();
        if (c.content != nullptr)
        {
            std::ofstream out (path, std::ios::binary);
            out.write (reinterpret_cast<const char*> (c.content->data()), (std::streamsize) c.content->size());
        }

        // The outputs start out filled, so a read that appended rather than replaced would fail to
        // compare equal. An empty file must yield an empty vector.
        std::vector<std::uint8_t> bytes { 1, 2, 3 };
        EXPECT_EQ (raw_files::readBytes (path, bytes), c.readable);
        if (c.readable)
            EXPECT_EQ (bytes, *c.content);

        std::vector<float> values { 9.0f };
        EXPECT_EQ (raw_files::readFloats (path, values), c.wholeFloats);
        if (c.wholeFloats)
        {
            std::vector<std::uint8_t> asBytes (values.size() * sizeof (float));
            // The copy runs only when values is non-empty, because data() of an empty vector may
            // be null.
            if (! values.empty())
                std::memcpy (asBytes.data(), values.data(), asBytes.size());
            EXPECT_EQ (asBytes, *c.content);
        }
    }
    std::filesystem::remove_all (folder);
}
