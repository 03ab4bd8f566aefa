// FileInf::PortableExecutableParser: Windows executables and libraries.
#include "fileinf/src/PortableExecutableParser.h"

#include "foundation/src/Log/LogMacros.h"

#include <algorithm>

using namespace FileInf;

namespace {

// The walk checks the DOS header, follows its 32-bit offset to the PE signature and file header,
// then reads the section table behind the optional header. Where requireData throws for a header
// outside the data, Parser::parse turns that into psFailed.
constexpr uint32_t DOSHeaderLength = 64;
constexpr uint64_t PEOffsetField = 60;
constexpr uint32_t FileHeaderLength = 20;
constexpr uint32_t SectionHeaderLength = 40;
constexpr uint16_t ExecutableImage = 0x0002;
constexpr uint16_t Library = 0x2000;
constexpr uint64_t LargestEnd = 0xFFFFFFFF;

} // namespace

PortableExecutableParser::PortableExecutableParser(Utils::DataView& view, uint64_t begin, uint64_t end)
    : Parser(view, begin, end)
{
}

EParseStatus PortableExecutableParser::doParse()
{
    const uint8_t* dos = requireData(0, DOSHeaderLength);
    if (dos[0] != 'M' || dos[1] != 'Z')
        return psFailed;
    // Widened to 64 bits here, so that the sums built on it below cannot wrap.
    const uint64_t peOffset = Utils::readLittleEndian32(dos + PEOffsetField);
    const uint8_t* signature = requireData(peOffset, 4);
    if (signature[0] != 'P' || signature[1] != 'E' || signature[2] != 0 || signature[3] != 0)
        return psFailed;
    const uint8_t* fileHeader = requireData(peOffset + 4, FileHeaderLength);
    const uint16_t sectionCount = Utils::readLittleEndian16(fileHeader + 2);
    const uint16_t optionalHeaderLength = Utils::readLittleEndian16(fileHeader + 16);
    const uint16_t characteristics = Utils::readLittleEndian16(fileHeader + 18);
    if (!(characteristics & ExecutableImage))
        return psFailed;

    // The optional header is skipped by its stored length: an offset of 128 and a length of 240
    // put the table at 128 + 4 + 20 + 240 = 392.
    const uint64_t sectionTable = peOffset + 4 + FileHeaderLength + optionalHeaderLength;
    uint64_t end = 0;
    for (uint32_t index = 0; index < sectionCount; ++index) {
        const uint8_t* section = requireData(sectionTable + uint64_t(index) * SectionHeaderLength, SectionHeaderLength);
        const uint64_t rawSize = Utils::readLittleEndian32(section + 16);
        const uint64_t rawPointer = Utils::readLittleEndian32(section + 20);
        // Pointer 0 means no raw data in the file, so the section's size must not count towards
        // the end.
        if (rawPointer == 0)
            continue;
        // Offsets are 32-bit: raw data that would end beyond 4 GiB is a damaged header.
        if (rawPointer + rawSize > LargestEnd) {
            LOG_DEBUG(this) << "section " << index << " ends at " << rawPointer + rawSize;
            return psFailed;
        }
        // The maximum makes the table's order irrelevant: sections at 1024 + 512 and 1536 + 4096
        // give 5632 either way round.
        end = std::max(end, rawPointer + rawSize);
    }
    FFileSize = end;
    FFileType = (characteristics & Library) ? ftDLL : ftEXE;
    return psComplete;
}
