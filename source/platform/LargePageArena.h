#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

// Memory for the data that every hop streams through: the networks' weights and the clean
// engine's history planes, several megabytes in all. On 4 KB pages each pass over them costs
// a page walk per page, and the processor's prefetchers stop at every page boundary; on 2 MB
// pages the same data needs a handful of translations.
//
// The arena carves blocks out of 2 MB-aligned chunks and asks the system to back those with
// large pages (on Linux, chunks mapped afresh with the transparent-huge-page advice; elsewhere
// plain aligned memory). Every block comes zeroed and already written, so that no page is
// first touched on the audio thread. A chunk goes back to the system with its last block. Not
// thread-safe: allocate and release from one thread at a time, and never on the audio thread.
class LargePageArena
{
public:
    static constexpr std::size_t chunkAlignment = std::size_t { 2 } << 20;
    static constexpr std::size_t blockAlignment = 64;

    LargePageArena() = default;
    ~LargePageArena();
    LargePageArena (const LargePageArena&) = delete;
    LargePageArena& operator= (const LargePageArena&) = delete;

    // `bytes` zeroed bytes aligned to a cache line; a block larger than a chunk gets a chunk of
    // its own. Throws std::bad_alloc when the system has no memory.
    void* allocate (std::size_t bytes);

    // Typed form of `allocate`: `count` zeroed values.
    template <typename T>
    T* allocateArray (std::size_t count)
    {
        if (count > SIZE_MAX / sizeof (T))
            throw std::bad_alloc();
        return static_cast<T*> (allocate (count * sizeof (T)));
    }

    // Gives back a block from `allocate`, once; false (and nothing freed) for a pointer that
    // lies in no chunk.
    bool release (void* block) noexcept;

    // Gives back every block at once.
    void releaseAll() noexcept;

    // Bytes held from the system, in whole chunks.
    std::size_t reservedBytes() const noexcept;

private:
    struct Chunk
    {
        char* base;
        std::size_t size, used, liveBlocks;
    };

    std::vector<Chunk> chunks;

    void freeChunk (std::size_t index) noexcept;
};
