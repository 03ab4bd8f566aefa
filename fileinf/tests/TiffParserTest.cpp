// Tests of FileInf::TiffParser: directory chains, sub-directories, maker notes, the checks
// that bound the work on damaged data, and the ends of the parsed data.
#include "fileinf/src/TiffParser.h"

#include "fileinf/src/TiffIFD.h"
#include "fileinf/src/TiffTag.h"
#include "fileinf/tests/TiffSamples.h"
#include "fileinf/tests/TiffWriter.h"

#include "foundation/tests/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <tuple>

using namespace FileInf;
using TiffTest::TiffWriter;

namespace {

// A prefix longer than size would be cut, since resize shrinks as well as pads with zeros.
std::vector<uint8_t> noteBytes(const std::string& prefix, size_t size)
{
    std::vector<uint8_t> note(prefix.begin(), prefix.end());
    note.resize(size, 0);
    return note;
}

} // namespace

TEST(TiffParserTest, MinimalFileInBothByteOrders)
{
    for (const bool bigEndian : { false, true }) {
        TiffWriter w(bigEndian);
        w.header(8);
        w.ifd(8, { w.longs(256, { 10 }), w.longs(257, { 20 }) });
        auto view = w.view();
        TiffParser reader(*view, 0);
        ASSERT_EQ(reader.parse(), psComplete);
        EXPECT_EQ(reader.byteOrder(), bigEndian ? boMSB : boLSB);
        ASSERT_NE(reader.file(), nullptr);
        EXPECT_EQ(reader.file()->FSignature, bigEndian ? tsTiffMSB : tsTiffLSB);
        ASSERT_EQ(reader.file()->FIFDs.size(), 1u);
        EXPECT_EQ(reader.file()->FIFDs[0]->FTags.size(), 2u);
        // Two entries put the link at 8 + 2 + 2 * 12 = 34. structureEnd is expected at the link
        // itself, while fileEnd also counts the link's 4 bytes and gives 38.
        EXPECT_EQ(reader.lastLinkOffset(), 34u);
        EXPECT_EQ(reader.structureEnd(), 34u);
        EXPECT_EQ(reader.fileEnd(), 38u);
        uint32_t width = 0;
        // With false, findTag is asked for the file's own directories; with true it also looks
        // into sub-directories and embedded files.
        ASSERT_TRUE(reader.file()->findTag(256, false)->readUnsigned(reader, width));
        EXPECT_EQ(width, 10u);
    }
}

TEST(TiffParserTest, HeaderSignatures)
{
    struct Case {
        std::string head;
        ETiffSignature signature;
        EByteOrder byteOrder;
    };
    // Strings that hold a zero byte are given with their length, because construction from a plain
    // literal would stop at the zero.
    const Case cases[] = {
        { std::string("II*\0", 4), tsTiffLSB, boLSB },
        { std::string("MM\0*", 4), tsTiffMSB, boMSB },
        { "IIRO", tsOlympusLSB, boLSB },
        { "IIRS", tsOlympusLSB, boLSB },
        { "MMOR", tsOlympusMSB, boMSB },
        { std::string("IIU\0", 4), tsPanasonicLSB, boLSB },
    };
    for (const Case& c : cases) {
        TiffWriter w(c.byteOrder == boMSB);
        w.header(8);
        w.putBytes(0, c.head);
        w.ifd(8, { w.shorts(1, { 1 }) });
        auto view = w.view();
        TiffParser reader(*view, 0);
        ASSERT_EQ(reader.parse(), psComplete) << c.head;
        EXPECT_EQ(reader.file()->FSignature, c.signature);
        EXPECT_EQ(reader.byteOrder(), c.byteOrder);
    }
    TiffWriter w;
    // The number 43 (the plus sign) in place of 42 marks BigTIFF. Here parse must refuse it and
    // leave no file node.
    w.putBytes(0, std::string("II+\0\x08\0\0\0", 8));
    auto view = w.view();
    TiffParser reader(*view, 0);
    EXPECT_EQ(reader.parse(), psFailed);
    EXPECT_EQ(reader.file(), nullptr);
}

TEST(TiffParserTest, ChainThatLinksToItselfEnds)
{
    TiffWriter w;
    w.header(8);
    // The link at 22 holds 8 again. Meeting a directory twice ends the chain but is not counted as
    // damage: the status stays complete.
    w.ifd(8, { w.shorts(256, { 1 }) }, 8);
    auto view = w.view();
    TiffParser reader(*view, 0);
    EXPECT_EQ(reader.parse(), psComplete);
    EXPECT_EQ(reader.file()->FIFDs.size(), 1u);
}

TEST(TiffParserTest, LoopingChainOfSeveralDirectoriesEnds)
{
    TiffWriter w;
    w.header(8);
    w.ifd(8, { w.shorts(256, { 1 }) }, 100);
    w.ifd(100, { w.shorts(256, { 2 }) }, 200);
    // The third directory links back to the second, not to the first, so comparing links with the
    // start of the chain alone would not end the walk 8, 100, 200, 100.
    w.ifd(200, { w.shorts(256, { 3 }) }, 100);
    auto view = w.view();
    TiffParser reader(*view, 0);
    EXPECT_EQ(reader.parse(), psComplete);
    EXPECT_EQ(reader.file()->FIFDs.size(), 3u);
}

TEST(TiffParserTest, LinkToImplausibleDirectoryEndsChain)
{
    TiffWriter w;
    w.header(8);
    w.ifd(8, { w.shorts(256, { 1 }) }, 64);
    w.put16(64, 0); // no entries
    // Extends the data to 84 bytes, so the link to 64 lands inside it and the chain ends because
    // of the zero count, not for lack of data.
    w.put32(80, 0);
    auto view = w.view();
    TiffParser reader(*view, 0);
    EXPECT_EQ(reader.parse(), psComplete);
    EXPECT_EQ(reader.file()->FIFDs.size(), 1u);
}

TEST(TiffParserTest, BadEntriesMakeThePartialOrFailed)
{
    TiffWriter w;
    w.header(8);
    TiffWriter::Tag bad = w.shorts(300, { 1 });
    // Classic TIFF types run from 1 to 13. The entry with type 14 still takes its place in FTags,
    // which is why three tags are counted below, but it lowers the status to partial.
    bad.type = 14;
    w.ifd(8, { w.shorts(256, { 1 }), bad, w.shorts(257, { 1 }) });
    auto view = w.view();
    TiffParser reader(*view, 0);
    EXPECT_EQ(reader.parse(), psPartial);
    EXPECT_EQ(reader.file()->FIFDs[0]->FTags.size(), 3u);

    TiffWriter allBad;
    allBad.header(8);
    TiffWriter::Tag zeroCount = allBad.shorts(256, { 1 });
    zeroCount.count = 0;
    TiffWriter::Tag tooMany = allBad.shorts(257, { 1 });
    // One above the count 0x7FFFFFF that HugeStripArraysOutsideTheDataAddNothing expects to be
    // accepted, so the two tests together fix the limit. With no good entry left in the directory,
    // parse fails instead of giving a partial result.
    tooMany.count = 0x8000000;
    tooMany.rawValue = true;
    allBad.ifd(8, { bad, zeroCount, tooMany });
    auto allBadView = allBad.view();
    TiffParser failing(*allBadView, 0);
    EXPECT_EQ(failing.parse(), psFailed);
    EXPECT_EQ(failing.file(), nullptr);
}

TEST(TiffParserTest, EntryCountLimit)
{
    // 2047 is the largest count accepted. The file with 2048 entries is whole and well formed, so
    // the count alone can make it fail.
    for (const uint16_t count : { uint16_t(2047), uint16_t(2048) }) {
        TiffWriter w;
        w.header(8);
        std::vector<TiffWriter::Tag> tags;
        for (uint16_t i = 0; i < count; ++i)
            tags.push_back(w.shorts(uint16_t(1000 + i), { i }));
        w.ifd(8, tags);
        auto view = w.view();
        TiffParser reader(*view, 0);
        EXPECT_EQ(reader.parse(), count == 2047 ? psComplete : psFailed) << count;
    }
}

TEST(TiffParserTest, TruncatedFirstDirectoryFails)
{
    TiffWriter w;
    w.header(8);
    w.ifd(8, { w.shorts(256, { 1 }), w.shorts(257, { 1 }), w.shorts(258, { 1 }) });
    // Cuts the data at 27 bytes: the first entry is whole, the second stops after 5 of its 12
    // bytes. One readable entry must not be enough for a result.
    w.bytes().resize(8 + 2 + 12 + 5);
    auto view = w.view();
    TiffParser reader(*view, 0);
    EXPECT_EQ(reader.parse(), psFailed);
    EXPECT_EQ(reader.file(), nullptr);
}

TEST(TiffParserTest, SubIFDsAreReadOnceAndBounded)
{
    TiffWriter w;
    w.header(8);
    // Both offsets name the directory at 200, which must be read once, so the tag holds one child.
    // Two longs need 8 bytes, so the array itself lies out of line at 26.
    w.ifd(8, { w.longs(330, { 200, 200 }) });
    w.ifd(200, { w.shorts(256, { 7 }) });
    auto view = w.view();
    TiffParser reader(*view, 0);
    EXPECT_EQ(reader.parse(), psComplete);
    const TiffTag* subIFDs = reader.file()->findTag(330, false);
    ASSERT_NE(subIFDs, nullptr);
    EXPECT_EQ(subIFDs->FIFDs.size(), 1u);
    EXPECT_NE(reader.file()->findTag(256, true), nullptr);
    EXPECT_EQ(reader.file()->findTag(256, false), nullptr);

    // 257 offsets (1028 bytes) are not followed.
    TiffWriter many;
    many.header(8);
    // One offset more than 1024 bytes can hold. The array is refused as a whole: not even its
    // first offset is followed, though a good directory waits at 2000.
    many.ifd(8, { many.longs(330, std::vector<uint32_t>(257, 2000)) });
    many.ifd(2000, { many.shorts(256, { 7 }) });
    auto manyView = many.view();
    TiffParser manyReader(*manyView, 0);
    EXPECT_EQ(manyReader.parse(), psPartial);
    EXPECT_TRUE(manyReader.file()->findTag(330, false)->FIFDs.empty());
}

TEST(TiffParserTest, InlineElementsReadInByteOrder)
{
    for (const bool bigEndian : { false, true }) {
        TiffWriter w(bigEndian);
        w.header(8);
        // Two shorts fill the 4-byte value field, as 05 00 09 00 or 00 05 00 09. Each element has
        // to be decoded by itself; reading the field as one number would mix them.
        w.ifd(8, { w.shorts(258, { 5, 9 }) });
        auto view = w.view();
        TiffParser reader(*view, 0);
        ASSERT_EQ(reader.parse(), psComplete);
        const TiffTag* tag = reader.file()->findTag(258, false);
        uint32_t value = 0;
        ASSERT_TRUE(tag->readUnsigned(reader, 1, value));
        EXPECT_EQ(value, 9u);
        EXPECT_FALSE(tag->readUnsigned(reader, 2, value));
        uint32_t inlineValue = 0;
        ASSERT_TRUE(tag->readInlineValue(inlineValue));
        EXPECT_EQ(inlineValue, 5u);
    }
}

TEST(TiffParserTest, FurtherChainBehindTheDataIsRead)
{
    TiffWriter w;
    w.header(8);
    // The directory's link is 0, so nothing points to the one at 100. It has to be found from the
    // strip offset and length: 40 + 60 = 100.
    w.ifd(8, { w.longs(273, { 40 }), w.longs(279, { 60 }) });
    // Picture data [40, 100), then another plausible chain.
    w.putBytes(40, std::vector<uint8_t>(60, 0xAA));
    w.ifd(100, { w.shorts(256, { 3 }) });
    auto view = w.view();
    TiffParser reader(*view, 0);
    EXPECT_EQ(reader.parse(), psComplete);
    ASSERT_EQ(reader.file()->FIFDs.size(), 2u);
    EXPECT_EQ(reader.file()->FIFDs[1]->FOffset, 100u);
    EXPECT_EQ(reader.stripEnd(), 100u);
    EXPECT_EQ(reader.fileEnd(), 118u);
}

TEST(TiffParserTest, ExifPointerAndFurtherChainGivePartial)
{
    TiffWriter w;
    w.header(8);
    // The layout of the test above with an Exif pointer added. The pointer's directory and the
    // further one at 300 are both still read, but the expected status is now partial.
    w.ifd(8, { w.longs(273, { 200 }), w.longs(279, { 100 }), w.longs(34665, { 60 }) });
    w.ifd(60, { w.rational(33437, 28, 10) });
    w.putBytes(200, std::vector<uint8_t>(100, 0x55));
    w.ifd(300, { w.shorts(256, { 3 }) });
    auto view = w.view();
    TiffParser reader(*view, 0);
    EXPECT_EQ(reader.parse(), psPartial);
    EXPECT_EQ(reader.file()->FIFDs.size(), 2u);
    EXPECT_NE(reader.file()->findTag(33437, true), nullptr);
}

TEST(TiffParserTest, MakerNotes)
{
    // Nikon with its own TIFF header at +10: an embedded file whose base is the note + 10.
    {
        TiffWriter w;
        w.header(8);
        TiffWriter nested(true);
        nested.header(8);
        nested.ifd(8, { nested.shorts(1, { 0x0210 }) });
        std::vector<uint8_t> note { 'N', 'i', 'k', 'o', 'n', 0, 2, 0x10, 0, 0 };
        note.insert(note.end(), nested.bytes().begin(), nested.bytes().end());
        w.ifd(8, { w.longs(34665, { 40 }) });
        w.ifd(40, { w.undefined(37500, note) });
        auto view = w.view();
        TiffParser reader(*view, 0);
        EXPECT_EQ(reader.parse(), psComplete);
        const TiffTag* makerNote = reader.file()->findTag(37500, true);
        ASSERT_NE(makerNote, nullptr);
        ASSERT_EQ(makerNote->FFiles.size(), 1u);
        // The note is appended at 58, right behind the directory at 40, so the base is 68 and the
        // nested directory at offset 8 lies at 76.
        EXPECT_EQ(makerNote->FFiles[0]->FBaseOffset, makerNote->FValueOffset + 10);
        EXPECT_EQ(makerNote->FFiles[0]->FByteOrder, boMSB);
        const TiffTag* version = reader.file()->findTag(1, true);
        ASSERT_NE(version, nullptr);
        uint32_t value = 0;
        // The outer little-endian reader is passed, yet the nested file's order must apply: the
        // bytes 02 10 are 0x0210 there and would be 0x1002 in the outer order.
        ASSERT_TRUE(version->readUnsigned(reader, value));
        EXPECT_EQ(value, 0x0210u);
    }
    // FUJIFILM: nothing read; an unknown note without a directory: nothing, still complete.
    for (const std::string prefix : { "FUJIFILM", "XYZZY!" }) {
        TiffWriter w;
        w.header(8);
        w.ifd(8, { w.undefined(37500, noteBytes(prefix, 40)) });
        auto view = w.view();
        TiffParser reader(*view, 0);
        EXPECT_EQ(reader.parse(), psComplete) << prefix;
        const TiffTag* makerNote = reader.file()->findTag(37500, false);
        EXPECT_TRUE(makerNote->FIFDs.empty() && makerNote->FFiles.empty()) << prefix;
    }
    // A note that is a bare directory (as Canon writes it).
    {
        TiffWriter w;
        w.header(8);
        // raw sets the value offset by hand, so the note is the directory at 100. Having no header
        // of its own, it is expected in FIFDs and not as an embedded file in FFiles.
        w.ifd(8, { w.raw(37500, 7, 64, 100) });
        w.ifd(100, { w.shorts(1, { 4 }), w.shorts(2, { 5 }) });
        auto view = w.view();
        TiffParser reader(*view, 0);
        EXPECT_EQ(reader.parse(), psComplete);
        EXPECT_EQ(reader.file()->findTag(37500, false)->FIFDs.size(), 1u);
    }
}

TEST(TiffParserTest, SelfNestingOlympusNoteIsNotFollowedAgain)
{
    // The note's IFD holds a maker note whose value starts at the note itself.
    TiffWriter w;
    w.header(8);
    const uint32_t p = 40;
    w.ifd(8, { w.raw(37500, 7, 64, p) });
    w.putBytes(p, std::string("OLYMPUS\0II\x03\0", 12));
    // Offsets in this note count from its start, so value 0 is position 40 and the inner note
    // begins with the same OLYMPUS header. Following it would enter the directory at 52 again and
    // again.
    w.ifd(p + 12, { w.raw(37500, 7, 64, 0) });
    w.bytes().resize(200, 0);
    auto view = w.view();
    TiffParser reader(*view, 0);
    EXPECT_NE(reader.parse(), psFailed);
    const TiffTag* outer = reader.file()->findTag(37500, false);
    ASSERT_EQ(outer->FFiles.size(), 1u);
    EXPECT_EQ(outer->FFiles[0]->FSignature, tsOlympusMakerNote);
    EXPECT_EQ(outer->FFiles[0]->FBaseOffset, p);
}

TEST(TiffParserTest, RepeatingNikonNotesStopAtTheNestingLimit)
{
    // A period of 40 bytes: a TIFF header whose IFD holds a Nikon maker note at 30 that
    // carries the next period's TIFF header at 40. Without a limit this nests 2000 times.
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 2000; ++i) {
        TiffWriter period;
        period.header(8);
        // Offsets count from each period's own header. Every header lies at a new position, so a
        // check for directories already seen can't end this nesting; a limit on the depth has to.
        period.ifd(8, { period.raw(37500, 7, 20, 30) });
        period.putBytes(30, std::string("Nikon\0\x02\x10\0\0", 10));
        bytes.insert(bytes.end(), period.bytes().begin(), period.bytes().end());
    }
    TestViews::MemoryDataView view(bytes, 1, 1u << 20);
    TiffParser reader(view, 0);
    // Reaching this limit leaves the status complete, unlike the limit in
    // DeepSubIFDChainStopsAtTheDepthLimit.
    EXPECT_EQ(reader.parse(), psComplete);
    uint32_t depth = 0;
    for (const TiffNode* node = reader.file(); node;) {
        const TiffTag* note = node->findTag(37500, false);
        if (!note || note->FFiles.empty())
            break;
        node = note->FFiles[0].get();
        ++depth;
    }
    EXPECT_EQ(depth, TiffParser::MaxNestedReaders);
}

TEST(TiffParserTest, DeepSubIFDChainStopsAtTheDepthLimit)
{
    TiffWriter w;
    w.header(8);
    // A directory with one entry takes 18 bytes, so steps of 20 keep them apart, and the single
    // offset fits in the entry. The positions 8, 28, 48 and so on never repeat.
    for (uint32_t i = 0; i < 5000; ++i)
        w.ifd(8 + 20 * i, { w.longs(330, { 8 + 20 * (i + 1) }) });
    auto view = w.view();
    TiffParser reader(*view, 0);
    EXPECT_EQ(reader.parse(), psPartial);
    std::vector<TiffTag*> tags;
    // Each directory has one tag 330, so the tags found equal the directories read, the top one
    // included.
    EXPECT_EQ(reader.file()->findAllTags(330, tags), TiffParser::MaxIFDDepth);
}

TEST(TiffParserTest, ReaderAtAnOffsetCountsFromItsHeader)
{
    TiffWriter w;
    w.header(8);
    w.ifd(8, { w.ascii(271, "Maker Co") });
    std::vector<uint8_t> bytes(1000, 0xEE);
    bytes.insert(bytes.end(), w.bytes().begin(), w.bytes().end());
    TestViews::MemoryDataView view(bytes, 512, 1u << 20);
    TiffParser reader(view, 1000);
    ASSERT_EQ(reader.parse(), psComplete);
    EXPECT_EQ(reader.absolutePosition(8), 1008u);
    // Position 1000 lies in the second block of 512 bytes, so one whole block before it is not
    // counted. The directory's link at 1022 also runs across the block boundary at 1024.
    EXPECT_EQ(reader.blockCount(), view.blockCount() - 1);
    std::string make;
    ASSERT_TRUE(reader.file()->findTag(271, false)->readString(reader, 512, make));
    EXPECT_EQ(make, "Maker Co");
}

TEST(TiffParserTest, EmbeddedExifJPEGTag)
{
    TiffWriter inner(true);
    inner.header(8);
    inner.ifd(8, { inner.ascii(272, "Inner") });
    // The JPEG start, the APP1 marker, the segment length and the Exif identifier take 2 + 2 + 2 +
    // 6 = 12 bytes, the distance from the value to the inner TIFF header.
    std::vector<uint8_t> jpeg { 0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x40, 'E', 'x', 'i', 'f', 0, 0 };
    jpeg.insert(jpeg.end(), inner.bytes().begin(), inner.bytes().end());
    TiffWriter w;
    w.header(8);
    w.ifd(8, { w.undefined(46, jpeg) });
    auto view = w.view();
    TiffParser reader(*view, 0);
    EXPECT_EQ(reader.parse(), psComplete);
    const TiffTag* tag = reader.file()->findTag(46, false);
    ASSERT_EQ(tag->FFiles.size(), 1u);
    EXPECT_EQ(tag->FFiles[0]->FBaseOffset, tag->FValueOffset + 12);
    std::string model;
    ASSERT_TRUE(reader.file()->findTag(272, true)->readString(reader, 64, model));
    EXPECT_EQ(model, "Inner");
}

TEST(TiffParserTest, DirectoriesOfRealFilesMatchTiffdump)
{
    const TiffTest::Samples samples = TiffTest::loadSamples();
    // Guards the loop: loadSamples gives no chains when its list can't be opened, and the loop
    // would then pass without checking anything.
    ASSERT_EQ(samples.chains.size(), 5u);
    for (const TiffTest::SampleDirectories& chain : samples.chains) {
        TestViews::MemoryDataView view(TiffTest::readSample(TiffTest::samplePath(chain.file)), 512, 1u << 20);
        TiffParser reader(view, chain.start);
        ASSERT_NE(reader.parse(), psFailed) << chain.file;
        const auto& ifds = reader.file()->FIFDs;
        ASSERT_EQ(ifds.size(), chain.directories.size()) << chain.file;
        for (size_t i = 0; i < ifds.size(); ++i) {
            EXPECT_EQ(ifds[i]->FOffset, chain.directories[i].first) << chain.file << " directory " << i;
            EXPECT_EQ(ifds[i]->FTags.size(), chain.directories[i].second) << chain.file << " directory " << i;
        }
        if (const auto exif = samples.exifEntries.find(chain.file); exif != samples.exifEntries.end()) {
            const TiffTag* pointer = reader.file()->findTag(34665, false);
            ASSERT_NE(pointer, nullptr) << chain.file;
            ASSERT_EQ(pointer->FIFDs.size(), 1u) << chain.file;
            EXPECT_EQ(pointer->FIFDs[0]->FTags.size(), exif->second) << chain.file;
        }
        // Every strip ends inside the file and the data's end is the file's end for the
        // TIFF files libtiff wrote.
        if (chain.start == 0) {
            EXPECT_LE(reader.fileEnd(), view.bytes().size()) << chain.file;
        }
    }
}

TEST(TiffParserTest, MessagesNameTheDamagedPlace)
{
    LogTest::LogCapture capture;
    const auto messagesOf = [&capture](TiffWriter& w) {
        auto view = w.view();
        TiffParser reader(*view, 0);
        std::ignore = reader.parse();
        return capture.messages();
    };
    const auto contains = [](const std::vector<std::string>& messages, const std::string& text) {
        // Compares whole messages, so a changed word, number or space makes the check fail.
        return std::find(messages.begin(), messages.end(), text) != messages.end();
    };

    TiffWriter cyclic;
    cyclic.header(8);
    cyclic.ifd(8, { cyclic.shorts(256, { 1 }) }, 8);
    EXPECT_TRUE(contains(messagesOf(cyclic), "Already seen IFD at 0x8 - something is cyclic"));

    TiffWriter empty;
    empty.header(8);
    empty.ifd(8, { empty.shorts(256, { 1 }) }, 0x40);
    // Brings the data to 84 bytes, so 0x40 is inside it and reads as a count of 0. Two messages
    // are expected: what is wrong, and which link led there.
    empty.put32(0x50, 0);
    const auto emptyMessages = messagesOf(empty);
    EXPECT_TRUE(contains(emptyMessages, "Doesn't look like an IFD: TagCount 0"));
    EXPECT_TRUE(contains(emptyMessages, "IFD at 0x40 after file IFD 0 doesn't look like an IFD"));

    TiffWriter note;
    note.header(8);
    note.ifd(8, { note.undefined(37500, noteBytes("QWERTY uiop", 40)) });
    EXPECT_TRUE(contains(messagesOf(note), "Unsupported MakerNote: QWERTY"));

    TiffWriter crowded;
    crowded.header(8);
    crowded.put16(8, 2048);
    // Room for all 2048 entries, 24590 bytes, so the count is refused for its size and not because
    // the data ends early.
    crowded.bytes().resize(8 + 2 + 12 * 2048 + 4, 0);
    EXPECT_TRUE(contains(messagesOf(crowded), "IFD at 0x8 tag count 2048 failed sanity check"));
}

TEST(TiffParserTest, HugeStripArraysOutsideTheDataAddNothing)
{
    TiffWriter w;
    w.header(8);
    // Each array would take about 512 MiB, far beyond the 38 bytes of data. The entries count as
    // valid, but no element lies inside the data, so both ends stay 0.
    w.ifd(8, { w.raw(273, 4, 0x7FFFFFF, 0x10000), w.raw(279, 4, 0x7FFFFFF, 0x20000) });
    auto view = w.view();
    TiffParser reader(*view, 0);
    ASSERT_EQ(reader.parse(), psComplete);
    EXPECT_EQ(reader.stripEnd(), 0u);
    EXPECT_EQ(reader.dataEnd(), 0u);
}
