// The handle, stream and subset readers return the same bytes as dd(1) for random block
// ranges of an image file and, where a loop device can be attached, of a block device.
#include "foundation/src/Files/File.h"
#include "foundation/src/Utils/HandleBlockReader.h"
#include "foundation/src/Utils/RandomAccessStreamBlockReader.h"
#include "foundation/src/Utils/SubsetBlockReader.h"

#include "foundation/tests/ScratchFolder.h"
#include "foundation/tests/ShellCommand.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

using ShellTest::LoopDevice;
using ShellTest::runCommand;

namespace {

// dd's bytes of count blocks of blockSize from block first on.
std::string ddBlocks(const std::string& path, uint32_t blockSize, uint64_t first, uint32_t count)
{
    return runCommand("dd if='" + path + "' bs=" + std::to_string(blockSize)
        + " skip=" + std::to_string(first) + " count=" + std::to_string(count) + " status=none");
}

std::string readBlocks(Utils::BlockReader& reader, uint64_t first, uint32_t count)
{
    std::string bytes(size_t(count) * reader.blockSize(), '\xEE');
    const auto result = reader.read(first, count, bytes.data());
    return result == ErrorCodes::resOK ? bytes : "result " + std::to_string(int(result));
}

// An image whose every 512-byte block differs: random bytes.
void writeImage(const std::string& path, size_t size)
{
    std::mt19937 random(1234);
    std::vector<char> bytes(size);
    for (char& byte : bytes)
        byte = char(random());
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// Compares every reader over the path with dd for random ranges; the image is a whole
// number of 4096-byte blocks.
void compareWithDd(const std::string& path, uint64_t imageBytes)
{
    std::unique_ptr<Utils::HandleBlockReader> handle;
    ASSERT_EQ(Utils::HandleBlockReader::openReadOnly(path, 512, 128, handle), ErrorCodes::resOK);
    ASSERT_EQ(handle->blockCount(), imageBytes / 512);

    Files::File file(path);
    ASSERT_TRUE(file.open(false));
    Utils::RandomAccessStreamBlockReader stream(file, 512, 128, 0, 0);
    ASSERT_EQ(stream.blockCount(), imageBytes / 512);

    // Parent blocks of 4096 bytes, counted in 512-byte blocks, from parent block 3 on.
    std::unique_ptr<Utils::HandleBlockReader> parent;
    ASSERT_EQ(Utils::HandleBlockReader::openReadOnly(path, 4096, 16, parent), ErrorCodes::resOK);
    const uint64_t parentFirst = 3, parentEnd = imageBytes / 4096 - 2;
    Utils::SubsetBlockReader subset(*parent, 512, parentFirst, parentEnd);
    ASSERT_EQ(subset.blockCount(), (parentEnd - parentFirst) * 8);

    std::mt19937_64 random(99);
    for (int i = 0; i < 24; ++i) {
        const uint32_t count = uint32_t(random() % 300) + 1;
        const uint64_t first = random() % (handle->blockCount() - count + 1);
        const std::string expected = ddBlocks(path, 512, first, count);
        ASSERT_EQ(expected.size(), size_t(count) * 512) << "dd did not answer";
        EXPECT_EQ(readBlocks(*handle, first, count), expected) << "handle " << first << "+" << count;
        EXPECT_EQ(readBlocks(stream, first, count), expected) << "stream " << first << "+" << count;

        const uint64_t subsetFirst
            = random() % (subset.blockCount() - std::min<uint64_t>(count, subset.blockCount()));
        const std::string expectedSubset = ddBlocks(path, 512, parentFirst * 8 + subsetFirst, count);
        EXPECT_EQ(readBlocks(subset, subsetFirst, count), expectedSubset)
            << "subset " << subsetFirst << "+" << count;
    }
    // The subset's last block is its range's last, and one more is refused, not read.
    const uint64_t last = subset.blockCount() - 1;
    EXPECT_EQ(readBlocks(subset, last, 1), ddBlocks(path, 512, parentFirst * 8 + last, 1));
    std::vector<char> buffer(1024);
    EXPECT_EQ(subset.read(last, 2, buffer.data()), ErrorCodes::resOutOfBounds);
}

} // namespace

TEST(BlockReadersMatchDdTest, ImageFile)
{
    ScratchFolder folder;
    const std::string image = folder / "image";
    const uint64_t imageBytes = 600 * 4096;
    writeImage(image, imageBytes);
    compareWithDd(image, imageBytes);
}

TEST(BlockReadersMatchDdTest, LoopDevice)
{
    ScratchFolder folder;
    const std::string image = folder / "image";
    const uint64_t imageBytes = 600 * 4096;
    writeImage(image, imageBytes);
    LoopDevice loop(image);
    if (loop.path().empty())
        GTEST_SKIP() << "no loop device could be attached here (losetup -f --show needs root and /dev/loop*)";
    compareWithDd(loop.path(), imageBytes);

    Files::File device(loop.path());
    ASSERT_TRUE(device.open(false));
    EXPECT_EQ(device.size(), imageBytes);
}
