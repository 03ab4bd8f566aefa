// FileInf::RARParser: the block walk of RAR archives (block format 1.5 to 4.x).
#include "fileinf/src/RARParser.h"

#include "foundation/src/Log/ObjectDumper.h"

#include <algorithm>

using namespace FileInf;

namespace {

// Walks an archive block by block, each header giving the distance to the next, and sums sizes and
// counts from the file blocks on the way. The position reached becomes the file size. The number
// of blocks seen decides the result: none is a failure, a single one is partial, and more are
// complete.
constexpr uint32_t BlockHeaderLength = 7;
constexpr uint32_t FileHeaderLength = 32;
constexpr uint8_t MarkerBlock = 0x72;
constexpr uint8_t FileBlock = 0x74;
constexpr uint16_t FlagEncrypted = 0x0004;
constexpr uint16_t FlagAddedSize = 0x8000;
constexpr uint8_t AttributeDirectory = 0x10;

uint16_t loadUInt16LE(const uint8_t* p) { return Utils::readLittleEndian16(p); }
uint32_t loadUInt32LE(const uint8_t* p) { return Utils::readLittleEndian32(p); }

// Blocks that lie inside an archive: archive header, old-style comment, extra information and
// sub-block, signature, and the service blocks (comments, recovery records, streams) of
// archives from version 2.9 on.
bool isPassedOver(uint8_t type) { return (type >= 0x73 && type <= 0x77) || type == 0x79 || type == 0x7A; }

} // namespace

RARParser::RARParser(Utils::DataView& view)
    : Parser(view, 0, ~uint64_t(0))
{
    FMaxFileSize = DefaultMaxFileSize;
}

void RARParser::reset()
{
    FEncrypted = false;
    FCompressedSize = 0;
    FUncompressedSize = 0;
    FFileCount = 0;
    FDirectoryCount = 0;
}

bool RARParser::endsBeforeHeader(uint64_t offset, uint64_t length) const
{
    // A header that does not fit counts as a regular end in two cases: the walk stands exactly on
    // a nonzero FLimit, or FLimit is below size(). In other cases, such as empty input, doParse
    // goes on to readInLimit.
    return !fits(offset, length) && ((offset == FLimit && offset != 0) || FLimit < size());
}

EParseStatus RARParser::doParse()
{
    uint64_t position = 0;
    uint32_t blocks = 0;
    for (;;) {
        if (endsBeforeHeader(position, BlockHeaderLength))
            break;
        const uint8_t* header = readInLimit(position, BlockHeaderLength);
        const uint8_t type = header[2];
        const uint16_t flags = loadUInt16LE(header + 3);
        const uint16_t headerSize = loadUInt16LE(header + 5);
        if (blocks == 0)
            FFileType = ftRAR;

        bool last = false;
        if (type == MarkerBlock) {
            last = blocks != 0;
        } else if (type == FileBlock) {
            const uint8_t* file = readInLimit(position, FileHeaderLength);
            // One encrypted file is enough to mark the whole archive.
            if (loadUInt16LE(file + 3) & FlagEncrypted)
                FEncrypted = true;
            FCompressedSize += loadUInt32LE(file + 7);
            FUncompressedSize += loadUInt32LE(file + 11);
            if (file[28] & AttributeDirectory)
                ++FDirectoryCount;
            else
                ++FFileCount;
        } else if (!isPassedOver(type)) {
            // A type that is neither handled above nor passed over ends the walk, but its length
            // is still added below, so this block is part of FFileSize.
            last = true;
        }
        // Counted before the length checks, so a first block that fails them gives psPartial with
        // a size of 0, not psFailed.
        ++blocks;

        // A header size of 50 with an added size of 1000 makes 1050. The sum is 64 bits wide, so a
        // large added size cannot wrap it.
        uint64_t length = headerSize;
        if (flags & FlagAddedSize)
            length += loadUInt32LE(readInLimit(position + BlockHeaderLength, 4));
        // A block that cannot hold its own header would hold the walk on the spot.
        if (length < BlockHeaderLength)
            break;
        // Leaving before position moves keeps the crossing block out of FFileSize, although a file
        // block's sizes and count have already been added to the totals.
        if (crossesCallersBound(position + length))
            break;
        position += length;
        if (last)
            break;
    }
    FFileSize = position;
    if (blocks == 0)
        return psFailed;
    return blocks == 1 ? psPartial : psComplete;
}

void RARParser::dumpMembers(Log::ObjectDumper& dumper) const
{
    Parser::dumpMembers(dumper);
    dumper.member("FEncrypted", FEncrypted)
        .member("FCompressedSize", FCompressedSize)
        .member("FUncompressedSize", FUncompressedSize)
        .member("FFileCount", FFileCount)
        .member("FDirectoryCount", FDirectoryCount);
}
