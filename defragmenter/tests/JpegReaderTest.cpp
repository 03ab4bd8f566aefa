// The JPEG reader under the reassembly analyzer: byte stream, bit stream, Huffman tables, marker
// names, segments and containers, each on small byte sequences; the look-ahead decoder against
// the plain one over every fixture and corrupted copies.
#include "defragmenter/src/Defragmenter/Jpeg/Impl/HuffmanTable.h"
#include "defragmenter/src/Defragmenter/Jpeg/Impl/JpegBitStream.h"
#include "defragmenter/src/Defragmenter/Jpeg/Impl/JpegByteStream.h"
#include "defragmenter/src/Defragmenter/Jpeg/Impl/JpegContainer.h"
#include "defragmenter/src/Defragmenter/Jpeg/Impl/JpegMarkers.h"
#include "defragmenter/src/Defragmenter/Jpeg/Impl/SegmentAPP.h"
#include "defragmenter/src/Defragmenter/Jpeg/Impl/SegmentDHT.h"
#include "defragmenter/src/Defragmenter/Jpeg/Impl/SegmentDQT.h"
#include "defragmenter/src/Defragmenter/Jpeg/Impl/SegmentEOI.h"
#include "defragmenter/src/Defragmenter/Jpeg/Impl/SegmentSOF.h"
#include "defragmenter/src/Defragmenter/Jpeg/Impl/SegmentSOI.h"
#include "defragmenter/src/Defragmenter/Jpeg/Impl/SegmentSOS.h"
#include "defragmenter/tests/JpegTesting.h"
#include "foundation/tests/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace ContentRecognition;
using namespace ContentRecognition::Jpeg;
using namespace JpegTest;

namespace {

// Tells whether some message starts with the given text. Calling rfind with position 0 tests only
// the start of the string, so text further inside a message does not count; the expected lines can
// thus leave out the details that follow.
bool hasMessage(const std::vector<std::string>& messages, const std::string& begin)
{
    for (const std::string& message : messages)
        if (message.rfind(begin, 0) == 0)
            return true;
    return false;
}

} // namespace

TEST(JpegByteStream, ValuesAndPositions)
{
    // FAdvance is how far the read must move the stream; 0 means that neither a data byte nor a
    // marker could be taken.
    struct Case {
        Bytes FBytes;
        uint16_t FValue;
        uint64_t FAdvance;
    };
    // A data byte comes back with a zero high byte and a marker with 0xFF there, so the stuffed
    // pair FF 00 yields 0x00FF and cannot be mistaken for a marker. Fill bytes before a marker
    // count towards the advance: FF FF FF D9 moves the stream by 4. The value 0xFFFF stands for
    // the end.
    const std::vector<Case> cases = {
        { { 0x12, 0x34 }, 0x0012, 1 },
        { { 0xFF, 0x00, 0x34 }, 0x00FF, 2 },
        { { 0xFF, 0xFF, 0xFF, 0xD9 }, 0xFFD9, 4 },
        { { 0xFF, 0xD0, 0x00 }, 0xFFD0, 2 },
        { { 0xFF, 0xFF, 0xFF }, 0xFFFF, 0 }, // a run of 0xFF bytes to the end
        { {}, 0xFFFF, 0 },
    };
    for (const Case& c : cases) {
        BytesView view(c.FBytes);
        JpegByteStream stream(&view);
        // The peek comes first and must leave the position at 0, so the read after it has to find
        // the same value again.
        EXPECT_EQ(stream.peekMarkerOrData(), c.FValue);
        EXPECT_EQ(stream.position(), 0u);
        EXPECT_EQ(stream.readMarkerOrData(), c.FValue);
        EXPECT_EQ(stream.position(), c.FAdvance);
    }
}

TEST(JpegByteStream, MemoAnswersARepeatedExtraction)
{
    Bytes bytes = { 0xFF, 0xFF, 0xFF, 0xD9 };
    BytesView view(bytes);
    JpegByteStream stream(&view);
    uint64_t at = 0;
    // The position is passed by reference and moved past everything taken, here three 0xFF bytes
    // and the code. A repeated answer therefore has to restore the end position as well as the
    // value.
    EXPECT_EQ(stream.extractMarkerOrData(at), 0xFFD9);
    EXPECT_EQ(at, 4u);
    // the memo answers for position 0 without reading: an excluded range would change the bytes
    at = 0;
    EXPECT_EQ(stream.extractMarkerOrData(at), 0xFFD9);
    EXPECT_EQ(at, 4u);
}

TEST(JpegByteStream, RawReadsUpToTheEnd)
{
    BytesView view(Bytes { 1, 2, 3, 4 });
    JpegByteStream stream(&view);
    uint8_t buffer[4];
    stream.setPosition(1);
    EXPECT_TRUE(stream.consumeRawBytes(buffer, 3));
    EXPECT_EQ(stream.position(), 4u);
    stream.setPosition(2);
    // A raw read gives all bytes or fails: from position 2 only two of the three are left, so it
    // returns false and the position stays at 2.
    EXPECT_FALSE(stream.consumeRawBytes(buffer, 3));
    EXPECT_EQ(stream.position(), 2u);
    uint8_t byte = 0;
    stream.setPosition(3);
    EXPECT_TRUE(stream.readByte(byte));
    EXPECT_EQ(byte, 4);
    EXPECT_FALSE(stream.readByte(byte));
}

TEST(JpegByteStream, ExcludedRangeJoinsTheBytesAroundIt)
{
    Bytes bytes(40000);
    // The period 251 does not divide the excluded length. 8192 % 251 is 160, so bytes 8192 apart
    // always differ and a missing shift shows up. With a period of 256 the shift would be
    // invisible, as 8192 is a multiple of it.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i % 251);
    BytesView view(bytes);
    JpegByteStream stream(&view);
    // Stream positions below 16384 stay as they are, and those from there on read 8192 bytes
    // further in the view: position 20000 gives byte 28192. The stream then ends at 31808.
    stream.excludeRange(16384, 8192);
    EXPECT_EQ(stream.byteAt(100), bytes[100]);
    EXPECT_EQ(stream.byteAt(16383), bytes[16383]);
    EXPECT_EQ(stream.byteAt(16384), bytes[16384 + 8192]);
    EXPECT_EQ(stream.byteAt(20000), bytes[20000 + 8192]);
    // past the stream's end (the view less the excluded range) nothing can be read
    EXPECT_EQ(stream.byteAt(40000 - 8192), 0xFF);
    EXPECT_TRUE(stream.isMarkerByte(40000 - 8192));
    // A reset drops the excluded range, so position 16384 means view byte 16384 again.
    stream.reset();
    EXPECT_EQ(stream.byteAt(16384), bytes[16384]);
}

TEST(JpegByteStream, UnreadableBytesCountAsFillBytes)
{
    // The filler 0x11 is neither 0x00 nor 0xFF, so the first filler byte read after the 0xFF at
    // 100 completes a marker.
    Bytes bytes(32768, 0x11);
    bytes[100] = 0xFF;
    bytes[16384 + 8192 + 5] = 0xD9;
    // the window holding [8192, 16384) and on cannot be had
    BytesView view(bytes, 9000, 9001);
    JpegByteStream stream(&view);
    stream.excludeRange(30000, 10); // reads go through the quiet path
    EXPECT_TRUE(stream.isMarkerByte(9000));
    uint64_t at = 100;
    // FF, then the bytes of the windows that cannot be loaded (those from 0 and from 8192
    // both reach 9000), then 0x11 at 16384: marker FF 11
    EXPECT_EQ(stream.extractMarkerOrData(at), 0xFF11);
    // The position is what proves the skip. Byte 101 is 0x11 too, so reading straight on would
    // also give 0xFF11, but would end at 102 instead of one past 16384.
    EXPECT_EQ(at, 16385u);
}

TEST(JpegBitStream, MarkersStopTheBits)
{
    // FBits is right-aligned and holds only the FBitsRead bits that came before the stop, so one
    // data byte gives 0xA5 with 8 bits and not 0xA500.
    struct Case {
        const char* FWhat;
        Bytes FBytes;
        int32_t FResult;
        uint32_t FBits;
        uint32_t FBitsRead;
        uint16_t FLastMarker;
    };
    // Result 0 means that 16 bits were had, 2 that a defined marker stopped them and 1 that an
    // undefined one did. The last marker is expected only where data bytes precede a defined
    // marker: directly on EOI the result is 2, but lastMarker() stays 0.
    const std::vector<Case> cases = {
        { "data byte, then RST0", { 0xA5, 0xFF, 0xD0, 0x00 }, 2, 0xA5, 8, 0xFFD0 },
        { "on EOI", { 0xFF, 0xD9 }, 2, 0, 0, 0 },
        { "on FF C8", { 0xFF, 0xC8, 0x00 }, 1, 0, 0, 0 },
        { "FF 00 is eight ones", { 0x0F, 0xFF, 0x00, 0x12 }, 0, 0x0FFF, 16, 0 },
        { "data, then DQT", { 0x81, 0x7E, 0xFF, 0xDB, 0x00 }, 2, 0x817E, 16, 0xFFDB },
        { "data, then undefined FF 02", { 0x81, 0xFF, 0x02 }, 1, 0x81, 8, 0 },
    };
    // Both modes go through the same cases, because the look-ahead may change how the bits are
    // fetched but not what the caller sees.
    for (bool lookahead : { false, true }) {
        for (const Case& c : cases) {
            BytesView view(c.FBytes);
            JpegByteStream stream(&view);
            JpegBitStream bits;
            bits.init(&stream);
            bits.setLookahead(lookahead);
            uint32_t value = 0;
            uint32_t read = 0;
            EXPECT_EQ(bits.peekBits16(value, read), c.FResult) << c.FWhat;
            EXPECT_EQ(value, c.FBits) << c.FWhat;
            EXPECT_EQ(read, c.FBitsRead) << c.FWhat;
            EXPECT_EQ(bits.lastMarker(), c.FLastMarker) << c.FWhat;
            // Peeking must not move the stream, not even when it met a marker.
            EXPECT_EQ(bits.bitPosition(), 0u) << c.FWhat;
        }
    }
}

TEST(JpegBitStream, PositionText)
{
    Bytes bytes(0x2000, 0x55);
    BytesView view(bytes);
    JpegByteStream stream(&view);
    JpegBitStream bits;
    bits.init(&stream);
    // The text is the byte offset in hex, a dot and the bit within that byte, so bit 5 of byte
    // 0x1A2B reads "1A2B.5". The buffer is 0x2000 bytes long so that this offset lies inside it.
    bits.seekBitPosition(0x1A2B * 8 + 5);
    EXPECT_EQ(bits.positionText(), "1A2B.5");
    EXPECT_EQ(bits.value(), 0x55);
}

// The arguments of define() are length, code and symbol, and 01 is a prefix of 010. The conflict
// is reported only when the shorter code is already there; the other order is accepted. Callers
// that rely on the check have to define codes by ascending length, as a DHT segment lists them.
TEST(HuffmanTable, PrefixRules)
{
    LogTest::LogCapture capture;
    HuffmanTable longerAfterShorter;
    EXPECT_TRUE(longerAfterShorter.define(2, 0b01, 7));
    EXPECT_FALSE(longerAfterShorter.define(3, 0b010, 8));
    EXPECT_TRUE(hasMessage(capture.messages(), "Failing: Already have code matching bitstring prefix. "));
    HuffmanTable shorterAfterLonger;
    EXPECT_TRUE(shorterAfterLonger.define(3, 0b010, 8));
    EXPECT_TRUE(shorterAfterLonger.define(2, 0b01, 7));
}

TEST(HuffmanTable, FillBitsBeforeAMarker)
{
    for (bool lookahead : { false, true }) {
        HuffmanTable table;
        ASSERT_TRUE(table.define(2, 0b00, 1));
        ASSERT_TRUE(table.define(2, 0b01, 2));
        ASSERT_TRUE(table.define(3, 0b100, 3));
        ASSERT_TRUE(table.define(8, 0b11111110, 4)); // longer than the five fill bits
        // codes 00 (3 bits into the byte 0x1F: 000 11111), then five fill bits, then RST3
        BytesView view(Bytes { 0x1F, 0xFF, 0xD3, 0x00 });
        JpegByteStream stream(&view);
        JpegBitStream bits;
        bits.init(&stream);
        bits.setLookahead(lookahead);
        // Skips 000, which leaves the five ones of 0x1F. They match only the beginning of the
        // 8-bit code, so no symbol can be completed before the marker.
        bits.skipBits(3);
        uint16_t symbol = 0;
        // The marker itself comes back in symbol. The fill bits are used up, so the position is
        // bit 8, right on the 0xFF, where consumeMarker() expects to find it. That call then takes
        // the two marker bytes and ends at byte 3.
        EXPECT_EQ(table.extractCode(bits, symbol), HuffmanTable::erMarker);
        EXPECT_EQ(symbol, 0xFFD3);
        EXPECT_EQ(bits.bitPosition(), 8u);
        uint8_t marker = 0;
        bits.consumeMarker(marker);
        EXPECT_EQ(marker, 0xD3);
        EXPECT_EQ(bits.bytePosition(), 3u);
    }
}

TEST(HuffmanTable, LookupAgreesWithTheTreeOnEveryPrefix)
{
    // The standard luminance AC table: codes up to 16 bits.
    const uint8_t counts[16] = { 0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7D };
    HuffmanTable table;
    // Codes are assigned canonically: counting up within a length, then doubling for the next one.
    // Here length 2 gets 00 and 01, length 3 gets 100, and length 4 starts at 1010. Symbols are
    // simply numbered 0 to 161, so equal symbols mean that the same code was found.
    uint16_t code = 0;
    uint8_t symbol = 0;
    for (uint32_t length = 1; length <= 16; ++length) {
        for (uint32_t i = 0; i < counts[length - 1]; ++i)
            ASSERT_TRUE(table.define(uint16_t(length), code++, symbol++));
        code = uint16_t(code * 2);
    }
    // The 162 codes cover every 16-bit value except 0xFFFF, so that one value tests the miss and
    // the others test hits.
    for (uint32_t bits16 = 0; bits16 < 65536; ++bits16) {
        uint32_t length = 0;
        uint16_t found = 0;
        const bool hit = table.lookup(bits16, length, found);
        // the tree over the same 16 bits: three data bytes, no marker
        Bytes bytes;
        // An 0xFF needs a zero byte behind it to be read as data. The two trailing zeros give the
        // stream bytes to go on with after the 16 bits under test.
        for (const uint8_t byte : { uint8_t(bits16 >> 8), uint8_t(bits16), uint8_t(0), uint8_t(0) }) {
            bytes.push_back(byte);
            if (byte == 0xFF)
                bytes.push_back(0x00); // stuffed
        }
        BytesView view(bytes);
        JpegByteStream stream(&view);
        JpegBitStream stream16;
        stream16.init(&stream);
        stream16.setLookahead(false);
        uint16_t symbolByTree = 0;
        const int32_t r = table.extractCodeByTree(stream16, symbolByTree);
        // This must stop the test on a difference, since length and found mean something only
        // after a hit.
        ASSERT_EQ(hit, r == HuffmanTable::erDecoded) << bits16;
        if (hit) {
            EXPECT_EQ(found, symbolByTree) << bits16;
            // positions count the stuffed zero bytes too
            const uint64_t stuffed = (bits16 >> 8 == 0xFF && length >= 8 ? 8 : 0) + ((bits16 & 0xFF) == 0xFF && length >= 16 ? 8 : 0);
            EXPECT_EQ(length + stuffed, stream16.bitPosition()) << bits16;
        }
    }
}

namespace {

/// A table's codes, canonical from the counts per length (as a DHT segment gives them).
struct Codes {
    // The three vectors run in parallel: one index is one code, in order of ascending length.
    std::vector<uint32_t> FLength;
    std::vector<uint32_t> FCode;
    std::vector<uint8_t> FSymbol;
};

// The counts start at length 1 and may stop before 16. There must be at least as many symbols as
// the counts add up to, as they are taken without a check. Counts { 0, 2, 1 } give the codes 00,
// 01 and 100.
Codes canonicalCodes(const std::vector<uint8_t>& counts, const std::vector<uint8_t>& symbols)
{
    Codes codes;
    uint32_t code = 0;
    size_t next = 0;
    for (uint32_t length = 1; length <= counts.size(); ++length) {
        for (uint32_t i = 0; i < counts[length - 1]; ++i) {
            codes.FLength.push_back(length);
            codes.FCode.push_back(code++);
            codes.FSymbol.push_back(symbols[next++]);
        }
        code *= 2;
    }
    return codes;
}

/// The run-table entry of one prefix, worked out code by code from the code list.
uint32_t referenceRun(const Codes& codes, uint32_t prefix)
{
    // An entry holds the advance in coefficients from bit 8 up, together with the end-of-block
    // flag, and the bits used in its low byte. Codes are taken from the top of the prefix while
    // both the code and its value bits fit.
    constexpr uint32_t bits = HuffmanTable::RunBits;
    uint32_t used = 0;
    uint32_t advance = 0;
    // Returned when not even the first code can be matched within the prefix: the largest advance
    // with zero bits used, which no matched code can produce.
    uint32_t entry = HuffmanTable::RunAdvance << 8;
    for (;;) {
        size_t found = codes.FLength.size();
        for (size_t i = 0; i < codes.FLength.size(); ++i) {
            const uint32_t length = codes.FLength[i];
            // The code has to end within the prefix, so one that is cut off at its end counts as
            // not found. Every length is at least 1, so used grows on each round and the loop
            // ends.
            if (used + length <= bits && ((prefix >> (bits - used - length)) & ((1u << length) - 1)) == codes.FCode[i])
                found = i;
        }
        if (found == codes.FLength.size())
            return entry;
        const uint32_t length = codes.FLength[found];
        const uint32_t symbol = codes.FSymbol[found];
        const uint32_t size = symbol & 15;
        // A code whose value bits run past the prefix is reported only if it is the first one, and
        // then with its full length. In the "long values" case symbol 0x0F has a 2-bit code and 15
        // value bits, giving advance 1 and 17 bits. Later in the prefix it is left out, and the
        // entry covers just the codes before it.
        if (used + length + size > bits)
            return used == 0 ? std::min((symbol >> 4) + 1, HuffmanTable::RunAdvance) << 8 | (length + size) : entry;
        used += length + size;
        // The end of block adds no advance of its own; the flag goes on top of what the earlier
        // codes have summed up, and nothing after it is looked at.
        if (symbol == 0)
            return (std::min(advance, HuffmanTable::RunAdvance) | HuffmanTable::RunEndsBlock) << 8 | used;
        // The high nibble counts the zeros skipped and the one added is the coefficient itself:
        // 0x11 advances by 2 and 0xF0 by 16. The sum runs on unclamped, and only the stored copy
        // is limited to RunAdvance.
        advance += (symbol >> 4) + 1;
        entry = std::min(advance, HuffmanTable::RunAdvance) << 8 | used;
    }
}

} // namespace

TEST(HuffmanTable, RunTableAgreesWithTheCodesOnEveryPrefix)
{
    // Made-up symbols for the 162 codes of the standard lengths. Index 0 is the end of block and
    // index 1 the run of 16 zeros; the others have a size of 1 to 10, as in index 2, which gives
    // 0x23. No other symbol is 0, so a block ends in one way only.
    std::vector<uint8_t> standardSymbols;
    for (uint32_t i = 0; i < 162; ++i)
        standardSymbols.push_back(uint8_t(i == 0 ? 0x00 : i == 1 ? 0xF0 : ((i % 15) << 4 | (1 + i % 10))));
    struct Case {
        const char* FName;
        std::vector<uint8_t> FCounts;
        std::vector<uint8_t> FSymbols;
    };
    const Case cases[] = {
        // the standard luminance AC lengths: codes up to 16 bits, the end of block at 2 bits
        { "standard lengths", { 0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7D }, standardSymbols },
        // runs of 16 zeros in one bit: a prefix holds more than a block can take
        { "one-bit zero runs", { 1, 1 }, { 0xF0, 0x00 } },
        // 15 value bits after a short code: taken alone, past the prefix
        { "long values", { 0, 2, 1 }, { 0x0F, 0x00, 0x11 } },
        // codes missing: prefixes with no code at all, or none after the first
        { "incomplete", { 0, 1, 0, 1 }, { 0x01, 0x00 } },
        // every code longer than the prefix
        { "all long", { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 1 }, { 0x00, 0x01, 0x02 } },
    };
    for (const Case& test : cases) {
        const Codes codes = canonicalCodes(test.FCounts, test.FSymbols);
        HuffmanTable table;
        for (size_t i = 0; i < codes.FLength.size(); ++i)
            ASSERT_TRUE(table.define(uint16_t(codes.FLength[i]), uint16_t(codes.FCode[i]), codes.FSymbol[i])) << test.FName;
        // The run table is asked for once every code is defined, so it has to reflect the whole
        // list.
        const uint16_t* runs = table.runTable();
        for (uint32_t prefix = 0; prefix < (1u << HuffmanTable::RunBits); ++prefix)
            ASSERT_EQ(runs[prefix], referenceRun(codes, prefix)) << test.FName << ", prefix " << prefix;
    }
}

TEST(JpegMarkers, NamesAndClasses)
{
    // Codes without a name come back as UNDEFINED with two hex digits, so a log line still shows
    // which byte was met.
    const std::vector<std::pair<uint8_t, std::string>> names = { { 0x01, "TEM" }, { 0xC0, "SOF0" }, { 0xC4, "DHT" },
        { 0xC8, "UNDEFINED(C8)" }, { 0xCC, "DAC" }, { 0xCF, "SOF15" }, { 0xD0, "RST0" }, { 0xD7, "RST7" },
        { 0xD8, "SOI" }, { 0xDA, "SOS" }, { 0xDF, "EXP" }, { 0xE1, "APP1" }, { 0xEF, "APP15" }, { 0xF6, "JPG6" },
        { 0xF7, "SOF48" }, { 0xF8, "LSE" }, { 0xFD, "JPG13" }, { 0xFE, "COM" }, { 0xFF, "UNDEFINED(FF)" },
        { 0x00, "UNDEFINED(00)" }, { 0x02, "UNDEFINED(02)" } };
    for (const auto& [code, name] : names)
        EXPECT_EQ(markerName(code), name);
    EXPECT_TRUE(markerHasLength(0x01));
    EXPECT_FALSE(markerHasLength(0xC8));
    // Being a segment and having a length are separate questions: 0xDA is a segment marker, yet is
    // not reported as having a length.
    EXPECT_FALSE(markerHasLength(0xDA));
    EXPECT_TRUE(isSegmentMarker(0xDA));
    EXPECT_FALSE(isSegmentMarker(0xD0));
    EXPECT_TRUE(isSofMarker(0xF7));
    // 0xC4 lies among the frame markers by number but is DHT, so a plain range test from 0xC0 to
    // 0xCF would be wrong.
    EXPECT_FALSE(isSofMarker(0xC4));
}

namespace {

/// A DHT segment's bytes at offset 0: marker, length field (length + delta), tables.
Bytes dhtBytes(const std::vector<Bytes>& tables, int32_t delta = 0)
{
    Bytes content;
    for (const Bytes& table : tables)
        content.insert(content.end(), table.begin(), table.end());
    // The length field counts its own two bytes but not the marker. Two tables of 1 + 16 + 2 bytes
    // make 38 bytes of content and a length of 40; delta then makes the field disagree with the
    // content.
    const uint32_t length = uint32_t(int32_t(content.size() + 2) + delta);
    Bytes out = { 0xFF, 0xC4, uint8_t(length >> 8), uint8_t(length) };
    out.insert(out.end(), content.begin(), content.end());
    // Bytes follow the segment, so a parser reading too far would find data. A failure for lack of
    // data thus comes from the declared length, not from the end of the buffer.
    out.insert(out.end(), { 0xFF, 0xD9 });
    out.resize(out.size() + 32, 0);
    return out;
}

// The high nibble of the first byte is the class, 0 for DC and 1 for AC, and the low one the
// destination. Counts are padded to the 16 the format requires, but the symbols are not checked
// against them, so inconsistent tables can be built.
Bytes table(uint8_t classAndDestination, std::vector<uint8_t> counts, std::vector<uint8_t> symbols)
{
    counts.resize(16, 0);
    Bytes out = { classAndDestination };
    out.insert(out.end(), counts.begin(), counts.end());
    out.insert(out.end(), symbols.begin(), symbols.end());
    return out;
}

bool parseDht(const Bytes& bytes, std::shared_ptr<SegmentDHT>& dht)
{
    BytesView view(bytes);
    JpegByteStream stream(&view);
    // The length is read back from the bytes, so a falsified field reaches the parser as the
    // segment's size; the 2 added are the marker.
    const uint32_t length = uint32_t(bytes[2]) << 8 | bytes[3];
    dht = std::make_shared<SegmentDHT>(0, 0, length + 2, 0);
    JpegContainer container(0);
    return dht->parseSegment(stream, container);
}

} // namespace

TEST(SegmentDHT, Tables)
{
    struct Case {
        const char* FWhat;
        Bytes FBytes;
        bool FParsed;
        const char* FLine;
    };
    const Bytes dc = table(0x00, { 0, 2 }, { 3, 4 });
    const Bytes ac = table(0x11, { 1, 1 }, { 0x01, 0x00 });
    // With one byte too many declared, the 0xFF of the following EOI is taken for another table's
    // first byte, hence the complaint about its class. Three codes of one bit fail at the third,
    // as only 0 and 1 fit into one bit.
    const std::vector<Case> cases = {
        { "a DC and an AC table", dhtBytes({ dc, ac }), true, nullptr },
        { "one byte short", dhtBytes({ dc, ac }, -1), false, "Failing: Not enough data remaining. " },
        { "one byte long", dhtBytes({ dc, ac }, 1), false, "Failing: Unexpected table class. " },
        { "all counts 0", dhtBytes({ table(0x01, {}, {}) }), true, nullptr },
        { "three codes of one bit", dhtBytes({ table(0x00, { 3 }, { 1, 2, 3 }) }), false, "Value too large " },
        { "twice the same class and destination", dhtBytes({ dc, dc }), false,
            "Failing: Duplicate table class/destination. " },
        { "destination 4", dhtBytes({ table(0x04, { 1 }, { 1 }) }), false, "Failing: Unexpected table destination. " },
        { "more symbols than the segment holds", dhtBytes({ table(0x00, { 0, 3 }, { 1 }) }), false,
            "Failing: Not enough data remaining. " },
    };
    for (const Case& c : cases) {
        // A new capture for each case, so that a line logged by an earlier one cannot satisfy the
        // check.
        LogTest::LogCapture capture;
        std::shared_ptr<SegmentDHT> dht;
        EXPECT_EQ(parseDht(c.FBytes, dht), c.FParsed) << c.FWhat;
        if (c.FLine) {
            EXPECT_TRUE(hasMessage(capture.messages(), c.FLine)) << c.FWhat;
        }
    }
    std::shared_ptr<SegmentDHT> dht;
    ASSERT_TRUE(parseDht(dhtBytes({ dc, ac }), dht));
    EXPECT_TRUE(dht->hasDcTable(0));
    EXPECT_TRUE(dht->hasAcTable(1));
    EXPECT_FALSE(dht->hasAcTable(0));
    // A destination beyond the allowed 0 to 3 is answered with false, not with an error.
    EXPECT_FALSE(dht->hasDcTable(4));
    ASSERT_TRUE(parseDht(dhtBytes({ table(0x01, {}, {}) }), dht));
    // A table whose counts are all 0 parses, but defines no code and is reported as absent.
    EXPECT_FALSE(dht->hasDcTable(1));
}

TEST(SegmentSOF, Components)
{
    const auto parse = [](const Bytes& components, uint8_t count, std::shared_ptr<SegmentSOF>& sof) {
        // Length, sample precision 8, height 0x0100, width 0x0200 and the component count, in the
        // order of the format. The count is given apart from the component bytes, three for each:
        // identifier, sampling factors, quantization table.
        Bytes bytes = { 0xFF, 0xC0, 0x00, uint8_t(8 + components.size()), 8, 0x01, 0x00, 0x02, 0x00, count };
        bytes.insert(bytes.end(), components.begin(), components.end());
        BytesView view(bytes);
        JpegByteStream stream(&view);
        sof = std::make_shared<SegmentSOF>(0xC0, 0, 0, bytes.size(), 0);
        JpegContainer container(0);
        return sof->parseSegment(stream, container);
    };
    LogTest::LogCapture capture;
    std::shared_ptr<SegmentSOF> sof;
    ASSERT_TRUE(parse({ 1, 0x22, 0, 2, 0x11, 1 }, 2, sof));
    EXPECT_EQ(sof->height(), 256u);
    EXPECT_EQ(sof->width(), 512u);
    // Components are looked up by their identifier, not by index. The sampling byte 0x22 holds the
    // horizontal factor in its high nibble and the vertical one in its low nibble.
    EXPECT_EQ(sof->component(1).FH, 2u);
    EXPECT_EQ(sof->component(2).FV, 1u);
    // An unknown identifier throws, so callers that are not sure have to ask hasComponent() first.
    EXPECT_THROW((void)sof->component(3), std::out_of_range);
    EXPECT_FALSE(parse({ 1, 0x22, 0, 1, 0x11, 1 }, 2, sof));
    EXPECT_TRUE(hasMessage(capture.messages(), "Failing: Already have component. "));
    // A frame without components is accepted by the parser, so code using the frame cannot count
    // on there being one.
    EXPECT_TRUE(parse({}, 0, sof));
    EXPECT_FALSE(sof->hasComponent(1));
}

TEST(JpegContainer, OrderRules)
{
    // One capture serves the whole test; the expected texts all differ, so an older line cannot
    // stand in for a later one.
    LogTest::LogCapture capture;
    JpegContainer container(5000);
    // While empty, the container expects its first segment at the position it was created with.
    // Each accepted segment then moves this on by its length: 5000 + 2, + 100, + 69, + 19 and + 20
    // lead to 5210 for the scan.
    EXPECT_EQ(container.nextParentPosition(), 5000u);
    EXPECT_FALSE(container.appendSegment(std::make_shared<SegmentDHT>(5000, 0, 20, 0)));
    EXPECT_TRUE(hasMessage(capture.messages(), "Attempt to append segment before SOI"));
    EXPECT_TRUE(container.appendSegment(std::make_shared<SegmentSOI>(5000, 0, 2, 0)));
    EXPECT_EQ(container.nextParentPosition(), 5002u);
    EXPECT_TRUE(container.appendSegment(std::make_shared<SegmentAPP>(0xE1, 5002, 2, 100, 2)));
    EXPECT_TRUE(container.appendSegment(std::make_shared<SegmentDQT>(5102, 102, 69, 102)));
    EXPECT_TRUE(container.appendSegment(std::make_shared<SegmentSOF>(0xC0, 5171, 171, 19, 171)));
    // A refused segment leaves the container as it was, which is why the DHT below can still be
    // appended at the same position, 5190.
    EXPECT_FALSE(container.appendSegment(std::make_shared<SegmentSOF>(0xC2, 5190, 190, 19, 190)));
    EXPECT_TRUE(hasMessage(capture.messages(), "Attempt to append second SOF"));
    EXPECT_FALSE(container.appendSegment(std::make_shared<SegmentSOI>(5190, 190, 2, 190)));
    EXPECT_TRUE(hasMessage(capture.messages(), "Attempt to append second SOI"));
    EXPECT_TRUE(container.appendSegment(std::make_shared<SegmentDHT>(5190, 190, 20, 190)));
    auto scan = std::make_shared<SegmentSOS>(5210, 210, 210);
    EXPECT_TRUE(container.appendSegment(scan));
    EXPECT_EQ(container.nextParentPosition(), FileLayoutSection::Unknown); // the scan's end is open
    EXPECT_FALSE(container.appendSegment(std::make_shared<SegmentSOS>(5210, 210, 210)));
    EXPECT_TRUE(hasMessage(capture.messages(), "Attempt to append second SOS"));
    EXPECT_FALSE(container.isComplete());
    // The EOI is accepted although the scan left the next position unknown; its own position,
    // 5300, is taken as given.
    EXPECT_TRUE(container.appendSegment(std::make_shared<SegmentEOI>(5300, 300, 2, 300)));
    EXPECT_TRUE(container.isComplete());
    EXPECT_FALSE(container.appendSegment(std::make_shared<SegmentDHT>(5302, 302, 20, 302)));
    EXPECT_TRUE(hasMessage(capture.messages(), "Attempt to append segment after EOI"));
    // Only the accepted DHT is found. The one refused before SOI and the one refused after EOI
    // leave no trace, so index 1 gives nothing.
    EXPECT_EQ(container.findDht(0)->section().sourceBegin(), 190u);
    EXPECT_FALSE(container.findDht(1));
    // SOI, APP1, DQT, SOF, DHT, SOS and EOI; the six refused segments add no section.
    EXPECT_EQ(container.layout().sectionCount(), 7u);
}
