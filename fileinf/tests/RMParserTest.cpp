// RealMedia and RealAudio: ffmpeg's RealMedia files against ffprobe and exiftool, hand-made
// RealAudio headers against exiftool, and built files for the chunk walk's rules.
#include "fileinf/src/RMParser.h"

#include "fileinf/src/FileInfo.h"
#include "fileinf/src/FileTypeRA.h"
#include "fileinf/src/FileTypeRM.h"
#include "fileinf/src/Identification.h"
#include "fileinf/src/RAParser.h"
#include "fileinf/tests/MPEGVideoSamples.h"
#include "foundation/tests/MemoryDataView.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace FileInf;
using namespace MPEGVideoSamples;

namespace {

// The expected-value files write a blank in a text as an underscore, so their strings pass through
// here before they are compared with what was read from the file.
std::string spaced(std::string text)
{
    std::replace(text.begin(), text.end(), '_', ' ');
    return text;
}

// Goes through identifyView instead of one parser, so a test using it also checks which handler
// takes the file and how the parser's results reach FileInfo. parseDetailed below drives a single
// parser and can show its status.
std::unique_ptr<FileInfo> identifyBytes(const Bytes& bytes)
{
    TestViews::MemoryDataView view(bytes, 512, 65536);
    return identifyView(view, bytes.size());
}

// The RealMedia walks here read the details too unless a test says otherwise.
template <class P> ParsedView<P> parseDetailed(const Bytes& bytes, uint32_t flags = 7)
{
    return parseAs<P>(bytes, flags);
}

// The size field counts the 10 bytes of id, size and version as well as the body, so an 8-byte
// body gives a stated size of 18. The walk tests rely on this when they add up chunk sizes.
Bytes chunk(const char* id, const Bytes& body, uint16_t version = 0)
{
    return text(id) + be32(uint32_t(10 + body.size())) + be16(version) + body;
}

// Makes an 18-byte chunk with the header count at offset 14, behind the four zero bytes.
Bytes rmf(uint32_t headerCount) { return chunk(".RMF", be32(0) + be32(headerCount)); }

Bytes prop(uint32_t averageBitRate, uint32_t durationMs)
{
    Bytes body(40, 0);
    const Bytes rate = be32(averageBitRate);
    const Bytes duration = be32(durationMs);
    // Body offsets are 10 less than chunk offsets because chunk() puts its header in front.
    std::copy(rate.begin(), rate.end(), body.begin() + 4); // at 14 of the chunk
    std::copy(duration.begin(), duration.end(), body.begin() + 20); // at 30
    return chunk("PROP", body);
}

// pstr has a one-byte length and so holds at most 255 characters; wstr has a big-endian two-byte
// length. The stream chunk uses the first form and the content description the second.
Bytes pstr(const char* value) { return Bytes { uint8_t(std::strlen(value)) } + text(value); }
Bytes wstr(const Bytes& value) { return be16(uint16_t(value.size())) + value; }

// The stream name's length byte comes at offset 40 of the chunk, after 10 header bytes and 30 zero
// bytes. Everything behind it moves with the two string lengths, so a reader has to step over the
// name to find the MIME type, and over that to find the type-specific data.
Bytes mdpr(const char* mime, const Bytes& typeSpecific)
{
    return chunk("MDPR",
        Bytes(30, 0) + pstr("stream") + pstr(mime) + be32(uint32_t(typeSpecific.size())) + typeSpecific);
}

// The leading 34 counts itself: 4 + 8 + 3 * 2 + 16 bytes. Width, height and depth are at offsets
// 12, 14 and 16.
Bytes videoFormat(uint16_t width, uint16_t height, uint16_t bitsPerPixel)
{
    return be32(34) + text("VIDORV20") + be16(width) + be16(height) + be16(bitsPerPixel) + Bytes(16, 0);
}

/// An embedded RealAudio header of version 4 or 5.
Bytes audioFormat(uint16_t version, uint16_t rate, uint16_t channels)
{
    // The sample rate is at 48 in version 4 and at 54 in version 5, with the channel count 6 bytes
    // behind it in both. The vector must be longer than that last offset, 61 in version 5.
    Bytes header(version == 4 ? 70 : 82, 0);
    std::memcpy(header.data(), ".ra\xfd", 4);
    header[5] = uint8_t(version);
    const size_t rateAt = version == 4 ? 48 : 54;
    header[rateAt] = uint8_t(rate >> 8);
    header[rateAt + 1] = uint8_t(rate);
    header[rateAt + 6] = uint8_t(channels >> 8);
    header[rateAt + 7] = uint8_t(channels);
    return header;
}

// The closing be16(0) is an empty fourth text; the chunk holds four length-prefixed texts in a
// row.
Bytes cont(const Bytes& title, const Bytes& author, const Bytes& copyright)
{
    return chunk("CONT", wstr(title) + wstr(author) + wstr(copyright) + be16(0));
}

// Takes 18 bytes plus the payload: the chunk header and two 32-bit fields come first. dataChunk(0)
// is therefore 18 bytes long.
Bytes dataChunk(size_t payload) { return chunk("DATA", be32(0) + be32(0) + repeat(payload, 0x33)); }

} // namespace

TEST(RMParserTest, FfmpegFilesAgreeWithTheOracles)
{
    struct Case {
        const char* FName;
        EFileType FType;
    };
    for (const Case& c : { Case { "rm_rv10_ac3_64x48.rm", ftRMV }, Case { "rm_ac3_stereo.rm", ftRMA } }) {
        SCOPED_TRACE(c.FName);
        const Expected oracle = expected(c.FName);
        const Bytes file = readSample(c.FName);
        // A sample that does not match its table stops the test here, before its values are
        // compared.
        ASSERT_EQ(file.size(), oracle.number("size"));
        const std::unique_ptr<FileInfo> info = identifyBytes(file);
        EXPECT_EQ(info->fileType(), c.FType);
        EXPECT_EQ(info->width(), oracle.number("width"));
        EXPECT_EQ(info->height(), oracle.number("height"));
        // An audio-only file has width 0 in the table, and then resolution and depth must be
        // absent, not present with a value of zero.
        EXPECT_EQ(info->isPresent(ieResolution), oracle.number("width") != 0);
        EXPECT_EQ(info->isPresent(ieBitsPerPixel), oracle.number("width") != 0);
        EXPECT_EQ(info->audioFrequency(), oracle.number("rate"));
        EXPECT_EQ(info->audioChannels(), oracle.number("channels"));
        // Half a millisecond of tolerance is enough, since the file stores its duration in whole
        // milliseconds.
        EXPECT_NEAR(info->duration(), oracle.real("duration"), 0.0005);
        EXPECT_EQ(info->bitRate(), oracle.number("avg_bitrate"));
        EXPECT_EQ(info->title(), spaced(oracle.text("title")));
        EXPECT_EQ(info->isPresent(ieTitle), !oracle.text("title").empty());

        // ffmpeg's DATA chunk states 10 bytes more than it writes, and no index follows:
        // the walk ends where that chunk says it ends, whatever comes behind the file.
        for (const Bytes& data : { file, file + junk(500), file + repeat(500, 0) }) {
            // The flags leave out the lowest bit of the default 7, and the walk must still
            // complete and report a size.
            const auto parsed = parseDetailed<RMParser>(data, 6);
            EXPECT_EQ(parsed.FStatus, psComplete);
            EXPECT_EQ(parsed.FParser->fileSize(), file.size() + 10);
        }
    }
}

TEST(RMParserTest, StreamsDecideTheTypeAndTheDetails)
{
    // The stated 5 headers are more than the chunks that follow; the walk takes the count as an
    // upper limit and does not miss the absent one.
    const Bytes audio
        = rmf(5) + prop(64000, 2500) + mdpr("audio/x-pn-realaudio", audioFormat(4, 44100, 2)) + dataChunk(40);
    const auto audioOnly = parseDetailed<RMParser>(audio + junk(100));
    ASSERT_EQ(audioOnly.FStatus, psComplete);
    EXPECT_EQ(audioOnly.FParser->fileType(), ftRMA);
    // The 100 bytes behind the DATA chunk are no chunk the walk knows, so they are not counted.
    EXPECT_EQ(audioOnly.FParser->fileSize(), audio.size());
    EXPECT_EQ(audioOnly.FParser->sampleRate(), 44100u);
    EXPECT_EQ(audioOnly.FParser->audioChannels(), 2u);
    EXPECT_EQ(audioOnly.FParser->bitRate(), 64000u);
    EXPECT_FLOAT_EQ(audioOnly.FParser->duration(), 2.5f);

    // Video makes it RMV; the largest audio values win; version 5 headers hold them elsewhere.
    const Bytes both = rmf(6) + mdpr("audio/x-pn-realaudio", audioFormat(5, 22050, 1))
        + mdpr("video/x-pn-realvideo", videoFormat(320, 240, 12))
        + mdpr("audio/x-pn-realaudio", audioFormat(4, 8000, 2)) + mdpr("logical-fileinfo", Bytes(8, 0))
        + dataChunk(10);
    const auto video = parseDetailed<RMParser>(both);
    ASSERT_EQ(video.FStatus, psComplete);
    EXPECT_EQ(video.FParser->fileType(), ftRMV);
    EXPECT_EQ(video.FParser->width(), 320u);
    EXPECT_EQ(video.FParser->height(), 240u);
    EXPECT_EQ(video.FParser->bitsPerPixel(), 12u);
    // Rate and channels are maximised separately: 22050 comes from the first audio stream and 2
    // channels from the second, so the pair belongs to no single stream. The stream that is
    // neither audio nor video changes nothing.
    EXPECT_EQ(video.FParser->sampleRate(), 22050u);
    EXPECT_EQ(video.FParser->audioChannels(), 2u);

    const std::unique_ptr<FileInfo> info = identifyBytes(both);
    EXPECT_EQ(info->fileType(), ftRMV);
    EXPECT_EQ(info->resolutionText(), "320x240");
    EXPECT_EQ(info->bitsPerPixel(), 12u);
    EXPECT_EQ(info->estimatedFileSize(), both.size());
    // There is no PROP chunk in this file, so nothing supplies a duration and the element must
    // stay unset.
    EXPECT_FALSE(info->isPresent(ieDuration));
}

TEST(RMParserTest, ContentDescriptionTexts)
{
    // A length of 300 does not fit in one byte, so a reader that took only one byte of the length
    // would return a shorter title.
    Bytes title(300, 'T');
    const Bytes file = rmf(3) + cont(title, text("Au\0thor tail"), {}) + dataChunk(4);
    const auto parsed = parseDetailed<RMParser>(file);
    ASSERT_EQ(parsed.FStatus, psComplete);
    EXPECT_EQ(parsed.FParser->title(), std::string(300, 'T'));
    EXPECT_EQ(parsed.FParser->author(), "Au"); // cut at the zero byte
    EXPECT_EQ(parsed.FParser->copyright(), "");
    const std::unique_ptr<FileInfo> info = identifyBytes(file);
    EXPECT_TRUE(info->isPresent(ieTitle));
    // An empty text is left out of the info altogether, unlike the title.
    EXPECT_FALSE(info->isPresent(ieCopyright));

    // A CONT chunk whose texts run past the data fails the parse.
    const Bytes cut = rmf(3) + text("CONT") + be32(400) + be16(0) + be16(300) + Bytes(20, 'x');
    // The title claims 300 bytes and only 20 follow.
    EXPECT_EQ(parseDetailed<RMParser>(cut).FStatus, psFailed);
}

TEST(RMParserTest, ChunkWalkEnds)
{
    // The walk accepts front on its own: 18 + 50 + 38 = 106 bytes. The cases below add their tail
    // to it, and where the tail is refused the size stays at 106.
    const Bytes front = rmf(3) + prop(1, 1) + dataChunk(20);
    // The index chunk states a size of 20 for its header alone. Its records are counted apart, 14
    // bytes each, so 3 records end at 20 + 3 * 14 = 62.
    const Bytes index = text("INDX") + be32(20) + be16(0) + be32(3) + be16(0) + be32(0);
    struct Case {
        const char* FWhat;
        Bytes FFile;
        uint64_t FSize;
    };
    // The last field of an index header is the absolute position of the next index. With 206 the
    // walk jumps over the 80 filler bytes and takes the 18-byte chunk there, ending at 224. A
    // position of 5 lies behind the walk and is ignored, since following it could loop; the size
    // is then 106 + 20 + 14 = 140.
    const Case cases[] = {
        { "unknown chunk after DATA", front + chunk("ABCD", Bytes(30, 0)), front.size() },
        { "end of the data", front, front.size() },
        { "index of 3 records without a next index", front + index + Bytes(42, 0x44), front.size() + 62 },
        { "index pointing further on",
            front + text("INDX") + be32(20) + be16(0) + be32(0) + be16(0) + be32(uint32_t(front.size() + 100))
                + Bytes(80, 0) + dataChunk(0),
            front.size() + 100 + 18 },
        { "index pointing back",
            front + text("INDX") + be32(20) + be16(0) + be32(1) + be16(0) + be32(5) + Bytes(14, 0),
            front.size() + 34 },
        // A chunk too small for its header would never move the walk on.
        { "chunk of size 0", front + text("DATA") + be32(0) + be16(0) + dataChunk(8), front.size() },
        { "chunk of size 9", front + text("DATA") + be32(9) + be16(0) + dataChunk(8), front.size() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.FWhat);
        const auto parsed = parseDetailed<RMParser>(c.FFile);
        // A refused tail ends the walk normally; it does not turn the parse into a failure.
        EXPECT_EQ(parsed.FStatus, psComplete);
        EXPECT_EQ(parsed.FParser->fileSize(), c.FSize);
    }
}

TEST(RMParserTest, HeaderCountLimitsTheChunks)
{
    Bytes chunks;
    // Twenty chunks are more than the limits of 13 and 11 tested below, so the limit and not the
    // end of the data stops those walks.
    for (int i = 0; i < 20; ++i)
        chunks = chunks + dataChunk(2);
    const size_t chunkSize = dataChunk(2).size();
    // The walk allows 10 chunks beyond the stated count: 3 + 10 = 13 chunks of 20 bytes, ending at
    // 18 + 260 = 278. In 32 bits, 0xFFFFFFFF + 10 would wrap to 9, but all 20 chunks must be
    // taken.
    EXPECT_EQ(parseDetailed<RMParser>(rmf(3) + chunks).FParser->fileSize(), rmf(3).size() + 13 * chunkSize);
    // A count near 2^32 does not wrap the limit to a few chunks.
    EXPECT_EQ(parseDetailed<RMParser>(rmf(0xFFFFFFFF) + chunks).FParser->fileSize(),
        rmf(3).size() + 20 * chunkSize);
    // The header count sits at 12 when the first chunk is 16 bytes long.
    const Bytes shortHeader = text(".RMF") + be32(16) + be32(0) + be32(1);
    EXPECT_EQ(parseDetailed<RMParser>(shortHeader + chunks).FParser->fileSize(), 16 + 11 * chunkSize);
    // The chunk states 18 bytes and 17 are there, so the last byte of the header count is missing.
    EXPECT_EQ(parseDetailed<RMParser>(text(".RMF") + be32(18) + Bytes(9, 0)).FStatus, psFailed);
}

TEST(RAParserTest, HandMadeHeadersAgreeWithExiftool)
{
    for (const char* name : { "ra_v3.ra", "ra_v4.ra" }) {
        SCOPED_TRACE(name);
        const Expected oracle = expected(name);
        const Bytes file = readSample(name);
        ASSERT_EQ(file.size(), oracle.number("size"));
        // The extra 300 bytes must not count: the size comes from the header's own lengths, not
        // from the end of the view.
        const std::unique_ptr<FileInfo> info = identifyBytes(file + junk(300));
        EXPECT_EQ(info->fileType(), ftRA);
        EXPECT_EQ(info->estimatedFileSize(), file.size());
        EXPECT_EQ(info->title(), spaced(oracle.text("title")));
        EXPECT_EQ(info->author(), spaced(oracle.text("author")));
        EXPECT_EQ(info->copyright(), spaced(oracle.text("copyright")));
        // A rate of 0 in the table means the frequency must be unset; the getter still returns 0
        // then.
        EXPECT_EQ(info->isPresent(ieAudioFrequency), oracle.number("rate") != 0);
        EXPECT_EQ(info->audioFrequency(), oracle.number("rate"));
        EXPECT_EQ(info->audioChannels(), oracle.number("channels"));
    }
}

TEST(RAParserTest, FlagsAndFailures)
{
    const Bytes v3 = readSample("ra_v3.ra");
    // With only the size asked for, the texts stay empty, but the type is set all the same.
    const auto sizeOnly = parseDetailed<RAParser>(v3, pfFileSize);
    ASSERT_EQ(sizeOnly.FStatus, psComplete);
    EXPECT_EQ(sizeOnly.FParser->fileSize(), v3.size());
    EXPECT_EQ(sizeOnly.FParser->title(), "");
    EXPECT_EQ(sizeOnly.FParser->fileType(), ftRA);

    Bytes v4 = readSample("ra_v4.ra");
    // The reverse case: details without the size flag leave the size at 0.
    EXPECT_EQ(parseDetailed<RAParser>(v4, pfDetails).FParser->fileSize(), 0u);
    // Changing this one byte of the version 4 header is enough to make the parse fail.
    v4[11] = '5';
    EXPECT_EQ(parseDetailed<RAParser>(v4).FStatus, psFailed);

    // Texts that run past the data, and a header shorter than 56 bytes.
    EXPECT_EQ(parseDetailed<RAParser>(Bytes(v3.begin(), v3.begin() + 30)).FStatus, psFailed);
    // The cut header fails even when no texts are wanted.
    EXPECT_EQ(parseDetailed<RAParser>(Bytes(v3.begin(), v3.begin() + 30), pfFileSize).FStatus, psFailed);

    // Lengths near 4 GiB do not wrap into a small size.
    Bytes large = v3;
    // Sets the 32-bit data length at offset 18 to its maximum. The file size adds the 16-bit
    // header length at offset 6 and 8 more bytes, so the sum passes 32 bits and has to be formed
    // in 64.
    large[18] = large[19] = large[20] = large[21] = 0xFF;
    EXPECT_EQ(parseDetailed<RAParser>(large, pfFileSize).FParser->fileSize(),
        0xFFFFFFFFull + (v3[6] << 8 | v3[7]) + 8);
}
