// The subset reader: geometry in its own block size, the parent reads it makes, and the
// refusal of requests past the subset.
#include "foundation/src/Utils/SubsetBlockReader.h"

#include "foundation/src/Log/ObjectDumper.h"
#include "foundation/src/Utils/PointerRandomAccessStream.h"
#include "foundation/src/Utils/RandomAccessStreamBlockReader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <vector>

namespace {

// Parent whose byte at absolute offset o is uint8_t(o * 31 + o / 4096); records its reads.
class FakeParent : public Utils::BlockReader {
public:
    FakeParent(uint32_t blockSize, uint64_t blockCount, uint32_t preferred)
        : FBlockSize(blockSize)
        , FBlockCount(blockCount)
        , FPreferred(preferred)
    {
    }
    uint64_t blockCount() const override { return FBlockCount; }
    uint32_t blockSize() const override { return FBlockSize; }
    uint32_t preferredBlockCount() const override { return FPreferred; }
    ErrorCodes::EResult read(uint64_t first, uint32_t count, void* buffer) override
    {
        // The request is recorded before the checks, so FReads also holds reads that end in an
        // error. An empty FReads therefore proves that the parent was not called.
        FReads.push_back({ first, count, buffer });
        if (first + count > FBlockCount)
            return ErrorCodes::resOutOfBounds;
        // The range is half-open: with block 11 set to fail, a read of block 10 alone passes,
        // while a read of blocks 10 and 11 fails before a byte is written.
        if (first <= FFailingBlock && FFailingBlock < first + count)
            return ErrorCodes::resIOError;
        auto* out = static_cast<uint8_t*>(buffer);
        for (uint64_t i = 0; i < uint64_t(count) * FBlockSize; ++i)
            out[i] = byteAt(first * FBlockSize + i);
        return ErrorCodes::resOK;
    }
    // 31 * 4096 is a multiple of 256, so the first term alone would repeat the same content in
    // each 4096-byte block. The second term tells them apart: block 10 starts with the byte 10,
    // block 11 with 11.
    static uint8_t byteAt(uint64_t offset) { return uint8_t(offset * 31 + offset / 4096); }

    struct Read {
        uint64_t first;
        uint32_t count;
        void* buffer;
    };
    std::vector<Read> FReads;
    // A range that passes the bounds check cannot contain this block number, so reads fail this
    // way only after a test has set the field.
    uint64_t FFailingBlock = UINT64_MAX;

private:
    uint32_t FBlockSize;
    uint64_t FBlockCount;
    uint32_t FPreferred;
};

// ASSERT_EQ leaves only this helper, at the first wrong byte, which keeps a shifted buffer from
// printing one failure per byte. The calling test goes on.
void expectParentBytes(const std::vector<uint8_t>& bytes, uint64_t parentOffset)
{
    for (size_t i = 0; i < bytes.size(); ++i)
        ASSERT_EQ(bytes[i], FakeParent::byteAt(parentOffset + i)) << "byte " << i;
}

} // namespace

// Both counts are converted through bytes and rounded down. In the first row 2 parent blocks *
// 4096 / 512 give 16 blocks, and the preferred 16 * 4096 / 512 give 128. In the second row 17 *
// 512 / 4096 leaves 2.
TEST(SubsetBlockReaderTest, Geometry)
{
    struct Case {
        uint32_t parentBlockSize, parentPreferred, blockSize;
        uint64_t firstBlock, endBlock;
        uint64_t blockCount;
        uint32_t preferred;
    };
    const Case cases[] = {
        { 4096, 16, 512, 10, 12, 16, 128 },
        { 512, 128, 4096, 0, 17, 2, 16 }, // a partial block at the end is left out
        { 512, 128, 2048, 5, 5, 0, 32 }, // an empty range
        { 512, 128, 512, 9, 5, 0, 0 }, // end before first: empty, nothing derived
        { 512, 128, 0, 0, 10, 0, 0 }, // no block size: nothing to read
        { 4096, 1, 1u << 20, 0, 1000, 3, 0 }, // rounded down, also the preferred count
    };
    for (const Case& c : cases) {
        FakeParent parent(c.parentBlockSize, 1000, c.parentPreferred);
        Utils::SubsetBlockReader subset(parent, c.blockSize, c.firstBlock, c.endBlock);
        EXPECT_EQ(subset.blockSize(), c.blockSize);
        EXPECT_EQ(subset.blockCount(), c.blockCount)
            << c.blockSize << " " << c.firstBlock << " " << c.endBlock;
        // The preferred count is compared only where there is something to read. The rows with an
        // empty or reversed range or a zero block size check just the block size and the count.
        if (c.endBlock > c.firstBlock && c.blockSize != 0) {
            EXPECT_EQ(subset.preferredBlockCount(), c.preferred);
        }
    }
}

TEST(SubsetBlockReaderTest, UnalignedRequestReadsOneParentBlockAndCopiesPart)
{
    FakeParent parent(4096, 100, 16);
    Utils::SubsetBlockReader subset(parent, 512, 10, 12);
    std::vector<uint8_t> bytes(1024);
    // Bytes 512 to 1536 of the subset lie inside parent block 10. The buffer holds 1024 bytes, so
    // the 4096-byte parent block has to be read elsewhere and the wanted part copied.
    ASSERT_EQ(subset.read(1, 2, bytes.data()), ErrorCodes::resOK);
    ASSERT_EQ(parent.FReads.size(), 1u);
    EXPECT_EQ(parent.FReads[0].first, 10u);
    EXPECT_EQ(parent.FReads[0].count, 1u);
    expectParentBytes(bytes, 10 * 4096 + 512);
}

TEST(SubsetBlockReaderTest, AlignedWholeBlocksGoStraightIntoTheBuffer)
{
    FakeParent parent(4096, 100, 16);
    Utils::SubsetBlockReader subset(parent, 512, 10, 12);
    std::vector<uint8_t> bytes(4096);
    // Block 8 is byte 4096 of the subset, exactly the start of parent block 11, and 8 blocks fill
    // that parent block.
    ASSERT_EQ(subset.read(8, 8, bytes.data()), ErrorCodes::resOK);
    ASSERT_EQ(parent.FReads.size(), 1u);
    EXPECT_EQ(parent.FReads[0].first, 11u);
    EXPECT_EQ(parent.FReads[0].count, 1u);
    // The same address shows that no buffer in between was used for a whole parent block.
    EXPECT_EQ(parent.FReads[0].buffer, bytes.data());
    expectParentBytes(bytes, 11 * 4096);
}

TEST(SubsetBlockReaderTest, HeadMiddleAndTail)
{
    FakeParent parent(4096, 100, 16);
    Utils::SubsetBlockReader subset(parent, 512, 20, 30);
    // From 512-byte block 7 (the last eighth of parent block 20) through 27 blocks, which
    // end 1024 bytes into parent block 24.
    std::vector<uint8_t> bytes(27 * 512);
    // The 27 blocks split into 1 for the head, 24 for three whole parent blocks and 2 for the
    // tail.
    ASSERT_EQ(subset.read(7, 27, bytes.data()), ErrorCodes::resOK);
    ASSERT_EQ(parent.FReads.size(), 3u);
    EXPECT_EQ(parent.FReads[0].first, 20u); // head: the last 512 bytes of parent block 20
    EXPECT_EQ(parent.FReads[1].first, 21u); // parent blocks 21..23 in one read
    EXPECT_EQ(parent.FReads[1].count, 3u);
    EXPECT_EQ(parent.FReads[1].buffer, bytes.data() + 512);
    EXPECT_EQ(parent.FReads[2].first, 24u); // tail: the first 1024 bytes of parent block 24
    EXPECT_EQ(parent.FReads[2].count, 1u);
    expectParentBytes(bytes, 20 * 4096 + 7 * 512);

    // A larger own block size than the parent's.
    FakeParent small(512, 1000, 128);
    // 80 parent blocks of 512 bytes make 10 blocks of 4096. Block 4 then starts at parent block 3
    // + 4 * 8 = 35, and the two requested blocks cover 16 parent blocks.
    Utils::SubsetBlockReader large(small, 4096, 3, 3 + 80);
    std::vector<uint8_t> big(2 * 4096);
    ASSERT_EQ(large.read(4, 2, big.data()), ErrorCodes::resOK);
    expectParentBytes(big, 3 * 512 + 4 * 4096);
}

TEST(SubsetBlockReaderTest, RequestsPastTheSubsetAreRefusedWithoutReading)
{
    FakeParent parent(4096, 100, 16);
    Utils::SubsetBlockReader subset(parent, 512, 10, 12);
    std::vector<uint8_t> bytes(17 * 512);
    struct Case {
        uint64_t first;
        uint32_t count;
        ErrorCodes::EResult result;
    };
    // The subset has 16 blocks. An empty request is accepted at the end, 16, but not behind it. In
    // the last row first + count wraps around to 1, so a plain sum would look as if it were in
    // range.
    const Case cases[] = {
        { 15, 1, ErrorCodes::resOK },
        { 16, 0, ErrorCodes::resOK },
        { 15, 2, ErrorCodes::resOutOfBounds }, // the parent has these blocks, the subset does not
        { 16, 1, ErrorCodes::resOutOfBounds },
        { 17, 0, ErrorCodes::resOutOfBounds },
        { UINT64_MAX, 2, ErrorCodes::resOutOfBounds },
    };
    for (const Case& c : cases) {
        // The reads add up over the cases, so the list must be emptied before each one for the
        // check below to mean this request.
        parent.FReads.clear();
        EXPECT_EQ(subset.read(c.first, c.count, bytes.data()), c.result) << c.first << "+" << c.count;
        if (c.result != ErrorCodes::resOK) {
            EXPECT_TRUE(parent.FReads.empty());
        }
    }
}

TEST(SubsetBlockReaderTest, ParentFailureIsReturned)
{
    FakeParent parent(4096, 100, 16);
    // Parent block 11 holds the subset's blocks 8 to 15.
    parent.FFailingBlock = 11;
    Utils::SubsetBlockReader subset(parent, 512, 10, 12);
    std::vector<uint8_t> bytes(16 * 512);
    EXPECT_EQ(subset.read(0, 8, bytes.data()), ErrorCodes::resOK);
    // Blocks 4 to 11 take half of parent block 10 and half of block 11. The first half can be
    // read, yet the request as a whole returns the parent's error unchanged.
    EXPECT_EQ(subset.read(4, 8, bytes.data()), ErrorCodes::resIOError);
}

TEST(SubsetBlockReaderTest, DumpShowsTheParentAsItsActualClass)
{
    const std::vector<uint8_t> bytes(8192);
    Utils::PointerRandomAccessStream stream(bytes.data(), bytes.size());
    Utils::RandomAccessStreamBlockReader parent(stream, 4096, 4, 0, 0);
    Utils::SubsetBlockReader subset(parent, 512, 1, 2);
    std::ostringstream out;
    {
        Log::ObjectDumper dumper(out);
        dumper.dumpObject(subset);
    }
    const std::string text = out.str();
    // rfind with position 0 matches only at the start of the text, so this is a prefix test.
    EXPECT_EQ(text.rfind("[SubsetBlockReader: Parent=", 0), 0u) << text;
    EXPECT_NE(text.find("[RandomAccessStreamBlockReader: Stream="), std::string::npos) << text;
    // The match stops at "Data=" and picks up again at " Size=", which leaves what is written
    // between them open.
    EXPECT_NE(text.find("[PointerRandomAccessStream: Data="), std::string::npos) << text;
    EXPECT_NE(text.find(" Size=8192 Position=0 Writable=0]"), std::string::npos) << text;
    // One parent block of 4096 bytes gives 8 blocks of 512, and the parent's preferred 4 blocks
    // become 4 * 8 = 32.
    EXPECT_NE(text.find(" BlockCount=8 BlockSize=512 PreferredBlockCount=32 FirstBlock=1 EndBlock=2]"),
        std::string::npos)
        << text;
}
