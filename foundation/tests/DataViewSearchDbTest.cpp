// Utils::DataViewSearchDb: registration, chunked search through the trie, what is
// recorded as searched, and views that cannot supply a chunk in one piece.
#include "foundation/src/Utils/DataViewSearchDb.h"
#include "foundation/src/Log/ObjectDumper.h"
#include "foundation/tests/LogCapture.h"
#include "foundation/tests/MemoryDataView.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

using TestViews::MemoryDataView;
using Utils::DataView;
using Utils::DataViewSearchDb;
using Utils::Extent;

namespace {

constexpr uint64_t Chunk = 524288;
constexpr uint64_t None = DataView::NotFound;

void plant(std::vector<uint8_t>& bytes, uint64_t at, const std::string& text)
{
    std::copy(text.begin(), text.end(), bytes.begin() + ptrdiff_t(at));
}

int32_t reg(DataViewSearchDb& db, const std::string& pattern)
{
    return db.registerPattern(pattern.data(), uint32_t(pattern.size()));
}

uint64_t scan(DataViewSearchDb& db, const std::string& pattern, uint64_t from, uint64_t to)
{
    return db.scanFor(pattern.data(), uint32_t(pattern.size()), from, to);
}

} // namespace

TEST(DataViewSearchDbTest, Registration)
{
    DataViewSearchDb db;
    EXPECT_EQ(db.minPatternSize(), 3u);
    EXPECT_EQ(db.chunkSize(), 524288u);
    EXPECT_EQ(reg(db, "ab"), -1);
    EXPECT_EQ(db.maxPatternSize(), 0u);
    EXPECT_EQ(reg(db, "abcd"), 0);
    EXPECT_EQ(reg(db, "abc"), 1); // a prefix of another pattern is a pattern of its own
    EXPECT_EQ(reg(db, "abcdefgh"), 2);
    EXPECT_EQ(db.maxPatternSize(), 8u);
    EXPECT_EQ(db.patternIndex("abcd", 4), 0);
    EXPECT_EQ(db.patternIndex("abce", 4), -1);
    EXPECT_EQ(db.patternIndex("ab", 2), -1);

    // Registering the same bytes again changes nothing, not even the searched ranges.
    std::vector<uint8_t> bytes(4096, 0);
    MemoryDataView view(bytes, 512, 1u << 20);
    auto shared = std::make_shared<DataViewSearchDb>();
    ASSERT_EQ(reg(*shared, "abcd"), 0);
    view.setSearchDb(shared);
    EXPECT_EQ(scan(*shared, "abcd", 0, 4096), None);
    EXPECT_TRUE(shared->isScanned(0));
    EXPECT_EQ(reg(*shared, "abcd"), 0);
    EXPECT_TRUE(shared->isScanned(0));
    EXPECT_EQ(reg(*shared, "wxyz"), 1);
    EXPECT_FALSE(shared->isScanned(0));
}

TEST(DataViewSearchDbTest, FindsPatternsAcrossChunkBordersAndAtTheEnd)
{
    std::vector<uint8_t> bytes(600064, 0);
    plant(bytes, 524286, "JPEG"); // across the end of the first chunk
    plant(bytes, 1000, "ftypmp42");
    plant(bytes, 600060, "ftyp"); // ends with the view's last byte
    MemoryDataView view(bytes, 512, 1u << 20);
    auto db = std::make_shared<DataViewSearchDb>();
    ASSERT_EQ(reg(*db, "JPEG"), 0);
    ASSERT_EQ(reg(*db, "ftyp"), 1);
    ASSERT_EQ(reg(*db, "ftypmp42"), 2);
    view.setSearchDb(db);

    EXPECT_EQ(scan(*db, "JPEG", 0, 600000), 524286u);
    // Found while the first chunk was searched; the second chunk is still untouched.
    EXPECT_FALSE(db->isScanned(524288));
    EXPECT_EQ(db->pattern(0).FFoundPositions, std::set<uint64_t>({ 524286 }));
    EXPECT_EQ(scan(*db, "ftyp", 0, 20), 1000u); // inside the first chunk, beyond to
    EXPECT_EQ(view.find("ftyp", 4, 0, 20), None);
    EXPECT_EQ(scan(*db, "ftypmp42", 0, 600064), 1000u);
    EXPECT_EQ(scan(*db, "ftyp", 1001, 600064), 600060u);
    EXPECT_EQ(view.find("ftyp", 4, 1001, 600064), 600060u);
    EXPECT_EQ(scan(*db, "ftyp", 0, 0), None);
    EXPECT_EQ(scan(*db, "ftyp", 600061, ~0ull), None);
}

TEST(DataViewSearchDbTest, SecondChunkOfAShortView)
{
    std::vector<uint8_t> bytes(600064, 0);
    MemoryDataView view(bytes, 512, 1u << 20);
    auto db = std::make_shared<DataViewSearchDb>();
    ASSERT_EQ(reg(*db, "abcd"), 0);
    ASSERT_EQ(reg(*db, "abcdefgh"), 1);
    view.setSearchDb(db);
    EXPECT_EQ(scan(*db, "abcd", 524288, 600064), None);
    EXPECT_EQ(view.lastRequest(), Extent(524288, 524288 + 75776));
    ASSERT_EQ(db->scannedRanges().size(), 1u);
    EXPECT_EQ(db->scannedRanges()[0], Extent(524288, 600057));
    EXPECT_FALSE(db->isScanned(0));

    // Repeated searches are answered from the index.
    const uint64_t reads = view.reads();
    EXPECT_EQ(scan(*db, "abcdefgh", 524288, 600064), None);
    EXPECT_EQ(view.reads(), reads);
}

TEST(DataViewSearchDbTest, ShortAndUnregisteredPatternsSearchLinearly)
{
    LogTest::LogCapture capture;
    std::vector<uint8_t> bytes(8192, 0);
    plant(bytes, 7000, "zz!");
    MemoryDataView view(bytes, 512, 4096);
    auto db = std::make_shared<DataViewSearchDb>();
    ASSERT_EQ(reg(*db, "abc"), 0);
    view.setSearchDb(db);
    EXPECT_EQ(scan(*db, "z!", 0, 8192), 7001u);
    EXPECT_TRUE(capture.messages().empty()); // too short to be indexed: no warning
    EXPECT_EQ(scan(*db, "zz!", 10, 8192), 7000u);
    EXPECT_EQ(capture.messages(),
        std::vector<std::string> { "Scan for unregistered pattern: Pattern=zz! Begin=0xa End=0x2000" });
    EXPECT_EQ(scan(*db, std::string("\x01\xFF\x7F", 3), 0, 8192), None);
    EXPECT_EQ(capture.messages(),
        std::vector<std::string> {
            // DEL, which the pattern's escape keeps, is a control byte that the line escapes.
            "Scan for unregistered pattern: Pattern=\\\\x01\\\\xFF\\x7F Begin=0 End=0x2000" });
    EXPECT_FALSE(db->isScanned(0)); // the linear search records nothing
    EXPECT_EQ(view.find("zz!", 3, 0, 7002), None);
}

TEST(DataViewSearchDbTest, AnotherViewIsSearchedAgain)
{
    std::vector<uint8_t> first(8192, 0), second(8192, 0);
    plant(first, 100, "MOOV");
    plant(second, 200, "MOOV");
    MemoryDataView a(first, 512, 1u << 20), b(second, 512, 1u << 20);
    auto db = std::make_shared<DataViewSearchDb>();
    ASSERT_EQ(reg(*db, "MOOV"), 0);
    a.setSearchDb(db);
    EXPECT_EQ(a.find("MOOV", 4, 0, 8192), 100u);
    b.setSearchDb(db);
    EXPECT_FALSE(db->isScanned(0));
    EXPECT_EQ(b.find("MOOV", 4, 0, 8192), 200u);
    EXPECT_EQ(db->pattern(0).FFoundPositions, std::set<uint64_t>({ 200 }));
}

// A view whose spans are the chunk size cannot serve a chunk plus the overlap in one
// piece; the chunk is then searched span by span and nothing is lost at the borders.
TEST(DataViewSearchDbTest, ViewThatCannotServeAWholeChunk)
{
    std::vector<uint8_t> bytes(3 * Chunk, 0);
    plant(bytes, Chunk - 2, "RIFF");
    plant(bytes, 2 * Chunk - 1, "OggS");
    plant(bytes, 3 * Chunk - 4, "OggS");
    MemoryDataView view(bytes, 512, uint32_t(Chunk));
    view.setStrictSpans(true);
    auto db = std::make_shared<DataViewSearchDb>();
    ASSERT_EQ(reg(*db, "RIFF"), 0);
    ASSERT_EQ(reg(*db, "OggS"), 1);
    ASSERT_EQ(reg(*db, "longer pattern"), 2);
    view.setSearchDb(db);
    EXPECT_EQ(view.find("RIFF", 4, 0, ~0ull), Chunk - 2);
    EXPECT_EQ(view.find("OggS", 4, 0, ~0ull), 2 * Chunk - 1);
    EXPECT_EQ(view.find("OggS", 4, 2 * Chunk, ~0ull), 3 * Chunk - 4);
    EXPECT_TRUE(db->unreadableRanges().empty());
    // The last chunk fits one span: read in one piece, it records the positions at which
    // the longest pattern fits.
    ASSERT_EQ(db->scannedRanges().size(), 1u);
    EXPECT_EQ(db->scannedRanges()[0], Extent(0, 3 * Chunk - 13));
}

TEST(DataViewSearchDbTest, ChunksAreReadSpanBySpan)
{
    // Spans of 1 MiB, as the device cache view has: the chunk before each border is read up
    // to the border and the longest pattern's remainder after it, never across it.
    std::vector<uint8_t> bytes(4 * Chunk, 0);
    plant(bytes, 2 * Chunk - 2, "JPEG");
    plant(bytes, 2 * Chunk + 100, "ftyp");
    MemoryDataView view(bytes, 512, uint32_t(2 * Chunk));
    auto db = std::make_shared<DataViewSearchDb>();
    ASSERT_EQ(reg(*db, "JPEG"), 0);
    ASSERT_EQ(reg(*db, "ftyp"), 1);
    view.setSearchDb(db);
    EXPECT_EQ(view.find("JPEG", 4, 0, ~0ull), 2 * Chunk - 2);
    EXPECT_EQ(view.find("ftyp", 4, 0, ~0ull), 2 * Chunk + 100);
    EXPECT_EQ(view.find("JPEG", 4, 2 * Chunk, ~0ull), None);
    EXPECT_EQ(view.crossingReads(), 0u);
    EXPECT_TRUE(db->unreadableRanges().empty());
    ASSERT_EQ(db->scannedRanges().size(), 1u);
    EXPECT_EQ(db->scannedRanges()[0], Extent(0, 4 * Chunk - 3));
}

// An unreadable span costs only its own matches; it is not recorded as searched, and once
// it can be read again its matches are found.
TEST(DataViewSearchDbTest, UnreadableSpansAreRetriedNotGivenUp)
{
    LogTest::LogCapture capture;
    std::vector<uint8_t> bytes(2 * Chunk, 0);
    plant(bytes, 1000, "HDR1");
    plant(bytes, 70000, "HDR1");
    plant(bytes, 65534, "HDR1"); // across the border into the bad span
    plant(bytes, 200000, "HDR1");
    MemoryDataView view(bytes, 512, 65536);
    view.failReads(65536, 65537);
    auto db = std::make_shared<DataViewSearchDb>();
    ASSERT_EQ(reg(*db, "HDR1"), 0);
    view.setSearchDb(db);

    EXPECT_EQ(view.find("HDR1", 4, 0, ~0ull), 1000u);
    EXPECT_EQ(view.find("HDR1", 4, 1001, ~0ull), 200000u);
    ASSERT_EQ(db->unreadableRanges().size(), 1u);
    EXPECT_EQ(db->unreadableRanges()[0], Extent(65536, 131072));
    EXPECT_TRUE(db->isScanned(0));
    EXPECT_TRUE(db->isScanned(65532));
    EXPECT_FALSE(db->isScanned(65533)); // its bytes reach into the bad span
    EXPECT_FALSE(db->isScanned(70000));
    EXPECT_TRUE(db->isScanned(131072));
    // Reported once, not on every search that tries again.
    EXPECT_EQ(capture.messages(),
        std::vector<std::string> {
            "Unreadable, not searched for patterns: Ranges=[ExtentSet: Size=0x1 Sum=0x10000 "
            "BeginPos=0x10000 EndPos=0x20000 Extents=[(list:1) [Extent: Begin=0x10000 "
            "End=0x20000 Size=0x10000]]]" });

    view.healReads();
    EXPECT_EQ(view.find("HDR1", 4, 1001, ~0ull), 65534u);
    EXPECT_EQ(view.find("HDR1", 4, 65535, ~0ull), 70000u);
    EXPECT_TRUE(db->unreadableRanges().empty());
    EXPECT_TRUE(db->isScanned(70000));
    EXPECT_EQ(db->pattern(0).FFoundPositions, std::set<uint64_t>({ 1000, 65534, 70000, 200000 }));
}

TEST(DataViewSearchDbTest, Dump)
{
    std::vector<uint8_t> bytes(4096, 0);
    plant(bytes, 16, "a b");
    plant(bytes, 32, "a b");
    MemoryDataView view(bytes, 512, 4096);
    auto db = std::make_shared<DataViewSearchDb>();
    ASSERT_EQ(reg(*db, "a b"), 0);
    ASSERT_EQ(reg(*db, "\x01[]"), 1);
    view.setSearchDb(db);
    EXPECT_EQ(scan(*db, "a b", 0, 4096), 16u);
    std::ostringstream out;
    Log::ObjectDumper dumper(out);
    dumper.dumpObject(*db);
    EXPECT_EQ(out.str(),
        "[DataViewSearchDb: Patterns=[(list:2) [PatternInfo: Pattern='a b' FoundPositions=[(list:2) 16 32]] "
        "[PatternInfo: Pattern=\\\\x01\\[\\] FoundPositions=[(list:0)]]] "
        "ScannedRanges=[ExtentSet: Size=0x1 Sum=0xffe BeginPos=0 EndPos=0xffe "
        "Extents=[(list:1) [Extent: Begin=0 End=0xffe Size=0xffe]]] MaxPatternSize=0x3]");
}
