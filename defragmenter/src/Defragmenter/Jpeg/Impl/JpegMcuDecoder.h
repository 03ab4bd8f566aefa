// ContentRecognition::Jpeg::JpegMcuDecoder: the fast walk over one MCU of a scan, straight from
// the byte stream's window. It answers only where the plain walk (SegmentSOS::parseMcu) would
// accept the MCU at the same end: any code it cannot resolve, any marker or window end within
// the bytes the plain walk looks at, and it declines and leaves the cursor where it was, so that
// the plain walk decides and logs as it always does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ContentRecognition::Jpeg {

class HuffmanTable;
class JpegBitStream;

class JpegMcuDecoder {
public:
    /// The blocks of one scan component in an MCU and its tables.
    void addComponent(uint32_t blocks, const HuffmanTable& dc, const HuffmanTable& ac);
    void clear() { FComponents.clear(); }

    /// Walks one MCU from the cursor; true: walked, the cursor after it; false: declined, the
    /// cursor unchanged.
    bool decode(JpegBitStream& bitStream) const;
    /// Walks MCUs from the cursor, as many calls of decode would, up to count of them and
    /// while each starts before the byte position limit; the start (view bit position) of each
    /// goes into starts at first, first + 1, ... (appended where starts ends). Returns how many
    /// it walked, the cursor after the last.
    uint32_t decodeRun(JpegBitStream& bitStream, uint32_t count, uint64_t limit, std::vector<uint64_t>& starts, size_t first) const;

private:
    /// One MCU from the reader's bits: false where decode declines.
    template <class Reader>
    bool walk(Reader& reader) const;

    struct Component {
        uint32_t FBlocks;
        const HuffmanTable* FDc;
        const HuffmanTable* FAc;
        const uint16_t* FDcSkip;
        const uint16_t* FAcSkip;
        const uint16_t* FAcRuns;
    };
    std::vector<Component> FComponents;
};

} // namespace ContentRecognition::Jpeg
