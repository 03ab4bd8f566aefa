// FileInf::PSPParser: PaintShop Pro pictures.
#include "fileinf/src/PSPParser.h"

#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Log/ObjectDumper.h"
#include "foundation/src/Utils/ByteOrder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

using namespace FileInf;

namespace {

constexpr uint8_t Signature[32] = { 'P', 'a', 'i', 'n', 't', ' ', 'S', 'h', 'o', 'p', ' ', 'P', 'r', 'o', ' ',
    'I', 'm', 'a', 'g', 'e', ' ', 'F', 'i', 'l', 'e', 0x0A, 0x1A, 0, 0, 0, 0, 0 };
constexpr uint64_t FirstBlock = 36;
constexpr uint8_t BlockMarker[4] = { 0x7E, 0x42, 0x4B, 0x00 }; // "~BK"
constexpr uint8_t FieldMarker[4] = { 0x7E, 0x46, 0x4C, 0x00 }; // "~FL"
constexpr uint32_t BlockHeaderSize = 14;
// From format version 4 on a block header is the marker, the type and the block's length (10
// bytes); before, a second length made it 14 bytes long.
constexpr uint32_t ShortBlockHeaderSize = 10;
constexpr uint16_t FirstShortHeaderVersion = 4;
constexpr uint32_t FieldHeaderSize = 10;
constexpr uint32_t AttributesSize = 38;

enum EBlockType : uint16_t { btImageAttributes = 0, btCreator = 1 };
enum ECreatorField : uint16_t {
    cfTitle = 0,
    cfCreationDate = 1,
    cfModificationDate = 2,
    cfArtist = 3,
    cfCopyright = 4,
    cfDescription = 5,
};

// Behind a short header the place of a second length holds the block's first bytes; a creator
// block starts there with a field marker, which read as a length is large and ends in its first
// byte: such a value is no length.
constexpr uint32_t LargestPlainLength = 1048576;
constexpr uint8_t MarkerFirstByte = 0x7E;

std::string hexText(uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
    return text;
}

uint64_t blockLength(uint32_t initialLength, uint32_t totalLength)
{
    if ((totalLength & 0xFF) == MarkerFirstByte && totalLength > LargestPlainLength)
        return initialLength;
    return std::max(initialLength, totalLength);
}

} // namespace

PSPParser::PSPParser(Utils::DataView& view, uint64_t end)
    : Parser(view, 0, end)
{
}

void PSPParser::reset()
{
    FWidth = 0;
    FHeight = 0;
    FBitsPerPixel = 0;
}

EParseStatus PSPParser::doParse()
{
    const uint8_t* head = requireBytes<FirstBlock>(0);
    if (std::memcmp(head, Signature, sizeof Signature) != 0)
        return psFailed;
    const bool longHeaders = Utils::readLittleEndian16(head + sizeof Signature) < FirstShortHeaderVersion;
    const uint32_t dataStart = longHeaders ? BlockHeaderSize : ShortBlockHeaderSize;

    uint64_t p = FirstBlock;
    for (;;) {
        const uint8_t* header = data(p, dataStart);
        if (!header || std::memcmp(header, BlockMarker, sizeof BlockMarker) != 0)
            break;
        const uint16_t type = Utils::readLittleEndian16(header + 4);
        const uint32_t initialLength = Utils::readLittleEndian32(header + 6);
        // Behind a short header these are the block's first bytes, which a block at the end
        // of the data may not have.
        const uint8_t* second = data(p + ShortBlockHeaderSize, 4);
        const uint32_t totalLength = second ? Utils::readLittleEndian32(second) : 0;
        LOG_DEBUG(this) << "At 0x" << hexText(p) << " BlockType 0x" << hexText(type) << " IDCL 0x"
                        << hexText(initialLength) << " TBL 0x" << hexText(totalLength);
        // A long header's second length counts the block's data alone.
        const uint64_t length = longHeaders ? totalLength : blockLength(initialLength, totalLength);

        if (type == btImageAttributes) {
            const uint8_t* attributes = requireBytes<AttributesSize>(p + BlockHeaderSize);
            FWidth = Utils::readLittleEndian32(attributes);
            FHeight = Utils::readLittleEndian32(attributes + 4);
            FBitsPerPixel = Utils::readLittleEndian16(attributes + 19);
        } else if (type == btCreator) {
            readCreatorFields(p + dataStart);
        }
        if (length == 0)
            break;
        p += length + dataStart;
    }

    FFileSize = p;
    FFileType = ftPSP;
    // A block that reaches past the data is a file cut short, not one that ends there.
    return p > size() ? psPartial : psComplete;
}

void PSPParser::readCreatorFields(uint64_t from)
{
    // Every field moves on by at least its header, and a field header past the data ends the
    // fields.
    for (uint64_t q = from;;) {
        const uint8_t* header = data(q, FieldHeaderSize);
        if (!header || std::memcmp(header, FieldMarker, sizeof FieldMarker) != 0)
            return;
        const uint16_t keyword = Utils::readLittleEndian16(header + 4);
        const uint32_t length = Utils::readLittleEndian32(header + 6);
        const uint64_t value = q + FieldHeaderSize;
        q = value + length;

        if (keyword == cfCreationDate || keyword == cfModificationDate) {
            if (const uint8_t* seconds = data(value, 4)) {
                const Utils::Time time(uint64_t(Utils::readLittleEndian32(seconds)) * 1000000);
                (keyword == cfCreationDate ? FCreationTime : FModificationTime) = time;
            }
            continue;
        }
        std::string* text = keyword == cfTitle ? &FTitle
            : keyword == cfArtist              ? &FArtist
            : keyword == cfCopyright           ? &FCopyright
            : keyword == cfDescription         ? &FDescription
                                               : nullptr;
        if (!text)
            continue;
        if (length == 0)
            text->clear();
        else if (const uint8_t* characters = data(value, length)) {
            const auto* chars = reinterpret_cast<const char*>(characters);
            text->assign(chars, strnlen(chars, length));
        }
    }
}

void PSPParser::dumpMembers(Log::ObjectDumper& dumper) const
{
    Parser::dumpMembers(dumper);
    dumper.member("FWidth", FWidth)
        .member("FHeight", FHeight)
        .member("FBitsPerPixel", FBitsPerPixel)
        .member("FTitle", FTitle)
        .member("FArtist", FArtist)
        .member("FCopyright", FCopyright)
        .member("FDescription", FDescription)
        .member("FCreationTime", FCreationTime.value())
        .member("FModificationTime", FModificationTime.value());
}
