// The stream block reader: block count of a range, zeros after the range's end in its last
// block, the range's offset, and stream failures as results.
#include "foundation/src/Utils/RandomAccessStreamBlockReader.h"

#include "foundation/src/Utils/PointerRandomAccessStream.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

// Mixing in the higher bits of the index keeps the pattern from repeating every 256 bytes: byte 0
// is 0, byte 256 is 1 and byte 512 is 2. A read from the wrong block is therefore noticed.
std::vector<uint8_t> counting(size_t size)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(i ^ (i >> 8));
    return bytes;
}

// A stream that fails its seeks or reads with a given error after some bytes.
class FailingStream : public Utils::PointerRandomAccessStream {
public:
    FailingStream(const std::vector<uint8_t>& bytes, bool failSeek, uint32_t readLimit, uint32_t error)
        : PointerRandomAccessStream(bytes.data(), bytes.size())
        , FFailSeek(failSeek)
        , FReadLimit(readLimit)
        , FError(error)
    {
    }
    uint64_t seek(int64_t offset, uint32_t origin) override
    {
        // Answers the failure without moving the position.
        if (FFailSeek)
            return Utils::InvalidPosition;
        return PointerRandomAccessStream::seek(offset, origin);
    }
    uint32_t read(void* buffer, uint32_t size) override
    {
        // Cuts each request to the limit, which produces a short read; UINT32_MAX leaves the
        // request as it is.
        return PointerRandomAccessStream::read(buffer, std::min(size, FReadLimit));
    }
    // Answers the given error whatever happened before, so a short read can be combined with any
    // error, even with none.
    uint32_t lastError() const override { return FError; }

private:
    bool FFailSeek;
    uint32_t FReadLimit;
    uint32_t FError;
};

} // namespace

TEST(RandomAccessStreamBlockReaderTest, LastBlockIsFilledWithZeros)
{
    const auto bytes = counting(1000);
    Utils::PointerRandomAccessStream stream(bytes.data(), bytes.size());
    // With both bounds 0 the range is the whole stream: 1000 bytes make two blocks of 512.
    Utils::RandomAccessStreamBlockReader reader(stream, 512, 8, 0, 0);
    EXPECT_EQ(reader.blockCount(), 2u);
    EXPECT_EQ(reader.blockSize(), 512u);
    EXPECT_EQ(reader.preferredBlockCount(), 8u);

    // Filled with a value other than zero, so the zeros found later must have been written by the
    // reader.
    std::vector<uint8_t> buffer(1024, 0xEE);
    ASSERT_EQ(reader.read(1, 1, buffer.data()), ErrorCodes::resOK);
    EXPECT_TRUE(std::equal(bytes.begin() + 512, bytes.end(), buffer.begin()));
    // The last block holds 1000 - 512 = 488 real bytes, and the 24 after them are padding.
    EXPECT_TRUE(std::all_of(buffer.begin() + 488, buffer.begin() + 512, [](uint8_t b) { return b == 0; }));

    std::fill(buffer.begin(), buffer.end(), 0xEE);
    ASSERT_EQ(reader.read(0, 2, buffer.data()), ErrorCodes::resOK);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), buffer.begin()));
    EXPECT_TRUE(std::all_of(buffer.begin() + 1000, buffer.end(), [](uint8_t b) { return b == 0; }));

    EXPECT_EQ(reader.read(0, 3, buffer.data()), ErrorCodes::resOutOfBounds);
    EXPECT_EQ(reader.read(3, 1, buffer.data()), ErrorCodes::resOutOfBounds);
    EXPECT_EQ(reader.read(2, 1, buffer.data()), ErrorCodes::resOutOfBounds);
    // Reading no blocks is allowed even right behind the last one, whereas one block from there is
    // out of bounds.
    EXPECT_EQ(reader.read(2, 0, buffer.data()), ErrorCodes::resOK);
}

TEST(RandomAccessStreamBlockReaderTest, RangeOfTheStream)
{
    const auto bytes = counting(12288);
    Utils::PointerRandomAccessStream stream(bytes.data(), bytes.size());
    // The last two numbers are the start and the end of the range, not a start and a length: 8192
    // - 4096 = 4096 bytes, which are 8 blocks.
    Utils::RandomAccessStreamBlockReader reader(stream, 512, 8, 4096, 8192);
    EXPECT_EQ(reader.blockCount(), 8u);
    std::vector<uint8_t> buffer(4096);
    ASSERT_EQ(reader.read(0, 8, buffer.data()), ErrorCodes::resOK);
    EXPECT_TRUE(std::equal(bytes.begin() + 4096, bytes.begin() + 8192, buffer.begin()));
    EXPECT_EQ(
        reader.read(8, 1, buffer.data()), ErrorCodes::resOutOfBounds); // stream bytes 8192.. are outside

    // A range that ends inside a block: the rest of that block is zeros, not stream bytes.
    Utils::RandomAccessStreamBlockReader partial(stream, 512, 8, 100, 700);
    // The range has 600 bytes: one full block and 88 bytes of a second.
    EXPECT_EQ(partial.blockCount(), 2u);
    ASSERT_EQ(partial.read(1, 1, buffer.data()), ErrorCodes::resOK);
    // Block 1 begins at stream byte 100 + 512 = 612, as blocks count from the range's start and
    // need not be aligned in the stream.
    EXPECT_TRUE(std::equal(bytes.begin() + 612, bytes.begin() + 700, buffer.begin()));
    EXPECT_TRUE(std::all_of(buffer.begin() + 88, buffer.begin() + 512, [](uint8_t b) { return b == 0; }));
}

TEST(RandomAccessStreamBlockReaderTest, StreamFailuresBecomeResults)
{
    const auto bytes = counting(4096);
    std::vector<uint8_t> buffer(4096);
    struct Case {
        const char* name;
        bool failSeek;
        uint32_t readLimit;
        uint32_t error;
        ErrorCodes::EResult result;
    };
    // A failed seek or a short read gives the result that belongs to the stream's error. A short
    // read for which the stream reports no error has nothing to translate and becomes an internal
    // error.
    const Case cases[] = {
        { "SeekFails", true, UINT32_MAX, 1117, ErrorCodes::resIOError },
        { "ShortReadWithError", false, 100, 21, ErrorCodes::resNotReady },
        { "ShortReadWithoutError", false, 100, 0, ErrorCodes::resInternalError },
    };
    for (const Case& c : cases) {
        FailingStream stream(bytes, c.failSeek, c.readLimit, c.error);
        Utils::RandomAccessStreamBlockReader reader(stream, 512, 8, 0, 0);
        // Two blocks are 1024 bytes, far above the limit of 100, so the read is certain to come up
        // short.
        EXPECT_EQ(reader.read(1, 2, buffer.data()), c.result) << c.name;
    }
}
