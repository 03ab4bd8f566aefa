// ADTS AAC streams: the header test, the chain and its end, tags in front, erased flash, and
// the files of ffmpeg's ADTS writer against ffprobe.
#include "fileinf/src/AACParser.h"

#include "fileinf/tests/AudioSamples.h"
#include "foundation/tests/MemoryDataView.h"

#include <gtest/gtest.h>

using namespace FileInf;
using namespace AudioSamples;

namespace {

/// An ADTS frame (MPEG-4, no CRC) of the length, its data filled with a byte of no header.
Bytes adtsFrame(uint32_t profile, uint32_t samplingIndex, uint32_t channels, uint32_t length)
{
    // The 13-bit length is split 2, 8 and 3 bits over three bytes. For 371 these are 0, 46 and 3,
    // so the last of them is 3 << 5 | 0x1F = 0x7F. The channel count is split too, its top bit in
    // the third byte.
    Bytes frame = { 0xFF, 0xF1, uint8_t(profile << 6 | samplingIndex << 2 | channels >> 2),
        uint8_t((channels & 3) << 6 | length >> 11), uint8_t(length >> 3), uint8_t((length & 7) << 5 | 0x1F),
        0xFC };
    // A length below 7 still yields a whole header, so tests can pass a false length field without
    // the parser reading past the vector.
    frame.resize(std::max<uint32_t>(length, 7), 0x21);
    return frame;
}

// Holds copies of the results, because the view and the parser end with walk().
struct Walk {
    EParseStatus FStatus = psFailed;
    uint64_t FSize = 0;
    EFileType FType = ftNone;
    uint32_t FFrames = 0;
    std::string FTitle;
    uint64_t FReads = 0;
};

Walk walk(const Bytes& bytes, uint32_t flags = pfDetails | pfFileType | pfFileSize)
{
    TestViews::MemoryDataView view(bytes, 1, 65536);
    AACParser parser(view);
    Walk result;
    result.FStatus = parser.parse(flags);
    result.FSize = parser.fileSize();
    result.FType = parser.fileType();
    result.FFrames = parser.frameCount();
    result.FTitle = parser.title();
    result.FReads = view.reads();
    return result;
}

const Bytes Frame371 = adtsFrame(1, 4, 2, 371);

} // namespace

TEST(AACParserTest, HeaderFields)
{
    // These values reach across byte borders: 6 channels need the bit in the third byte, and 4000
    // sets a bit above the low 11 of the length.
    const Bytes frame = adtsFrame(1, 3, 6, 4000);
    EXPECT_EQ(AACParser::syncWord(frame.data()), 0xFFFu);
    EXPECT_EQ(AACParser::layer(frame.data()), 0u);
    EXPECT_EQ(AACParser::profile(frame.data()), 1u);
    EXPECT_EQ(AACParser::samplingIndex(frame.data()), 3u);
    EXPECT_EQ(AACParser::channelConfiguration(frame.data()), 6u);
    EXPECT_EQ(AACParser::frameLength(frame.data()), 4000u);
}

TEST(AACParserTest, HeaderTests)
{
    TestViews::MemoryDataView view(Bytes(16, 0), 1, 16);
    AACParser parser(view);
    // 7 is the smallest valid length, a header with no data behind it.
    EXPECT_TRUE(parser.isFrameHeader(adtsFrame(1, 4, 2, 7).data()));
    for (const uint32_t length : { 0u, 1u, 6u })
        EXPECT_FALSE(parser.isFrameHeader(adtsFrame(1, 4, 2, length).data())) << length;
    for (const uint32_t index : { 13u, 14u, 15u })
        EXPECT_FALSE(parser.isFrameHeader(adtsFrame(1, index, 2, 371).data())) << index;
    Bytes layer1 = Frame371;
    // 0xF1 to 0xF3 sets the low bit of the layer field, which must be 0 in ADTS.
    layer1[1] = 0xF3;
    EXPECT_FALSE(parser.isFrameHeader(layer1.data()));
    // All ones carry a valid sync word, so the other fields have to reject them.
    EXPECT_FALSE(parser.isFrameHeader(Bytes(7, 0xFF).data()));
}

TEST(AACParserTest, AtLeastHundredFramesChain)
{
    const Walk hundred = walk(repeat(Frame371, 100));
    EXPECT_EQ(hundred.FStatus, psComplete);
    EXPECT_EQ(hundred.FSize, 37100u);
    EXPECT_EQ(hundred.FType, ftAAC);
    // One frame fewer than above fails, which pins the minimum at exactly 100.
    EXPECT_EQ(walk(repeat(Frame371, 99) + Bytes(1000, 0)).FStatus, psFailed);
}

TEST(AACParserTest, ChangeOfStreamValuesEndsTheChain)
{
    // Each variant changes one value only: channels, sampling index, then profile. The 120 leading
    // frames are enough for a complete chain by themselves, so the size must stop there.
    for (const Bytes& other : { adtsFrame(1, 4, 1, 371), adtsFrame(1, 3, 2, 371), adtsFrame(2, 4, 2, 371) }) {
        const Walk ended = walk(repeat(Frame371, 120) + repeat(other, 50));
        EXPECT_EQ(ended.FStatus, psComplete);
        EXPECT_EQ(ended.FSize, 120u * 371);
    }
    // Frame lengths may change from frame to frame.
    const Bytes mixed = repeat(Frame371 + adtsFrame(1, 4, 2, 200), 60);
    // 60 pairs of 371 and 200 bytes make 120 frames and 34260 bytes; the zeros behind don't count.
    EXPECT_EQ(walk(mixed + Bytes(100, 0)).FSize, mixed.size());
}

TEST(AACParserTest, HeadersShorterThanThemselvesAreNoFrames)
{
    // A header that claims 1 byte after 99 frames: counted, it would make the hundredth frame
    // and the search one byte back would find it again and again.
    for (const uint32_t length : { 1u, 2u, 6u }) {
        // A failed walk still reports the frames it counted, so 99 shows that the short header was
        // not taken as one.
        const Walk result = walk(repeat(Frame371, 99) + adtsFrame(1, 4, 2, length) + Bytes(100, 0));
        EXPECT_EQ(result.FStatus, psFailed) << length;
        EXPECT_EQ(result.FFrames, 99u);
    }
}

TEST(AACParserTest, TagsAroundTheFrames)
{
    const Bytes tag = id3v2(4, id3Text(4, "TIT2", "In front"));
    const Bytes v1 = id3v1("Behind", "b", "c", 0);
    const Walk result = walk(tag + repeat(Frame371, 100) + v1 + Bytes(300, 0));
    EXPECT_EQ(result.FStatus, psComplete);
    // Both tags belong to the file, the one behind with its fixed 128 bytes; the 300 zeros do not.
    EXPECT_EQ(result.FSize, tag.size() + 37100 + 128);
    // The last complete tag is the one behind.
    EXPECT_EQ(result.FTitle, "Behind");
}

TEST(AACParserTest, ErasedFlashEndsCheaply)
{
    const Walk empty = walk(Bytes(4 << 20, 0xFF));
    EXPECT_EQ(empty.FStatus, psFailed);
    // Each offset in this fill starts with a sync word, so a search that read anew at each one
    // would far exceed this bound.
    EXPECT_LT(empty.FReads, 20u);
    const Walk result = walk(repeat(Frame371, 100) + Bytes(4 << 20, 0xFF));
    EXPECT_EQ(result.FSize, 37100u);
}

class AACSampleTest : public ::testing::TestWithParam<const char*> { };

TEST_P(AACSampleTest, SizeWithJunkBehindEqualsTheFile)
{
    const std::string name = GetParam();
    const Bytes file = readSample(name);
    // Compared as text, since expected values are strings. A sample of another size stops the test
    // here, before the walks.
    ASSERT_EQ(std::to_string(file.size()), expectedValue(name, "size"));
    for (const Bytes& junk : junkTails()) {
        // The type is expected even though only the size is asked for.
        const Walk sized = walk(file + junk, pfFileSize);
        EXPECT_EQ(sized.FStatus, psComplete);
        EXPECT_EQ(sized.FSize, file.size());
        EXPECT_EQ(sized.FType, ftAAC);
    }
    // The default flags include pfDetails, which the sized walks above leave out.
    EXPECT_EQ(walk(file).FTitle, expectedValue(name, "tag_title"));
}

// A sample added here also needs its "size" and "tag_title" among the expected values.
INSTANTIATE_TEST_SUITE_P(
    Ffmpeg, AACSampleTest, ::testing::Values("aac_adts_96k_mono_id3.aac", "aac_adts_88k_stereo.aac"));
