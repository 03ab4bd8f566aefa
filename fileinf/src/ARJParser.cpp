// FileInf::ARJParser: the main-header and local-header walk of ARJ archives.
#include "fileinf/src/ARJParser.h"

#include "foundation/src/Log/ObjectDumper.h"

#include <algorithm>

using namespace FileInf;

namespace {

// Checks the main header, then hops from one local header to the next, adding up sizes and counts,
// until an end marker, a foreign ID, the end of the data or the caller's bound stops it. The
// variable position marks the end of what has been accepted and becomes the file size, so an entry
// must be measured completely before position moves.
constexpr uint16_t HeaderId = 0xEA60;
constexpr uint32_t MainHeaderLength = 32;
constexpr uint32_t LocalHeaderLength = 34;
constexpr uint8_t ArchiveFileType = 2;
constexpr uint8_t MaxSecurityVersion = 2;
constexpr uint16_t MinBasicHeaderSize = 33;
constexpr uint16_t MaxBasicHeaderSize = 2600;
constexpr uint8_t EncryptedFlags = 0x42;

uint16_t loadUInt16LE(const uint8_t* p) { return Utils::readLittleEndian16(p); }
uint32_t loadUInt32LE(const uint8_t* p) { return Utils::readLittleEndian32(p); }

} // namespace

ARJParser::ARJParser(Utils::DataView& view)
    : Parser(view, 0, ~uint64_t(0))
{
    FMaxFileSize = DefaultMaxFileSize;
}

void ARJParser::reset()
{
    FEncrypted = false;
    FCompressedSize = 0;
    FUncompressedSize = 0;
    FFileCount = 0;
    FDirectoryCount = 0;
}

// True when the walk may stop quietly: the header does not fit, and either the data ends exactly
// at the offset or the limit lies below the window's size. Data that ends inside a header gives
// false, leaving the caller to attempt the read.
bool ARJParser::endsBeforeHeader(uint64_t offset, uint64_t length) const
{
    return !fits(offset, length) && (offset == FLimit || FLimit < size());
}

EParseStatus ARJParser::doParse()
{
    const uint8_t* main = readInLimit(0, MainHeaderLength);
    const uint16_t mainSize = loadUInt16LE(main + 2);
    if (main[10] != ArchiveFileType || main[9] > MaxSecurityVersion || mainSize < MinBasicHeaderSize
        || mainSize > MaxBasicHeaderSize)
        return psFailed;
    if (main[8] & EncryptedFlags)
        FEncrypted = true;
    FFileType = ftARJ;

    // The basic header is enclosed by 4 bytes of ID and size and a 4-byte checksum, then comes a
    // 2-byte extended size. With mainSize 34 that field is at 42 and the walk starts at 44; an
    // extended header of 6 bytes plus its checksum moves the start to 54.
    uint64_t position = uint64_t(mainSize) + 10;
    const uint16_t mainExtendedSize = loadUInt16LE(readInLimit(uint64_t(mainSize) + 8, 2));
    if (mainExtendedSize != 0)
        position += uint64_t(mainExtendedSize) + 4;

    bool endMarker = false;
    for (;;) {
        if (endsBeforeHeader(position, 4))
            break;
        const uint8_t* head = readInLimit(position, 4);
        if (loadUInt16LE(head) != HeaderId)
            break;
        const uint16_t headerSize = loadUInt16LE(head + 2);
        // A header size of zero marks the end of the archive; its 4 bytes still belong to the
        // file.
        if (headerSize == 0) {
            position += 4;
            endMarker = true;
            break;
        }
        if (endsBeforeHeader(position, LocalHeaderLength))
            break;
        const uint8_t* local = readInLimit(position, LocalHeaderLength);
        const uint8_t fileType = local[10];
        const uint32_t compressedSize = loadUInt32LE(local + 16);
        const uint32_t uncompressedSize = loadUInt32LE(local + 20);

        uint64_t next = position + headerSize + 8;
        // Tested before the extended size is read, with 2 added for that field.
        if (crossesCallersBound(next + 2))
            break;
        const uint16_t extendedSize = loadUInt16LE(readInLimit(next, 2));
        next += 2;
        if (extendedSize != 0)
            next += uint64_t(extendedSize) + 4;
        next += compressedSize;
        // An entry that runs past the caller's bound is not part of what the walk may claim.
        if (crossesCallersBound(next))
            break;

        if (fileType == 0 || fileType == 1)
            ++FFileCount;
        else if (fileType == 3)
            ++FDirectoryCount;
        // Sums every accepted entry, also those whose type is counted neither as file nor as
        // directory.
        FCompressedSize += compressedSize;
        FUncompressedSize += uncompressedSize;
        // Moved only now, so the breaks above leave an unfinished entry out of the file size.
        position = next;
    }

    FFileSize = position;
    return endMarker && FFileCount > 0 && FDirectoryCount > 0 ? psComplete : psPartial;
}

void ARJParser::dumpMembers(Log::ObjectDumper& dumper) const
{
    Parser::dumpMembers(dumper);
    dumper.member("FEncrypted", FEncrypted)
        .member("FCompressedSize", FCompressedSize)
        .member("FUncompressedSize", FUncompressedSize)
        .member("FFileCount", FFileCount)
        .member("FDirectoryCount", FDirectoryCount);
}
