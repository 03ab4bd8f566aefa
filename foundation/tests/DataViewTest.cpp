// Utils::DataView base operations: the throwing and typed reads, the word array, the
// linear search across spans, and the attachment of a search database; and the forwarding
// of Utils::DataViewDelegate.
#include "foundation/src/Utils/DataView.h"
#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Utils/DataViewDelegate.h"
#include "foundation/src/Utils/DataViewSearchDb.h"
#include "foundation/tests/LogCapture.h"
#include "foundation/tests/MemoryDataView.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>

using TestViews::MemoryDataView;
using Utils::DataView;

namespace {

// The bytes count up from 0 and wrap after 255, so offset n holds n mod 256: offset 300 holds 44.
// A wrong offset therefore shows up as a wrong value.
std::vector<uint8_t> counting(size_t size)
{
    std::vector<uint8_t> bytes(size);
    std::iota(bytes.begin(), bytes.end(), uint8_t(0));
    return bytes;
}

// Goes through find, so an attached search database takes part. The length comes from the string's
// size, so the terminating null is not part of the pattern.
uint64_t findText(DataView& view, const std::string& pattern, uint64_t from, uint64_t to)
{
    return view.find(pattern.data(), uint32_t(pattern.size()), from, to);
}

} // namespace

TEST(DataViewTest, RequireDataThrowsWithTheRequest)
{
    MemoryDataView view(counting(1000), 512, 4096);
    // 1000 bytes take up two blocks of 512, and the size counts whole blocks. Offset 1024 is thus
    // the first one outside, and 1000 to 1023 can still be read.
    EXPECT_EQ(view.size(), 1024u);
    EXPECT_EQ(view.requireData(10, 4)[0], 10);
    // Caught by hand because the offset and length carried by the exception are checked, not only
    // its type.
    try {
        (void)view.requireData(view.size(), 4);
        FAIL() << "no exception";
    } catch (const Utils::DataAccessError& error) {
        EXPECT_EQ(error.offset(), 1024u);
        EXPECT_EQ(error.length(), 4u);
    }
    // These requests start inside the view and end beyond it: 1020 + 8 is 1028 and 1022 + 4 is
    // 1026, both past 1024. The 1064 bytes asked for at offset 0 exceed the whole view.
    EXPECT_THROW((void)view.requireData(1020, 8), Utils::DataAccessError);
    EXPECT_THROW((void)view.requireUInt32LE(1022), Utils::DataAccessError);
    EXPECT_THROW((void)view.requireBytes<1064>(0), Utils::DataAccessError);
    // The get form answers null for a request that makes the require form throw.
    EXPECT_EQ(view.getBytes(1024, 1), nullptr);
}

TEST(DataViewTest, TypedReadsInBothByteOrders)
{
    // Blocks of one byte keep the size at exactly nine, so the reads that end at offset 8 touch
    // the true end of the view.
    MemoryDataView view({ 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0xF0 }, 1, 4096);
    EXPECT_EQ(view.requireUInt8(8), 0xF0);
    EXPECT_EQ(view.requireUInt16LE(0), 0x0201);
    EXPECT_EQ(view.requireUInt16BE(0), 0x0102);
    EXPECT_EQ(view.requireUInt32LE(1), 0x05040302u);
    EXPECT_EQ(view.requireUInt32BE(1), 0x02030405u);
    // Covers offsets 1 to 8; the last byte, 0xF0, becomes the highest one of the value.
    EXPECT_EQ(view.requireUInt64LE(1), 0xF008070605040302ull);
    EXPECT_EQ(view.requireUInt64BE(0), 0x0102030405060708ull);
    EXPECT_EQ(view.requireBytes<3>(6)[2], 0xF0);
}

TEST(DataViewTest, WordArraysAreAlignedEvenAtOddOffsets)
{
    MemoryDataView view(counting(64), 64, 64);
    // Offsets 1 and 3 are no multiples of 4, so a plain pointer into the bytes could not be relied
    // on to be aligned for words.
    for (uint64_t offset : { 0u, 1u, 3u, 4u }) {
        const uint32_t* words = view.getUInt32Array(offset, 3);
        ASSERT_NE(words, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(words) % alignof(uint32_t), 0u);
        const uint8_t b = uint8_t(offset);
        // At offset 3 the bytes 3, 4, 5 and 6 must give 0x06050403.
        EXPECT_EQ(words[0], uint32_t(b | (b + 1) << 8 | (b + 2) << 16 | (b + 3) << 24));
        EXPECT_EQ(words[2] & 0xFF, b + 8u);
    }
    // Two words from 60 would end at 68, past the 64 bytes of the view.
    EXPECT_EQ(view.getUInt32Array(60, 2), nullptr);
    // 0x40000000 words of 4 bytes make 2^32 bytes, which is 0 in 32 bits. A length worked out in
    // 32 bits would look like an empty request and pass a range check.
    EXPECT_EQ(view.getUInt32Array(0, 0x40000000), nullptr); // 4 GiB of words
}

TEST(DataViewTest, LinearSearchCases)
{
    // 3-byte pattern over the border of 524288-byte spans.
    std::vector<uint8_t> big(3u << 20, 0);
    const std::string abc = "abc";
    // Puts 'a' and 'b' on the last two bytes of the first span and 'c' on 524288, the first byte
    // of the second.
    std::copy(abc.begin(), abc.end(), big.begin() + 524286);
    MemoryDataView spans(big, 512, 524288);
    spans.setStrictSpans(true);
    EXPECT_EQ(findText(spans, "abc", 0, spans.size()), 524286u);
    EXPECT_EQ(findText(spans, "abc", 524287, spans.size()), DataView::NotFound);
    EXPECT_EQ(findText(spans, "abc", 0, 524288), DataView::NotFound); // must lie before to
    // The match takes up 524286 to 524288, so 524289 is the smallest end that still lets it in.
    EXPECT_EQ(findText(spans, "abc", 0, 524289), 524286u);

    std::vector<uint8_t> small(64, '.');
    const std::string text = "0123456789abcdef";
    // The character for hex digit d now lies at 8 + d: '2' at 10, 'a' at 18, 'f' at 23. The
    // expected positions below follow from this.
    std::copy(text.begin(), text.end(), small.begin() + 8);
    struct Case {
        const char* name;
        uint32_t spanLength;
        uint64_t spanShift;
        std::string pattern;
        uint64_t from, to, expected;
    };
    const uint64_t none = DataView::NotFound;
    // "2345" lies at 10 to 13, so it needs an end of 14 and is not found with 13. "3456789a" at 11
    // to 18 crosses the borders of 3-byte spans at 12, 15 and 18. For "....0" the dots match from
    // 0 on, but the '0' is at 8, so the search must go on one byte at a time to reach 4.
    const Case cases[] = {
        { "NoRoomBeforeTo", 64, 0, "2345", 10, 13, none },
        { "FitsExactly", 64, 0, "2345", 10, 14, 10 },
        { "FromAfterTo", 64, 0, "2", 20, 10, none },
        { "ToPastTheEnd", 64, 0, "f.", 0, ~0ull, 23 },
        { "TinySpans", 3, 0, "3456789a", 0, 64, 11 },
        { "PatternLongerThanSpans", 2, 0, "0123456789abcdef", 0, 64, 8 },
        { "FirstSpanBeforeZero", 16, 5, "9ab", 0, 64, 17 },
        { "FirstSpanBeforeZeroCrossing", 16, 5, "0123456789a", 2, 64, 8 },
        { "OneByte", 5, 0, "e", 0, 64, 22 },
        { "Missing", 7, 0, "xyz", 0, 64, none },
        { "Repeated prefix", 4, 0, "....0", 0, 64, 4 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One-byte blocks keep the view at 64 bytes, without padding behind the data.
        MemoryDataView view(small, 1, c.spanLength, c.spanShift);
        view.setStrictSpans(true);
        EXPECT_EQ(findText(view, c.pattern, c.from, c.to), c.expected);
    }
}

TEST(DataViewTest, LinearSearchPassesOverUnreadableBlocks)
{
    // Spans of 2048 bytes, blocks of 512. An unreadable block costs the matches on it and
    // those crossing it, nothing else of its span; a span with no readable block ends the
    // search (the source is gone).
    struct Case {
        const char* name;
        std::vector<std::pair<uint64_t, uint64_t>> unreadable;
        uint64_t at; // where the pattern "XY" lies
        uint64_t from;
        uint64_t expected;
    };
    // Making byte 1100 unreadable takes its whole block, 1024 to 1535. A pattern at 1023 has its
    // 'Y' at 1024 and is lost, while one at 511 crosses from one readable block to the next. The
    // range 100 to 1500 touches the first three blocks and leaves 1536 to 2047, where 1950 lies.
    const std::vector<Case> cases {
        { "beyond the block, same span", { { 1100, 1101 } }, 1900, 0, 1900 },
        { "before the block, same span", { { 1100, 1101 } }, 700, 0, 700 },
        { "in a later span", { { 1100, 1101 } }, 3000, 0, 3000 },
        { "across two readable blocks of the span", { { 1100, 1101 } }, 511, 0, 511 },
        { "on the unreadable block", { { 1100, 1101 } }, 1200, 0, DataView::NotFound },
        { "crossing into it", { { 1100, 1101 } }, 1023, 0, DataView::NotFound },
        { "after a run of unreadable blocks", { { 100, 1500 } }, 1950, 0, 1950 },
        { "past a span with no readable block", { { 2048, 4096 } }, 5000, 0, DataView::NotFound },
        { "from inside an unreadable block", { { 2100, 2200 } }, 2600, 2150, 2600 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes(8192, 0);
        bytes[c.at] = 'X';
        bytes[c.at + 1] = 'Y';
        MemoryDataView view(bytes, 512, 2048);
        for (const auto& [begin, end] : c.unreadable)
            view.failReads(begin, end);
        // Calls the linear search itself, so the result does not depend on a search database.
        EXPECT_EQ(view.findLinear("XY", 2, c.from, 8192), c.expected);
    }
}

TEST(DataViewTest, SearchDatabaseAttachment)
{
    std::vector<uint8_t> bytes(8192, 0);
    const std::string header = "HEAD";
    std::copy(header.begin(), header.end(), bytes.begin() + 5000);
    auto db = std::make_shared<Utils::DataViewSearchDb>();
    ASSERT_EQ(db->registerPattern(header.data(), 4), 0);
    {
        // The inner scope destroys both views before the database, which lets the checks after it
        // see what a view's end does to the database.
        MemoryDataView view(bytes, 512, 1u << 20);
        view.setSearchDb(db);
        EXPECT_EQ(db->view(), &view);
        EXPECT_EQ(view.searchDb(), db);
        // Answers only matches inside [from, to), though the database finds 5000.
        EXPECT_EQ(findText(view, header, 10, 20), DataView::NotFound);
        EXPECT_EQ(findText(view, header, 10, 5003), DataView::NotFound);
        // "HEAD" takes up 5000 to 5003, so 5004 is the first end that admits it.
        EXPECT_EQ(findText(view, header, 10, 5004), 5000u);
        EXPECT_TRUE(db->isScanned(0));

        MemoryDataView other(bytes, 512, 1u << 20);
        other.setSearchDb(db); // moves the database over to the other view
        EXPECT_EQ(db->view(), &other);
        EXPECT_FALSE(db->isScanned(0));
        // The first view still holds it, but must not take answers about the other.
        EXPECT_EQ(findText(view, header, 0, 8192), 5000u);
        other.setSearchDb(nullptr);
        EXPECT_EQ(db->view(), nullptr);
        // The view still holds this same database, yet the database no longer points to a view.
        // Setting the same pointer again must therefore link the two anew; returning early because
        // nothing changed would leave db->view() null.
        view.setSearchDb(db);
        EXPECT_EQ(db->view(), &view);
    }
    // The view is gone: the database has been detached and answers none.
    EXPECT_EQ(db->view(), nullptr);
    EXPECT_EQ(db->scanFor(header.data(), 4, 0, 8192), DataView::NotFound);
}

TEST(DataViewTest, DelegateForwardsToItsTarget)
{
    MemoryDataView target(counting(2048), 512, 1024, 100);
    Utils::DataViewDelegate delegate(&target);
    EXPECT_EQ(delegate.blockSize(), 512u);
    EXPECT_EQ(delegate.blockCount(), 4u);
    EXPECT_EQ(delegate.maxSpan(), 1024u);
    // Compared with the target's own answer, since only the forwarding is under test.
    EXPECT_EQ(delegate.spanStart(2000), target.spanStart(2000));
    EXPECT_EQ(delegate.absolutePosition(77), 77u);
    EXPECT_EQ(delegate.data(5, 1)[0], 5);
    // The request recorded by the target, from 5 up to but not including 6, proves that the read
    // reached it.
    EXPECT_EQ(target.lastRequest(), Utils::Extent(5, 6));
    EXPECT_FALSE(delegate.isCancelled());
    const uint8_t pattern[] = { 200, 201, 202 };
    EXPECT_EQ(delegate.find(pattern, 3, 0, 2048), 200u);
    // The byte values repeat every 256, so after 200 the next match is at 456.
    EXPECT_EQ(delegate.find(pattern, 3, 201, 2048), 456u);
}

TEST(DataViewTest, DumpsAndTheErrorInALogLine)
{
    LogTest::LogCapture capture;
    MemoryDataView view(counting(1000), 512, 4096);
    try {
        (void)view.requireBytes<16>(1020);
    } catch (const Utils::DataAccessError& error) {
        LOG_WARNING(&view) << "Read failed: " << error;
    }
    EXPECT_EQ(capture.messages(),
        std::vector<std::string> { "Read failed: [DataAccessError: Offset=1020 Length=16]" });
    std::ostringstream out;
    Log::ObjectDumper dumper(out);
    dumper.dumpObject(view);
    EXPECT_EQ(out.str(), "[MemoryDataView: BlockSize=512 BlockCount=2 SegmentLength=4096]");
}
