// DSS and DS2 voice recordings: header fields, the audio block walk and its ends, and the
// identification handler against exiftool's reading of the recording time.
#include "fileinf/src/DSSParser.h"

#include "fileinf/src/FileInfo.h"
#include "fileinf/src/FileTypeDSS.h"
#include "fileinf/src/Identification.h"
#include "fileinf/tests/AudioSamples.h"
#include "foundation/tests/MemoryDataView.h"

#include <gtest/gtest.h>

using namespace FileInf;
using namespace AudioSamples;

namespace {

/// A recording: header blocks with the format number, time text and length, then audio
/// blocks that begin with 0x0F and repeat the bytes 3 to 5 of the first.
Bytes dssFile(uint16_t format, const char* stamp, uint32_t lengthMs, int headerBlocks, int audioBlocks)
{
    // Block 0 holds the format fields: byte 0 is 2 for format 1 and 3 otherwise, then come the
    // three letters and the format number in little-endian order.
    Bytes first(512, 0);
    first[0] = format == 1 ? 2 : 3;
    std::memcpy(first.data() + 1, format == 1 ? "dss" : "ds2", 3);
    first[4] = uint8_t(format);
    first[5] = uint8_t(format >> 8);
    // Exactly 12 characters are copied, without a terminator, so a stamp must hold at least 12.
    std::memcpy(first.data() + 38, stamp, 12);
    // The length in milliseconds opens block 1, low byte first: 10000 is 0x2710 and becomes 10 27
    // 00 00.
    Bytes second(512, 0);
    for (int i = 0; i < 4; ++i)
        second[size_t(i)] = uint8_t(lengthMs >> (8 * i));
    // At least two header blocks are needed, because a smaller count would make the product
    // negative and the cast to size_t huge.
    Bytes bytes = first + second + Bytes(size_t(512 * (headerBlocks - 2)), 0);
    for (int block = 0; block < audioBlocks; ++block) {
        // The fill differs from block to block, so bytes 0 and 3 to 5 are what the audio blocks
        // are sure to share.
        Bytes audio(512, uint8_t(block));
        audio[0] = 0x0F;
        audio[3] = 0x11;
        audio[4] = 0x22;
        audio[5] = 0x33;
        bytes = bytes + audio;
    }
    return bytes;
}

// The defaults describe a failed parse, so a field that was never filled in cannot pass for a
// result.
struct Walk {
    EParseStatus FStatus = psFailed;
    uint64_t FSize = 0;
    EFileType FType = ftNone;
    uint32_t FBitRate = 0;
    float FDuration = 0;
    uint64_t FTime = 0;
};

// Parses the bytes once for type and size and copies the results out, since the view and the
// parser end with this function.
Walk walk(const Bytes& bytes)
{
    TestViews::MemoryDataView view(bytes, 1, 65536);
    DSSParser parser(view);
    Walk result;
    result.FStatus = parser.parse(pfFileType | pfFileSize);
    result.FSize = parser.fileSize();
    result.FType = parser.fileType();
    result.FBitRate = parser.audioBitRate();
    result.FDuration = parser.duration();
    result.FTime = parser.recordingTime().value();
    return result;
}

// Gives the expected time as the same kind of number that walk() stores in FTime. Months are
// passed from 1 and stored from 0, so May goes in as 5 and is kept as 4.
uint64_t utc(int year, int month, int day, int hour, int minute, int second)
{
    Utils::TimeComponents components;
    components.year = year;
    components.month = month - 1;
    components.day = day;
    components.hour = hour;
    components.minute = minute;
    components.second = second;
    Utils::Time time;
    // EXPECT is used because a gtest ASSERT cannot stand in a function that returns a value.
    EXPECT_TRUE(time.fromUTCComponents(components));
    return time.value();
}

} // namespace

TEST(DSSParserTest, HeaderAndBlocks)
{
    // Three header and ten audio blocks make 13 * 512 = 6656 bytes; the 0x77 tail does not begin
    // with 0x0F and is not counted. The bit rate follows from the audio alone: 5120 * 8 bits over
    // 10 s is 4096.
    const Walk ds2 = walk(dssFile(2, "090517103000", 10000, 3, 10) + Bytes(2048, 0x77));
    EXPECT_EQ(ds2.FStatus, psComplete);
    EXPECT_EQ(ds2.FType, ftDS2);
    EXPECT_EQ(ds2.FSize, 6656u);
    EXPECT_FLOAT_EQ(ds2.FDuration, 10.0f);
    EXPECT_EQ(ds2.FBitRate, 4096u);
    EXPECT_EQ(ds2.FTime, utc(2009, 5, 17, 10, 30, 0));

    const Walk dss = walk(dssFile(1, "231231235959", 50, 2, 3));
    EXPECT_EQ(dss.FStatus, psComplete);
    EXPECT_EQ(dss.FType, ftDSS);
    // The audio blocks reach the end of the data.
    EXPECT_EQ(dss.FSize, 1024u + 3 * 512);
    // A length of 0.1 s or less gives no bit rate.
    EXPECT_EQ(dss.FBitRate, 0u);
    EXPECT_EQ(dss.FTime, utc(2023, 12, 31, 23, 59, 59));
}

TEST(DSSParserTest, TimesThatAreNoTimes)
{
    // In turn: month and day zero, blanks only, month 13, and hour 24 with minute 60. Each must
    // give the time value 0.
    for (const char* stamp : { "000000000000", "            ", "091317103000", "090517246000" })
        EXPECT_EQ(walk(dssFile(1, stamp, 1000, 2, 2)).FTime, 0u) << stamp;
    // Pairs are read as atoi reads them: " 5" is 5, "ab" is 0.
    EXPECT_EQ(walk(dssFile(1, "ab0517103000", 1000, 2, 2)).FTime, utc(2000, 5, 17, 10, 30, 0));
    EXPECT_EQ(walk(dssFile(1, "09 5 7103000", 1000, 2, 2)).FTime, utc(2009, 5, 7, 10, 30, 0));
}

TEST(DSSParserTest, Failures)
{
    // With two header blocks the audio starts at 1024, so clearing the bytes at 1024 and 1536
    // takes the 0x0F mark from both audio blocks.
    Bytes noAudio = dssFile(1, "090517103000", 1000, 2, 2);
    noAudio[1024] = 0x00;
    noAudio[1536] = 0x00;
    Bytes wrongFormat = dssFile(1, "090517103000", 1000, 2, 2);
    // Only the format number changes; the letters still say "dss".
    wrongFormat[4] = 3;
    const Bytes tooShort(1000, 0);
    for (const Bytes& bytes : { noAudio, wrongFormat, tooShort })
        EXPECT_EQ(walk(bytes).FStatus, psFailed);
    // A block whose bytes 3 to 5 differ ends the walk.
    Bytes changed = dssFile(1, "090517103000", 1000, 2, 6);
    // This is byte 4 of the fifth audio block. The four blocks before it still match the first, so
    // the size stops at 1024 + 2048 = 3072.
    changed[1024 + 4 * 512 + 4] = 0;
    EXPECT_EQ(walk(changed).FSize, 1024u + 4 * 512);
}

class DSSSampleTest : public ::testing::TestWithParam<const char*> { };

TEST_P(DSSSampleTest, RecordOfTheHandler)
{
    const std::string name = GetParam();
    const Bytes file = readSample(name);
    // Stops here if the sample on disk is not the one the expected values were taken from.
    ASSERT_EQ(std::to_string(file.size()), expectedValue(name, "size"));
    TestViews::MemoryDataView view(file, 512, 65536);
    const std::unique_ptr<FileInfo> info = identifyView(view, file.size());
    EXPECT_EQ(info->fileType(), name.ends_with(".dss") ? ftDSS : ftDS2);
    EXPECT_EQ(info->estimatedFileSize(), file.size());
    // exiftool writes "2009:05:17 10:30:00"; the record "2009/05/17 10:30:00".
    std::string exifTime = expectedValue(name, "exif_Olympus:StartTime");
    // The length is checked first because the next line writes to positions 4 and 7.
    ASSERT_EQ(exifTime.size(), 19u);
    exifTime[4] = exifTime[7] = '/';
    EXPECT_EQ(info->timeStamp(), exifTime);
    EXPECT_TRUE(info->isPresent(ieDuration));
    EXPECT_TRUE(info->isPresent(ieAudioBitRate));
    // The size must not change when foreign bytes follow the recording.
    for (const Bytes& junk : junkTails())
        EXPECT_EQ(walk(file + junk).FSize, file.size());
}

INSTANTIATE_TEST_SUITE_P(
    HandMade, DSSSampleTest, ::testing::Values("dss_two_headers.dss", "ds2_three_headers.ds2"));
