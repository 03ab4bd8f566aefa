// FileInf::WMFParser: enhanced and placeable Windows metafiles.
#include "fileinf/src/WMFParser.h"

#include "foundation/src/Log/ObjectDumper.h"
#include "foundation/src/Utils/ByteOrder.h"

#include <cmath>
#include <cstdlib>

using namespace FileInf;

namespace {

constexpr uint32_t EnhancedHeaderSize = 88;
constexpr uint32_t EnhancedSignature = 0x464D4520; // " EMF"
constexpr uint32_t PlaceableKey = 0x9AC6CDD7;
constexpr uint32_t PlaceableHeaderSize = 22;
constexpr uint32_t MetafileHeaderStart = 18;
constexpr double PixelsPerInch = 96.0;

// Bounds are inclusive; 64 bits keep the difference of any two 32-bit bounds.
uint32_t inclusiveExtent(int32_t from, int32_t to) { return uint32_t(std::llabs(int64_t(to) - from) + 1); }

// A placeable box is measured edge to edge, so no 1 is added here. The 0.5 rounds to the nearest
// pixel: 0 to 100 at 1000 units per inch is 9.6 pixels, which gives 10. unitsPerInch must not be
// 0, which parsePlaceable checks before calling.
uint32_t pixelsAt96(int16_t from, int16_t to, uint16_t unitsPerInch)
{
    return uint32_t(std::floor(std::fabs(double(to) - double(from)) * PixelsPerInch / unitsPerInch + 0.5));
}

} // namespace

WMFParser::WMFParser(Utils::DataView& view)
    : Parser(view, 0, ~uint64_t(0))
{
}

void WMFParser::reset()
{
    FWidth = 0;
    FHeight = 0;
}

// The low byte of PlaceableKey is 0xD7, so a first byte of 1 can't belong to a placeable file.
// There is no second try: each branch checks its own signature and fails without it.
EParseStatus WMFParser::doParse() { return requireUInt8(0) == 1 ? parseEnhanced() : parsePlaceable(); }

EParseStatus WMFParser::parseEnhanced()
{
    const uint8_t* header = requireBytes<EnhancedHeaderSize>(0);
    if (Utils::readLittleEndian32(header + 40) != EnhancedSignature)
        return psFailed;
    FFileType = ftEMF;
    FFileSize = Utils::readLittleEndian32(header + 48);
    const auto bound
        = [header](uint32_t offset) { return int32_t(Utils::readLittleEndian32(header + offset)); };
    // The bounds lie as left, top, right, bottom from offset 8, so each extent pairs fields 8
    // bytes apart. Bounds 0 to 99 give 100.
    FWidth = inclusiveExtent(bound(8), bound(16));
    FHeight = inclusiveExtent(bound(12), bound(20));
    return psComplete;
}

EParseStatus WMFParser::parsePlaceable()
{
    if (requireUInt32LE(0) != PlaceableKey)
        return psFailed;
    const uint8_t* header = requireBytes<PlaceableHeaderSize>(0);
    const auto box
        = [header](uint32_t offset) { return int16_t(Utils::readLittleEndian16(header + offset)); };
    const uint16_t unitsPerInch = Utils::readLittleEndian16(header + 14);
    // With 0 units per inch the division is skipped and both sizes keep their 0; the parse still
    // goes on.
    if (unitsPerInch != 0) {
        FWidth = pixelsAt96(box(6), box(10), unitsPerInch);
        FHeight = pixelsAt96(box(8), box(12), unitsPerInch);
    }
    // The metafile header behind the placeable one counts the file in 16-bit words.
    const uint8_t* metafileHeader = requireBytes<MetafileHeaderStart>(PlaceableHeaderSize);
    // Widened before doubling, since a count of 2^31 words or more would overflow 32 bits. A count
    // of 500 gives 1000 + 22 = 1022 bytes.
    FFileSize = uint64_t(Utils::readLittleEndian32(metafileHeader + 6)) * 2 + PlaceableHeaderSize;
    FFileType = ftWMF;
    return psComplete;
}

void WMFParser::dumpMembers(Log::ObjectDumper& dumper) const
{
    Parser::dumpMembers(dumper);
    dumper.member("FWidth", FWidth).member("FHeight", FHeight);
}
