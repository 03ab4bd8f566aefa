// ID3 tags: sizes, the texts and values of each tag version, the genre and number rules, the
// text encodings, unsynchronisation, and tags that claim more than their data holds.
#include "fileinf/src/ID3Parser.h"

#include "fileinf/src/ID3Genres.h"
#include "fileinf/tests/AudioSamples.h"
#include "fileinf/tests/MemoryView.h"
#include "foundation/tests/LogCapture.h"

#include <gtest/gtest.h>

using namespace FileInf;
using namespace AudioSamples;

namespace {

struct Parsed {
    EParseStatus FStatus = psFailed;
    uint64_t FSize = 0;
    std::string FTitle, FArtist, FAlbum, FGenre, FCopyright, FOriginalFileName;
    int32_t FTrack = 0;
    float FDuration = 0;
    uint64_t FTime = 0;
    Bytes FTagData;
};

Parsed parseTag(const Bytes& bytes, uint32_t flags = pfDetails | pfFileType | pfFileSize, uint64_t begin = 0)
{
    FileInfTest::MemoryView view(bytes);
    ID3Parser parser(view, begin);
    Parsed result;
    result.FStatus = parser.parse(flags);
    result.FSize = parser.fileSize();
    result.FTitle = parser.title();
    result.FArtist = parser.artist();
    result.FAlbum = parser.album();
    result.FGenre = parser.genre();
    result.FCopyright = parser.copyright();
    result.FOriginalFileName = parser.originalFileName();
    result.FTrack = parser.trackNumber();
    result.FDuration = parser.duration();
    result.FTime = parser.recordingTime().value();
    result.FTagData = parser.tagData();
    return result;
}

uint64_t utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0)
{
    Utils::TimeComponents components;
    components.year = year;
    components.month = month - 1;
    components.day = day;
    components.hour = hour;
    components.minute = minute;
    components.second = second;
    Utils::Time time;
    EXPECT_TRUE(time.fromUTCComponents(components));
    return time.value();
}

} // namespace

TEST(ID3ParserTest, SizeWithoutDetailsNeedsOnlyTheHeaderAndTheData)
{
    const Bytes tag = Bytes { 'I', 'D', '3', 3, 0, 0, 0, 0, 2, 1 } + Bytes(257, 0);
    const Parsed parsed = parseTag(tag, pfFileSize);
    EXPECT_EQ(parsed.FStatus, psComplete);
    EXPECT_EQ(parsed.FSize, 267u);
    EXPECT_TRUE(parsed.FTagData.empty());
}

TEST(ID3ParserTest, TagLargerThanItsDataIsRefusedBeforeCopying)
{
    // A size of 256 MiB over a few bytes: refused with and without details, nothing copied.
    const Bytes tag = Bytes { 'I', 'D', '3', 4, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F } + id3Text(4, "TIT2", "x");
    for (const uint32_t flags : { uint32_t(pfFileSize), uint32_t(pfDetails | pfFileSize) }) {
        const Parsed parsed = parseTag(tag, flags);
        EXPECT_EQ(parsed.FStatus, psFailed);
        EXPECT_TRUE(parsed.FTagData.empty());
    }
    // One byte short of the stated size.
    const Bytes frames = id3Text(3, "TIT2", "Title");
    Bytes shortTag = id3v2(3, frames);
    shortTag.pop_back();
    EXPECT_EQ(parseTag(shortTag).FStatus, psFailed);
    EXPECT_EQ(parseTag(id3v2(3, frames)).FStatus, psComplete);
}

TEST(ID3ParserTest, NotATagFails)
{
    for (const Bytes& bytes : { text("ID"), text("XYZ1234567890"), Bytes(200, 0) })
        EXPECT_EQ(parseTag(bytes).FStatus, psFailed);
    // An ID3v1 block needs all its 128 bytes.
    Bytes v1 = id3v1("a", "b", "c", 17);
    v1.resize(127);
    EXPECT_EQ(parseTag(v1).FStatus, psFailed);
}

TEST(ID3ParserTest, TextFramesOfVersions23And24)
{
    for (const uint8_t version : { uint8_t(3), uint8_t(4) }) {
        SCOPED_TRACE(int(version));
        const Bytes frames = id3Text(version, "TIT2", "The title") + id3Text(version, "TPE1", "The artist")
            + id3Text(version, "TALB", "The album") + id3Text(version, "TCOP", "2009 Someone")
            + id3Text(version, "TOFN", "take1.wav") + id3Text(version, "TRCK", "3/12")
            + id3Text(version, "TLEN", "215000") + id3Text(version, "TCON", "17")
            + id3Text(version, "TXXX", "ignored") + Bytes(20, 0);
        const Bytes tag = id3v2(version, frames);
        const Parsed parsed = parseTag(tag + Bytes(100, 0x55));
        EXPECT_EQ(parsed.FStatus, psComplete);
        EXPECT_EQ(parsed.FSize, tag.size());
        EXPECT_EQ(parsed.FTitle, "The title");
        EXPECT_EQ(parsed.FArtist, "The artist");
        EXPECT_EQ(parsed.FAlbum, "The album");
        EXPECT_EQ(parsed.FCopyright, "2009 Someone");
        EXPECT_EQ(parsed.FOriginalFileName, "take1.wav");
        EXPECT_EQ(parsed.FTrack, 3);
        EXPECT_FLOAT_EQ(parsed.FDuration, 215.0f);
        EXPECT_EQ(parsed.FGenre, "Rock");
    }
}

TEST(ID3ParserTest, Version23FrameSizesArePlainNumbers)
{
    // A 300-byte title: its size bytes 00 00 01 2C mean 300, not the synchsafe 172, so the
    // artist after it is still found.
    const std::string title(299, 't');
    const Bytes frames = id3Text(3, "TIT2", title.c_str()) + id3Text(3, "TPE1", "After");
    const Parsed parsed = parseTag(id3v2(3, frames));
    EXPECT_EQ(parsed.FStatus, psComplete);
    EXPECT_EQ(parsed.FTitle, title);
    EXPECT_EQ(parsed.FArtist, "After");
    // Version 2.4 states the same size synchsafe.
    const Parsed parsed24
        = parseTag(id3v2(4, id3Text(4, "TIT2", title.c_str()) + id3Text(4, "TPE1", "After")));
    EXPECT_EQ(parsed24.FTitle, title);
    EXPECT_EQ(parsed24.FArtist, "After");
}

TEST(ID3ParserTest, GenreAndNumberRules)
{
    struct Row {
        const char* FGenreText;
        const char* FExpectedGenre;
        const char* FTrackText;
        int32_t FExpectedTrack;
    };
    // clang-format off
    const Row rows[] = {
        { "17", "Rock", "0x0A", 10 },
        { "(17)", "(17)", "3/12", 3 },     // not a number: the text itself
        { "0", "0", " +7", 7 },            // 0 is not a genre number
        { "Synthpop", "Synthpop", "010", 8 }, // a leading 0 reads octal
        { "125", "Dance Hall", "x", 0 },
        { "117", "Poweer Ballad", "-2", -2 },
    };
    // clang-format on
    for (const Row& row : rows) {
        SCOPED_TRACE(row.FGenreText);
        const Parsed parsed
            = parseTag(id3v2(4, id3Text(4, "TCON", row.FGenreText) + id3Text(4, "TRCK", row.FTrackText)));
        EXPECT_EQ(parsed.FGenre, row.FExpectedGenre);
        EXPECT_EQ(parsed.FTrack, row.FExpectedTrack);
    }
    // A number without a name leaves the genre as it was.
    for (const char* unnamed : { "200", "126", "255" }) {
        const Parsed parsed = parseTag(id3v2(4, id3Text(4, "TCON", "Blues") + id3Text(4, "TCON", unnamed)));
        EXPECT_EQ(parsed.FGenre, "Blues") << unnamed;
    }
}

TEST(ID3ParserTest, GenreTableEnds)
{
    EXPECT_STREQ(id3GenreName(0), "Blues");
    EXPECT_STREQ(id3GenreName(67), "Psychadelic");
    EXPECT_STREQ(id3GenreName(118), "Rhytmic Soul");
    EXPECT_STREQ(id3GenreName(125), "Dance Hall");
    EXPECT_EQ(id3GenreName(126), nullptr);
    EXPECT_EQ(id3GenreName(-1), nullptr);
}

TEST(ID3ParserTest, Dates)
{
    struct Row {
        const char* FText;
        uint64_t FExpected;
    };
    const Row rows[] = {
        { "2009-05-17T08:30:00", utc(2009, 5, 17) }, // "08:30:00" is no 2-character token
        { "2009-05-17T08-30-15", utc(2009, 5, 17, 8, 30, 15) },
        { "2009", utc(2009, 1, 1) },
        { "2009-12", utc(2009, 12, 1) },
        { "2009-13", 0 },
        { "2009-05-32", 0 },
        { "2009-5-17", utc(2009, 1, 17) }, // a 1-character month leaves January
        { "09-05-17", 0 },
        { "20x9", 0 },
        { "2009-0a", 0 },
        { "", 0 },
        { "1969", 0 },
    };
    for (const Row& row : rows)
        EXPECT_EQ(ID3Parser::parseID3Date(row.FText).value(), row.FExpected) << row.FText;
}

TEST(ID3ParserTest, RecordingTimeFrames)
{
    // TDOR wins over TDRC whatever the order; TDRC is taken when nothing came before.
    const Parsed both = parseTag(id3v2(4, id3Text(4, "TDRC", "2001") + id3Text(4, "TDOR", "1999-02")));
    EXPECT_EQ(both.FTime, utc(1999, 2, 1));
    const Parsed recorded = parseTag(id3v2(4, id3Text(4, "TDRC", "2001-03-04") + id3Text(4, "TDRL", "2002")));
    EXPECT_EQ(recorded.FTime, utc(2001, 3, 4));
    EXPECT_EQ(parseTag(id3v2(4, id3Text(4, "TDOR", "2009-13"))).FTime, 0u);
}

TEST(ID3ParserTest, TextEncodings)
{
    struct Row {
        Bytes FData;
        const char* FExpected;
    };
    // clang-format off
    const Row rows[] = {
        { { 1, 0xFE, 0xFF, 0x00, 0x41, 0x00, 0x42 }, "AB" },                   // UTF-16, big-endian BOM
        { { 1, 0xFF, 0xFE, 0x41, 0x00, 0xE9, 0x00, 0x00, 0x00, 0x43, 0x00 }, "A\xC3\xA9" }, // ends at a zero unit
        { { 1, 0xFF, 0xFE, 0x41, 0x00, 0x42 }, "A" },                         // an odd byte is no unit
        { { 2, 0x01, 0x66, 0x00, 0x42 }, "\xC5\xA6" "B" },                      // UTF-16BE without BOM
        { { 0, 'c', 'a', 'f', 0xE9, 0, 'x' }, "caf\xC3\xA9" },                  // ISO-8859-1
        { { 3, 'c', 'a', 'f', 0xC3, 0xA9 }, "caf\xC3\xA9" },                    // UTF-8
        { { 1, 0xFF }, "" },                                                    // no room for a BOM
    };
    // clang-format on
    for (const Row& row : rows) {
        const Parsed parsed = parseTag(id3v2(4, id3Frame(4, "TIT2", row.FData)));
        EXPECT_EQ(parsed.FStatus, psComplete);
        EXPECT_EQ(parsed.FTitle, row.FExpected);
    }
}

TEST(ID3ParserTest, UnsupportedEncodingIsLoggedAndGivesNoText)
{
    LogTest::LogCapture capture;
    const Parsed parsed = parseTag(id3v2(4, id3Frame(4, "TIT2", Bytes { 7, 'a', 'b' })));
    EXPECT_EQ(parsed.FStatus, psComplete);
    EXPECT_EQ(parsed.FTitle, "");
    const auto messages = capture.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Unsupported ID3 string encoding 7");
}

TEST(ID3ParserTest, Unsynchronisation)
{
    // The zero after each 0xFF goes; FF 41 keeps both bytes.
    const Bytes body = id3Frame(4, "TXXX", Bytes { 0, 0xFF, 0x00, 0xE0, 0xFF, 0x41, 0xFF, 0x00, 0x00 });
    const Bytes tag = Bytes { 'I', 'D', '3', 4, 0, 0x80 } + synchsafe(uint32_t(body.size())) + body;
    const Parsed parsed = parseTag(tag);
    EXPECT_EQ(parsed.FStatus, psComplete);
    EXPECT_EQ(parsed.FSize, tag.size());
    const Bytes expected
        = Bytes { 'T', 'X', 'X', 'X' } + synchsafe(9) + Bytes { 0, 0, 0, 0xFF, 0xE0, 0xFF, 0x41, 0xFF, 0x00 };
    EXPECT_EQ(parsed.FTagData, expected);
}

TEST(ID3ParserTest, ExtendedHeaders)
{
    // Version 2.4: synchsafe size including itself; version 2.3: plain size without itself.
    const Bytes title = id3Text(4, "TIT2", "After extended");
    const Parsed v24 = parseTag(id3v2(4, synchsafe(6) + Bytes { 1, 0 } + title, 0x40));
    EXPECT_EQ(v24.FTitle, "After extended");
    const Bytes title23 = id3Text(3, "TIT2", "After extended");
    const Parsed v23 = parseTag(id3v2(3, be32(6) + Bytes(6, 0) + title23, 0x40));
    EXPECT_EQ(v23.FTitle, "After extended");
}

TEST(ID3ParserTest, FrameReachingPastTheBodyFails)
{
    // The frame states 50 bytes, the tag holds 5 of them: failed, although the tag size
    // itself is readable.
    Bytes frame = text("TIT2") + synchsafe(50) + Bytes { 0, 0, 0, 'a', 'b', 'c', 'd' };
    Bytes tag = id3v2(4, frame);
    // The size check (d + F > S) stops before a frame that runs past the tag.
    EXPECT_EQ(parseTag(tag).FStatus, psComplete);
    EXPECT_EQ(parseTag(tag).FTitle, "");
    // With unsynchronisation the body shrinks below the tag size, so a frame that fits the
    // stated size can still run past the body.
    Bytes frame2 = text("TIT2") + synchsafe(8) + Bytes { 0, 0, 0, 'a', 0xFF, 0x00, 0xFF, 0x00, 'b', 'c' };
    const Bytes tag2 = Bytes { 'I', 'D', '3', 4, 0, 0x80 } + synchsafe(uint32_t(frame2.size())) + frame2;
    EXPECT_EQ(parseTag(tag2).FStatus, psFailed);
}

TEST(ID3ParserTest, Version22Frames)
{
    auto frame = [](const char* id, const char* value) {
        const Bytes data = Bytes { 0 } + text(value);
        return text(id) + Bytes { 0, 0, uint8_t(data.size()) } + data;
    };
    const Bytes frames = frame("TT2", "Title 22") + frame("TP1", "Artist 22") + frame("TAL", "Album 22")
        + frame("TCR", "Copy") + frame("TOF", "orig") + frame("TRK", "9/10") + frame("TLE", "2500")
        + frame("TCO", "(17)Rock") + frame("TYE", "2012") + Bytes(10, 0);
    const Bytes tag = Bytes { 'I', 'D', '3', 2, 0, 0 } + synchsafe(uint32_t(frames.size())) + frames;
    LogTest::LogCapture capture;
    const Parsed parsed = parseTag(tag);
    EXPECT_EQ(parsed.FStatus, psComplete);
    EXPECT_EQ(parsed.FSize, tag.size());
    EXPECT_EQ(parsed.FTitle, "Title 22");
    EXPECT_EQ(parsed.FArtist, "Artist 22");
    EXPECT_EQ(parsed.FAlbum, "Album 22");
    EXPECT_EQ(parsed.FCopyright, "Copy");
    EXPECT_EQ(parsed.FOriginalFileName, "orig");
    EXPECT_EQ(parsed.FTrack, 9);
    EXPECT_FLOAT_EQ(parsed.FDuration, 2.5f);
    EXPECT_EQ(parsed.FGenre, "(17)Rock");
    // Without details only the size.
    const Parsed sized = parseTag(tag, pfFileSize);
    EXPECT_EQ(sized.FSize, tag.size());
    EXPECT_EQ(sized.FTitle, "");
}

TEST(ID3ParserTest, Version1Block)
{
    const Parsed parsed = parseTag(id3v1("Song \xE9t\xE9", "Band", "Record", 17) + Bytes(10, 0));
    EXPECT_EQ(parsed.FStatus, psComplete);
    EXPECT_EQ(parsed.FSize, 128u);
    EXPECT_EQ(parsed.FTitle, "Song \xC3\xA9t\xC3\xA9");
    EXPECT_EQ(parsed.FArtist, "Band");
    EXPECT_EQ(parsed.FAlbum, "Record");
    EXPECT_EQ(parsed.FGenre, "Rock");
    for (const uint8_t unnamed : { uint8_t(126), uint8_t(255) })
        EXPECT_EQ(parseTag(id3v1("a", "b", "c", unnamed)).FGenre, "");
    // Without details nothing is read but the size.
    const Parsed sized = parseTag(id3v1("Song", "Band", "Record", 17), pfFileSize);
    EXPECT_EQ(sized.FSize, 128u);
    EXPECT_EQ(sized.FTitle, "");
}

TEST(ID3ParserTest, WindowStartsAtTheGivenPosition)
{
    const Bytes bytes = Bytes(1000, 0x55) + id3v1("Late", "b", "c", 0);
    const Parsed parsed = parseTag(bytes, pfDetails, 1000);
    EXPECT_EQ(parsed.FStatus, psComplete);
    EXPECT_EQ(parsed.FTitle, "Late");
    EXPECT_EQ(parsed.FGenre, "Blues");
}

TEST(ID3ParserTest, FooterCountsItsOwnTenBytes)
{
    const Bytes footer = Bytes { '3', 'D', 'I', 4, 0, 0x10 } + synchsafe(500);
    const Parsed parsed = parseTag(footer + Bytes(20, 0));
    EXPECT_EQ(parsed.FStatus, psComplete);
    EXPECT_EQ(parsed.FSize, 10u);
}

TEST(ID3ParserTest, Version24FooterBelongsToTheTag)
{
    const Bytes frames = id3Text(4, "TIT2", "With footer");
    const Bytes footer = Bytes { '3', 'D', 'I', 4, 0, 0x10 } + synchsafe(uint32_t(frames.size()));
    const Bytes tag = id3v2(4, frames, 0x10) + footer;
    for (const uint32_t flags : { uint32_t(pfFileSize), uint32_t(pfDetails | pfFileSize) }) {
        const Parsed parsed = parseTag(tag + Bytes(30, 0x55), flags);
        EXPECT_EQ(parsed.FStatus, psComplete);
        EXPECT_EQ(parsed.FSize, tag.size());
    }
    EXPECT_EQ(parseTag(tag).FTitle, "With footer");
    // Missing its footer, the tag runs past the data.
    EXPECT_EQ(parseTag(Bytes(tag.begin(), tag.end() - 10)).FStatus, psFailed);
}
