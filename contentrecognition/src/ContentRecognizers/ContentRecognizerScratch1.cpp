// ContentRecognition::ContentRecognizerScratch1.
#include "contentrecognition/src/ContentRecognizers/ContentRecognizerScratch1.h"

#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Utils/DataView.h"

#include <cstring>
#include <ios>

using namespace ContentRecognition;

namespace {

// Sizes a project by walking its object stream. doAnalyze() skips a block whose length stands at
// offset 10, checks the stream's tag and calls skipField() for each announced field. skipField()
// moves the caller's position past a field's own bytes and recurses for the fields nested in it,
// so the position left after the last field is the end of the data. A field that fails ends the
// analysis without a result.
constexpr uint8_t ObjectStreamTag[10] = { 0x4F, 0x62, 0x6A, 0x53, 0x01, 0x53, 0x74, 0x63, 0x68, 0x01 };

} // namespace

bool ContentRecognizerScratch1::skipField(uint64_t& position, uint32_t depth)
{
    // Every field takes at least one byte, so this bounds the walk however many fields the
    // counts announce; a project that long could not be taken anyway.
    if (position > FDefinition->MaxAllowedSize)
        return false;
    const uint8_t tag = FView->requireUInt8(position);
    // Log lines write hexadecimal numbers with their "0x".
    LOG_DEBUG(this) << "Processing " << tag << " at " << std::hex << position << " "
                    << FView->absolutePosition(position) << std::dec;

    // fixed counts the field's own bytes, tag included; nested counts the fields that follow and
    // belong to it.
    uint64_t fixed = 0;
    uint64_t nested = 0;
    if (tag >= 1 && tag <= 3) {
        fixed = 1;
    } else if (tag == 4 || tag == 6 || tag == 7 || tag == 30) {
        fixed = 5;
    } else if (tag == 5) {
        fixed = 3;
    } else if (tag == 8) {
        fixed = 9;
    } else if (tag == 9 || tag == 10 || tag == 11 || tag == 14) {
        // Tag, four-byte count, then that many bytes: a count of 10 gives 15. The next two
        // branches count elements of two and four bytes.
        fixed = 5 + uint64_t(FView->requireUInt32BE(position + 1));
    } else if (tag == 12) {
        fixed = 5 + 2 * uint64_t(FView->requireUInt32BE(position + 1));
    } else if (tag == 13) {
        fixed = 5 + 4 * uint64_t(FView->requireUInt32BE(position + 1));
    } else if (tag >= 20 && tag <= 23) {
        fixed = 5;
        nested = FView->requireUInt32BE(position + 1);
    } else if (tag == 24 || tag == 25) {
        fixed = 5;
        // Two nested fields for each counted entry: a count of 3 walks 6 fields.
        nested = 2 * uint64_t(FView->requireUInt32BE(position + 1));
    } else if (tag == 31) {
        fixed = 6;
    } else if (tag >= 32 && tag <= 35) {
        constexpr uint8_t Counts[] = { 2, 4, 5, 6 };
        fixed = 1;
        nested = Counts[tag - 32];
    } else if (tag == 99) {
        fixed = 4;
    } else if (tag >= 100) {
        fixed = 3;
        nested = FView->requireUInt8(position + 2);
    } else {
        return false;
    }
    if (nested != 0 && depth >= MaxNesting)
        return false; // a run of nesting tags would otherwise recurse once per byte
    position += fixed;
    for (uint64_t i = 0; i < nested; ++i) {
        if (!skipField(position, depth + 1))
            return false;
    }
    return true;
}

ErrorCodes::EResult ContentRecognizerScratch1::doAnalyze()
{
    const uint64_t skipped = FView->requireUInt32BE(10);
    // Ten bytes of tag and a four-byte field count, so the first field starts at 28 + skipped.
    const uint8_t* stream = FView->requireBytes<14>(14 + skipped);
    if (std::memcmp(stream, ObjectStreamTag, sizeof ObjectStreamTag) != 0)
        return ErrorCodes::resOK;
    const uint32_t fieldCount = Utils::readBigEndian32(stream + 10);
    uint64_t position = 28 + skipped;
    for (uint32_t i = 0; i < fieldCount; ++i) {
        if (!skipField(position))
            return ErrorCodes::resOK;
    }
    // Rounded up to whole blocks of 512 bytes: 1000 becomes 1024, and 1024 stays.
    addResult(FileInf::ftSB, (position + 511) / 512 * 512);
    return ErrorCodes::resOK;
}
