#include "LargePageArena.h"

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
    auto* base = static_cast<char*> (::operator new (chunkSize, std::align_val_t { chunkAlignment }));
#if defined(MADV_HUGEPAGE)
    // Advice only: where the system declines, the chunk stays on small pages and works the same.
    madvise (base, chunkSize, MADV_HUGEPAGE);
#endif
    std::memset (base, 0, chunkSize);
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
    ::operator delete (chunks[index].base, std::align_val_t { chunkAlignment });
    chunks.erase (chunks.begin() + (std::ptrdiff_t) index);
}
