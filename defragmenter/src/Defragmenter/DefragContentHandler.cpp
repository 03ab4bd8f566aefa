// ContentRecognition::DefragContentHandler.
#include "defragmenter/src/Defragmenter/DefragContentHandler.h"

#include "foundation/src/Utils/DataView.h"

#include <algorithm>

using namespace ContentRecognition;

DefragContentHandler::DefragContentHandler(DefragManager& manager)
    : FManager(manager)
{
}

DefragContentHandler::~DefragContentHandler() = default;

uint64_t DefragContentHandler::findOnGrid(Utils::DataView& view, uint64_t from, uint64_t end, uint32_t offset,
    uint32_t length, bool (*matches)(const uint8_t* bytes))
{
    // One read per span (at most this much) serves all the grid positions in it, in place on
    // the cache's view; a piece that cannot be read is probed position by position.
    constexpr uint64_t MaxPiece = 1048576;
    end = std::min(end, view.size());
    const uint64_t need = uint64_t(offset) + length;
    uint64_t pos = (from + Grid - 1) & ~(Grid - 1);
    if (pos < from) // no grid position left below 2^64
        return Utils::DataView::NotFound;
    const uint32_t span = view.maxSpan();
    while (pos < end && end - pos >= need) {
        const uint64_t first = pos + offset;
        uint64_t pieceEnd = first + std::min(MaxPiece, end - first);
        if (span != 0) {
            const uint64_t spanEnd = view.spanStart(first) + span; // modulo 2^64, as the spans are
            if (spanEnd > first && spanEnd < pieceEnd)
                pieceEnd = spanEnd;
        }
        // The last grid position whose bytes end inside the piece; pos alone when even its
        // bytes cross the piece's end.
        const uint64_t last = pieceEnd - pos >= need ? pos + (pieceEnd - pos - need) / Grid * Grid : pos;
        const uint64_t readLength = last + need - first;
        const uint8_t* bytes = view.data(first, uint32_t(readLength));
        for (uint64_t at = pos; at <= last; at += Grid) {
            const uint8_t* probe = bytes ? bytes + (at - pos) : view.data(at + offset, length);
            if (probe && matches(probe))
                return at;
        }
        if (end - last <= Grid)
            break;
        pos = last + Grid;
    }
    return Utils::DataView::NotFound;
}
