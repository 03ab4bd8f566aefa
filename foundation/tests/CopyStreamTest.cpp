// Copying between streams: piece sizes, the end of the source and a destination that
// stops taking bytes.
#include "foundation/src/Utils/CopyStream.h"

#include "foundation/src/Files/File.h"
#include "foundation/src/Utils/PointerRandomAccessStream.h"
#include "foundation/tests/ScratchFolder.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Records the sizes asked of it and serves bytes from a pointer stream.
class RecordingSource : public Utils::SequentialInStream {
public:
    explicit RecordingSource(const std::vector<uint8_t>& bytes)
        : FStream(bytes.data(), bytes.size())
    {
    }
    bool hasMore() override { return FStream.hasMore(); }
    uint32_t read(void* buffer, uint32_t size) override
    {
        const uint32_t got = FStream.read(buffer, size);
        // What is kept is the count delivered, not the size requested, so a short read at the end
        // shows its real length.
        FReads.push_back(got);
        return got;
    }
    uint32_t skip(uint32_t count) override { return FStream.skip(count); }

    std::vector<uint32_t> FReads;

private:
    Utils::PointerRandomAccessStream FStream;
};

// Takes at most a fixed number of bytes in all, like a disk that fills up.
class FillingSink : public Utils::SequentialOutStream {
public:
    explicit FillingSink(uint32_t room)
        : FRoom(room)
    {
    }
    uint32_t write(const void* buffer, uint32_t size) override
    {
        // Once the room is used up, a write takes 0 bytes. With room for 5000 and pieces of 4096,
        // the first write takes 4096, the second 904.
        const uint32_t taken = std::min(size, FRoom);
        FBytes.insert(
            FBytes.end(), static_cast<const uint8_t*>(buffer), static_cast<const uint8_t*>(buffer) + taken);
        FRoom -= taken;
        return taken;
    }
    bool isWritable() const override { return FWritable; }

    std::vector<uint8_t> FBytes;
    // Tests clear this to act as a destination that refuses data from the start.
    bool FWritable = true;

private:
    uint32_t FRoom;
};

std::vector<uint8_t> pattern(size_t size)
{
    std::vector<uint8_t> bytes(size);
    // The second term keeps pieces apart: i * 7 alone repeats after 256 bytes, so offsets 0 and
    // 4096 would both give 0. With it, offset 4096 gives 4096 / 251 = 16, and a piece copied twice
    // or out of order is noticed.
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(i * 7 + i / 251);
    return bytes;
}

} // namespace

TEST(CopyStreamTest, CopiesInPiecesUntilTheSourceEnds)
{
    const auto bytes = pattern(6000);
    RecordingSource source(bytes);
    FillingSink sink(UINT32_MAX);
    EXPECT_EQ(Utils::copyStream(sink, source, 10000), 6000u);
    // 6000 bytes make one full piece of 4096 and a rest of 1904. Exactly two entries also mean
    // that no empty read follows the short one.
    EXPECT_EQ(source.FReads, (std::vector<uint32_t> { 4096, 1904 }));
    EXPECT_EQ(sink.FBytes, bytes);
}

TEST(CopyStreamTest, StopsAtTheCount)
{
    const auto bytes = pattern(10000);
    RecordingSource source(bytes);
    FillingSink sink(UINT32_MAX);
    EXPECT_EQ(Utils::copyStream(sink, source, 8192), 8192u);
    EXPECT_EQ(source.FReads, (std::vector<uint32_t> { 4096, 4096 }));
}

TEST(CopyStreamTest, CountsOnlyWhatTheDestinationTook)
{
    const auto bytes = pattern(10000);
    RecordingSource source(bytes);
    FillingSink sink(5000);
    // The source has by then delivered two pieces, 8192 bytes, so it stands 3192 bytes ahead of
    // what the destination holds. The return value must follow the destination.
    EXPECT_EQ(Utils::copyStream(sink, source, 10000), 5000u);
    EXPECT_EQ(source.FReads.size(), 2u); // no reading on after the destination is full

    RecordingSource again(bytes);
    FillingSink closed(UINT32_MAX);
    closed.FWritable = false;
    EXPECT_EQ(Utils::copyStream(closed, again, 10000), 0u);
    // The destination is asked before the first read, so a closed one costs the source no bytes.
    EXPECT_TRUE(again.FReads.empty());
}

TEST(CopyStreamTest, CopiesAFileIntoAFile)
{
    // Declared before the files, the folder is destroyed after them.
    ScratchFolder folder;
    const auto bytes = pattern(6000);
    Files::File source(folder / "source"), destination(folder / "destination");
    ASSERT_TRUE(source.create(false));
    ASSERT_EQ(source.write(bytes.data(), uint32_t(bytes.size())), bytes.size());
    // Writing leaves the position at the end, where a copy would find nothing; the destination is
    // rewound below for the same reason.
    ASSERT_TRUE(source.rewind());
    ASSERT_TRUE(destination.create(true));
    EXPECT_EQ(Utils::copyStream(destination, source, 10000), 6000u);
    EXPECT_EQ(destination.size(), 6000u);

    std::vector<uint8_t> back(6000);
    ASSERT_TRUE(destination.rewind());
    EXPECT_EQ(destination.read(back.data(), 6000), 6000u);
    EXPECT_EQ(back, bytes);
}
