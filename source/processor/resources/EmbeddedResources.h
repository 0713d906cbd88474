#pragma once

#include <cstddef>
#include <cstdint>

// One blob compiled into the program, with its size. An absent entry has no data and size 0.
struct EmbeddedResource
{
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;

    bool isPresent() const noexcept { return data != nullptr && size > 0; }
};

// The 20 entries of the embedded resource table.
namespace ResourceEntry
{
enum : int
{
    coreWeights = 0,
    morvinWeights = 1,
    tavo512Weights = 2,
    bleedV1Weights = 3,
    bleedV2Weights = 4,
    bleedV4Weights = 5,
    // The clean engine's enciphered tables, in reading order.
    runtime0 = 6,
    runtime1 = 7,
    active = 8,
    frequencyBaseDoubles = 9,
    qBaseDoubles = 10,
    frequencyBaseFloats = 11,
    pattern16 = 12,
    activationLut = 13,
    // The editor's images and typefaces.
    knobLogo = 14,
    cleanKnobLogo = 15,
    backgroundEmblem = 16,
    headerLogo = 17,
    uiTypeface = 18,
    monoTypeface = 19,
    count = 20
};
} // namespace ResourceEntry

struct EmbeddedResourceTable
{
    EmbeddedResource entries[ResourceEntry::count];

    // The entry at `index`; an index outside the table gives an absent entry.
    const EmbeddedResource& operator[] (int index) const noexcept;
};

// Fills entries 14 to 19 (the editor's pictures and typefaces).
void addEditorResourceEntries (EmbeddedResourceTable& table) noexcept;

// The table of the blobs compiled into this program.
const EmbeddedResourceTable& embeddedResources() noexcept;
