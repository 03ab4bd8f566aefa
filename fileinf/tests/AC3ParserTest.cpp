// AC-3 streams: the frame size table, the chain, its ends, and the files of ffmpeg's AC-3
// encoder.
#include "fileinf/src/AC3Parser.h"

#include "fileinf/tests/AudioSamples.h"
#include "foundation/tests/MemoryDataView.h"

#include <gtest/gtest.h>

using namespace FileInf;
using namespace AudioSamples;

namespace {

// Byte 4 holds fscod above the six bits of frmsizecod, so (0, 20) gives 0x14 and a frame of 768
// bytes; bsid fills the top five bits of byte 5. A pair outside the size table has size 0, and the
// minimum of 6 then keeps the header whole, so that a chain can be followed by a bare invalid
// header.
Bytes ac3Frame(uint32_t fscod, uint32_t frmsizecod, uint32_t bsid = 8)
{
    Bytes frame = { 0x0B, 0x77, 0x12, 0x34, uint8_t(fscod << 6 | frmsizecod), uint8_t(bsid << 3) };
    frame.resize(std::max<uint32_t>(AC3Parser::frameSize(fscod, frmsizecod), 6), 0x5A);
    return frame;
}

std::pair<EParseStatus, uint64_t> walk(const Bytes& bytes)
{
    TestViews::MemoryDataView view(bytes, 1, 65536);
    AC3Parser parser(view);
    const EParseStatus status = parser.parse(pfFileSize);
    // After a failure the type is compared with itself, so ftAC3 is demanded only of a stream that
    // was accepted.
    EXPECT_EQ(parser.fileType(), status == psFailed ? parser.fileType() : ftAC3);
    return { status, parser.fileSize() };
}

} // namespace

TEST(AC3ParserTest, FrameSizes)
{
    // Codes 20 and 21 share one size at fscod 0, while at fscod 1 such a pair differs by one
    // 16-bit word, 138 against 140 bytes. fscod 3 and frmsizecod 38 lie outside the table and give
    // 0.
    struct Row {
        uint32_t FFscod, FFrmsizecod, FSize;
    };
    // clang-format off
    const Row rows[] = {
        { 0, 20, 768 }, { 0, 21, 768 }, { 0, 0, 128 }, { 0, 37, 2560 },
        { 1, 0, 138 }, { 1, 1, 140 }, { 1, 37, 2788 },
        { 2, 0, 192 }, { 2, 37, 3840 },
        { 3, 0, 0 }, { 0, 38, 0 },
    };
    // clang-format on
    for (const Row& row : rows)
        EXPECT_EQ(AC3Parser::frameSize(row.FFscod, row.FFrmsizecod), row.FSize)
            << row.FFscod << " " << row.FFrmsizecod;
}

TEST(AC3ParserTest, ChainOfFrames)
{
    struct Row {
        const char* FName;
        Bytes FBytes;
        EParseStatus FStatus;
        uint64_t FSize;
    };
    const Bytes frame = ac3Frame(0, 20);
    // 120 frames would be enough for a result, yet three bytes of one more frame, too few to reach
    // its size code, turn the result into a failure.
    Bytes cutInHeader = repeat(frame, 120) + Bytes { 0x0B, 0x77, 0x00 };
    // The first two rows fix the threshold: 100 frames of 768 bytes give 76800, 99 fail. The rows
    // with an invalid header put it after exactly 100 good frames, so the expected size also shows
    // that the bad frame is not counted.
    const Row rows[] = {
        { "100 frames and zeros", repeat(frame, 100) + Bytes(1000, 0), psComplete, 76800 },
        { "99 frames", repeat(frame, 99) + Bytes(1000, 0), psFailed, 0 },
        // Data that ends exactly after the last frame ends the stream there.
        { "150 frames fill the window", repeat(frame, 150), psComplete, 150 * 768 },
        { "data ends inside a frame start", cutInHeader, psFailed, 0 },
        { "44.1 kHz frames alternate", repeat(ac3Frame(1, 0) + ac3Frame(1, 1), 60) + Bytes(10, 0), psComplete,
            60 * 278 },
        { "bsid 12 ends the chain", repeat(frame, 100) + ac3Frame(0, 20, 12) + Bytes(10, 0), psComplete,
            76800 },
        { "fscod 3 ends the chain", repeat(frame, 100) + ac3Frame(3, 20) + Bytes(10, 0), psComplete, 76800 },
        { "frmsizecod 38 ends the chain", repeat(frame, 100) + ac3Frame(0, 38) + Bytes(10, 0), psComplete,
            76800 },
        { "erased flash", Bytes(1 << 20, 0xFF), psFailed, 0 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.FName);
        const auto [status, size] = walk(row.FBytes);
        EXPECT_EQ(status, row.FStatus);
        if (status != psFailed) {
            EXPECT_EQ(size, row.FSize);
        }
    }
}

class AC3SampleTest : public ::testing::TestWithParam<const char*> { };

TEST_P(AC3SampleTest, SizeWithJunkBehindEqualsTheFile)
{
    const std::string name = GetParam();
    const Bytes file = readSample(name);
    ASSERT_EQ(std::to_string(file.size()), expectedValue(name, "size"));
    for (const Bytes& junk : junkTails()) {
        const auto [status, size] = walk(file + junk);
        EXPECT_EQ(status, psComplete);
        EXPECT_EQ(size, file.size());
    }
    // Without a tail the chain has to end on the last byte of the data, a different end from
    // meeting bytes that are no frame.
    const auto [status, size] = walk(file);
    EXPECT_EQ(status, psComplete);
    EXPECT_EQ(size, file.size());
}

INSTANTIATE_TEST_SUITE_P(
    Ffmpeg, AC3SampleTest, ::testing::Values("ac3_48k_mono_32k.ac3", "ac3_44k_mono_32k.ac3"));
