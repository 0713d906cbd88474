#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The clean engine's eight tables: the deterministic recipe in tools/README.md, and the trained
// network tables committed under training/weights.
namespace EngineTables
{
struct Table
{
    std::string name;               // "runtime0", ..., "activationLut"
    std::vector<std::uint8_t> bytes; // plain little-endian payload
};

// In the engine's reading order: runtime0, runtime1, active, frequencyBaseDoubles,
// qBaseDoubles, frequencyBaseFloats, pattern16, activationLut.

// Every table from the recipe: the neutral network tables (the combiner settles at band
// value 1, so the engine leaves the signal alone) for tests that need them.
std::vector<Table> makeNeutral();

// The tables the program embeds: the recipe's five fixed tables, and runtime0, runtime1 and
// active read from the trained payloads engine_runtime0.bin, engine_runtime1.bin and
// engine_active.bin in `trainedFolder`. Throws std::runtime_error when one cannot be read or
// has not exactly the table's size.
std::vector<Table> makeShipped (const std::string& trainedFolder);

// File names of the trained network tables, in table order.
extern const char* const trainedFileNames[3];

// Multiple of 2^-20 nearest to v: makes every double independent of the maths library's
// last bits.
double roundToGrid (double v);
} // namespace EngineTables
