#include "LargePageArena.h"

#include <cstdint>
#include <cstring>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace
{
constexpr std::size_t roundUp (std::size_t value, std::size_t step) noexcept
{
    return (value + step - 1) / step * step;
}

// `size` bytes (a whole number of chunks) at a chunk boundary, zeroed and written. On Linux the
// chunk is mapped afresh rather than taken from the heap: memory the heap hands out again is
// already on small pages, and the kernel's background thread would later merge it into large
// pages by copying, stalling whatever touches it meanwhile (the audio thread).
char* reserveChunk (std::size_t size)
{
    constexpr auto alignment = LargePageArena::chunkAlignment;
#if defined(__linux__)
    if (size > SIZE_MAX - alignment)
        throw std::bad_alloc();
    void* mapped = mmap (nullptr, size + alignment, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    auto* raw = static_cast<char*> (mapped);
    const auto head = (std::size_t) (roundUp ((std::uintptr_t) raw, alignment) - (std::uintptr_t) raw);
    char* base = raw + head;
    if (head > 0)
        munmap (raw, head);
    if (alignment - head > 0)
        munmap (base + size, alignment - head);
#if defined(MADV_HUGEPAGE)
    // Advice only: where the system declines, the chunk stays on small pages and works the same.
    madvise (base, size, MADV_HUGEPAGE);
#endif
#else
    auto* base = static_cast<char*> (::operator new (size, std::align_val_t { alignment }));
#endif
    std::memset (base, 0, size);
    return base;
}

void returnChunk (char* base, std::size_t size) noexcept
{
#if defined(__linux__)
    munmap (base, size);
#else
    (void) size;
    ::operator delete (base, std::align_val_t { LargePageArena::chunkAlignment });
#endif
}
} // namespace

LargePageArena::~LargePageArena()
{
    releaseAll();
}

void* LargePageArena::allocate (std::size_t bytes)
{
    const std::size_t size = roundUp (bytes == 0 ? 1 : bytes, blockAlignment);
    if (size < bytes)
        throw std::bad_alloc();

    // Space is handed out once and never reused, so it is still zero from the chunk's start.
    for (auto& chunk : chunks)
    {
        if (chunk.size - chunk.used >= size)
        {
            char* block = chunk.base + chunk.used;
            chunk.used += size;
            ++chunk.liveBlocks;
            return block;
        }
    }

    const std::size_t chunkSize = roundUp (size, chunkAlignment);
    if (chunkSize < size)
        throw std::bad_alloc();
    chunks.reserve (chunks.size() + 1);
    char* base = reserveChunk (chunkSize);
    chunks.push_back ({ base, chunkSize, size, 1 });
    return base;
}

bool LargePageArena::release (void* block) noexcept
{
    const auto* p = static_cast<const char*> (block);
    for (std::size_t i = 0; i < chunks.size(); ++i)
    {
        const auto& chunk = chunks[i];
        if (p != nullptr && p >= chunk.base && p < chunk.base + chunk.used)
        {
            if (--chunks[i].liveBlocks == 0)
                freeChunk (i);
            return true;
        }
    }
    return false;
}

void LargePageArena::releaseAll() noexcept
{
    while (! chunks.empty())
        freeChunk (chunks.size() - 1);
}

std::size_t LargePageArena::reservedBytes() const noexcept
{
    std::size_t total = 0;
    for (const auto& chunk : chunks)
        total += chunk.size;
    return total;
}

void LargePageArena::freeChunk (std::size_t index) noexcept
{
    returnChunk (chunks[index].base, chunks[index].size);
    chunks.erase (chunks.begin() + (std::ptrdiff_t) index);
}
