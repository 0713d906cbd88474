#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Whole files as the data generator and the training tools read them: raw bytes, or raw
// native float32 values without a header.
namespace raw_files
{
// The file's bytes. False when it cannot be opened or a read fails (a folder, an I/O error).
bool readBytes (const std::string& path, std::vector<std::uint8_t>& bytes);

// The file's float32 values. False as for `readBytes`, and when its length is not a whole
// number of values.
bool readFloats (const std::string& path, std::vector<float>& values);
} // namespace raw_files
