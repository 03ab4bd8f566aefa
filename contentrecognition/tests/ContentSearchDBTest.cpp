// The scan view (re-pointing, copies) and the content search database: patterns, chunks
// searched once, hits across chunk borders, and the fall-back to the linear search.
#include "contentrecognition/src/ContentSearchDB.h"

#include "contentrecognition/src/ContentAnalyzerScanView.h"
#include "foundation/tests/MemoryDataView.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace ContentRecognition;

namespace {

// The answer of the searches when there is no hit.
constexpr uint64_t None = ~uint64_t(0);
// The source's largest read, and also the size of the chunks the database marks as searched.
constexpr uint32_t Span = 4096;

// Copies the text without a terminating zero. The caller has to leave enough room, as nothing is
// checked.
void put(std::vector<uint8_t>& bytes, size_t at, const std::string& text)
{
    std::memcpy(bytes.data() + at, text.data(), text.size());
}

// The member order matters: view is built from the address and size of source and from db, so both
// must be constructed before it.
struct Fixture {
    explicit Fixture(std::vector<uint8_t> bytes)
        : source(std::move(bytes), 512, Span)
        , db(std::make_shared<ContentSearchDB>())
        , view(&source, 0, source.size(), db)
    {
    }
    TestViews::MemoryDataView source;
    std::shared_ptr<ContentSearchDB> db;
    ContentAnalyzerScanView view;
};

} // namespace

TEST(ContentSearchDBTest, PatternsAreRegisteredOnce)
{
    ContentSearchDB db;
    db.addPattern(3, "abc");
    db.addPattern(2, "ab");
    db.addPattern(3, "abc");
    db.addPattern(0, "");
    db.addPattern(17, "0123456789abcdefg");
    // The repeated pattern, the empty one and the one of 17 bytes leave no entry. Indices follow
    // the order of registration, and an unknown pattern answers -1.
    EXPECT_EQ(db.patternCount(), 2u);
    EXPECT_EQ(db.patternIndex(3, "abc"), 0);
    EXPECT_EQ(db.patternIndex(2, "ab"), 1);
    EXPECT_EQ(db.patternIndex(2, "bc"), -1);
}

TEST(ContentSearchDBTest, ChunkIsSearchedOnceForAllPatterns)
{
    std::vector<uint8_t> bytes(4 * Span, 0);
    put(bytes, 100, "SECd");
    put(bytes, 200, "cbipcbbl");
    put(bytes, 3 * Span + 5, "SECd");
    Fixture f(bytes);
    f.db->addPattern(4, "SECd");
    f.db->addPattern(8, "cbipcbbl");

    EXPECT_EQ(f.view.findIndexed("SECd", 4, 0, f.view.size()), 100u);
    // Taken after the first search, so any read by the next two queries would change the count.
    const uint64_t reads = f.source.reads();
    // Both patterns' hits of the first chunk are known now: no more reads for them.
    EXPECT_EQ(f.view.findIndexed("cbipcbbl", 8, 0, Span), 200u);
    EXPECT_EQ(f.view.findIndexed("SECd", 4, 50, 150), 100u);
    EXPECT_EQ(f.source.reads(), reads);
    EXPECT_EQ(f.db->hits(1), (std::set<uint64_t> { 200 }));
    // A hit below from inside the chunk is skipped; the next one is answered.
    EXPECT_EQ(f.view.findIndexed("SECd", 4, 101, f.view.size()), 3u * Span + 5);
    EXPECT_EQ(f.view.findIndexed("SECd", 4, 7, 7), None);
    // Wholly inside [from, to) only.
    EXPECT_EQ(f.view.findIndexed("SECd", 4, 0, 103), None);
    // The end is exclusive: four bytes at 100 end at 104, so a limit of 104 admits the hit and 103
    // doesn't.
    EXPECT_EQ(f.view.findIndexed("SECd", 4, 0, 104), 100u);
}

TEST(ContentSearchDBTest, PatternAcrossAChunkBorderIsFoundWithTheFirstChunk)
{
    std::vector<uint8_t> bytes(2 * Span, 0);
    // Three bytes lie in the first chunk and five in the second. A hit belongs to the chunk it
    // starts in, so that chunk's search has to look past its own border, yet only the first chunk
    // is marked as searched.
    put(bytes, Span - 3, "cbipcbbl");
    Fixture f(bytes);
    f.db->addPattern(8, "cbipcbbl");
    EXPECT_EQ(f.view.findIndexed("cbipcbbl", 8, 0, f.view.size()), Span - 3);
    EXPECT_TRUE(f.db->searchedRanges().contains(Utils::Extent(0, Span)));
    EXPECT_FALSE(f.db->searchedRanges().contains(Utils::Extent(Span, Span + 1)));
}

TEST(ContentSearchDBTest, LaterChunkHitDoesNotHideAnUnsearchedChunk)
{
    std::vector<uint8_t> bytes(3 * Span, 0);
    put(bytes, Span + 10, "SECd");
    put(bytes, 2 * Span + 10, "SECd");
    Fixture f(bytes);
    f.db->addPattern(4, "SECd");
    EXPECT_EQ(f.view.findIndexed("SECd", 4, 2 * Span, 3 * Span), 2u * Span + 10);
    // The hit at 8202 is already recorded, but chunks 0 and 1 haven't been searched. Answering
    // from the record alone would miss the earlier hit at 4106.
    EXPECT_EQ(f.view.findIndexed("SECd", 4, 0, 3 * Span), Span + 10u);
}

TEST(ContentSearchDBTest, OffsetsFollowTheViewsWindow)
{
    std::vector<uint8_t> bytes(3 * Span, 0);
    put(bytes, 5000, "SECd");
    put(bytes, 9000, "SECd");
    Fixture f(bytes);
    f.db->addPattern(4, "SECd");
    f.view.setWindowBegin(4608);
    // Hits are stored at source offsets and answered relative to the window: 5000 becomes 392. The
    // next query starts at 393 and so gets 9000 - 4608 = 4392.
    EXPECT_EQ(f.view.findIndexed("SECd", 4, 0, f.view.size()), 5000u - 4608);
    EXPECT_EQ(f.view.findIndexed("SECd", 4, 393, f.view.size()), 9000u - 4608);
    EXPECT_EQ(f.db->hits(0), (std::set<uint64_t> { 5000, 9000 }));
}

TEST(ContentSearchDBTest, UnregisteredPatternIsSearchedLinearly)
{
    std::vector<uint8_t> bytes(2 * Span, 0);
    put(bytes, Span - 1, "xyz");
    Fixture f(bytes);
    EXPECT_EQ(f.view.findIndexed("xyz", 3, 0, f.view.size()), Span - 1);
    EXPECT_TRUE(f.db->searchedRanges().empty());
    // The pattern covers 4095 to 4097, one byte more than the exclusive limit of 4097 allows.
    EXPECT_EQ(f.db->find(f.source, "xyz", 3, 0, Span + 1), None);
}

TEST(ContentSearchDBTest, UnreadableChunkHasNoHitsAndIsNotSearchedAgain)
{
    std::vector<uint8_t> bytes(2 * Span, 0);
    put(bytes, 10, "SECd");
    put(bytes, Span + 10, "SECd");
    Fixture f(bytes);
    f.db->addPattern(4, "SECd");
    f.source.failReads(0, 1);
    EXPECT_EQ(f.view.findIndexed("SECd", 4, 0, f.view.size()), Span + 10u);
    f.source.healReads();
    // The source is readable again, but the chunk counts as searched, so the hit at 10 stays
    // unknown.
    EXPECT_EQ(f.view.findIndexed("SECd", 4, 0, f.view.size()), Span + 10u);
}

TEST(ContentSearchDBTest, UnreadableBlockCostsOnlyItsOwnHits)
{
    // One bad sector in the middle of a chunk: the hits before and after it in the same chunk
    // are still found; a pattern running into the bad sector is not.
    std::vector<uint8_t> bytes(2 * Span, 0);
    put(bytes, 10, "SECd");
    // Starts two bytes before the unreadable block at 1536, so half of the pattern can't be read.
    put(bytes, 1534, "SECd");
    put(bytes, 3000, "SECd");
    Fixture f(bytes);
    f.db->addPattern(4, "SECd");
    f.source.failReads(1536, 2048);
    EXPECT_EQ(f.view.findIndexed("SECd", 4, 0, f.view.size()), 10u);
    EXPECT_EQ(f.view.findIndexed("SECd", 4, 11, f.view.size()), 3000u);
    f.source.healReads();
    EXPECT_EQ(f.view.findIndexed("SECd", 4, 11, f.view.size()), 3000u) << "the chunk is not searched again";
}

TEST(ContentSearchDBTest, SearchSpansRecordsEveryPatternUpToTheFirstHit)
{
    std::vector<uint8_t> bytes(3 * Span, 0);
    put(bytes, 100, "cbipcbbl");
    put(bytes, 2 * Span + 100, "SECd");
    Fixture f(bytes);
    f.db->addPattern(4, "SECd");
    f.db->addPattern(8, "cbipcbbl");
    uint64_t position = 0;
    // Looks for pattern 0, found only in the third chunk, yet the hit of pattern 1 passed on the
    // way is recorded too.
    EXPECT_TRUE(f.db->searchSpans(f.source, 0, f.source.size(), 0, position));
    EXPECT_EQ(position, 2u * Span + 100);
    EXPECT_EQ(f.db->hits(1), (std::set<uint64_t> { 100 }));
    EXPECT_FALSE(f.db->searchSpans(f.source, 0, Span, 0, position));
    // A failed search overwrites the position left by the earlier success.
    EXPECT_EQ(position, None);
}

TEST(ContentAnalyzerScanViewTest, RepointingKeepsTheEndAndRecountsTheBlocks)
{
    Fixture f(std::vector<uint8_t>(8 * 512, 7));
    EXPECT_EQ(f.view.blockCount(), 8u);
    // The new start needn't lie on a block boundary; the last block may then be partial and still
    // counts.
    f.view.setWindowBegin(1000);
    EXPECT_EQ(f.view.windowBegin(), 1000u);
    EXPECT_EQ(f.view.windowEnd(), 4096u);
    EXPECT_EQ(f.view.blockCount(), 7u); // ⌈3096 / 512⌉
    EXPECT_EQ(f.view.absolutePosition(5), 1005u);
}

TEST(ContentAnalyzerScanViewTest, CloneServesTheBufferedBytesWithoutTheSource)
{
    std::vector<uint8_t> bytes(1024, 0);
    put(bytes, 1000, "tail");
    Fixture f(bytes);
    // The window runs a block past the source's end: the view assembles those bytes itself.
    f.view.setWindowBegin(1000);
    // This read fills the view's buffer and so must come before clone(): 24 bytes come from the
    // source and 76 lie past its end.
    const uint8_t* tail = f.view.data(0, 100);
    ASSERT_NE(tail, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(tail), 4), "tail");
    const std::unique_ptr<ContentAnalyzerScanView> copy = f.view.clone();
    EXPECT_EQ(copy->windowBegin(), 1000u);
    EXPECT_EQ(copy->searchDatabase(), f.db);
    // From here the source fails throughout, so the copy can answer only from the bytes it took
    // over. The database, in contrast, is shared and not duplicated.
    f.source.failReads(0, 1024);
    const uint8_t* copied = copy->data(0, 100);
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(copied), 4), "tail");
    // Byte 50 of the window is position 1050, beyond the source's 1024 bytes, and reads as zero.
    EXPECT_EQ(copied[50], 0);
}
