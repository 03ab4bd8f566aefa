// FileInf::ICOParser: Windows icons and cursors.
#include "fileinf/src/ICOParser.h"

#include "foundation/src/Log/ObjectDumper.h"
#include "foundation/src/Utils/ByteOrder.h"

#include <algorithm>

using namespace FileInf;

namespace {

// Recognizes icons and cursors by the type number in the header and walks the directory that
// follows it, entry by entry. Picture sizes and the file's end come from the entries alone; the
// image data is not read. The results are maxima over the entries, so the order of the entries
// does not matter.
constexpr uint64_t HeaderSize = 6;
constexpr uint64_t EntrySize = 16;
constexpr uint16_t TypeIcon = 1;
constexpr uint16_t TypeCursor = 2;
// Offsets and sizes are 32-bit fields: an image that ends beyond them is not one.
constexpr uint64_t LargestEnd = 0xFFFFFFFFu;

uint32_t entryDimension(uint8_t value) { return value == 0 ? 256 : value; }

} // namespace

ICOParser::ICOParser(Utils::DataView& view, uint64_t begin, uint64_t end)
    : Parser(view, begin, end)
{
}

void ICOParser::reset()
{
    FWidth = 0;
    FHeight = 0;
}

EParseStatus ICOParser::doParse()
{
    const uint8_t* header = requireBytes<HeaderSize>(0);
    if (Utils::readLittleEndian16(header) != 0)
        return psFailed;
    const uint16_t type = Utils::readLittleEndian16(header + 2);
    if (type == TypeIcon)
        FFileType = ftICO;
    else if (type == TypeCursor)
        FFileType = ftCUR;
    else
        return psFailed;

    const uint64_t count = Utils::readLittleEndian16(header + 4);
    const uint64_t directoryEnd = HeaderSize + EntrySize * count;
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t* entry = requireBytes<EntrySize>(HeaderSize + EntrySize * i);
        if (entry[3] != 0 && entry[3] != 0xFF)
            return psFailed;
        const uint64_t size = Utils::readLittleEndian32(entry + 8);
        const uint64_t offset = Utils::readLittleEndian32(entry + 12);
        // With one image directoryEnd is 6 + 16 = 22, so 22 is the lowest offset accepted. Offset
        // and size are held in 64 bits, so their sum cannot wrap before it is compared with
        // LargestEnd.
        if (offset < directoryEnd || offset + size > LargestEnd)
            return psFailed;
        FFileSize = std::max(FFileSize, offset + size);
        FWidth = std::max(FWidth, entryDimension(entry[0]));
        FHeight = std::max(FHeight, entryDimension(entry[1]));
    }
    return psComplete;
}

void ICOParser::dumpMembers(Log::ObjectDumper& dumper) const
{
    Parser::dumpMembers(dumper);
    dumper.member("FWidth", FWidth).member("FHeight", FHeight);
}
