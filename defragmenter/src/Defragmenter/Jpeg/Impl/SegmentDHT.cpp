// ContentRecognition::Jpeg::SegmentDHT.
#include "defragmenter/src/Defragmenter/Jpeg/Impl/SegmentDHT.h"

#include "defragmenter/src/Defragmenter/Jpeg/Impl/JpegByteStream.h"
#include "foundation/src/Log/LogMacros.h"

using namespace ContentRecognition::Jpeg;

// Reads the Huffman tables of one segment into the AC and DC arrays that the scan later looks its
// tables up in. parseSegment calls readTable until the section's source end, and each call
// rebuilds one table's codes from its 16 counts and its symbols. The first failure ends the parse
// and leaves the codes defined so far in place. The verbose flag is passed on to all the tables as
// well as the segment.
void SegmentDHT::setVerbose(bool verbose)
{
    Segment::setVerbose(verbose);
    for (HuffmanTable& table : FAcTables)
        table.setVerbose(verbose);
    for (HuffmanTable& table : FDcTables)
        table.setVerbose(verbose);
}

bool SegmentDHT::parseSegment(JpegByteStream& byteStream, JpegContainer&)
{
    const uint64_t end = FSection.sourceEnd();
    // Steps over the marker's two bytes and the two-byte length field. Counting from the section's
    // begin would be wrong where fill bytes precede the marker.
    byteStream.setPosition(FMarkerPosition + 4);
    while (byteStream.position() < end) {
        if (!readTable(byteStream, end)) {
            LOG_INFO(this) << "Failing: Could not read table. " << Log::fieldName("Stream") << byteStream;
            return false;
        }
    }
    // The 17-byte head is read without comparing it to end, so a table can finish past it; only an
    // exact landing counts as success.
    return byteStream.position() == end;
}

bool SegmentDHT::readTable(JpegByteStream& byteStream, uint64_t end)
{
    // One class and destination byte, then 16 counts, so head[length] is the number of codes of
    // that length.
    uint8_t head[17];
    if (!byteStream.consumeRawBytes(head, sizeof head)) {
        LOG_INFO(this) << "Failing: Could not read from stream. " << Log::fieldName("Stream") << byteStream;
        return false;
    }
    // High nibble class, low nibble destination: 0x11 selects FAcTables[1].
    const uint32_t tableClass = head[0] / 16;
    const uint32_t destination = head[0] % 16;
    if (tableClass > 1) {
        LOG_INFO(this) << "Failing: Unexpected table class. " << Log::fieldName("TableClass") << tableClass
                       << Log::fieldName("Stream") << byteStream;
        return false;
    }
    if (destination > 3) {
        LOG_INFO(this) << "Failing: Unexpected table destination. " << Log::fieldName("TableDestination") << destination
                       << Log::fieldName("Stream") << byteStream;
        return false;
    }
    HuffmanTable& table = tableClass == 0 ? FDcTables[destination] : FAcTables[destination];
    if (table.isDefined()) {
        LOG_INFO(this) << "Failing: Duplicate table class/destination. " << Log::fieldName("TableClass") << tableClass
                       << Log::fieldName("TableDestination") << destination << Log::fieldName("Stream") << byteStream;
        return false;
    }
    // Codes are not stored but follow from the counts. With one code of length 2 and two of length
    // 3, the codes are 00, then 010 and 011, and length 4 would start at 1000.
    uint16_t code = 0;
    for (uint32_t length = 1; length <= 16; ++length) {
        for (uint32_t i = 0; i < head[length]; ++i) {
            if (byteStream.position() >= end) {
                LOG_INFO(this) << "Failing: Not enough data remaining. " << Log::fieldName("Stream") << byteStream;
                return false;
            }
            uint8_t symbol = 0;
            if (!byteStream.readByte(symbol)) {
                LOG_INFO(this) << "Failing: Could not read from stream. " << Log::fieldName("Stream") << byteStream;
                return false;
            }
            // The code must fit in its length: a third code of length 1 would be 2, and 2 >> 1 is
            // not 0.
            if ((code >> length) != 0) {
                LOG_WARNING(this) << "Value too large " << Log::fieldName("BitString") << code << Log::fieldName("BitCount")
                                  << length << Log::fieldName("Stream") << byteStream;
                return false;
            }
            if (!table.define(uint16_t(length), code, symbol)) {
                LOG_INFO(this) << "Failing: Could not define code. " << Log::fieldName("BitCount") << length
                               << Log::fieldName("BitString") << code << Log::fieldName("Code") << uint32_t(symbol)
                               << Log::fieldName("Stream") << byteStream;
                return false;
            }
            ++code;
        }
        // Runs for lengths without codes too, since each further bit doubles the next free code.
        code = uint16_t(code * 2);
    }
    return true;
}
