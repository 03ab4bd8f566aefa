// FileInf::DWGParser: AutoCAD drawings.
#include "fileinf/src/DWGParser.h"

#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Log/ObjectDumper.h"

#include <algorithm>
#include <cstring>

using namespace FileInf;

namespace {

// Works out how long a drawing is from structures inside it, since the size is not stored in one
// common place. doParse reads the version text from the first bytes and hands over to the one
// routine that knows that version's layout. Each routine leaves its answer in FFileSize and tells
// by its status how far the structures could be followed. Only the R13 to R2000 routine moves from
// structure to structure, raising FFileSize as it goes and using the sentinels to confirm each
// step.
constexpr uint8_t ImageDataStart[16]
    = { 0x1F, 0x25, 0x6D, 0x07, 0xD4, 0x36, 0x28, 0x28, 0x9D, 0x57, 0xCA, 0x3F, 0x9D, 0x44, 0x10, 0x2B };
constexpr uint8_t ImageDataEnd[16]
    = { 0xE0, 0xDA, 0x92, 0xF8, 0x2B, 0xC9, 0xD7, 0xD7, 0x62, 0xA8, 0x35, 0xC0, 0x62, 0xBB, 0xEF, 0xD4 };
constexpr uint8_t SecondHeaderStart[16]
    = { 0xD4, 0x7B, 0x21, 0xCE, 0x28, 0x93, 0x9F, 0xBF, 0x53, 0x24, 0x40, 0x09, 0x12, 0x3C, 0xAA, 0x01 };
constexpr uint8_t SecondHeaderEnd[16]
    = { 0x2B, 0x84, 0xDE, 0x31, 0xD7, 0x6C, 0x60, 0x40, 0xAC, 0xDB, 0xBF, 0xF6, 0xED, 0xC3, 0x55, 0xFE };
constexpr uint32_t SentinelLength = 16;

// Equals 0x19, the offset at which the section locators begin.
constexpr uint32_t R13HeaderLength = 25;
constexpr uint32_t LocatorLength = 9;
constexpr uint32_t MaxLocators = 16;
// Reaches exactly to the end of the scrambled block: 0x80 + 0x6C = 236.
constexpr uint32_t R2004HeaderLength = 236;
constexpr uint64_t R2004ScrambledHeader = 0x80;
constexpr uint32_t R2004ScrambledLength = 0x6C;
constexpr uint32_t R2004SecondHeaderAddress = 0x34;
constexpr uint32_t R2007HeaderLength = 984;

} // namespace

DWGParser::DWGParser(Utils::DataView& view, uint64_t end)
    : Parser(view, 0, end)
{
    // Set in the body because the member belongs to the base class. A bound the caller sets later
    // replaces it.
    FMaxFileSize = DefaultMaxFileSize;
}

void DWGParser::dumpMembers(Log::ObjectDumper& dumper) const
{
    Parser::dumpMembers(dumper);
    dumper.member("FVersion", FVersion).member("FMaxFileSize", FMaxFileSize);
}

EParseStatus DWGParser::doParse()
{
    const char* head = reinterpret_cast<const char*>(requireData(0, 6));
    FVersion.assign(head, strnlen(head, 6));
    if (FVersion == "AC1009")
        return parse1009();
    if (FVersion == "AC1012" || FVersion == "AC1014" || FVersion == "AC1015")
        return parse13_15();
    if (FVersion == "AC1018")
        return parse1018();
    if (FVersion == "AC1021")
        return parse1021();
    LOG_DEBUG(this) << "Unhandled version '" << FVersion << "'";
    return psFailed;
}

bool DWGParser::hasSentinel(uint64_t offset, const uint8_t* sentinel)
{
    const uint8_t* bytes = data(offset, SentinelLength);
    // The null test has to come first: data() gives null for bytes that cannot be read, and memcmp
    // must not see that.
    return bytes && std::memcmp(bytes, sentinel, SentinelLength) == 0;
}

EParseStatus DWGParser::parse1009()
{
    // Widened to 64 bits before the addition, so a stored value near 2^32 cannot wrap to a tiny
    // size.
    FFileSize = uint64_t(requireUInt32LE(0x24)) + 186;
    return psComplete;
}

EParseStatus DWGParser::parse1021()
{
    const uint8_t* header = requireData(0x80, R2007HeaderLength);
    // The size is put together from three separate bytes, highest first: 0x01, 0x02 and 0x03 give
    // 0x010203 = 66051. The indices subtract 0x80 because header already points there.
    FFileSize = uint64_t(header[0x84 - 0x80]) << 16 | uint64_t(header[0x87 - 0x80]) << 8 | header[0x8A - 0x80];
    return psComplete;
}

EParseStatus DWGParser::parse1018()
{
    const uint8_t* header = requireData(0, R2004HeaderLength);
    uint8_t plain[R2004ScrambledLength];
    uint32_t seed = 1;
    for (uint32_t i = 0; i < R2004ScrambledLength; ++i) {
        // The block is XORed with a byte stream from a linear congruential generator that relies
        // on 32-bit wraparound. From seed 1 the first step gives 0x29E2C0, so the first key byte
        // is 0x29. The seed must advance once per byte, in order.
        seed = seed * 0x343FD + 0x269EC3;
        plain[i] = uint8_t(header[R2004ScrambledHeader + i] ^ uint8_t(seed >> 16));
    }
    const uint64_t address = Utils::readLittleEndian64(plain + R2004SecondHeaderAddress);
    LOG_DEBUG(this) << "SecondHeader at 0x" << std::hex << address;
    // A damaged address near 2^64 would wrap to a small size.
    if (address > ~uint64_t(0) - R2004ScrambledLength)
        return psFailed;
    FFileSize = address + R2004ScrambledLength;
    return psComplete;
}

EParseStatus DWGParser::parse13_15()
{
    const uint8_t* header = requireData(0, R13HeaderLength);
    const uint64_t sentinelOffset = Utils::readLittleEndian32(header + 0x0D);
    const uint32_t locatorCount = Utils::readLittleEndian32(header + 0x15);
    LOG_DEBUG(this) << "SentinelOffset " << sentinelOffset;
    if (!hasSentinel(sentinelOffset, ImageDataStart) || locatorCount > MaxLocators)
        return psFailed;

    const uint64_t windowSize = size();
    // The end of the farthest section counts, as locators need not be in file order: sections at
    // 1000 (length 200) and 500 (length 100) give 1200. Once the size passes the window, further
    // locators cannot change that finding, so the loop stops.
    for (uint32_t index = 0; index < locatorCount && FFileSize <= windowSize; ++index) {
        const uint8_t* locator = requireData(0x19 + uint64_t(index) * LocatorLength, LocatorLength);
        const uint64_t offset = Utils::readLittleEndian32(locator + 1);
        const uint64_t length = Utils::readLittleEndian32(locator + 5);
        FFileSize = std::max(FFileSize, offset + length);
        LOG_DEBUG(this) << "Index " << uint32_t(locator[0]) << " Offset " << offset << " Size " << length << " EOS "
                        << offset + length;
    }

    // The preview image follows the sections: its end sentinel ends the drawing's data.
    if (sentinelOffset >= FFileSize) {
        if (!hasSentinel(sentinelOffset, ImageDataStart))
            return psPartial;
        const uint8_t* imageSize = data(sentinelOffset + SentinelLength, 4);
        if (!imageSize)
            return psPartial;
        // The 20 bytes are the start sentinel and the 4-byte image size. With the sentinel at 5000
        // and a size of 300, the end sentinel is expected at 5320 and the data ends at 5336.
        FFileSize = sentinelOffset + 20 + Utils::readLittleEndian32(imageSize);
        if (!hasSentinel(FFileSize, ImageDataEnd))
            return psPartial;
        FFileSize += SentinelLength;
    }

    // A second header is optional; without one the size found so far stands.
    if (!hasSentinel(FFileSize, SecondHeaderStart))
        return psComplete;
    const uint64_t searchEnd = std::min(windowSize, FMaxFileSize);
    const uint64_t end = find(SecondHeaderEnd, SentinelLength, FFileSize, searchEnd);
    if (end != NotFound)
        FFileSize = end;
    // Counts the end sentinel when the search found it. Otherwise FFileSize still points at the
    // start sentinel, and only those 16 bytes are added.
    FFileSize += SentinelLength;
    return psComplete;
}
