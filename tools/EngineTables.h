#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The clean engine's eight tables, made from the deterministic recipe in tools/README.md.
namespace EngineTables
{
struct Table
{
    std::string name;               // "runtime0", ..., "activationLut"
    std::vector<std::uint8_t> bytes; // plain little-endian payload
};

// In the engine's reading order: runtime0, runtime1, active, frequencyBaseDoubles,
// qBaseDoubles, frequencyBaseFloats, pattern16, activationLut.
std::vector<Table> makeAll();

// Multiple of 2^-20 nearest to v: makes every double independent of the maths library's
// last bits.
double roundToGrid (double v);
} // namespace EngineTables
