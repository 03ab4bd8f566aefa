// MIDI identification: files written by the generator against `file`, and built files for the
// track walk's ends.
#include "fileinf/src/FileTypeMID.h"

#include "fileinf/src/FileInfo.h"
#include "fileinf/src/Identification.h"
#include "fileinf/tests/MPEGVideoSamples.h"
#include "foundation/tests/MemoryDataView.h"

#include <gtest/gtest.h>

using namespace FileInf;
using namespace MPEGVideoSamples;

namespace {

// Runs the MIDI handler over sample files and over files joined from header() and track().
// identifyBytes() calls the handler directly and returns its verdict with the filled record, while
// the sample test goes through the whole identification. The built cases fix where the walk over
// the tracks stops, which size results and when the file is declined.
struct Record {
    bool FAccepted = false;
    FileInfo FInfo;
};

Record identifyBytes(const Bytes& bytes)
{
    // The lower bound of 1 keeps the last argument from being 0 for empty input.
    TestViews::MemoryDataView view(bytes, 1, uint32_t(std::max<size_t>(bytes.size(), 1)));
    Record record;
    FileTypeMID handler(view, bytes.size(), record.FInfo);
    // Reading past the data counts as a decline, so truncated files can share a table with the
    // others.
    try {
        record.FAccepted = handler.identify();
    } catch (const Utils::DataAccessError&) {
        record.FAccepted = false;
    }
    return record;
}

// The fixed fields take 6 bytes and zeros fill the rest. The length must be at least 6, since the
// unsigned subtraction would otherwise wrap to a huge repeat count. The whole header takes 8 +
// length bytes: 14 for 6 and 18 for 10.
Bytes header(uint32_t length, uint16_t tracks)
{
    return text("MThd") + be32(length) + Bytes { 0, 1 } + be16(tracks) + Bytes { 0x01, 0xE0 }
    + repeat(length - 6, 0);
}

Bytes track(uint32_t length) { return text("MTrk") + be32(length) + repeat(length, 0x40); }

} // namespace

TEST(FileTypeMIDTest, GeneratedFilesAgreeWithFile)
{
    for (const char* name : { "midi_three_tracks.mid", "midi_one_track.mid" }) {
        SCOPED_TRACE(name);
        const Expected oracle = expected(name);
        const Bytes file = readSample(name);
        ASSERT_EQ(file.size(), oracle.number("size"));
        // `file` names the track count: "... using 3 tracks at 1/480" (blanks recorded as '_').
        ASSERT_NE(oracle.text("file").find("_using_" + oracle.text("tracks") + "_track"), std::string::npos);

        // The track count is reported as the audio channels, and junk behind the last track must
        // not enlarge the size.
        for (const Bytes& data : { file, file + junk(1000) }) {
            TestViews::MemoryDataView view(data, 512, 65536);
            const std::unique_ptr<FileInfo> info = identifyView(view, data.size());
            EXPECT_EQ(info->fileType(), ftMID);
            EXPECT_EQ(info->audioChannels(), oracle.number("tracks"));
            EXPECT_EQ(info->estimatedFileSize(), file.size());
            EXPECT_EQ(info->byteOrder(), boMSB);
        }
    }
}

TEST(FileTypeMIDTest, TrackWalk)
{
    // FEstimatedSize and FChannels are compared only for accepted files, so declined cases carry 0
    // in both.
    struct Case {
        const char* FWhat;
        Bytes FFile;
        bool FAccepted;
        uint64_t FEstimatedSize;
        uint32_t FChannels;
    };
    // A track takes 8 bytes plus its length, so the first case is 14 + 108 = 122. Channels follow
    // the announced count even when fewer tracks exist. Foreign data or a clean end where a track
    // header is due stops the walk and keeps the size so far, whereas a header cut short after
    // three bytes declines the file.
    const Case cases[] = {
        { "header length 6, one track of 100 bytes", header(6, 1) + track(100), true, 122, 1 },
        { "three announced, two present, other data behind",
            header(6, 3) + track(10) + track(20) + text("RIFF") + repeat(8, 0), true, 14 + 18 + 28, 3 },
        // Data that ends right after the last track present ends the walk there.
        { "three announced, two present, nothing behind", header(6, 3) + track(10) + track(20), true,
            14 + 18 + 28, 3 },
        { "longer header", header(10, 1) + track(4), true, 18 + 12, 1 },
        { "no tracks", header(6, 0), true, 14, 0 },
        { "track header cut short", header(6, 2) + track(10) + text("MTr"), false, 0, 0 },
        { "one announced, none present", header(6, 1), true, 14, 1 },
        { "header length past the data", text("MThd") + be32(100) + Bytes { 0, 1, 0, 1, 1, 0xE0 }, false, 0,
            0 },
        { "short header", text("MThd") + be32(6), false, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.FWhat);
        const Record record = identifyBytes(c.FFile);
        ASSERT_EQ(record.FAccepted, c.FAccepted);
        if (!c.FAccepted)
            continue;
        EXPECT_EQ(record.FInfo.estimatedFileSize(), c.FEstimatedSize);
        EXPECT_EQ(record.FInfo.audioChannels(), c.FChannels);
    }
}

// 0xFFFFFFF8 plus the 8-byte track header is exactly 2^32. In 32 bits that is 0, which would lead
// the walk back to the same track at 14 and let it be counted twice. The second file shows that
// the last track may reach past the data: only its header is present, yet the estimate is
// 4294967310.
TEST(FileTypeMIDTest, LengthsNearFourGiBDoNotWrap)
{
    const Record record = identifyBytes(header(6, 2) + text("MTrk") + be32(0xFFFFFFF8) + repeat(16, 0));
    EXPECT_FALSE(record.FAccepted); // the second track header lies past the data
    const Record one = identifyBytes(header(6, 1) + text("MTrk") + be32(0xFFFFFFF8));
    ASSERT_TRUE(one.FAccepted);
    EXPECT_EQ(one.FInfo.estimatedFileSize(), 14 + 8 + uint64_t(0xFFFFFFF8));
}
