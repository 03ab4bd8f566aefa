// QuickTime identification: the record of each ffmpeg file against ffprobe and exiftool, and
// the elements a movie header without usable values leaves absent.
#include "fileinf/src/FileTypeQuickTime.h"

#include "fileinf/src/FileInfo.h"
#include "fileinf/src/Identification.h"
#include "fileinf/tests/QuickTimeSamples.h"
#include "foundation/src/Utils/Time.h"
#include "foundation/tests/MemoryDataView.h"

#include <gtest/gtest.h>

using namespace FileInf;
using namespace QuickTimeSamples;

namespace {

// Checks the record made from QuickTime and MP4 files, and which of its elements stay absent.
// identifyBytes() calls the handler directly and returns its verdict with the record. The
// parameterised tests compare each sample with its recorded values, once through the handler and
// once through the whole identification. The remaining tests cut a sample apart or build atoms by
// hand to reach missing media data, unusable header values and foreign data.
struct Identified {
    bool FAccepted = false;
    FileInfo FInfo;
};

// Nothing is caught here, so a decline has to come as a false return; an exception from the
// handler fails the test.
Identified identifyBytes(const Bytes& bytes)
{
    TestViews::MemoryDataView view(bytes, 512, 65536);
    Identified result;
    FileTypeQuickTime handler(view, bytes.size(), result.FInfo);
    result.FAccepted = handler.identify();
    return result;
}

} // namespace

class FileTypeQuickTimeSampleTest : public ::testing::TestWithParam<ExpectedSample> { };

TEST_P(FileTypeQuickTimeSampleTest, RecordEqualsTheOracles)
{
    const ExpectedSample& expected = GetParam();
    const Identified result = identifyBytes(readSample(expected.FName));
    ASSERT_TRUE(result.FAccepted);
    const FileInfo& info = result.FInfo;
    EXPECT_STREQ(fileTypeName(info.fileType()), expected.FType.c_str());
    ASSERT_TRUE(info.isPresent(ieDuration));
    EXPECT_NEAR(info.duration(), expected.FDuration, 0.001);
    ASSERT_TRUE(info.isPresent(ieTimeStamp));
    // Both sides are local time strings, so the comparison does not depend on the time zone of the
    // machine.
    EXPECT_EQ(info.timeStamp(), Utils::Time(expected.FCreationTime * 1000000).toLocalString(true, false));

    // A width of 0 in the expected values means the sample has no picture. The elements must then
    // be absent, not present with 0.
    const bool video = expected.FWidth != 0;
    EXPECT_EQ(info.isPresent(ieWidth), video);
    EXPECT_EQ(info.isPresent(ieHeight), video);
    EXPECT_EQ(info.isPresent(ieResolution), video);
    if (video) {
        EXPECT_EQ(info.width(), expected.FWidth);
        EXPECT_EQ(info.height(), expected.FHeight);
    }
    // A channel count of 0 marks a sample without sound in the same way.
    const bool audio = expected.FChannels != 0;
    EXPECT_EQ(info.isPresent(ieAudioChannels), audio);
    EXPECT_EQ(info.isPresent(ieAudioFrequency), audio);
    if (audio) {
        EXPECT_EQ(info.audioChannels(), expected.FChannels);
        EXPECT_EQ(info.audioFrequency(), expected.FSampleRate);
    }
    // The video's frames over their time, as ffprobe gives the rate of these constant-rate
    // files; nothing in the parser gives the audio bit rate.
    EXPECT_EQ(info.isPresent(ieVideoFramesPerSecond), video);
    if (video) {
        // The rate is recorded as a fraction, so 30000/1001 becomes about 29.97. The check for the
        // slash comes first because both halves are cut at its position.
        const size_t slash = expected.FFrameRate.find('/');
        ASSERT_NE(slash, std::string::npos) << expected.FFrameRate;
        EXPECT_NEAR(info.videoFramesPerSecond(),
            std::stod(expected.FFrameRate.substr(0, slash))
                / std::stod(expected.FFrameRate.substr(slash + 1)),
            0.01);
    }
    EXPECT_FALSE(info.isPresent(ieAudioBitRate));
}

TEST_P(FileTypeQuickTimeSampleTest, IdentificationReachesTheHandler)
{
    // Every file here begins with a zero byte, as other formats' heads do; the earlier
    // handlers for such heads leave it to this one.
    const ExpectedSample& expected = GetParam();
    const Bytes file = readSample(expected.FName);
    TestViews::MemoryDataView view(file, 512, 65536);
    const std::unique_ptr<FileInfo> info = identifyView(view, file.size());
    EXPECT_STREQ(fileTypeName(info->fileType()), expected.FType.c_str());
    EXPECT_EQ(info->fileSize(), file.size());
    EXPECT_TRUE(info->isPresent(ieDuration));
}

// gtest allows only letters, digits and underscores in these names, so the file name passes
// through testName() first.
INSTANTIATE_TEST_SUITE_P(FfmpegFiles, FileTypeQuickTimeSampleTest, ::testing::ValuesIn(expectedSamples()),
    [](const auto& info) { return testName(info.param.FName); });

TEST(FileTypeQuickTimeTest, HeaderWithoutMediaDataIsNotIdentified)
{
    // A carved file that holds only the header atoms, with the media data moved away.
    const Bytes file = readSample("qt_h264_aac_160x120_faststart.mp4");
    // A position of 0 would make the header below empty, and its decline would then prove nothing.
    const size_t mdat = mdatPosition(file);
    ASSERT_NE(mdat, 0u);
    // In a faststart file the moov atom comes before mdat, so this part still holds the complete
    // movie header.
    const Bytes header(file.begin(), file.begin() + ptrdiff_t(mdat));
    EXPECT_FALSE(identifyBytes(header).FAccepted);
    // The media data is in the file again, but 65536 bytes of junk stand where the atom sizes say
    // it should begin.
    EXPECT_FALSE(
        identifyBytes(header + junk(65536, 1) + Bytes(file.begin() + ptrdiff_t(mdat), file.end())).FAccepted);
}

TEST(FileTypeQuickTimeTest, ElementsWithoutUsableValuesStayAbsent)
{
    // FPicture covers width, height and resolution together, as they are present or absent as a
    // group.
    struct Case {
        const char* FWhat;
        Bytes FMoov;
        bool FTimeStamp;
        bool FDuration;
        bool FPicture;
    };
    // QuickTime counts seconds from 1904; 1970 is 24107 days later, and 24107 * 86400 gives this
    // number.
    constexpr uint64_t Epoch1970 = 2082844800;
    // Width and height are 16.16 fixed-point numbers, hence the zero fraction after each. They
    // follow 76 bytes that can stay zero here.
    const Bytes tkhd = atom("tkhd", Bytes(76, 0) + be16(320) + be16(0) + be16(240) + be16(0));
    const Bytes tkhdNoHeight = atom("tkhd", Bytes(76, 0) + be16(320) + be16(0) + be16(0) + be16(0));
    // The last two header values are the time scale and the duration, so 500 at 1000 is half a
    // second and is kept, while 50 gives 0.05 seconds and leaves the duration absent. One second
    // after 1970 is already a usable time stamp. A width without a height removes the whole
    // picture group.
    const Case cases[] = {
        { "complete", mvhd0(Epoch1970 + 1000, 0, 1000, 500) + atom("trak", tkhd), true, true, true },
        { "creation and modification 0", mvhd0(0, 0, 1000, 500) + atom("trak", tkhd), false, true, true },
        { "one second after 1970", mvhd0(Epoch1970 + 1, 0, 1000, 500), true, true, false },
        { "0.05 seconds", mvhd0(Epoch1970 + 1000, 0, 1000, 50), true, false, false },
        { "width without height", mvhd0(0, 0, 0, 0) + atom("trak", tkhdNoHeight), false, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.FWhat);
        // The mdat atom is there because a file without media data is declined, and the brand "qt
        // " makes the type ftMOV.
        const Bytes file
            = atom("ftyp", brands("qt  ", { "qt  " })) + atom("moov", c.FMoov) + atom("mdat", Bytes(16, 0));
        const Identified result = identifyBytes(file);
        ASSERT_TRUE(result.FAccepted);
        EXPECT_EQ(result.FInfo.fileType(), ftMOV);
        EXPECT_EQ(result.FInfo.isPresent(ieTimeStamp), c.FTimeStamp);
        EXPECT_EQ(result.FInfo.isPresent(ieDuration), c.FDuration);
        EXPECT_EQ(result.FInfo.isPresent(ieWidth), c.FPicture);
        EXPECT_EQ(result.FInfo.isPresent(ieHeight), c.FPicture);
        EXPECT_EQ(result.FInfo.isPresent(ieResolution), c.FPicture);
        EXPECT_FALSE(result.FInfo.isPresent(ieAudioChannels));
    }
}

TEST(FileTypeQuickTimeTest, OtherDataIsDeclined)
{
    EXPECT_FALSE(identifyBytes(Bytes(4096, 0)).FAccepted);
    // These four bytes start an MPEG program stream. As an atom size they would read 0x1BA = 442,
    // so the leading zeros alone must not be enough.
    EXPECT_FALSE(identifyBytes(Bytes { 0, 0, 1, 0xBA } + junk(2048, 2)).FAccepted);
    // The atoms follow each other correctly here, but moov is empty and the file is still
    // declined.
    EXPECT_FALSE(identifyBytes(atom("free", Bytes(32, 0)) + atom("moov", {}) + atom("mdat", {})).FAccepted);
}
