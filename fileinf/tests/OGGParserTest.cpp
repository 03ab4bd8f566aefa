// Ogg streams: the page walk and its ends, interleaved streams, the 4 GiB bound, and the files
// of ffmpeg's Ogg writer.
#include "fileinf/src/OGGParser.h"

#include "fileinf/tests/AudioSamples.h"
#include "foundation/tests/MemoryDataView.h"

#include <gtest/gtest.h>

using namespace FileInf;
using namespace AudioSamples;

namespace {

/// A page of the header type and serial number whose body has the lacing values given.
Bytes oggPage(uint8_t headerType, uint32_t serial, const std::vector<uint8_t>& lacing)
{
    Bytes page = text("OggS") + Bytes { 0, headerType } + Bytes(8, 0)
        + Bytes { uint8_t(serial), uint8_t(serial >> 8), uint8_t(serial >> 16), uint8_t(serial >> 24) }
        + Bytes(8, 0) + Bytes { uint8_t(lacing.size()) } + Bytes(lacing.begin(), lacing.end());
    size_t body = 0;
    for (const uint8_t value : lacing)
        body += value;
    return page + Bytes(body, 0x4F);
}

/// Lacing values for a body of the size in the number of segments.
std::vector<uint8_t> lacingFor(size_t body, size_t segments)
{
    std::vector<uint8_t> values(segments, 255);
    values.back() = uint8_t(body - 255 * (segments - 1));
    return values;
}

struct Walk {
    EParseStatus FStatus = psFailed;
    uint64_t FSize = 0;
    uint32_t FStreams = 0;
};

Walk walk(Utils::DataView& view)
{
    OGGParser parser(view);
    Walk result;
    result.FStatus = parser.parse(pfFileSize);
    result.FSize = parser.fileSize();
    result.FStreams = parser.streamCount();
    if (result.FStatus != psFailed) {
        EXPECT_EQ(parser.fileType(), ftOGG);
    }
    return result;
}

Walk walk(const Bytes& bytes)
{
    TestViews::MemoryDataView view(bytes, 1, 65536);
    return walk(view);
}

const Bytes First = oggPage(0x02, 7, { 100 });
const Bytes Middle = oggPage(0x00, 7, lacingFor(4000, 16));
const Bytes Last = oggPage(0x04, 7, { 50 });

} // namespace

TEST(OGGParserTest, PagesToTheEndOfStream)
{
    const Walk result = walk(First + Middle + Last + First);
    EXPECT_EQ(result.FStatus, psComplete);
    EXPECT_EQ(result.FSize, 4249u);
    EXPECT_EQ(result.FStreams, 1u);
}

TEST(OGGParserTest, WalkEnds)
{
    const Bytes pages = First + Middle + oggPage(0x00, 7, { 50 });
    const Bytes cutPage = oggPage(0, 7, lacingFor(600, 3));
    struct Row {
        const char* FName;
        Bytes FBytes;
        EParseStatus FStatus;
        uint64_t FSize;
    };
    const Row rows[] = {
        { "no end page, zeros behind", pages + Bytes(500, 0), psComplete, 4249 },
        // Data that ends exactly after a page ends the stream there.
        { "no end page, the data ends", pages, psComplete, 4249 },
        { "data ends inside a page header", pages + text("OggS"), psFailed, 0 },
        { "data ends inside a segment table", pages + Bytes(cutPage.begin(), cutPage.begin() + 28), psFailed,
            0 },
        // The end-of-stream flag beside the continuation flag still ends the stream.
        { "end page continued", First + Middle + oggPage(0x05, 7, { 50 }) + First, psComplete, 4249 },
        { "first page continued", oggPage(0x00, 7, { 100 }) + Last, psFailed, 0 },
        { "no capture pattern", Bytes(100, 0xFF), psFailed, 0 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.FName);
        const Walk result = walk(row.FBytes);
        EXPECT_EQ(result.FStatus, row.FStatus);
        if (row.FStatus != psFailed) {
            EXPECT_EQ(result.FSize, row.FSize);
        }
    }
}

TEST(OGGParserTest, InterleavedStreamsEndWithTheLastOfThem)
{
    // Stream 1 ends first; the pages of stream 2 after its end belong to the file too.
    const Bytes bytes = oggPage(0x02, 1, { 10 }) + oggPage(0x02, 2, { 10 }) + oggPage(0x00, 1, { 10 })
        + oggPage(0x04, 1, { 10 }) + oggPage(0x00, 2, { 10 }) + oggPage(0x04, 2, { 10 });
    const Walk result = walk(bytes + oggPage(0x02, 3, { 10 }) + Bytes(100, 0));
    EXPECT_EQ(result.FStatus, psComplete);
    EXPECT_EQ(result.FSize, bytes.size());
    EXPECT_EQ(result.FStreams, 2u);
}

namespace {

// A stream of pages of the largest size (27 + 255 + 255 × 255 bytes) that never ends, made up
// on request, for windows far beyond memory.
class EndlessOggView : public Utils::DataView {
public:
    static constexpr uint64_t PageSize = 27 + 255 + 255 * 255;

    uint32_t blockSize() const override { return 512; }
    uint64_t blockCount() const override { return (uint64_t(5) << 32) / 512; }
    uint32_t maxSpan() const override { return 65536; }
    const uint8_t* data(uint64_t offset, uint32_t length) override
    {
        FBuffer.resize(length);
        for (uint32_t i = 0; i < length; ++i)
            FBuffer[i] = byteAt(offset + i);
        return FBuffer.data();
    }

private:
    static uint8_t byteAt(uint64_t offset)
    {
        const uint64_t inPage = offset % PageSize;
        static const Bytes header = text("OggS") + Bytes { 0, 0 } + Bytes(8, 0) + Bytes { 1, 0, 0, 0 }
            + Bytes(8, 0) + Bytes { 255 };
        if (inPage < 27)
            return inPage == 5 && offset < PageSize ? 0x02 : header[inPage];
        return inPage < 27 + 255 ? 255 : 0;
    }
    Bytes FBuffer;
};

} // namespace

TEST(OGGParserTest, WalkStopsBeforeFourGiB)
{
    EndlessOggView view;
    const Walk result = walk(view);
    EXPECT_EQ(result.FStatus, psPartial);
    EXPECT_EQ(result.FSize, (uint64_t(1) << 32) / EndlessOggView::PageSize * EndlessOggView::PageSize);
}

class OGGSampleTest : public ::testing::TestWithParam<const char*> { };

TEST_P(OGGSampleTest, SizeWithJunkBehindEqualsTheFile)
{
    const std::string name = GetParam();
    const Bytes file = readSample(name);
    ASSERT_EQ(std::to_string(file.size()), expectedValue(name, "size"));
    for (const Bytes& junk : junkTails()) {
        const Walk result = walk(file + junk);
        EXPECT_EQ(result.FStatus, psComplete);
        EXPECT_EQ(result.FSize, file.size());
        EXPECT_EQ(std::to_string(result.FStreams), expectedValue(name, "streams"));
    }
    // Followed by another Ogg file, as on a card that holds one after the other.
    EXPECT_EQ(walk(file + file).FSize, file.size());
}

INSTANTIATE_TEST_SUITE_P(Ffmpeg, OGGSampleTest,
    ::testing::Values("ogg_vorbis_8k_mono.ogg", "ogg_opus_mono.opus", "ogg_flac_8k_mono.oga",
        "ogg_vorbis_opus_two_streams.ogg"));
