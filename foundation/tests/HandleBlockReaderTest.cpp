// The handle reader and writer over files: bounds, whole-request reads and writes, a source
// that ends early, and open failures as results.
#include "foundation/src/Utils/HandleBlockReader.h"
#include "foundation/src/Utils/HandleBlockWriter.h"

#include "foundation/tests/ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

// i * 13 repeats every 256 bytes, so without i / 512 all blocks would be equal and a read of the
// wrong block would pass. With seed 1, blocks 0, 1 and 2 start with 1, 2 and 3.
std::vector<uint8_t> pattern(size_t size, uint8_t seed)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(i * 13 + seed + i / 512);
    return bytes;
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> readFile(const std::string& path)
{
    // Stream buffer iterators skip no white space, so binary content comes back byte for byte.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

} // namespace

TEST(HandleBlockReaderTest, ReadsWithinItsBlocks)
{
    ScratchFolder folder;
    const std::string path = folder / "blocks";
    const auto bytes = pattern(100 * 512 + 100, 1); // a partial block at the end is not counted
    writeFile(path, bytes);

    std::unique_ptr<Utils::HandleBlockReader> reader;
    ASSERT_EQ(Utils::HandleBlockReader::openReadOnly(path, 512, 64, reader), ErrorCodes::resOK);
    EXPECT_EQ(reader->blockCount(), 100u);
    EXPECT_EQ(reader->blockSize(), 512u);
    EXPECT_EQ(reader->preferredBlockCount(), 64u);

    // Room for two blocks, so that even the request for two below would stay inside the buffer if
    // it were carried out.
    std::vector<uint8_t> buffer(1024);
    ASSERT_EQ(reader->read(99, 1, buffer.data()), ErrorCodes::resOK);
    EXPECT_TRUE(std::equal(bytes.begin() + 99 * 512, bytes.begin() + 100 * 512, buffer.begin()));
    // Blocks 99 and 100 are asked for, but 99 is the last; the request is refused as a whole.
    EXPECT_EQ(reader->read(99, 2, buffer.data()), ErrorCodes::resOutOfBounds);
    // An empty request may start right at the end, 100 + 0 being within 100, but not behind it, as
    // the next line shows.
    EXPECT_EQ(reader->read(100, 0, buffer.data()), ErrorCodes::resOK);
    EXPECT_EQ(reader->read(101, 0, buffer.data()), ErrorCodes::resOutOfBounds);
    // The sum of start and count wraps round to 1 here, so a plain test of that sum against the
    // block count would let it through.
    EXPECT_EQ(reader->read(UINT64_MAX, 2, buffer.data()), ErrorCodes::resOutOfBounds);

    std::vector<uint8_t> all(100 * 512);
    // 100 blocks in one call: the preferred count of 64 is advice to callers, not a limit.
    ASSERT_EQ(reader->read(0, 100, all.data()), ErrorCodes::resOK);
    EXPECT_TRUE(std::equal(all.begin(), all.end(), bytes.begin()));

    // The source shrank under the reader (a device whose size dropped as it went away): the
    // request cannot be filled, and that is no bad sector.
    std::filesystem::resize_file(path, 50 * 512 + 10);
    // Block 50 has only 10 of its 512 bytes left. The answer is not resOutOfBounds, because the
    // bounds are still those from the opening.
    EXPECT_EQ(reader->read(50, 1, buffer.data()), ErrorCodes::resNotReady);
    // Block 49 ends at byte 25600, just inside the shortened file, so the reader goes on working
    // after the failure.
    EXPECT_EQ(reader->read(49, 1, buffer.data()), ErrorCodes::resOK);
}

TEST(HandleBlockReaderTest, OpenFailures)
{
    ScratchFolder folder;
    std::unique_ptr<Utils::HandleBlockReader> reader;
    EXPECT_EQ(
        Utils::HandleBlockReader::openReadOnly(folder / "missing", 512, 8, reader), ErrorCodes::resNotFound);
    EXPECT_EQ(reader, nullptr);
    // The file exists and holds one whole block, so only the block size of 0 can be the cause of
    // the refusal.
    writeFile(folder / "file", pattern(512, 0));
    EXPECT_EQ(Utils::HandleBlockReader::openReadOnly(folder / "file", 0, 8, reader),
        ErrorCodes::resInvalidParameter);
    EXPECT_EQ(reader, nullptr);
}

TEST(HandleBlockWriterTest, WritesWithinItsBlocks)
{
    ScratchFolder folder;
    const std::string path = folder / "target";
    auto expected = pattern(64 * 512, 7);
    writeFile(path, expected);

    std::unique_ptr<Utils::HandleBlockWriter> writer;
    ASSERT_EQ(Utils::HandleBlockWriter::openForWriting(path, 512, 16, writer), ErrorCodes::resOK);
    EXPECT_EQ(writer->blockCount(), 64u);
    // Another seed than the 7 of the target, so every byte that is overwritten changes and a
    // missing write shows in the comparison.
    const auto data = pattern(3 * 512, 99);
    ASSERT_EQ(writer->write(10, 3, data.data()), ErrorCodes::resOK);
    // The same change is made in memory, so the final comparison covers the untouched blocks too.
    std::copy(data.begin(), data.end(), expected.begin() + 10 * 512);
    ASSERT_EQ(writer->write(63, 1, data.data()), ErrorCodes::resOK);
    std::copy(data.begin(), data.begin() + 512, expected.begin() + 63 * 512);
    // 63 + 2 is past 64, so nothing may be written and the file must not grow.
    EXPECT_EQ(writer->write(63, 2, data.data()), ErrorCodes::resOutOfBounds);
    EXPECT_EQ(writer->write(64, 0, data.data()), ErrorCodes::resOK);
    EXPECT_EQ(writer->flush(), ErrorCodes::resOK);
    // The writer is destroyed before the file is read back.
    writer.reset();
    EXPECT_EQ(readFile(path), expected); // nothing written past the blocks, nothing truncated
}

TEST(HandleBlockWriterTest, RefusesWhatIsNotAnExistingFileOrBlockDevice)
{
    ScratchFolder folder;
    std::unique_ptr<Utils::HandleBlockWriter> writer;
    EXPECT_EQ(Utils::HandleBlockWriter::openForWriting(folder / "missing", 512, 8, writer),
        ErrorCodes::resNotFound);
    // Opening for writing must not create the file as a side effect.
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
    EXPECT_EQ(Utils::HandleBlockWriter::openForWriting(folder.path().string(), 512, 8, writer),
        ErrorCodes::resInvalidParameter);
    // /dev/null exists and can be written, but it is a character device, which has no blocks to
    // count.
    EXPECT_EQ(Utils::HandleBlockWriter::openForWriting("/dev/null", 512, 8, writer),
        ErrorCodes::resInvalidParameter);
    EXPECT_EQ(writer, nullptr);
}
