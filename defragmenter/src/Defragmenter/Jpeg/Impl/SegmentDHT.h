// ContentRecognition::Jpeg::SegmentDHT: Huffman tables, four of each class, indexed by their
// destination.
#pragma once

#include "defragmenter/src/Defragmenter/Jpeg/Impl/HuffmanTable.h"
#include "defragmenter/src/Defragmenter/Jpeg/Impl/Segment.h"

#include <array>

namespace ContentRecognition::Jpeg {

// Holds the Huffman tables of one segment in two arrays of four, filled by parseSegment and then
// queried by the scan segment. Callers ask hasAcTable or hasDcTable first, then fetch the table by
// the same index.
class SegmentDHT : public Segment {
public:
    SegmentDHT(uint64_t parentBegin, uint64_t sourceBegin, uint64_t length, uint64_t markerPosition)
        : Segment(0xC4, parentBegin, sourceBegin, length, markerPosition)
    {
    }

    bool parseSegment(JpegByteStream& byteStream, JpegContainer& container) override;
    /// Also the flag of every table.
    void setVerbose(bool verbose) override;

    // The range test must come first: operator[] is unchecked, and a scan's four-bit selector can
    // be as high as 15.
    bool hasAcTable(uint32_t index) const { return index <= 3 && FAcTables[index].isDefined(); }
    bool hasDcTable(uint32_t index) const { return index <= 3 && FDcTables[index].isDefined(); }
    /// Throw std::out_of_range above 3.
    const HuffmanTable& acTable(uint32_t index) const { return FAcTables.at(index); }
    const HuffmanTable& dcTable(uint32_t index) const { return FDcTables.at(index); }

private:
    // Expects the stream at a table's class and destination byte and, on success, leaves it after
    // the last symbol.
    bool readTable(JpegByteStream& byteStream, uint64_t end);

    std::array<HuffmanTable, 4> FAcTables;
    std::array<HuffmanTable, 4> FDcTables;
};

} // namespace ContentRecognition::Jpeg
