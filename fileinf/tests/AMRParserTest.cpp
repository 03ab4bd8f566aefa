// AMR narrow-band recordings: the frame walk, its ends, rate and duration, and the identification
// handler over recordings that ffprobe reads back.
#include "fileinf/src/AMRParser.h"

#include "fileinf/src/FileInfo.h"
#include "fileinf/src/FileTypeAMR.h"
#include "fileinf/src/Identification.h"
#include "fileinf/tests/AudioSamples.h"
#include "foundation/tests/MemoryDataView.h"

#include <gtest/gtest.h>

using namespace FileInf;
using namespace AudioSamples;

namespace {

const uint32_t PayloadBytes[] = { 12, 13, 15, 17, 19, 20, 26, 31, 5 };

Bytes amrFrames(uint8_t type, size_t count)
{
    Bytes frame = { uint8_t(type << 3 | 0x04) };
    frame.resize(1 + PayloadBytes[type], 0x3C);
    return repeat(frame, count);
}

const Bytes Magic = text("#!AMR\n");

struct Walk {
    EParseStatus FStatus = psFailed;
    uint64_t FSize = 0;
    uint32_t FBitRate = 0;
    float FDuration = 0;
};

Walk walk(const Bytes& bytes)
{
    TestViews::MemoryDataView view(bytes, 1, 65536);
    AMRParser parser(view);
    Walk result;
    result.FStatus = parser.parse(pfFileSize);
    result.FSize = parser.fileSize();
    result.FBitRate = parser.audioBitRate();
    result.FDuration = parser.duration();
    return result;
}

} // namespace

TEST(AMRParserTest, FrameWalks)
{
    struct Row {
        const char* FName;
        Bytes FBytes;
        EParseStatus FStatus;
        uint64_t FSize;
        uint32_t FBitRate;
        float FDuration;
    };
    // Frame 0x3C (type 7 with Q) is accepted, 0x38 (Q clear) ends the walk; frames of type 9 and
    // above end it too.
    const Row rows[] = {
        { "150 frames of 12.2 kbit/s", Magic + amrFrames(7, 150) + Bytes { 0 }, psComplete, 4806, 12200,
            3.0f },
        { "50 frames: no rate", Magic + amrFrames(7, 50) + Bytes { 0 }, psComplete, 1606, 0, 0 },
        { "Q clear ends", Magic + amrFrames(7, 120) + Bytes { 0x38 } + amrFrames(7, 10), psComplete,
            6 + 120 * 32, 12200, 2.4f },
        { "type 9 ends", Magic + amrFrames(7, 100) + Bytes { 0x4C, 0, 0 }, psComplete, 3206, 12200, 2.0f },
        { "no frame at all", Magic + Bytes { 0 }, psComplete, 6, 0, 0 },
        // A recording that fills the data exactly ends after its last frame.
        { "data ends after a frame", Magic + amrFrames(0, 100), psComplete, 6 + 1300, 4750, 2.0f },
        { "last frame cut short", Magic + amrFrames(7, 100) + Bytes { 0x3C, 1, 2 }, psPartial, 6 + 101 * 32,
            12200, 2.02f },
        // Bit 7 and the padding bits of a stored frame header are zero; with Q and a valid type
        // but either set, the byte belongs to whatever follows the recording.
        { "bit 7 set ends", Magic + amrFrames(7, 100) + Bytes { 0xBC } + amrFrames(7, 5), psComplete, 3206,
            12200, 2.0f },
        { "padding set ends", Magic + amrFrames(7, 100) + Bytes { 0x3D } + amrFrames(7, 5), psComplete, 3206,
            12200, 2.0f },
        { "comfort noise counts", Magic + amrFrames(7, 100) + amrFrames(8, 100) + Bytes { 0 }, psComplete,
            6 + 3200 + 600, (100 * 244 + 100 * 35) * 50 / 200, 4.0f },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.FName);
        const Walk result = walk(row.FBytes);
        EXPECT_EQ(result.FStatus, row.FStatus);
        EXPECT_EQ(result.FSize, row.FSize);
        EXPECT_EQ(result.FBitRate, row.FBitRate);
        EXPECT_FLOAT_EQ(result.FDuration, row.FDuration);
    }
}

TEST(AMRParserTest, HandlerDeclinesNothingButReportsOnlyWhatItKnows)
{
    const Bytes shortRecording = Magic + amrFrames(7, 50) + Bytes { 0 };
    TestViews::MemoryDataView view(shortRecording, 1, 65536);
    FileInfo info;
    FileTypeAMR handler(view, shortRecording.size(), info);
    ASSERT_TRUE(handler.identify());
    EXPECT_EQ(info.fileType(), ftAMR);
    EXPECT_EQ(info.estimatedFileSize(), 1606u);
    EXPECT_FALSE(info.isPresent(ieAudioBitRate));
    EXPECT_FALSE(info.isPresent(ieDuration));
}

class AMRSampleTest : public ::testing::TestWithParam<const char*> { };

TEST_P(AMRSampleTest, RecordEqualsFfprobe)
{
    const std::string name = GetParam();
    const Bytes file = readSample(name);
    ASSERT_EQ(std::to_string(file.size()), expectedValue(name, "size"));
    // ffprobe's packets: 20 ms each, the bytes of all frames.
    EXPECT_EQ(std::to_string(file.size() - 6), expectedValue(name, "packet_bytes"));
    TestViews::MemoryDataView view(file, 512, 65536);
    const std::unique_ptr<FileInfo> info = identifyView(view, file.size());
    EXPECT_EQ(info->fileType(), ftAMR);
    EXPECT_EQ(info->estimatedFileSize(), file.size());
    ASSERT_TRUE(info->isPresent(ieDuration));
    EXPECT_NEAR(info->duration(), std::stod(expectedValue(name, "packet_duration")), 0.0001);
    ASSERT_TRUE(info->isPresent(ieAudioBitRate));
    for (const Bytes& junk : junkTails())
        EXPECT_EQ(walk(file + junk).FSize, file.size());
}

INSTANTIATE_TEST_SUITE_P(
    HandMade, AMRSampleTest, ::testing::Values("amr_122_150frames.amr", "amr_mixed_modes.amr"));

TEST(AMRSampleTest, BitRatesFromTheFrameTable)
{
    const auto bitRate = [](const char* name) {
        const Bytes file = readSample(name);
        return walk(file).FBitRate;
    };
    EXPECT_EQ(bitRate("amr_122_150frames.amr"), 12200u);
    // 60 frames of 244 bits, 40 of 148, 10 of 35 and 20 of 95.
    EXPECT_EQ(bitRate("amr_mixed_modes.amr"), (60u * 244 + 40 * 148 + 10 * 35 + 20 * 95) * 50 / 130);
}

TEST(AMRParserTest, WalkEndsPastTheCallersBound)
{
    // Data that goes on looking like frames is followed no further than the bound.
    const Bytes bytes = Magic + amrFrames(7, 200);
    TestViews::MemoryDataView view(bytes, 1, 65536);
    AMRParser parser(view);
    parser.setMaxFileSize(1000);
    EXPECT_EQ(parser.parse(pfFileSize), psPartial);
    EXPECT_EQ(parser.fileSize(), 6u + 32 * 32);
}
