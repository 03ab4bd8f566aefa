// Program streams: ffmpeg's MPEG-1 and MPEG-2 files against ffprobe and exiftool, their sizes
// with junk behind them, and built streams for the walk's limits, types and rates.
#include "fileinf/src/MPEGPSParser.h"

#include "fileinf/src/FileInfo.h"
#include "fileinf/src/FileTypeMPEG.h"
#include "fileinf/src/Identification.h"
#include "fileinf/tests/MPEGVideoSamples.h"
#include "foundation/tests/MemoryDataView.h"

#include <gtest/gtest.h>

using namespace FileInf;
using namespace MPEGVideoSamples;

namespace {

// The results are copied out as plain values, so a test can compare them after the view and the
// parser of parseBytes are gone.
struct Parsed {
    EParseStatus FStatus;
    uint64_t FSize;
    EFileType FType;
};

// The whole buffer goes through one fresh parser. The default limit is the largest 64-bit value,
// so it bounds nothing. The limit has to be set before parse, which is where the walk happens.
Parsed parseBytes(const Bytes& bytes, uint32_t flags, uint64_t limit = ~uint64_t(0))
{
    TestViews::MemoryDataView view(bytes, 1, uint32_t(bytes.size()));
    MPEGPSParser parser(view);
    parser.setMaxFileSize(limit);
    const EParseStatus status = parser.parse(flags);
    return { status, parser.fileSize(), parser.fileType() };
}

/// An MPEG-2 pack header with the mux rate in units of 50 bytes/s.
Bytes pack2(uint32_t muxRate = 2000)
{
    // The fields add up to 112 bits, so a pack header is 14 bytes long, a number the size tests
    // rely on. The two bits 01 after the start code mark MPEG-2, and the closing zero says that no
    // stuffing bytes follow. The default mux rate of 2000 gives 2000 * 50 * 8 = 800000 bit/s.
    BitWriter bits;
    bits.put(0x1BA, 32).put(1, 2).put(0, 3).put(1, 1).put(0, 15).put(1, 1).put(0, 15).put(1, 1);
    bits.put(0, 9).put(1, 1).put(muxRate, 22).put(3, 2).put(0x1F, 5).put(0, 3);
    return bits.bytes();
}

// The 16-bit length counts only the payload, not the six bytes of start code and length before it.
// A payload above 65535 bytes would have its length cut, so keep them shorter.
Bytes packet(uint32_t code, const Bytes& payload)
{
    return be32(code) + be16(uint16_t(payload.size())) + payload;
}

/// An MPEG-2 PES header without time stamps.
Bytes pes2(const Bytes& payload) { return Bytes { 0x80, 0x00, 0x00 } + payload; }

// The bit rate is in units of 400 bit/s, so 5000 means 2000000 bit/s, and 0x3FFFF, all 18 bits
// set, means a variable rate. Frame rate code 3 stands for 25 frames/s, 4 for 29.97 and 8 for 60.
Bytes sequenceHeader(uint32_t width, uint32_t height, uint32_t frameRateCode, uint32_t bitRateValue)
{
    BitWriter bits;
    bits.put(0x1B3, 32).put(width, 12).put(height, 12).put(1, 4).put(frameRateCode, 4);
    bits.put(bitRateValue, 18).put(1, 1).put(20, 10).put(0, 1).put(0, 1).put(0, 1).put(0, 7);
    return bits.bytes();
}

/// Layer II, 48000 Hz, bit-rate index 11 (224 kbit/s).
Bytes audioFrame() { return { 0xFF, 0xFD, 0xB4, 0x00, 0x11, 0x22 }; }

// With the defaults this is a 720x576 stream at 25 frames/s and 2000000 bit/s in a pack with a mux
// rate of 800000 bit/s. There is no end code, so callers can append more packets or end the stream
// themselves.
Bytes videoPack(uint32_t bitRateValue = 5000, uint32_t frameRateCode = 3, uint32_t muxRate = 2000)
{
    return pack2(muxRate) + packet(0x1E0, pes2(sequenceHeader(720, 576, frameRateCode, bitRateValue)));
}

struct Record {
    bool FAccepted;
    FileInfo FInfo;
};

// The handler writes into the FInfo of the record it was given, so the record must be built first,
// and it holds the results after identify returns.
Record identifyBytes(const Bytes& bytes)
{
    TestViews::MemoryDataView view(bytes, 512, 65536);
    Record record { false, {} };
    FileTypeMPEG handler(view, bytes.size(), record.FInfo);
    record.FAccepted = handler.identify();
    return record;
}

} // namespace

class MPEGPSSampleTest : public ::testing::TestWithParam<const char*> { };

TEST_P(MPEGPSSampleTest, RecordEqualsTheOracles)
{
    const Expected oracle = expected(GetParam());
    // Stops the test if the oracle's row is not the one for this sample, since the comparisons
    // below would then mean nothing.
    ASSERT_EQ(oracle.FName, GetParam());
    const Bytes file = readSample(GetParam());
    // Ties the sample on disk to the oracle values: another size would mean that they describe a
    // different file.
    ASSERT_EQ(file.size(), oracle.number("size"));

    TestViews::MemoryDataView view(file, 512, 65536);
    const std::unique_ptr<FileInfo> info = identifyView(view, file.size());
    const bool mpeg1 = std::string(GetParam()).ends_with(".mpg");
    EXPECT_EQ(info->fileType(), mpeg1 ? ftMPEG1 : ftMPEG2);
    EXPECT_EQ(info->width(), oracle.number("width"));
    EXPECT_EQ(info->height(), oracle.number("height"));
    EXPECT_TRUE(info->isPresent(ieResolution));
    EXPECT_NEAR(info->videoFramesPerSecond(), oracle.real("fps"), 0.001);
    EXPECT_EQ(info->videoChannels(), oracle.number("video_streams"));
    EXPECT_EQ(info->audioChannels(), oracle.number("audio_streams"));
    EXPECT_EQ(info->audioFrequency(), oracle.number("rate"));
    EXPECT_EQ(info->audioBitRate(), oracle.number("audio_bitrate"));
    // ffmpeg marks the video rate as variable: the video gets the mux rate less the audio.
    ASSERT_TRUE(info->isPresent(ieVideoBitRate));
    ASSERT_TRUE(info->isPresent(ieBitRate));
    // Since the video rate is the mux rate less the audio rate, the sum of the two gives the mux
    // rate again.
    EXPECT_EQ(info->bitRate(), info->videoBitRate() + info->audioBitRate());
    EXPECT_FALSE(info->isPresent(ieEstimatedFileSize));
}

TEST_P(MPEGPSSampleTest, SizeIsTheFileWhateverFollows)
{
    const Bytes file = readSample(GetParam());
    struct Case {
        const char* FWhat;
        Bytes FBehind;
        EParseStatus FStatus;
    };
    // The samples have no end code, so the status is complete only if the data stops right at the
    // last packet. With anything behind it the status turns partial, while the size must stay the
    // same.
    const Case cases[] = {
        // ffmpeg ends on a padding packet without an end code, at a multiple of 2048
        { "nothing", {}, psComplete },
        { "junk", junk(3000), psPartial },
        { "zeros", repeat(100000, 0), psPartial },
        { "erased flash", repeat(5000, 0xFF), psPartial },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.FWhat);
        // The flags are bits: 1 asks for details, 2 for the type and 4 for the size. All three
        // values contain the 4, so the size must not depend on what else is asked for.
        for (uint32_t flags : { 4u, 6u, 7u }) {
            const Parsed parsed = parseBytes(file + c.FBehind, flags);
            EXPECT_EQ(parsed.FStatus, c.FStatus);
            EXPECT_EQ(parsed.FSize, file.size());
        }
    }
}

// The lambda supplies the test names, because GoogleTest allows no dots in them and the file names
// contain some.
INSTANTIATE_TEST_SUITE_P(FfmpegFiles, MPEGPSSampleTest,
    ::testing::Values("ps_mpeg1_64x48.mpg", "ps_mpeg2_64x48.vob"),
    [](const auto& info) { return std::string(info.param).ends_with(".mpg") ? "MPEG1" : "MPEG2"; });

TEST(MPEGPSParserTest, TypeFromThePackHeader)
{
    // The byte after the start code decides: 0x21 begins with the bits 0010, the mark of an MPEG-1
    // pack header, where pack2 writes 01.
    EXPECT_EQ(parseBytes(Bytes { 0, 0, 1, 0xBA, 0x21, 0, 1, 0, 1, 0x80, 0x00, 0x01 } + be32(0x1B9), 7).FType,
        ftMPEG1);
    EXPECT_EQ(parseBytes(pack2() + be32(0x1B9), 7).FType, ftMPEG2);
    // A sequence header without a pack in front is a bare video stream, not a program stream, so
    // the parse fails, as it does on empty data.
    EXPECT_EQ(parseBytes(Bytes { 0, 0, 1, 0xB3, 0x44, 0, 0, 0, 0, 0, 0, 0 }, 7).FStatus, psFailed);
    EXPECT_EQ(parseBytes({}, 7).FStatus, psFailed);
}

TEST(MPEGPSParserTest, EndCodeEndsTheStreamUnlessAnotherFollowsForTheSize)
{
    const Bytes first = videoPack() + be32(0x1B9);
    const Bytes second = videoPack() + pack2() + packet(0x1BE, repeat(100, 0xFF)) + be32(0x1B9);
    const Bytes stream = first + repeat(37, 0xFF) + second;

    // Flags 3 leave out the size, so the walk is done at the first end code, and the size covers
    // only the first stream.
    const Parsed details = parseBytes(stream + junk(100), 3);
    EXPECT_EQ(details.FStatus, psComplete);
    EXPECT_EQ(details.FSize, first.size());

    // For the size the walk passes the 37 bytes of 0xFF and goes on with the second stream. Its
    // end code is followed by junk without another pack, so the status is complete, not partial as
    // for a stream that lacks an end code.
    const Parsed sized = parseBytes(stream + junk(100), 4);
    EXPECT_EQ(sized.FStatus, psComplete);
    EXPECT_EQ(sized.FSize, stream.size());
    // An end code that is the last of the data.
    EXPECT_EQ(parseBytes(stream, 4).FSize, stream.size());
    EXPECT_EQ(parseBytes(stream, 4).FStatus, psComplete);
}

TEST(MPEGPSParserTest, DetailsStopAfter500PacksTheSizeDoesNot)
{
    Bytes stream;
    std::vector<size_t> packEnds;
    for (int i = 0; i < 600; ++i) {
        // The 0x55 bytes hold no start code, so the video dimensions are not found in any of the
        // 600 packs, yet such a packet does not count as invalid.
        stream = stream + pack2() + packet(0x1C0, pes2(audioFrame())) + packet(0x1E0, pes2(repeat(10, 0x55)));
        packEnds.push_back(stream.size());
    }
    const Bytes data = stream + be32(0x1B9);
    const Parsed limited = parseBytes(data, 3);
    EXPECT_EQ(limited.FStatus, psComplete);
    // The index counts from zero, so packEnds[499] is the end of the 500th pack.
    EXPECT_EQ(limited.FSize, packEnds[499]);
    const Parsed whole = parseBytes(data, 4);
    EXPECT_EQ(whole.FStatus, psComplete);
    EXPECT_EQ(whole.FSize, data.size());
}

TEST(MPEGPSParserTest, CanonTextInTheFirst128BytesOfAPrivateStream)
{
    // The text must lie wholly within the first 128 payload bytes. At offset 123 its five bytes
    // end exactly at 128 and it counts; at 124 they end at 129 and the type stays MPEG-2.
    for (const auto& [offset, type] :
        { std::pair { 0, ftMOD }, { 123, ftMOD }, { 124, ftMPEG2 }, { 130, ftMPEG2 } }) {
        SCOPED_TRACE(offset);
        Bytes payload = repeat(200, 0x20);
        std::memcpy(payload.data() + offset, "CANON", 5);
        const Bytes stream = videoPack() + packet(0x1BF, payload) + be32(0x1B9);
        EXPECT_EQ(parseBytes(stream, 7).FType, type);
        // Only asked for with the type.
        EXPECT_EQ(parseBytes(stream, 5).FType, ftMPEG2);
    }
}

TEST(MPEGPSParserTest, UnknownStartCodeEndsThePackAtItsStart)
{
    const Bytes front = videoPack();
    // 0x1B2 is a start code of the video layer and begins no packet of a program stream. The walk
    // stops there, so the end code behind it is not reached and the size falls back to the end of
    // the front pack.
    const Parsed parsed = parseBytes(front + packet(0x1B2, repeat(8, 0)) + be32(0x1B9), 7);
    EXPECT_EQ(parsed.FStatus, psPartial);
    EXPECT_EQ(parsed.FSize, front.size());
}

TEST(MPEGPSParserTest, StreamParametersAndRates)
{
    struct Case {
        const char* FWhat;
        Bytes FStream;
        int32_t FVideoBitRate;
        float FFramesPerSecond;
        uint32_t FAudioStreams;
        uint32_t FMuxRate = 800000;
    };
    // With a variable rate the video gets what the audio leaves of the mux rate: 800000 - 224000 =
    // 576000. A mux rate of 100 gives 40000 bit/s, less than the audio's 224000, and the result is
    // 0, not a negative number. Without audio the video rate is 0 as well. Frame rate code 9 has
    // no defined rate, so it gives 0 frames/s and leaves the other values intact.
    const Case cases[] = {
        { "variable rate with audio", videoPack(0x3FFFF) + packet(0x1C0, pes2(audioFrame())), 800000 - 224000,
            25, 1 },
        { "variable rate without audio", videoPack(0x3FFFF), 0, 25, 0 },
        { "variable rate, mux rate below the audio",
            videoPack(0x3FFFF, 3, 100) + packet(0x1C0, pes2(audioFrame())), 0, 25, 1, 40000 },
        { "constant rate", videoPack(5000), 2000000, 25, 0 },
        { "stuffing behind the PES header fields",
            pack2()
                + packet(0x1E0, Bytes { 0x80, 0x00, 0x02, 0xFF, 0xFF } + sequenceHeader(720, 576, 3, 5000)),
            2000000, 25, 0 },
        { "60 frames/s", videoPack(5000, 8), 2000000, 60, 0 },
        { "frame rate code 9", videoPack(5000, 9), 2000000, 0, 0 },
        { "two audio streams",
            videoPack() + packet(0x1C0, pes2(audioFrame())) + packet(0x1C1, pes2(audioFrame())), 2000000, 25,
            2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.FWhat);
        const Bytes stream = c.FStream + be32(0x1B9);
        TestViews::MemoryDataView view(stream, 1, uint32_t(stream.size()));
        MPEGPSParser parser(view);
        for (int round = 0; round < 2; ++round) { // a second parse gives the same results
            ASSERT_EQ(parser.parse(7), psComplete);
            EXPECT_EQ(parser.width(), 720u);
            EXPECT_EQ(parser.height(), 576u);
            EXPECT_EQ(parser.bitRate(), c.FMuxRate);
            EXPECT_EQ(parser.videoBitRate(), c.FVideoBitRate);
            EXPECT_FLOAT_EQ(parser.framesPerSecond(), c.FFramesPerSecond);
            // Results must start afresh with each parse: a count kept from the first round would
            // show up as 2 in the second.
            EXPECT_EQ(parser.videoStreams(), 1u);
            EXPECT_EQ(parser.audioStreams(), c.FAudioStreams);
            EXPECT_EQ(parser.audioFrequency(), c.FAudioStreams ? 48000u : 0u);
            // Two audio streams of 224000 bit/s still give 224000, so the rate is that of one
            // stream and not a sum.
            EXPECT_EQ(parser.audioBitRate(), c.FAudioStreams ? 224000u : 0u);
        }
    }
}

TEST(MPEGPSParserTest, InvalidFirstPacketsEndTheWalkAsPartial)
{
    const Bytes front = videoPack();
    // An audio packet that does not begin with a frame header, and a video stream whose
    // payload begins with another start code.
    for (const Bytes& bad : { packet(0x1C0, pes2(Bytes { 0x12, 0x34, 0x56, 0x78, 0, 0, 0, 0 })),
             packet(0x1E1, pes2(be32(0x1B8) + repeat(8, 0))) }) {
        // The details are requested here, so the payload is checked, and the bad packet is left
        // out of the size although its length field is sound.
        const Parsed parsed = parseBytes(front + bad + be32(0x1B9), 7);
        EXPECT_EQ(parsed.FStatus, psPartial);
        EXPECT_EQ(parsed.FSize, front.size());
        // Without details nothing of the payload is read.
        EXPECT_EQ(parseBytes(front + bad + be32(0x1B9), 6).FStatus, psComplete);
    }
}

TEST(MPEGPSParserTest, TruncatedPacketFailsTheParse)
{
    const Bytes stream = videoPack() + packet(0x1BE, repeat(100, 0xFF));
    EXPECT_EQ(parseBytes(stream, 4).FStatus, psComplete);
    // The length field still promises 100 bytes and only 90 are there. A packet cut short fails
    // the parse, whereas data that ends on a packet boundary is complete even without an end code.
    EXPECT_EQ(parseBytes(Bytes(stream.begin(), stream.end() - 10), 4).FStatus, psFailed);
}

TEST(MPEGPSParserTest, SearchLimitBoundsTheWalk)
{
    Bytes stream;
    std::vector<size_t> packEnds;
    for (int i = 0; i < 20; ++i) {
        // Each pack takes 14 + 6 + 200 = 220 bytes, so packEnds[9] is 2200 and packEnds[10] is
        // 2420.
        stream = stream + pack2() + packet(0x1BE, repeat(200, 0xFF));
        packEnds.push_back(stream.size());
    }
    stream = stream + be32(0x1B9);
    // The size is the last packet boundary that the limit leaves whole.
    const uint64_t firstPacket = packEnds[9] + 14;
    for (uint64_t limit :
        { packEnds[9], packEnds[9] + 1, firstPacket, packEnds[9] + 100, uint64_t(packEnds[10] - 1) }) {
        SCOPED_TRACE(limit);
        const Parsed parsed = parseBytes(stream, 4, limit);
        EXPECT_EQ(parsed.FStatus, psPartial);
        // The limits are 2200, 2201, 2214, 2300 and 2419. The first three give 2200: a limit equal
        // to the end of the pack header at 2214 does not yet count that header. The last two give
        // 2214, because the packet that ends at 2420 does not fit.
        EXPECT_EQ(parsed.FSize, limit > firstPacket ? firstPacket : packEnds[9]);
    }
    EXPECT_EQ(parseBytes(stream, 4, stream.size()).FStatus, psComplete);
}

TEST(MPEGPSParserTest, LongZeroRunEndsTheStartCodeSearch)
{
    // A stream followed by a zeroed area and, far behind it, another stream: not one file.
    const Bytes stream = videoPack() + packet(0x1BE, repeat(50, 0xFF));
    const Bytes data = stream + repeat(200000, 0) + videoPack() + be32(0x1B9);
    // The search gives up inside the 200000 zero bytes, so the size ends at the last packet before
    // them and the second stream is not joined on.
    const Parsed parsed = parseBytes(data, 4);
    EXPECT_EQ(parsed.FStatus, psPartial);
    EXPECT_EQ(parsed.FSize, stream.size());
    // A few zero bytes before a start code are passed over.
    const Bytes padded = stream + repeat(7, 0) + be32(0x1B9);
    // The end code is found behind the seven zero bytes, and the size includes both, 11 bytes more
    // than the stream.
    EXPECT_EQ(parseBytes(padded, 4).FSize, padded.size());
}

TEST(MPEGPSParserTest, BitReads)
{
    const Bytes bytes { 0x12, 0x34, 0x56, 0x78, 0x9A };
    TestViews::MemoryDataView view(bytes, 1, 5);
    MPEGPSParser parser(view);
    ASSERT_EQ(parser.parse(0), psFailed); // sets up the read bounds
    parser.setBitPosition(4);
    // From bit 4 the reads start at the second hex digit, so they need not be aligned to bytes.
    // The first argument of peekBits is an offset from the current position, and peeking does not
    // move it; readBits does.
    EXPECT_EQ(parser.peekBits(0, 32), 0x23456789u);
    EXPECT_EQ(parser.peekBits(4, 4), 0x3u);
    EXPECT_EQ(parser.readBits(12), 0x234u);
    EXPECT_EQ(parser.bitPosition(), 16u);
    // From bit 16, 24 bits reach exactly to the end of the 40 bits and are allowed. One bit
    // further on would need a 41st bit, and the read throws.
    EXPECT_EQ(parser.peekBits(0, 24), 0x56789Au);
    EXPECT_THROW(parser.peekBits(1, 24), Utils::DataAccessError);
}

TEST(MPEGPSParserTest, SingleStructureReaders)
{
    const Bytes stream = pack2(3000) + packet(0x1BB, repeat(6, 0)) + packet(0x1C0, pes2(audioFrame()))
        + packet(0x1E0, Bytes { 0x80, 0x00, 0x03, 0xFF, 0xFF, 0xFF } + sequenceHeader(352, 288, 4, 0x3FFFF))
        + be32(0x1B9);
    TestViews::MemoryDataView view(stream, 1, uint32_t(stream.size()));
    MPEGPSParser parser(view);
    ASSERT_EQ(parser.parse(pfDetails), psComplete);
    // parseMPEG2 reads from the current position, so it has to be put back to the start code of
    // the pack.
    parser.setBitPosition(0);
    EXPECT_EQ(parser.parseMPEG2(), 0u);
    EXPECT_EQ(parser.bitRate(), 1200000u);
    EXPECT_EQ(parser.width(), 352u);
    // This is the coded value times 400, not the mux rate less the audio that a full parse gives
    // for a variable rate.
    EXPECT_EQ(parser.videoBitRate(), 0x3FFFF * 400);
    // The reader stops in front of the four-byte end code and does not consume it.
    EXPECT_EQ(parser.bitPosition(), (stream.size() - 4) * 8);
}

TEST(MPEGPSParserTest, HandlerRecordsRatesAndDeclinesOtherData)
{
    const Record record = identifyBytes(videoPack(5000) + packet(0x1C0, pes2(audioFrame())) + be32(0x1B9));
    ASSERT_TRUE(record.FAccepted);
    EXPECT_EQ(record.FInfo.fileType(), ftMPEG2);
    EXPECT_EQ(record.FInfo.videoBitRate(), 2000000u);
    EXPECT_EQ(record.FInfo.bitRate(), 2224000u); // video and audio, not the mux rate
    EXPECT_EQ(record.FInfo.resolutionText(), "720x576");

    // Without streams nothing but the type and the mux rate.
    const Record bare = identifyBytes(pack2() + packet(0x1BE, repeat(20, 0xFF)) + be32(0x1B9));
    ASSERT_TRUE(bare.FAccepted);
    EXPECT_EQ(bare.FInfo.bitRate(), 800000u);
    // Elements without a value must be absent from the record, not present with a zero.
    for (EInfoElement absent : { ieWidth, ieVideoChannels, ieAudioChannels, ieVideoBitRate, ieAudioFrequency,
             ieVideoFramesPerSecond, ieEstimatedFileSize })
        EXPECT_FALSE(bare.FInfo.isPresent(absent)) << FileInfo::elementName(absent);

    // The handler declines data that begins with a sequence header, in line with the parser, which
    // fails without a pack header.
    EXPECT_FALSE(identifyBytes(Bytes { 0, 0, 1, 0xB3 } + repeat(600, 0)).FAccepted);
}
