// Magic Lantern: a hand-made clip built from the format's layout, and the block walk's ends.
#include "fileinf/src/MLVParser.h"

#include "fileinf/src/FileInfo.h"
#include "fileinf/src/FileTypeMagicLantern.h"
#include "fileinf/src/Identification.h"
#include "fileinf/tests/MPEGVideoSamples.h"
#include "foundation/tests/MemoryDataView.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace FileInf;
using namespace MPEGVideoSamples;

namespace {

// Builds one block: a 4-byte type, a little-endian size, then zeros up to that size. Offsets in
// fields count from the block's start, type and size included, and each value must fit inside the
// block because the copy doesn't grow it.
Bytes mlvBlock(const char* type, uint32_t size, const std::vector<std::pair<size_t, Bytes>>& fields = {})
{
    Bytes block = text(type) + le32(size);
    // Never cut below 8 bytes, so a block that declares size 0 still carries its type and size for
    // the walk to read.
    block.resize(std::max<size_t>(size, 8), 0);
    for (const auto& [at, value] : fields)
        std::copy(value.begin(), value.end(), block.begin() + ptrdiff_t(at));
    return block;
}

// The frame rate is a fraction, and its denominator at 48 fills the last 4 of the 52 bytes.
Bytes mlvHeader(uint32_t frames, uint32_t numerator, uint32_t denominator)
{
    return mlvBlock("MLVI", 52, { { 36, le32(frames) }, { 44, le32(numerator) }, { 48, le32(denominator) } });
}

Bytes videoFrame(uint32_t number) { return mlvBlock("VIDF", 64, { { 16, le32(number) } }); }

} // namespace

TEST(MLVParserTest, HandMadeClip)
{
    const Expected oracle = expected("mlv_48_frames.mlv");
    const Bytes file = readSample("mlv_48_frames.mlv");
    ASSERT_EQ(file.size(), oracle.number("size"));
    TestViews::MemoryDataView view(file, 1, uint32_t(file.size()));
    FileInfo info;
    FileTypeMagicLantern handler(view, file.size(), info);
    ASSERT_TRUE(handler.identify());
    EXPECT_EQ(info.fileType(), ftMLV);
    EXPECT_EQ(info.fileSize(), file.size());
    EXPECT_NEAR(info.videoFramesPerSecond(), oracle.real("fps"), 0.001);
    // At 24000/1001 frames per second, 48 frames last 2.002 seconds.
    EXPECT_NEAR(info.duration(), oracle.real("frames") / (24000.0 / 1001), 0.001);
    EXPECT_EQ(info.deviceModel(), "Canon EOS 5D Mark III");

    // The junk behind the clip must not be counted in its size.
    const auto parsed = parseAs<MLVParser>(file + junk(100), 7);
    EXPECT_EQ(parsed.FParser->fileSize(), file.size());
    EXPECT_EQ(parsed.FParser->frameCount(), oracle.number("frames"));
    EXPECT_EQ(parsed.FParser->cameraName(), "Canon EOS 5D Mark III");
}

TEST(MLVParserTest, BlockWalk)
{
    // 52 + 64 + 64 = 180 bytes. Frame number 7 implies 8 frames, fewer than the 100 the header
    // declares.
    const Bytes front = mlvHeader(100, 25, 1) + videoFrame(0) + videoFrame(7);
    struct Case {
        const char* FWhat;
        Bytes FData;
        EParseStatus FStatus;
        // End of the last accepted block, or 0 when the parse fails.
        uint64_t FSize;
        uint32_t FFrames;
    };
    // The expected frame count is the larger of the header's count and the highest frame number
    // plus one: 100 against 7 + 1 gives 100, 3 against 9 + 1 gives 10. The RAWI block declares 41
    // bytes but only 8 + 32 = 40 are there, so the size stays at 180 + 40 = 220.
    const Case cases[] = {
        { "header count above the frames seen", front + repeat(8, 0), psComplete, front.size(), 100 },
        { "frames above the header count", mlvHeader(3, 25, 1) + videoFrame(9) + repeat(8, 0), psComplete,
            52 + 64, 10 },
        { "a block that ends at the window's end", front + mlvBlock("EXPO", 40), psComplete,
            front.size() + 40, 100 },
        { "a block 1 byte longer than the window",
            front + mlvBlock("EXPO", 40) + text("RAWI") + le32(41) + Bytes(32, 0), psComplete,
            front.size() + 40, 100 },
        { "a type with a digit", front + mlvBlock("WAV1", 16) + repeat(8, 0), psComplete, front.size() + 16,
            100 },
        { "a type in lower case", front + mlvBlock("Expo", 16) + repeat(8, 0), psComplete, front.size(),
            100 },
        // Sizes that hold the walk or read into the next block end it.
        { "a block of size 0", front + mlvBlock("EXPO", 0) + mlvBlock("EXPO", 16), psComplete, front.size(),
            100 },
        { "a frame block smaller than its fields", front + mlvBlock("VIDF", 20) + repeat(40, 0), psComplete,
            front.size(), 100 },
        { "a header block of 4097 bytes", mlvBlock("MLVI", 4097), psFailed, 0, 0 },
        { "another first block", mlvBlock("RAWI", 52), psFailed, 0, 0 },
        { "too short", Bytes(51, 0), psFailed, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.FWhat);
        const auto parsed = parseAs<MLVParser>(c.FData);
        EXPECT_EQ(parsed.FStatus, c.FStatus);
        EXPECT_EQ(parsed.FParser->fileSize(), c.FSize);
        // Rows that fail carry 0 frames only as a filler, so the count isn't compared.
        if (c.FStatus != psFailed) {
            EXPECT_EQ(parsed.FParser->frameCount(), c.FFrames);
        }
    }
    // Asking for the size alone leaves the type unset, yet the duration is still worked out: 100
    // frames / 25 = 4 seconds.
    const auto sizeOnly = parseAs<MLVParser>(front, pfFileSize);
    EXPECT_EQ(sizeOnly.FParser->fileSize(), front.size());
    EXPECT_EQ(sizeOnly.FParser->fileType(), ftNone);
    EXPECT_FLOAT_EQ(sizeOnly.FParser->duration(), 4.0f);
    // A zero denominator gives no usable rate, so the duration must be 0 and not the result of a
    // division by zero.
    EXPECT_FLOAT_EQ(parseAs<MLVParser>(mlvHeader(10, 25, 0)).FParser->duration(), 0.0f);
}
