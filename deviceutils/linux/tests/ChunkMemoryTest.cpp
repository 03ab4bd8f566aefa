// Chunk buffer memory: blocks aligned to the granule, as large as asked rounded up, and given
// back to the system when released, without touching a neighbour.
#include "deviceutils/src/ChunkMemory.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

using namespace DeviceUtils;

namespace {

/// Whether every page of [block, block + bytes) is mapped in this process.
bool mapped(const void* block, size_t bytes)
{
    std::vector<unsigned char> pages((bytes + size_t(::getpagesize()) - 1) / size_t(::getpagesize()));
    return ::mincore(const_cast<void*>(block), bytes, pages.data()) == 0;
}

} // namespace

TEST(ChunkMemoryTest, BlocksAreAlignedWholeAndGoBackToTheSystem)
{
    constexpr size_t G = ChunkMemoryGranule;
    const struct {
        size_t asked, rounded;
    } cases[] = { { 1, G }, { G - 1, G }, { G, G }, { G + 1, 2 * G }, { 3 * G, 3 * G } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        auto* block = static_cast<uint8_t*>(allocateChunkMemory(c.asked));
        auto* neighbour = static_cast<uint8_t*>(allocateChunkMemory(c.asked));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % G, 0u);
        std::memset(block, 0xA5, c.rounded);
        std::memset(neighbour, 0x5A, c.rounded);
        EXPECT_TRUE(mapped(block, c.rounded));

        releaseChunkMemory(block, c.asked);
        EXPECT_FALSE(mapped(block, c.rounded)) << "the whole block went back";
        EXPECT_EQ(errno, ENOMEM);
        ASSERT_TRUE(mapped(neighbour, c.rounded));
        EXPECT_EQ(neighbour[0], 0x5A);
        EXPECT_EQ(neighbour[c.rounded - 1], 0x5A) << "the neighbour is whole";
        releaseChunkMemory(neighbour, c.asked);
    }
}
