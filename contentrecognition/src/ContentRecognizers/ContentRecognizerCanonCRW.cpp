// ContentRecognition::ContentRecognizerCanonCRW.
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerCanonCRW.h"

#include "foundation/src/Utils/ByteOrder.h"
#include "foundation/src/Utils/DataAccessError.h"
#include "foundation/src/Utils/DataView.h"

using namespace ContentRecognition;

namespace {

// The maker's name lies in the image properties, behind the raw data: never this early.
constexpr uint64_t MinNameOffset = 1024;
constexpr uint64_t NameSearchStart = 26;
constexpr uint32_t EntrySize = 10;
constexpr uint32_t MinKnownEntries = 2;

bool isKnownTag(uint16_t tag)
{
    // Raw data, a JPEG picture, a thumbnail, the image properties.
    return tag == 0x2005 || tag == 0x2007 || tag == 0x2008 || tag == 0x300A;
}

} // namespace

uint16_t ContentRecognizerCanonCRW::read16(uint64_t offset)
{
    return FBigEndian ? FView->requireUInt16BE(offset) : FView->requireUInt16LE(offset);
}

uint32_t ContentRecognizerCanonCRW::read32(uint64_t offset)
{
    return FBigEndian ? FView->requireUInt32BE(offset) : FView->requireUInt32LE(offset);
}

bool ContentRecognizerCanonCRW::isTableEnd(uint64_t position)
{
    // A table of the root heap lies inside it: before the heap nothing can end one.
    if (position < FHeaderLength)
        return false;
    const uint64_t tableOffset = read32(position);
    if (tableOffset > position - FHeaderLength)
        return false;
    const uint64_t table = FHeaderLength + tableOffset;
    const uint32_t entries = read16(table);
    if (position != table + 2 + uint64_t(EntrySize) * entries)
        return false;
    uint32_t known = 0;
    for (uint32_t i = 0; i < entries && known < MinKnownEntries; ++i) {
        if (isKnownTag(read16(table + 2 + uint64_t(EntrySize) * i)))
            ++known;
    }
    return known >= MinKnownEntries;
}

ErrorCodes::EResult ContentRecognizerCanonCRW::doAnalyze()
{
    FBigEndian = FView->requireUInt8(0) == 'M';
    FHeaderLength = read32(2);

    const uint64_t name = findSearchPattern(0, NameSearchStart, FDefinition->MaxAllowedSize);
    if (name == Utils::DataView::NotFound || name < MinNameOffset)
        return ErrorCodes::resOK;

    uint64_t end = Utils::DataView::NotFound;
    for (uint64_t position = name; position < name + TableSearchLength; ++position) {
        if (isTableEnd(position)) {
            end = position + 4;
            break;
        }
    }
    if (end == Utils::DataView::NotFound)
        return ErrorCodes::resOK;

    // A second table end close behind the first closes the file instead.
    try {
        const uint64_t limit = end + TableSearchLength;
        for (uint64_t position = end; position < limit; ++position) {
            if (isTableEnd(position)) {
                end = position + 4;
                break;
            }
        }
    } catch (const Utils::DataAccessError&) {
    }
    addResult(FDefinition->primaryFileType(), end);
    return ErrorCodes::resOK;
}
