// MPEG audio streams: frame lengths of every version and layer, the chain and its rules, the
// tags before and after the frames, erased flash, and the files of real encoders against the
// oracles, through the parser and the identification handler.
#include "fileinf/src/MP3Parser.h"

#include "fileinf/src/FileInfo.h"
#include "fileinf/src/FileTypeMP3.h"
#include "fileinf/src/Identification.h"
#include "fileinf/tests/AudioSamples.h"
#include "fileinf/tests/MemoryView.h"
#include "foundation/tests/MemoryDataView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace FileInf;
using namespace AudioSamples;

namespace {

// MPEG-1 Layer III, 44100 Hz, joint stereo, no CRC: 128 kbit/s (417 bytes) and 160 (522).
const Bytes Header128 = { 0xFF, 0xFB, 0x90, 0x40 };
const Bytes Header160 = { 0xFF, 0xFB, 0xA0, 0x40 };
// The same at 48000 Hz.
const Bytes Header128At48k = { 0xFF, 0xFB, 0x94, 0x40 };

Bytes frames(const Bytes& header, size_t count) { return repeat(mpegFrame(header, 417), count); }

Bytes cutShort(Bytes bytes, size_t count)
{
    bytes.erase(bytes.end() - ptrdiff_t(count), bytes.end());
    return bytes;
}

struct Walk {
    EParseStatus FStatus = psFailed;
    uint64_t FSize = 0;
    EFileType FType = ftNone;
    uint32_t FChannels = 0, FBitRate = 0, FFrequency = 0, FFrames = 0;
    std::string FTitle;
    uint64_t FReads = 0;
};

Walk walk(const Bytes& bytes, uint32_t flags = pfDetails | pfFileType | pfFileSize, bool wholeFile = false)
{
    TestViews::MemoryDataView view(bytes, 1, 65536);
    MP3Parser parser(view);
    if (wholeFile)
        parser.setWholeFileSize(bytes.size());
    Walk result;
    result.FStatus = parser.parse(flags);
    result.FSize = parser.fileSize();
    result.FType = parser.fileType();
    result.FChannels = parser.audioChannels();
    result.FBitRate = parser.audioBitRate();
    result.FFrequency = parser.audioFrequency();
    result.FFrames = parser.frameCount();
    result.FTitle = parser.title();
    result.FReads = view.reads();
    return result;
}

} // namespace

TEST(MP3ParserTest, FrameLengthsOfEveryVersionAndLayer)
{
    struct Row {
        Bytes FHeader;
        uint32_t FLength;
        uint32_t FBitRate;
        uint32_t FFrequency;
    };
    // clang-format off
    const Row rows[] = {
        { { 0xFF, 0xFB, 0x90, 0x40 }, 417, 128000, 44100 }, // MPEG-1 Layer III
        { { 0xFF, 0xFB, 0x92, 0x40 }, 418, 128000, 44100 }, // padded
        { { 0xFF, 0xF3, 0x80, 0xC0 }, 208, 64000, 22050 },  // MPEG-2 Layer III
        { { 0xFF, 0xE3, 0x18, 0xC0 }, 72, 8000, 8000 },     // MPEG-2.5 Layer III
        { { 0xFF, 0xFD, 0x14, 0xC0 }, 96, 32000, 48000 },   // MPEG-1 Layer II
        { { 0xFF, 0xF5, 0x14, 0xC0 }, 48, 8000, 24000 },    // MPEG-2 Layer II
        { { 0xFF, 0xFF, 0x14, 0xC0 }, 32, 32000, 48000 },   // MPEG-1 Layer I
        { { 0xFF, 0xFF, 0x16, 0xC0 }, 36, 32000, 48000 },   // Layer I pads with 4 bytes
        { { 0xFF, 0xF7, 0xE8, 0xC0 }, 768, 256000, 16000 }, // MPEG-2 Layer I
        { { 0xFF, 0xFB, 0x00, 0x40 }, 0, 0, 44100 },        // free format
        { { 0xFF, 0xFB, 0xF0, 0x40 }, 0, 0, 44100 },        // bit-rate index 15
        { { 0xFF, 0xFB, 0x9C, 0x40 }, 0, 128000, 0 },       // sampling index 3
        { { 0xFF, 0xEB, 0x90, 0x40 }, 0, 0, 0 },            // reserved version
    };
    // clang-format on
    for (const Row& row : rows) {
        EXPECT_EQ(MP3Parser::frameLength(row.FHeader.data()), row.FLength);
        EXPECT_EQ(MP3Parser::bitRate(row.FHeader.data()), row.FBitRate);
        EXPECT_EQ(MP3Parser::samplingFrequency(row.FHeader.data()), row.FFrequency);
    }
}

TEST(MP3ParserTest, HeaderTests)
{
    TestViews::MemoryDataView view(Bytes(16, 0), 1, 16);
    MP3Parser parser(view);
    EXPECT_TRUE(parser.isFrameHeader(Header128.data()));
    const Bytes rejected[] = {
        { 0xFF, 0xDB, 0x90, 0x40 }, // sync incomplete
        { 0xFF, 0xF9, 0x90, 0x40 }, // layer 0
        { 0xFF, 0xEB, 0x90, 0x40 }, // version 1
        { 0xFF, 0xFB, 0x90, 0x42 }, // emphasis 2
        { 0xFF, 0xFB, 0x00, 0x40 }, // free format
        { 0xFF, 0xFF, 0xFF, 0xFF }, // erased flash
    };
    for (const Bytes& header : rejected)
        EXPECT_FALSE(parser.isFrameHeader(header.data()));
}

TEST(MP3ParserTest, AtLeastHundredFramesChain)
{
    const Walk hundred = walk(frames(Header128, 100));
    EXPECT_EQ(hundred.FStatus, psComplete);
    EXPECT_EQ(hundred.FSize, 41700u);
    EXPECT_EQ(hundred.FType, ftMP3);
    EXPECT_EQ(hundred.FChannels, 2u);
    EXPECT_EQ(hundred.FBitRate, 128000u);
    EXPECT_EQ(hundred.FFrequency, 44100u);
    EXPECT_EQ(walk(frames(Header128, 99)).FStatus, psFailed);
    // Single channel mode gives one channel.
    EXPECT_EQ(walk(repeat(mpegFrame({ 0xFF, 0xFB, 0x90, 0xC0 }, 417), 100)).FChannels, 1u);
}

TEST(MP3ParserTest, HeadersOffByAFewBytesAreFound)
{
    // A stray byte after frame 50, and a frame cut two bytes short after frame 80.
    Bytes bytes = frames(Header128, 50) + Bytes { 0x00 } + frames(Header128, 30);
    bytes.erase(bytes.end() - 2, bytes.end());
    bytes = bytes + frames(Header128, 40);
    const Walk result = walk(bytes + Bytes(1000, 0));
    EXPECT_EQ(result.FStatus, psComplete);
    EXPECT_EQ(result.FFrames, 120u);
    EXPECT_EQ(result.FSize, bytes.size());
}

TEST(MP3ParserTest, BitRateMayChangeOtherFieldsMayNot)
{
    // Variable bit rate: the whole file chains, the highest rate is kept.
    const Bytes vbr = frames(Header128, 150) + repeat(mpegFrame(Header160, 522), 100) + frames(Header128, 10);
    const Walk variable = walk(vbr + Bytes(2000, 0));
    EXPECT_EQ(variable.FStatus, psComplete);
    EXPECT_EQ(variable.FSize, vbr.size());
    EXPECT_EQ(variable.FBitRate, 160000u);
    // A change of sampling frequency, channel mode or layer ends the chain.
    for (const Bytes& other :
        { Header128At48k, Bytes { 0xFF, 0xFB, 0x90, 0xC0 }, Bytes { 0xFF, 0xFD, 0x90, 0x40 } }) {
        const Walk ended = walk(frames(Header128, 150) + repeat(mpegFrame(other, 417), 100));
        EXPECT_EQ(ended.FStatus, psComplete);
        EXPECT_EQ(ended.FSize, 150u * 417);
    }
}

TEST(MP3ParserTest, FieldsThatMayChangeBetweenFramesAndFieldsThatMayNot)
{
    // 60 frames, then 60 whose header differs from Header128 (FF FB 90 40) in one field.
    struct Row {
        const char* FField;
        Bytes FOther;
        bool FChains;
    };
    // clang-format off
    const Row rows[] = {
        { "mode extension, intensity bit", { 0xFF, 0xFB, 0x90, 0x50 }, true },
        { "mode extension, both bits", { 0xFF, 0xFB, 0x90, 0x70 }, true },
        { "copyright bit", { 0xFF, 0xFB, 0x90, 0x48 }, true },
        { "original bit", { 0xFF, 0xFB, 0x90, 0x44 }, true },
        { "bit rate", { 0xFF, 0xFB, 0xA0, 0x40 }, true },
        { "channel mode", { 0xFF, 0xFB, 0x90, 0x00 }, false },
        { "emphasis", { 0xFF, 0xFB, 0x90, 0x41 }, false },
        { "protection", { 0xFF, 0xFA, 0x90, 0x40 }, false },
        { "sampling frequency", { 0xFF, 0xFB, 0x94, 0x40 }, false },
        { "private bit", { 0xFF, 0xFB, 0x91, 0x40 }, false },
        { "layer", { 0xFF, 0xFD, 0x90, 0x40 }, false },
        { "version", { 0xFF, 0xF3, 0x90, 0x40 }, false },
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.FField);
        const size_t length = MP3Parser::frameLength(row.FOther.data());
        ASSERT_NE(length, 0u);
        const Bytes stream = frames(Header128, 60) + repeat(mpegFrame(row.FOther, length), 60);
        const Walk result = walk(stream + Bytes(3000, 0));
        if (row.FChains) {
            EXPECT_EQ(result.FStatus, psComplete);
            EXPECT_EQ(result.FFrames, 120u);
            EXPECT_EQ(result.FSize, stream.size());
        } else {
            // 60 frames without a tag are no stream on a device.
            EXPECT_EQ(result.FStatus, psFailed);
            EXPECT_EQ(result.FFrames, 60u);
        }
    }
}

TEST(MP3ParserTest, InformationFrameCountsButIsNoReference)
{
    // ffmpeg writes its Xing/Info frame in stereo without the original bit; the audio is joint
    // stereo with the original bit. The tag sits after the side information (32 bytes for
    // MPEG-1 stereo); a VBRI tag always at 36.
    const Bytes infoHeader = { 0xFF, 0xFB, 0xA0, 0x00 }; // 160 kbit/s, above every audio frame
    const Bytes audioHeader = { 0xFF, 0xFB, 0x90, 0x64 };
    struct Row {
        const char* FTag;
        size_t FAt;
        bool FInformation;
    };
    const Row rows[] = {
        { "Xing", 36, true },
        { "Info", 36, true },
        { "VBRI", 36, true },
        { "Xing", 21, false }, // where a mono frame holds it: not this frame's place
        { "LAME", 36, false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.FTag) + " at " + std::to_string(row.FAt));
        Bytes info = mpegFrame(infoHeader, 522);
        std::copy(row.FTag, row.FTag + 4, info.begin() + ptrdiff_t(row.FAt));
        const Bytes stream = info + repeat(mpegFrame(audioHeader, 417), 99);
        const Walk result = walk(stream + Bytes(3000, 0));
        if (row.FInformation) {
            EXPECT_EQ(result.FStatus, psComplete);
            EXPECT_EQ(result.FFrames, 100u);
            EXPECT_EQ(result.FSize, stream.size());
            EXPECT_EQ(result.FBitRate, 128000u); // of the audio frames only
            EXPECT_EQ(result.FChannels, 2u);
        } else {
            // An ordinary first frame is the reference: the channel mode differs, the chain ends.
            EXPECT_EQ(result.FStatus, psFailed);
        }
    }
    // Only the first frame may be an information frame: later ones are audio like any other.
    Bytes info = mpegFrame(infoHeader, 522);
    std::copy_n("Xing", 4, info.begin() + 36);
    const Walk late = walk(repeat(mpegFrame(audioHeader, 417), 100) + info + repeat(mpegFrame(audioHeader, 417), 50));
    EXPECT_EQ(late.FStatus, psComplete);
    EXPECT_EQ(late.FFrames, 100u);
}

TEST(MP3ParserTest, HowManyFramesMakeAStream)
{
    const Bytes tag = id3v2(3, id3Text(3, "TIT2", "Short"));
    const Bytes v1 = id3v1("Short", "b", "c", 17);
    const Bytes after = Bytes(1000, 0x11);
    struct Row {
        const char* FCase;
        Bytes FData;
        bool FWholeFile;
        EParseStatus FStatus;
        uint64_t FSize;
    };
    const Row rows[] = {
        // On a device: 100 frames, or 10 that a tag vouches for.
        { "10 frames after an ID3v2 tag", tag + frames(Header128, 10) + after, false, psComplete, tag.size() + 4170 },
        { "9 frames after an ID3v2 tag", tag + frames(Header128, 9) + after, false, psFailed, 0 },
        { "10 frames, ID3v1 right after", frames(Header128, 10) + v1 + after, false, psComplete, 4170 + 128 },
        { "10 frames, ID3v1 a byte later", frames(Header128, 10) + Bytes { 0x11 } + v1 + after, false, psFailed, 0 },
        { "99 frames, nothing vouches", frames(Header128, 99) + after, false, psFailed, 0 },
        { "5 frames that are all the data", frames(Header128, 5), false, psFailed, 0 },
        // A whole file: any chain of 2 or more frames from its start to its end.
        { "whole file of 5 frames", frames(Header128, 5), true, psComplete, 2085 },
        { "whole file of 2 frames", frames(Header128, 2), true, psComplete, 834 },
        { "whole file of 1 frame", frames(Header128, 1), true, psFailed, 0 },
        { "whole file, tags around", tag + frames(Header128, 5) + v1, true, psComplete, tag.size() + 2085 + 128 },
        { "whole file, a byte left over", frames(Header128, 5) + Bytes { 0x11 }, true, psFailed, 0 },
        { "whole file, a byte in front", Bytes { 0x11 } + frames(Header128, 5), true, psFailed, 0 },
        { "whole file, last frame cut", cutShort(frames(Header128, 5), 1), true, psFailed, 0 },
        { "whole file of 150 frames and junk", frames(Header128, 150) + after, true, psComplete, 150 * 417 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.FCase);
        const Walk result = walk(row.FData, pfDetails | pfFileType | pfFileSize, row.FWholeFile);
        EXPECT_EQ(result.FStatus, row.FStatus);
        if (row.FStatus != psFailed) {
            EXPECT_EQ(result.FSize, row.FSize);
            EXPECT_EQ(result.FType, ftMP3);
        }
    }
}

TEST(MP3ParserTest, PositionsWhereAStreamMayStart)
{
    struct Row {
        const char* FCase;
        Bytes FBytes;
        bool FMay;
    };
    const Bytes filler(28, 0x11);
    const Row rows[] = {
        { "erased flash", Bytes(32, 0xFF), false },
        { "zeros", Bytes(32, 0x00), false },
        { "JPEG start", Bytes { 0xFF, 0xD8, 0xFF, 0xE0 } + filler, false },
        { "ID3v2 tag", text("ID3") + Bytes(29, 0), true },
        { "header at 0", Header128 + filler, true },
        { "header at 3", Bytes { 0xFF, 0xFF, 0xFF } + Header128 + Bytes(25, 0x11), true },
        { "header at 4", Bytes { 0xFF, 0xFF, 0xFF, 0xFF } + Header128 + Bytes(24, 0x11), false },
        { "too short to tell", Bytes { 0xFF, 0xFF }, true },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.FCase);
        EXPECT_EQ(MP3Parser::mayStartAt(row.FBytes.data(), row.FBytes.size()), row.FMay);
        // The test must never refuse what the walk would find.
        if (!row.FMay) {
            EXPECT_EQ(walk(row.FBytes + frames(Header128, 100)).FStatus, psFailed);
        }
    }
}

TEST(MP3ParserTest, LeadingTagIsSteppedOver)
{
    const Bytes tag = id3v2(3, id3Text(3, "TIT2", "Leading") + Bytes(1000 - 10 - 18, 0));
    ASSERT_EQ(tag.size(), 1000u);
    const Walk result = walk(tag + frames(Header128, 100) + Bytes(1000, 0));
    EXPECT_EQ(result.FStatus, psComplete);
    EXPECT_EQ(result.FSize, 1000u + 41700);
    EXPECT_EQ(result.FTitle, "Leading");
    // A leading tag that does not parse fails the stream.
    Bytes broken = tag;
    broken[6] = 0x7F;
    EXPECT_EQ(walk(broken + frames(Header128, 100)).FStatus, psFailed);
}

TEST(MP3ParserTest, TrailingTags)
{
    const Bytes audio = frames(Header128, 100);
    const Bytes v1 = id3v1("Trailing", "b", "c", 17);
    const Bytes lyrics = text("LYRICSBEGININD00002110EAL00005words000027LYRICS200");
    struct Row {
        const char* FName;
        Bytes FTail;
        uint64_t FSize; // with pfFileSize
        EParseStatus FStatus;
    };
    const Row rows[] = {
        { "nothing", Bytes(500, 0), 41700, psComplete },
        { "ID3v1", v1 + Bytes(500, 0), 41828, psComplete },
        { "Lyrics3 and ID3v1", lyrics + v1 + Bytes(500, 0), 41700 + lyrics.size() + 128, psComplete },
        { "ID3v1 cut short", Bytes(v1.begin(), v1.begin() + 100), 41700 + 0, psPartial },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.FName);
        const Walk sized = walk(audio + row.FTail);
        EXPECT_EQ(sized.FStatus, row.FStatus);
        // The cut-short tag leaves the position on its start.
        EXPECT_EQ(sized.FSize, row.FStatus == psPartial ? 41700u : row.FSize);
        // Without pfFileSize the size is the end of the last frame.
        EXPECT_EQ(walk(audio + row.FTail, pfDetails | pfFileType).FSize, 41700u);
    }
    EXPECT_EQ(walk(audio + v1).FTitle, "Trailing");
}

TEST(MP3ParserTest, TagSignatureInsideTheLastFrameKeepsTheFrames)
{
    // "3DI" in the data of the last frame is read as a footer; the frames still count.
    Bytes audio = frames(Header128, 100);
    const size_t at = audio.size() - 200;
    audio[at] = '3';
    audio[at + 1] = 'D';
    audio[at + 2] = 'I';
    const Walk result = walk(audio + Bytes(500, 0));
    EXPECT_EQ(result.FStatus, psComplete);
    EXPECT_EQ(result.FSize, 41700u);
}

TEST(MP3ParserTest, ErasedFlashAndZerosEndCheaply)
{
    // A window of 4 MiB of erased flash or zeros: no frame, a handful of reads.
    for (const uint8_t fill : { uint8_t(0xFF), uint8_t(0x00) }) {
        const Walk empty = walk(Bytes(4 << 20, fill));
        EXPECT_EQ(empty.FStatus, psFailed);
        EXPECT_LT(empty.FReads, 20u);
    }
    // A stream followed by erased flash ends at its last frame.
    const Walk result = walk(frames(Header128, 100) + Bytes(4 << 20, 0xFF));
    EXPECT_EQ(result.FStatus, psComplete);
    EXPECT_EQ(result.FSize, 41700u);
    EXPECT_LT(result.FReads, 1000u);
}

TEST(MP3ParserTest, TooShortForAHead)
{
    EXPECT_EQ(walk(Bytes { 0xFF, 0xFB }).FStatus, psFailed);
    EXPECT_EQ(walk(Bytes {}).FStatus, psFailed);
}

// ---- The files of real encoders

namespace {

const char* const SampleNames[] = {
    "mp3_lame_cbr32_48k_mono.mp3",
    "mp3_lame_vbr_22k_id3v24.mp3",
    "mp3_lame_vbr_22k_id3v23_utf16.mp3",
    "mp3_lame_cbr32_id3v23_id3v1.mp3",
    "mp3_lame_cbr8_8k_mpeg25.mp3",
    "mp2_48k_mono_id3v22.mp3",
};

} // namespace

class MP3SampleTest : public ::testing::TestWithParam<const char*> { };

TEST_P(MP3SampleTest, SizeWithJunkBehindEqualsTheFile)
{
    const std::string name = GetParam();
    const Bytes file = readSample(name);
    ASSERT_EQ(std::to_string(file.size()), expectedValue(name, "size"));
    for (const Bytes& junk : junkTails()) {
        const Walk sized = walk(file + junk, pfFileSize);
        EXPECT_EQ(sized.FStatus, psComplete);
        EXPECT_EQ(sized.FSize, file.size());
    }
}

TEST_P(MP3SampleTest, RecordEqualsTheOracles)
{
    const std::string name = GetParam();
    const Bytes file = readSample(name);
    TestViews::MemoryDataView view(file, 512, 65536);
    const std::unique_ptr<FileInfo> info = identifyView(view, file.size());
    EXPECT_EQ(info->fileType(), ftMP3);
    EXPECT_EQ(info->estimatedFileSize(), file.size());
    EXPECT_EQ(std::to_string(info->audioChannels()), expectedValue(name, "channels"));
    EXPECT_EQ(std::to_string(info->audioFrequency()), expectedValue(name, "sample_rate"));
    const std::string constantRate = expectedValue(name, "bit_rate");
    const std::string highestRate = expectedValue(name, "max_bit_rate");
    if (!constantRate.empty()) {
        EXPECT_EQ(std::to_string(info->audioBitRate()), constantRate);
    }
    if (!highestRate.empty()) {
        EXPECT_EQ(std::to_string(info->audioBitRate()), highestRate);
    }

    // The texts of the last complete tag; ID3v1 texts are the ID3v1 oracle's.
    const std::string v1Title = expectedValue(name, "exif_ID3v1:Title");
    const std::string title = v1Title.empty() ? expectedValue(name, "tag_title") : v1Title;
    EXPECT_EQ(info->isPresent(ieTitle), !title.empty());
    EXPECT_EQ(info->title(), title);
    if (v1Title.empty()) {
        EXPECT_EQ(info->artist(), expectedValue(name, "tag_artist"));
        EXPECT_EQ(info->album(), expectedValue(name, "tag_album"));
        EXPECT_EQ(info->copyright(), expectedValue(name, "tag_copyright"));
        EXPECT_EQ(info->originalFileName(), expectedValue(name, "tag_tofn"));
        const std::string track = expectedValue(name, "tag_track");
        EXPECT_EQ(info->isPresent(ieTrackNumber), !track.empty());
        if (!track.empty()) {
            EXPECT_EQ(info->trackNumber(), std::stoi(track));
        }
        const std::string length = expectedValue(name, "tag_tlen");
        if (!length.empty()) {
            ASSERT_TRUE(info->isPresent(ieDuration));
            EXPECT_NEAR(info->duration(), std::stod(expectedValue(name, "duration")), 0.001);
        }
    } else {
        EXPECT_EQ(info->artist(), expectedValue(name, "exif_ID3v1:Artist"));
        EXPECT_EQ(info->album(), expectedValue(name, "exif_ID3v1:Album"));
        EXPECT_EQ(info->genre(), expectedValue(name, "exif_ID3v1:Genre"));
    }
}

INSTANTIATE_TEST_SUITE_P(Encoders, MP3SampleTest, ::testing::ValuesIn(SampleNames));

TEST(FileTypeMP3Test, ShortFileIsIdentifiedWhole)
{
    const Bytes file = frames(Header128, 99);
    TestViews::MemoryDataView view(file, 512, 65536); // the last block padded with zeros
    FileInfo info;
    FileTypeMP3 handler(view, file.size(), info);
    ASSERT_TRUE(handler.identify());
    EXPECT_EQ(info.fileType(), ftMP3);
    EXPECT_EQ(info.estimatedFileSize(), file.size());
}

TEST(FileTypeMP3Test, TagValuesOfTheVersion24File)
{
    const Bytes file = readSample("mp3_lame_vbr_22k_id3v24.mp3");
    TestViews::MemoryDataView view(file, 512, 65536);
    FileInfo info;
    FileTypeMP3 handler(view, file.size(), info);
    ASSERT_TRUE(handler.identify());
    // A plain genre number names its genre, as ffprobe shows it.
    EXPECT_EQ(info.genre(), expectedValue("mp3_lame_vbr_22k_id3v24.mp3", "tag_genre"));
    // TDRC 2009-05-17T08:30:00 keeps the date only (the time is no 2-character token).
    Utils::TimeComponents day;
    day.year = 2009;
    day.month = 4;
    day.day = 17;
    Utils::Time time;
    ASSERT_TRUE(time.fromUTCComponents(day));
    EXPECT_EQ(info.timeStamp(), time.toLocalString(true, false));
}

TEST(FileTypeMP3Test, ParenthesisedGenreStaysText)
{
    // "(17)" is no number, so the genre is the text; ffprobe shows "Rock" here.
    const Bytes file = readSample("mp3_lame_vbr_22k_id3v23_utf16.mp3");
    TestViews::MemoryDataView view(file, 512, 65536);
    FileInfo info;
    FileTypeMP3 handler(view, file.size(), info);
    ASSERT_TRUE(handler.identify());
    EXPECT_EQ(info.genre(), "(17)");
    EXPECT_FALSE(info.isPresent(ieTimeStamp));
}

TEST(FileTypeMP3Test, DeclinesWhatIsNoStream)
{
    // 99 frames are a whole file of their own (short files are MP3s too), but not when other
    // data follows them in the file.
    for (const Bytes& bytes : { frames(Header128, 99) + Bytes(100, 0x11), Bytes(4096, 0xFF),
             id3v2(4, id3Text(4, "TIT2", "x")) }) {
        TestViews::MemoryDataView view(bytes, 1, 65536);
        FileInfo info;
        FileTypeMP3 handler(view, bytes.size(), info);
        EXPECT_FALSE(handler.identify());
    }
}

// ---- Streams whose encoders switch header fields between frames, and short sound effects

namespace {

const char* const SwitchingNames[] = {
    "mp3_ffmpeg_cbr64_cover.mp3",
    "mp3_ffmpeg_vbr_q6.mp3",
    "mp3_ffmpeg_shine64.mp3",
    "mp3_lame_joint_22k.mp3",
    "mp3_lame_joint_44k.mp3",
    "mp2_twolame_joint_22k.mp2",
    "mp3_ffmpeg_effect_mono.mp3",
    "mp3_lame_effect_notag.mp3",
};

std::string streamValue(const std::string& name, const std::string& key)
{
    return expectedValue(name, key, "mp3_stream_expected.txt");
}

} // namespace

class MP3SwitchingSampleTest : public ::testing::TestWithParam<const char*> { };

TEST_P(MP3SwitchingSampleTest, IdentifiedWholeWithTheOraclesValues)
{
    const std::string name = GetParam();
    const Bytes file = readSample(name);
    ASSERT_EQ(std::to_string(file.size()), streamValue(name, "size"));
    ASSERT_EQ(streamValue(name, "decodes"), "yes");
    TestViews::MemoryDataView view(file, 512, 65536);
    const std::unique_ptr<FileInfo> info = identifyView(view, file.size());
    EXPECT_EQ(info->fileType(), ftMP3);
    EXPECT_EQ(info->estimatedFileSize(), file.size());
    EXPECT_EQ(std::to_string(info->audioChannels()), streamValue(name, "channels"));
    EXPECT_EQ(std::to_string(info->audioFrequency()), streamValue(name, "sample_rate"));
    EXPECT_EQ(info->title(), streamValue(name, "tag_title"));
    EXPECT_EQ(info->artist(), streamValue(name, "tag_artist"));
    EXPECT_EQ(info->album(), streamValue(name, "tag_album"));
}

TEST_P(MP3SwitchingSampleTest, OnADeviceTheStreamEndsWithTheFile)
{
    // With data behind it, as on a device: a stream of 100 frames or one that its ID3v2 tag
    // vouches for ends with the file; lame's untagged sound effect is too short to count.
    const std::string name = GetParam();
    const Bytes file = readSample(name);
    const bool vouched = file.size() >= 3 && file[0] == 'I' && file[1] == 'D' && file[2] == '3';
    const bool counts = vouched || std::stoi(streamValue(name, "audio_frames")) >= 100;
    for (const Bytes& junk : junkTails()) {
        const Walk sized = walk(file + junk, pfFileSize);
        if (counts) {
            EXPECT_EQ(sized.FStatus, psComplete);
            EXPECT_EQ(sized.FSize, file.size());
        } else {
            EXPECT_EQ(sized.FStatus, psFailed);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Encoders, MP3SwitchingSampleTest, ::testing::ValuesIn(SwitchingNames));

TEST(MP3SwitchingSampleTest, EncodersSwitchTheFieldsTheChainAllows)
{
    // What the fixtures show: joint stereo switched per frame (lame: 44/64, the mid/side bit;
    // twolame: 40/60, the intensity-stereo bound), the original bit set in audio frames.
    EXPECT_EQ(streamValue("mp3_lame_joint_22k.mp3", "header_bytes3"), "44 64");
    EXPECT_EQ(streamValue("mp3_lame_joint_44k.mp3", "header_bytes3"), "44 64");
    EXPECT_EQ(streamValue("mp2_twolame_joint_22k.mp2", "header_bytes3"), "40 60");
    // ffmpeg's information frame is written in stereo (00) before joint-stereo audio.
    const Bytes file = readSample("mp3_ffmpeg_cbr64_cover.mp3");
    TestViews::MemoryDataView view(file, 1, 65536);
    MP3Parser parser(view);
    ASSERT_EQ(parser.parse(pfFileSize), psComplete);
    EXPECT_TRUE(parser.hasInformationFrame());
    EXPECT_EQ(parser.frameCount(), uint32_t(std::stoi(streamValue("mp3_ffmpeg_cbr64_cover.mp3", "audio_frames")) + 1));
}
