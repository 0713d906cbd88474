#include "LargePageArena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <new>
#include <vector>

namespace
{
constexpr std::size_t chunk = LargePageArena::chunkAlignment;

bool allBytesAre (const void* block, std::size_t size, unsigned char value)
{
    const auto* p = static_cast<const unsigned char*> (block);
    for (std::size_t i = 0; i < size; ++i)
        if (p[i] != value)
            return false;
    return true;
}
} // namespace

// Every block is zeroed, aligned to a cache line and apart from every other block: filling
// each with its own byte leaves all the others as they were.
TEST (LargePageArena, BlocksAreZeroedAlignedAndApart)
{
    LargePageArena arena;
    const std::size_t sizes[] = { 0, 1, 63, 64, 65, 100 << 10, chunk - 64, 3 * chunk + 5, 4096, chunk / 2 + 1, 7 };
    std::vector<unsigned char*> blocks;
    for (auto size : sizes)
    {
        auto* block = static_cast<unsigned char*> (arena.allocate (size));
        ASSERT_NE (block, nullptr) << size;
        EXPECT_EQ (reinterpret_cast<std::uintptr_t> (block) % LargePageArena::blockAlignment, 0u) << size;
        EXPECT_TRUE (allBytesAre (block, size, 0)) << size;
        blocks.push_back (block);
    }
    for (std::size_t i = 0; i < blocks.size(); ++i)
        std::memset (blocks[i], (int) (i + 1), sizes[i]);
    for (std::size_t i = 0; i < blocks.size(); ++i)
        EXPECT_TRUE (allBytesAre (blocks[i], sizes[i], (unsigned char) (i + 1))) << "block " << i;

    const auto* floats = arena.allocateArray<float> (1000);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ (floats[i], 0.0f);
}

// Small blocks share a chunk; a chunk goes back with its last block, not before, and a block
// larger than a chunk gets whole chunks of its own.
TEST (LargePageArena, ChunksAreSharedAndGoBackWithTheirLastBlock)
{
    LargePageArena arena;
    EXPECT_EQ (arena.reservedBytes(), 0u);

    std::vector<void*> small;
    for (int i = 0; i < 10; ++i)
        small.push_back (arena.allocate (100 << 10));
    EXPECT_EQ (arena.reservedBytes(), chunk);

    void* large = arena.allocate (3 * chunk + 1);
    EXPECT_EQ (arena.reservedBytes(), 5 * chunk);

    for (int i = 0; i < 9; ++i)
        EXPECT_TRUE (arena.release (small[(std::size_t) i]));
    EXPECT_EQ (arena.reservedBytes(), 5 * chunk) << "one small block still lives in the first chunk";
    EXPECT_TRUE (arena.release (small[9]));
    EXPECT_EQ (arena.reservedBytes(), 4 * chunk);
    EXPECT_TRUE (arena.release (large));
    EXPECT_EQ (arena.reservedBytes(), 0u);

    // Space after a full release comes zeroed again.
    auto* again = static_cast<unsigned char*> (arena.allocate (256));
    EXPECT_TRUE (allBytesAre (again, 256, 0));
    std::memset (again, 0xab, 256);
    arena.releaseAll();
    EXPECT_EQ (arena.reservedBytes(), 0u);
    EXPECT_TRUE (allBytesAre (arena.allocate (256), 256, 0));
}

// Pointers that the arena did not hand out free nothing; sizes that cannot be rounded to a
// block or a chunk are refused instead of wrapping around to a small allocation.
TEST (LargePageArena, ForeignPointersAndImpossibleSizesAreRefused)
{
    LargePageArena arena;
    auto* block = static_cast<char*> (arena.allocate (1000));
    int onTheStack = 0;

    EXPECT_FALSE (arena.release (nullptr));
    EXPECT_FALSE (arena.release (&onTheStack));
    EXPECT_FALSE (arena.release (block + 1024)) << "beyond the space handed out";
    EXPECT_EQ (arena.reservedBytes(), chunk);

    const auto most = std::numeric_limits<std::size_t>::max();
    for (std::size_t size : { most, most - 1, most - 63, most - chunk + 2 })
        EXPECT_THROW (arena.allocate (size), std::bad_alloc) << size;
    EXPECT_THROW (arena.allocateArray<float> (most / sizeof (float) + 2), std::bad_alloc) << "a count whose byte size wraps around to 4";
    EXPECT_EQ (arena.reservedBytes(), chunk);

    EXPECT_TRUE (arena.release (block));
    EXPECT_EQ (arena.reservedBytes(), 0u);
}

// On Linux every chunk is a mapping of its own with the huge-page advice, never a piece of the
// heap: heap memory handed out again is already on small pages, and the kernel would later
// merge it into large pages by copying, stalling the audio thread that touches it.
TEST (LargePageArena, ChunksAreMappingsOfTheirOwnWithTheHugePageAdvice)
{
#if ! defined(__linux__)
    GTEST_SKIP() << "Linux only";
#else
    // Churn the heap first, so that a chunk taken from it would land in reused memory.
    for (int i = 0; i < 4; ++i)
    {
        std::vector<char> churn ((std::size_t) (i + 1) * chunk, 1);
        ASSERT_EQ (churn[1], 1);
    }

    LargePageArena arena;
    for (std::size_t size : { std::size_t { 4096 }, 3 * chunk })
    {
        const auto at = reinterpret_cast<std::uintptr_t> (arena.allocate (size));
        std::ifstream maps ("/proc/self/smaps");
        ASSERT_TRUE (maps.good());
        std::string line, path, flags;
        bool inside = false;
        while (std::getline (maps, line))
        {
            std::uintptr_t start = 0, end = 0;
            char dash = 0;
            std::istringstream header (line);
            if (header >> std::hex >> start >> dash >> end && dash == '-')
            {
                inside = start <= at && at < end;
                if (inside)
                {
                    std::string perms, offset, device, inode;
                    header >> perms >> offset >> device >> inode;
                    std::getline (header >> std::ws, path);
                }
            }
            else if (inside && line.rfind ("VmFlags:", 0) == 0)
            {
                flags = line;
                break;
            }
        }
        EXPECT_EQ (path, "") << "the chunk lies in " << path;
        EXPECT_NE (flags.find (" hg"), std::string::npos) << flags;
    }
#endif
}
