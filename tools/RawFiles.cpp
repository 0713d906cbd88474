/*
 * Reads whole files: readBytes collects raw bytes, and readFloats calls it and copies those bytes
 * into floats in native byte order.
 */
#include "RawFiles.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace raw_files
{
bool readBytes (const std::string& path, std::vector<std::uint8_t>& bytes)
{
    bytes.clear();
    const std::unique_ptr<std::FILE, int (*) (std::FILE*)> file (std::fopen (path.c_str(), "rb"), &std::fclose);
    if (file == nullptr)
        return false;

    std::uint8_t chunk[1 << 16];
    std::size_t got = 0;
    do
    {
        got = std::fread (chunk, 1, sizeof (chunk), file.get());
        bytes.insert (bytes.end(), chunk, chunk + got);
    } while (got == sizeof (chunk));
    return std::ferror (file.get()) == 0;
}

bool readFloats (const std::string& path, std::vector<float>& values)
{
    values.clear();
    std::vector<std::uint8_t> bytes;
    if (! readBytes (path, bytes) || bytes.size() % sizeof (float) != 0)
        return false;
    values.resize (bytes.size() / sizeof (float));
    // An empty file skips the copy and still succeeds with no values.
    if (! values.empty())
        std::memcpy (values.data(), bytes.data(), bytes.size());
    return true;
}
} // namespace raw_files
