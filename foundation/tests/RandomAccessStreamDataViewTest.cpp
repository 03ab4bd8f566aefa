// Utils::RandomAccessStreamDataView: block arithmetic, the zeros after the stream's end,
// the 1 MiB window, read failures, and the bytes of a real file.
#include "foundation/src/Utils/RandomAccessStreamDataView.h"

#include "foundation/src/Files/File.h"
#include "foundation/src/Utils/PointerRandomAccessStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

using Utils::DataView;
using Utils::RandomAccessStreamDataView;

namespace {

// The same seed gives the same bytes in each run, so a failure can be repeated.
std::vector<uint8_t> randomBytes(size_t size, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(size);
    for (uint8_t& b : bytes)
        b = uint8_t(random());
    return bytes;
}

/// A stream over memory that counts what it reads, can serve short reads, and can fail.
class TestStream : public Utils::RandomAccessStream {
public:
    explicit TestStream(std::vector<uint8_t> bytes)
        : FBytes(std::move(bytes))
    {
    }

    // Answers 0 both for a failure and at the end of the bytes; as lastError() stays 0, a caller
    // sees no difference between them.
    uint32_t read(void* buffer, uint32_t size) override
    {
        if (FFailing || FPosition >= FBytes.size())
            return 0;
        // The smallest of the request, the bytes left and FMaxRead. The check above ensures that
        // the subtraction cannot wrap around.
        const auto count = uint32_t(std::min<uint64_t>({ size, FBytes.size() - FPosition, FMaxRead }));
        std::copy_n(FBytes.begin() + ptrdiff_t(FPosition), count, static_cast<uint8_t*>(buffer));
        FPosition += count;
        FBytesRead += count;
        return count;
    }
    uint32_t write(const void*, uint32_t) override { return 0; }
    bool isWritable() const override { return false; }
    uint64_t position() override { return FPosition; }
    uint64_t size() override { return FBytes.size(); }
    // Only positions from the beginning are supported. One past the end is accepted, and the next
    // read there answers 0.
    uint64_t seek(int64_t offset, uint32_t origin) override
    {
        if (origin != Utils::soBegin)
            return Utils::InvalidPosition;
        FPosition = uint64_t(offset);
        return FPosition;
    }
    bool setSize(uint64_t) override { return false; }
    uint32_t lastError() const override { return 0; }

    // The members are open so that a test can shrink the bytes, limit or fail the reads, and look
    // at the counter while a view uses the stream.
    std::vector<uint8_t> FBytes;
    uint64_t FPosition = 0;
    uint64_t FBytesRead = 0;
    uint64_t FMaxRead = ~0ull;
    bool FFailing = false;
};

} // namespace

TEST(RandomAccessStreamDataViewTest, ShortStreamEndsInZeros)
{
    const std::vector<uint8_t> bytes = randomBytes(1000, 1);
    Utils::PointerRandomAccessStream stream(bytes.data(), bytes.size());
    RandomAccessStreamDataView view(&stream);
    EXPECT_EQ(view.blockSize(), 512u);
    EXPECT_EQ(view.blockCount(), 2u);
    EXPECT_EQ(view.size(), 1024u);
    EXPECT_EQ(view.maxSpan(), 1024u);
    EXPECT_EQ(view.absolutePosition(5), 5u);
    // The range ends at 1020, inside the padded size of 1024: 10 bytes are from the stream and 20
    // are padding.
    const uint8_t* tail = view.data(990, 30);
    ASSERT_NE(tail, nullptr);
    EXPECT_TRUE(std::equal(tail, tail + 10, bytes.begin() + 990));
    EXPECT_TRUE(std::all_of(tail + 10, tail + 30, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(view.data(1024, 1), nullptr);
    // 1000 + 25 is one more than 1024. A range that passes the end gives no data at all, not a
    // shortened piece.
    EXPECT_EQ(view.data(1000, 25), nullptr);
}

TEST(RandomAccessStreamDataViewTest, EmptyStream)
{
    TestStream stream({});
    RandomAccessStreamDataView view(&stream);
    EXPECT_EQ(view.blockCount(), 0u);
    EXPECT_EQ(view.maxSpan(), 0u);
    // With no data each position falls to start 0.
    EXPECT_EQ(view.spanStart(100), 0u);
    EXPECT_EQ(view.data(0, 1), nullptr);
    EXPECT_EQ(view.find("a", 1, 0, ~0ull), DataView::NotFound);
}

TEST(RandomAccessStreamDataViewTest, WindowOfOneMebibyte)
{
    TestStream stream(randomBytes(3u << 20, 2));
    RandomAccessStreamDataView view(&stream);
    // A span is half the window, so a request may begin in one span and run on into the next
    // without leaving the window.
    EXPECT_EQ(view.maxSpan(), 524288u);
    // The start is rounded down to a multiple of the span: 1048575 lies in the second one, which
    // begins at 524288.
    EXPECT_EQ(view.spanStart(1048575), 524288u);
    // The ten bytes cross the 1 MiB mark. The window has to begin at block 2047, byte 1048064, to
    // hold them all.
    const uint8_t* bytes = view.data(1048575, 10);
    ASSERT_NE(bytes, nullptr);
    EXPECT_TRUE(std::equal(bytes, bytes + 10, stream.FBytes.begin() + 1048575));
    EXPECT_EQ(stream.FBytesRead, 1048576u); // the window from block 2047
    // The window starts at a block's start. From byte 100 a full mebibyte touches 2049 blocks, one
    // more than the window holds; from 0 or 512 it touches exactly 2048.
    EXPECT_EQ(view.data(100, 1048576), nullptr);
    EXPECT_NE(view.data(0, 1048576), nullptr);
    EXPECT_NE(view.data(512, 1048576), nullptr);
    EXPECT_EQ(view.data(513, 1048576), nullptr);

    // Inside the window: no read.
    const uint64_t before = stream.FBytesRead;
    // The window from the request at 512 reaches to byte 1049088, and this one ends at 1048576.
    EXPECT_NE(view.data(524288, 524288), nullptr);
    EXPECT_EQ(stream.FBytesRead, before);
}

TEST(RandomAccessStreamDataViewTest, SequentialSpansReadEachByteOnce)
{
    TestStream stream(randomBytes((5u << 20) + 1234, 3));
    stream.FMaxRead = 100000; // short reads are taken up again
    RandomAccessStreamDataView view(&stream);
    // Each request runs 16 bytes into the next span, as a search does for a pattern across the
    // border. The count after the loop shows that these bytes are kept when the window moves on,
    // not read twice.
    for (uint64_t at = 0; at < view.size(); at += view.maxSpan()) {
        const auto length = uint32_t(std::min<uint64_t>(view.maxSpan() + 16, view.size() - at));
        const uint8_t* bytes = view.data(at, length);
        ASSERT_NE(bytes, nullptr) << at;
        // The view's size is rounded up to whole blocks, 5244416 for 5244114 bytes, so only the
        // part that the stream really has is compared.
        const size_t real = size_t(std::min<uint64_t>(length, stream.FBytes.size() - at));
        ASSERT_TRUE(std::equal(bytes, bytes + real, stream.FBytes.begin() + ptrdiff_t(at))) << at;
    }
    EXPECT_EQ(stream.FBytesRead, stream.FBytes.size());
    // Backwards, the window moves back and keeps what it holds.
    const uint8_t* back = view.data(1000, 100);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(std::equal(back, back + 100, stream.FBytes.begin() + 1000));
}

TEST(RandomAccessStreamDataViewTest, FailedReadAnswersNullAndIsTriedAgain)
{
    TestStream stream(randomBytes(4u << 20, 4));
    RandomAccessStreamDataView view(&stream);
    ASSERT_NE(view.data(0, 16), nullptr);
    stream.FFailing = true;
    // 2 MiB lies outside the window filled from 0, so the view has to read and meets the failure.
    EXPECT_EQ(view.data(2u << 20, 16), nullptr);
    EXPECT_THROW((void)view.requireData(2u << 20, 16), Utils::DataAccessError);
    EXPECT_EQ(view.data(0, 16), nullptr); // the window was emptied by the failed fill
    stream.FFailing = false;
    // A failure is not remembered: the same request works as soon as the stream does.
    const uint8_t* bytes = view.data(2u << 20, 16);
    ASSERT_NE(bytes, nullptr);
    EXPECT_TRUE(std::equal(bytes, bytes + 16, stream.FBytes.begin() + (2u << 20)));

    // A stream that ends early (it shrank after the view took its size): no data.
    stream.FBytes.resize(3u << 20);
    // The view still counts 4 MiB, so the request passes the bounds and fails only when the stream
    // delivers nothing.
    EXPECT_EQ(view.data((3u << 20) + 100, 16), nullptr);
}

TEST(RandomAccessStreamDataViewTest, ReadsAFileAsItIs)
{
    const std::vector<uint8_t> bytes = randomBytes((2u << 20) + 777, 5);
    // The random number keeps test runs at the same time from using the same file.
    const std::string path = (std::filesystem::path(testing::TempDir())
        / ("kn_stream_view_" + std::to_string(std::random_device()()) + ".bin"))
                                 .string();
    // The stream is a temporary that closes at the end of this statement, so all bytes are written
    // out before the file is opened for reading.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    {
        Files::File file(path);
        ASSERT_TRUE(file.open(false));
        RandomAccessStreamDataView view(&file);
        // Rounded up: 2097929 bytes are 4097 full blocks and a part of one more, so 4098.
        EXPECT_EQ(view.blockCount(), (bytes.size() + 511) / 512);
        std::mt19937 random(6);
        for (int i = 0; i < 2000; ++i) {
            const uint64_t at = random() % bytes.size();
            // Cut at the real end, so the comparison never reaches the padding. Below 600000 bytes
            // each request also fits the window wherever it begins.
            const auto length = uint32_t(std::min<uint64_t>(random() % 600000, bytes.size() - at));
            const uint8_t* got = view.data(at, length);
            ASSERT_NE(got, nullptr) << at << " " << length;
            ASSERT_TRUE(std::equal(got, got + length, bytes.begin() + ptrdiff_t(at))) << at << " " << length;
        }
        const uint8_t pattern[] = { bytes[2000000], bytes[2000001], bytes[2000002], bytes[2000003] };
        // The four bytes are known to be at 2000000, but the same ones may occur earlier by
        // chance, hence "at most".
        EXPECT_LE(view.find(pattern, 4, 0, ~0ull), 2000000u);
    }
    std::filesystem::remove(path);
}
