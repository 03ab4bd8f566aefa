// Image devices: geometry of whole files and byte ranges, the bytes every block reads, the
// padded last block, refused writers, an image left untouched, readers that work side by
// side and outlive their device, and which paths the device contains.
#include "devices/src/VirtualDevice.h"
#include "devices/src/DeviceManager.h"
#include "foundation/src/Log/ObjectDumper.h"
#include "foundation/src/Utils/BlockReader.h"
#include "foundation/src/Utils/BlockWriter.h"

#include "devices/tests/DeviceTestFiles.h"
#include "foundation/tests/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <thread>

using namespace Devices;

namespace {

// These tests run image files through a real DeviceManager and check the devices and readers it
// hands out. Each test writes an image into a scratch folder, adds it with a byte range and block
// size, then fetches the device at index 0. Expected block contents are computed from the bytes
// written, with zeros wherever the range or its last block goes past the file. Other tests cover
// the dump, refused writers, reading from two threads after the device is removed, and path
// matching.
struct GeometryCase {
    const char* name;
    uint64_t fileSize;
    uint64_t begin;
    // An end equal to begin selects everything up to the end of the file: 1000 to 1000 on a file
    // of 10000 bytes gives an end of 10000. A larger end is kept even past the file, as with 8192
    // on a file of 5000 bytes.
    uint64_t end;
    uint32_t blockSize;
    uint64_t expectedEnd;
    // The range's length divided by the block size, rounded up. From 1000 to 10000 there are 9000
    // bytes, or 17 blocks of 512 and 296 bytes over, which makes 18.
    uint64_t expectedBlocks;
};

// clang-format off
const GeometryCase GeometryCases[] = {
    { "WholeOddFile",      1000000, 0,       0,       512,  1000000, 1954 }, // 64 bytes + 448 zeros at the end
    { "MiddleMegabyte",    3 << 20, 1 << 20, 2 << 20, 4096, 2 << 20, 256 },
    { "FromOffsetToEnd",   10000,   1000,    1000,    512,  10000,   18 },
    { "RangePastFileEnd",  5000,    4096,    8192,    1024, 8192,    4 },    // bytes past the file read as zeros
    { "EmptyFile",         0,       0,       0,       512,  0,       0 },
    { "BeginAtFileEnd",    4096,    4096,    4096,    512,  4096,    0 },
};
// clang-format on

void PrintTo(const GeometryCase& c, std::ostream* out) { *out << c.name; }

class VirtualDeviceGeometryTest : public testing::TestWithParam<GeometryCase> { };

TEST_P(VirtualDeviceGeometryTest, BlocksReadAsTheFileRange)
{
    const GeometryCase& c = GetParam();
    ScratchFolder folder;
    const std::string image = folder / "image.img";
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    const auto bytes = randomBytes(c.fileSize, 7);
    writeFile(image, bytes);
    const auto manager = DeviceManager::create();
    ASSERT_EQ(manager->addVirtualDevice(image.c_str(), c.begin, c.end, c.blockSize), ErrorCodes::resOK);
    VirtualDevice* device = manager->getVirtualDevice(0);
    // An assertion that ends the test, since the checks below all go through this pointer.
    ASSERT_NE(device, nullptr);

    EXPECT_EQ(device->getDeviceClass(), dcVirtual);
    EXPECT_EQ(device->getIdentifier(), image);
    EXPECT_EQ(device->getUniquePath(), image);
    EXPECT_EQ(device->getPropertyIdentifier(), image);
    EXPECT_TRUE(device->isReady());
    EXPECT_TRUE(device->isReadOnly());
    EXPECT_TRUE(device->getReadAccess());
    EXPECT_FALSE(device->getWriteAccess());
    EXPECT_FALSE(device->isHardwareDevice());
    EXPECT_EQ(device->getBeginOffset(), c.begin);
    EXPECT_EQ(device->getEndOffset(), c.expectedEnd);
    EXPECT_EQ(device->getBlockSize(), c.blockSize);
    EXPECT_EQ(device->getBlockCount(), c.expectedBlocks);
    // Counted in blocks and the same for every block size: 512 blocks are 256 KiB at 512 bytes
    // each and 2 MiB at 4096.
    EXPECT_EQ(device->getOptimalBlockCount(), 512u);

    std::unique_ptr<Utils::BlockReader> reader;
    ASSERT_EQ(device->openBlockReader(reader), ErrorCodes::resOK);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->blockCount(), c.expectedBlocks);
    EXPECT_EQ(reader->blockSize(), c.blockSize);
    EXPECT_EQ(reader->preferredBlockCount(), 512u);

    // What the blocks must hold: the range's bytes that the file has, zeros after them.
    std::vector<uint8_t> expected(c.expectedBlocks * c.blockSize, 0);
    // False for the empty file and for a range that begins at the file's end. There nothing is
    // copied, and no iterator is moved beyond the end of the bytes.
    if (c.begin < bytes.size()) {
        // The copy stops at whichever comes first, the end of the file or of the blocks. For 5000
        // bytes read from 4096 it takes 904 bytes and leaves 3192 of the 4096 as zeros.
        std::copy(bytes.begin() + c.begin,
            bytes.begin() + std::min<uint64_t>(bytes.size(), c.begin + expected.size()), expected.begin());
    }
    // Filled with 0xEE, not zero, so padding that the reader failed to write shows up as a
    // difference. The extra byte keeps the buffer from being empty when there are no blocks, and
    // is removed before the comparison.
    std::vector<uint8_t> actual(expected.size() + 1, 0xEE);
    if (c.expectedBlocks != 0) {
        ASSERT_EQ(reader->read(0, uint32_t(c.expectedBlocks), actual.data()), ErrorCodes::resOK);
    }
    actual.pop_back();
    EXPECT_TRUE(actual == expected);

    // Block by block from the end, so each request is a separate read.
    std::vector<uint8_t> block(c.blockSize);
    // Visits at most the last three blocks: with 1954 it reads 1953, 1952 and 1951, and stops at
    // 1950 because 1950 + 3 is less than 1954. With no blocks the first test fails before the body
    // runs.
    for (uint64_t b = c.expectedBlocks; b-- > 0 && b + 3 >= c.expectedBlocks;) {
        ASSERT_EQ(reader->read(b, 1, block.data()), ErrorCodes::resOK);
        EXPECT_TRUE(std::equal(block.begin(), block.end(), expected.begin() + b * c.blockSize))
            << "block " << b;
    }
    // The first block past the end is refused; for a device without blocks that is block 0.
    EXPECT_EQ(reader->read(c.expectedBlocks, 1, block.data()), ErrorCodes::resOutOfBounds);
    // Without this condition the subtraction below would wrap for a device with no blocks. The
    // request itself starts inside the device and ends one block outside, and must be refused as a
    // whole, not shortened.
    if (c.expectedBlocks != 0) {
        EXPECT_EQ(reader->read(c.expectedBlocks - 1, 2, block.data()), ErrorCodes::resOutOfBounds);
    }
    manager->releaseBlockReader(std::move(reader));
}

// The case names become part of the test names, so they must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, VirtualDeviceGeometryTest, testing::ValuesIn(GeometryCases),
    [](const auto& info) { return std::string(info.param.name); });

// Block 1953 starts at 1953 * 512 = 999936, so 64 of the 1000000 bytes fall into it and 448 remain
// to be padded. The file's bytes are 0x5A and the buffer starts as 0xEE, so data, padding and
// untouched memory can be told apart.
TEST(VirtualDeviceTest, LastBlockOfAnOddFileIsPaddedWithZeros)
{
    ScratchFolder folder;
    const std::string image = folder / "odd.img";
    writeFile(image, std::vector<uint8_t>(1000000, 0x5A));
    const auto manager = DeviceManager::create();
    ASSERT_EQ(manager->addVirtualDevice(image.c_str(), 0, 0, 512), ErrorCodes::resOK);
    std::unique_ptr<Utils::BlockReader> reader;
    ASSERT_EQ(manager->getVirtualDevice(0)->openBlockReader(reader), ErrorCodes::resOK);
    std::vector<uint8_t> block(512, 0xEE);
    ASSERT_EQ(reader->read(1953, 1, block.data()), ErrorCodes::resOK);
    EXPECT_EQ(std::count(block.begin(), block.begin() + 64, 0x5A), 64);
    EXPECT_EQ(std::count(block.begin() + 64, block.end(), 0), 448);
}

TEST(VirtualDeviceTest, DumpAddsFileNameAndRangeToTheDeviceMembers)
{
    ScratchFolder folder;
    const std::string image = folder / "dump.img";
    writeFile(image, randomBytes(3 << 20, 13));
    const auto manager = DeviceManager::create();
    // Takes the second megabyte of three: 1048576 bytes in blocks of 4096 give the 256 blocks in
    // the expected text.
    ASSERT_EQ(manager->addVirtualDevice(image.c_str(), 1 << 20, 2 << 20, 4096), ErrorCodes::resOK);
    std::ostringstream out;
    {
        Log::ObjectDumper dumper(out);
        manager->getVirtualDevice(0)->debugPrint(dumper);
    }
    // The path is expected without quotes. Dumps quote a value that has a space, so this
    // comparison relies on a scratch folder whose path has none.
    EXPECT_EQ(out.str(),
        " DeviceClass=dcVirtual Identifier=" + image + " UniquePath=" + image + " PropertyIdentifier=" + image
            + " ReadAccess=1 WriteAccess=0 ReadOnly=1 Ready=1 BlockSize=4096 BlockCount=256"
              " OptimalBlockCount=512 FileName="
            + image + " BeginOffset=1048576 EndOffset=2097152");
}

TEST(VirtualDeviceTest, NeverWritesTheImage)
{
    ScratchFolder folder;
    const std::string image = folder / "image.img";
    const auto bytes = randomBytes(256 * 1024, 8);
    writeFile(image, bytes);
    // With the file open to writing, the refusal below cannot come from its permissions.
    std::filesystem::permissions(image, std::filesystem::perms::all); // writable by anyone
    // Taken after the image has been written and its permissions set, so that only the device's
    // work lies between this time and the final check.
    const auto modified = std::filesystem::last_write_time(image);
    {
        const auto manager = DeviceManager::create();
        ASSERT_EQ(manager->addVirtualDevice(image.c_str(), 0, 0, 512), ErrorCodes::resOK);
        VirtualDevice* device = manager->getVirtualDevice(0);
        std::unique_ptr<Utils::BlockWriter> writer;
        EXPECT_EQ(device->openBlockWriter(writer), ErrorCodes::resAccessDenied);
        // A refused request must leave the caller's pointer empty.
        EXPECT_EQ(writer, nullptr);

        std::unique_ptr<Utils::BlockReader> reader;
        ASSERT_EQ(device->openBlockReader(reader), ErrorCodes::resOK);
        std::vector<uint8_t> all(bytes.size());
        // 256 KiB are exactly 512 blocks of 512 bytes, so this one request covers the whole image.
        ASSERT_EQ(reader->read(0, 512, all.data()), ErrorCodes::resOK);
        device->refresh();
        manager->releaseBlockReader(std::move(reader));
        EXPECT_EQ(manager->removeVirtualDevice(image.c_str()), ErrorCodes::resOK);
    }
    EXPECT_TRUE(readFile(image) == bytes);
    // Compared as well as the bytes, because writing the same contents back would change only the
    // time.
    EXPECT_EQ(std::filesystem::last_write_time(image), modified);
}

TEST(VirtualDeviceTest, ReadersWorkSideBySideAndOutliveTheDevice)
{
    ScratchFolder folder;
    const std::string image = folder / "image.img";
    const auto bytes = randomBytes(4 << 20, 9);
    writeFile(image, bytes);
    const auto manager = DeviceManager::create();
    ASSERT_EQ(manager->addVirtualDevice(image.c_str(), 0, 0, 512), ErrorCodes::resOK);
    // Declared after the manager, so the readers are destroyed before it when the test ends.
    std::unique_ptr<Utils::BlockReader> readers[2];
    for (auto& reader : readers)
        ASSERT_EQ(manager->getVirtualDevice(0)->openBlockReader(reader), ErrorCodes::resOK);
    // The device is removed while both readers are open and before either has read anything, so
    // every read below happens without it.
    ASSERT_EQ(manager->removeVirtualDevice(image.c_str()), ErrorCodes::resOK);

    // Two threads reading different places at once must each get their own bytes.
    int mismatches[2] = { 0, 0 };
    // Each thread uses its own reader, generator and buffer, and counts in its own array element,
    // so the threads need no lock among themselves. The counts are checked only after both joins.
    auto readAll = [&](int index) {
        std::mt19937 generator { uint32_t(index) };
        std::vector<uint8_t> buffer(64 * 512);
        for (int round = 0; round < 400; ++round) {
            const uint32_t count = 1 + generator() % 64;
            // The image has 8192 blocks. Since first is below 8192 - count, first + count is at
            // most 8191 and every request stays in bounds.
            const uint64_t first = generator() % (8192 - count);
            // A failed read counts as a mismatch too, and the comparison is then skipped because
            // the buffer may hold old bytes.
            if (readers[index]->read(first, count, buffer.data()) != ErrorCodes::resOK
                || !std::equal(buffer.begin(), buffer.begin() + count * 512, bytes.begin() + first * 512))
                ++mismatches[index];
        }
    };
    std::thread one(readAll, 0), two(readAll, 1);
    one.join();
    two.join();
    EXPECT_EQ(mismatches[0], 0);
    EXPECT_EQ(mismatches[1], 0);
}

TEST(VirtualDeviceTest, ContainsOnlyItsOwnFileByResolvedPath)
{
    ScratchFolder folder;
    std::filesystem::create_directory(folder.path() / "sub");
    const std::string image = folder / "sub/card.img";
    writeFile(image, randomBytes(4096, 10));
    // Differs from the image only in letter case. This needs a case-sensitive file system; on
    // another one it would overwrite the image itself.
    writeFile(folder / "sub/CARD.IMG", randomBytes(4096, 11));
    writeFile(folder / "sub/other.img", randomBytes(4096, 12));
    // A second name for the image outside its folder, which matches only if links are followed.
    std::filesystem::create_symlink(image, folder / "link.img");
    const auto manager = DeviceManager::create();
    ASSERT_EQ(manager->addVirtualDevice(image.c_str(), 0, 0, 512), ErrorCodes::resOK);
    const VirtualDevice* device = manager->getVirtualDevice(0);

    const std::string base = folder.path().string();
    // Different spellings of the image's path must match, backslashes included. Its own folder,
    // its neighbours and a name that does not exist must not.
    struct {
        std::string path;
        bool contained;
    } const cases[] = {
        { image, true },
        { base + "//sub/./card.img", true },
        { base + "\\sub\\card.img", true },
        { base + "/sub/../sub/card.img", true },
        { folder / "link.img", true },
        { folder / "sub/CARD.IMG", false }, // another file on a case-sensitive file system
        { folder / "sub/other.img", false },
        { folder / "sub/new-work-file", false },
        { folder / "sub", false },
        { "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(device->containsPath(c.path.c_str()), c.contained) << c.path;
    // Checked apart from the table because a std::string cannot be made from a null pointer.
    EXPECT_FALSE(device->containsPath(nullptr));
}

} // namespace
