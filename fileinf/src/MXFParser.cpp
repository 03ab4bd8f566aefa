// FileInf::MXFParser: MXF (SMPTE 377) KLV packets.
#include "fileinf/src/MXFParser.h"

#include "fileinf/src/MXFUUID.h"

#include "foundation/src/Log/LogMacros.h"

#include <cstdio>
#include <string>

using namespace FileInf;

namespace {

constexpr uint8_t SMPTEPrefix[] = { 0x06, 0x0E, 0x2B, 0x34 };
// The low half of the header partition pack's footer-partition field, for a pack whose
// length is coded in 4 bytes.
constexpr uint64_t FooterOffsetPosition = 48;
constexpr uint64_t SearchStep = 8192;
constexpr uint32_t MaxLengthBytes = 8;

std::string hexText(uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
    return text;
}

} // namespace

MXFParser::MXFParser(Utils::DataView& view, uint64_t begin, uint64_t end)
    : Parser(view, begin, end)
{
}

uint64_t MXFParser::walkStart()
{
    const uint64_t footer = requireUInt32BE(FooterOffsetPosition);
    if (footer == 0)
        return 0;
    const uint8_t* key = data(footer, 16);
    if (footer <= SearchStep || (key && MXFUUID(key).hasSMPTEPrefix()))
        return 0;

    // No packet where the footer should be: the file was cut or moved. The packets nearest
    // before that offset are searched for, window by window, towards the start; windows past
    // the data hold nothing and are passed over without a search.
    uint64_t windowEnd = footer;
    if (windowEnd > size() + SearchStep)
        windowEnd -= (windowEnd - size()) / SearchStep * SearchStep;
    for (; windowEnd > SearchStep; windowEnd -= SearchStep) {
        const uint64_t found = find(SMPTEPrefix, sizeof SMPTEPrefix, windowEnd - SearchStep, windowEnd);
        if (found != NotFound)
            return found;
    }
    return 0;
}

EParseStatus MXFParser::doParse()
{
    uint64_t position = walkStart();
    for (;;) {
        const uint8_t* key = data(position, 16);
        if (!key || !MXFUUID(key).hasSMPTEPrefix())
            break;
        const MXFUUID label(key);
        const uint8_t* lengthByte = data(position + 16, 1);
        if (!lengthByte)
            break;
        uint64_t length = *lengthByte;
        uint32_t lengthBytes = 0;
        if (length >= 0x80) {
            lengthBytes = uint32_t(length & 0x7F);
            if (lengthBytes > MaxLengthBytes)
                break;
            const uint8_t* bytes = lengthBytes ? data(position + 17, lengthBytes) : nullptr;
            if (lengthBytes && !bytes)
                break;
            length = 0;
            for (uint32_t i = 0; i < lengthBytes; ++i)
                length = length << 8 | bytes[i];
            LOG_DEBUG(this) << "Chunk at 0x" << hexText(position) << " size 0x" << hexText(length) << " Tag "
                            << label.text();
        } else {
            LOG_DEBUG(this) << "Chunk at 0x" << hexText(position) << " size 0x" << hexText(length);
        }
        // An 8-byte length can carry the next position past 2^64: no such packet fits any data.
        const uint64_t headerEnd = position + 17 + lengthBytes;
        if (length > ~uint64_t(0) - headerEnd)
            break;
        position = headerEnd + length;
    }
    FFileSize = position;
    FFileType = ftMXF;
    return psComplete;
}
