// KN::CutBootRecordView.
#include "recovery/src/CutBootRecordView.h"

#include <algorithm>

using namespace KN;

// Reads go through to the target unchanged unless they cover signature bytes at or past the
// source's end; those are filled in on a copy.
CutBootRecordView::CutBootRecordView(Utils::DataView* target, uint64_t sourceEnd)
    : Utils::DataViewDelegate(target)
    , FSourceEnd(sourceEnd)
{
}

const uint8_t* CutBootRecordView::data(uint64_t offset, uint32_t length)
{
    const uint8_t* bytes = DataViewDelegate::data(offset, length);
    // The signature's bytes of the block the source ends inside, those the source does not hold.
    const uint64_t signature = FSourceEnd / 512 * 512 + 510;
    // A source end of 1023 puts the signature at 1022, so only byte 1023 is replaced.
    const uint64_t from = std::max(signature, FSourceEnd);
    const uint64_t to = signature + 2;
    if (!bytes || FSourceEnd % 512 == 0 || from >= to || to <= offset || from >= offset + length)
        return bytes;
    FCopy.assign(bytes, bytes + length);
    for (uint64_t at = std::max(from, offset); at < std::min(to, offset + length); ++at)
        FCopy[at - offset] = at == signature ? 0x55 : 0xAA;
    // Valid only until the next patched read, which refills FCopy.
    return FCopy.data();
}
