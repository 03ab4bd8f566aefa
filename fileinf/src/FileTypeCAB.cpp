// FileInf::FileTypeCAB: Microsoft cabinet archives.
#include "fileinf/src/FileTypeCAB.h"

#include "fileinf/src/FileInfo.h"

#include "foundation/src/Log/LogMacros.h"

#include <algorithm>

using namespace FileInf;

namespace {

// Reads the 36-byte cabinet header, skips the optional reserve and name strings, then visits each
// folder's data blocks to total their packed and unpacked sizes. In the walk, position steps
// through the folder table while offset follows the blocks of one folder. FInfo is filled after
// the whole walk has succeeded, so returning false leaves it unchanged.
constexpr uint32_t HeaderLength = 36;
constexpr uint16_t PreviousCabinet = 1;
constexpr uint16_t NextCabinet = 2;
constexpr uint16_t ReservePresent = 4;
constexpr uint64_t NameSearchLength = 1024;
constexpr uint32_t FolderEntryLength = 8;
constexpr uint32_t BlockHeaderLength = 8;

} // namespace

bool FileTypeCAB::identify()
{
    const uint8_t* header = requireData(0, HeaderLength);
    const uint32_t cabinetSize = Utils::readLittleEndian32(header + 8);
    const uint16_t folderCount = Utils::readLittleEndian16(header + 26);
    const uint16_t fileCount = Utils::readLittleEndian16(header + 28);
    const uint16_t flags = Utils::readLittleEndian16(header + 30);

    uint64_t position = HeaderLength;
    uint64_t headerReserve = 0;
    uint64_t folderReserve = 0;
    uint64_t blockReserve = 0;
    // The reserve sizes exist only with this flag and push the following data from 36 to 40. The
    // header reserve is skipped once, the folder reserve after each folder entry, the block
    // reserve between a block's header and its data.
    if (flags & ReservePresent) {
        headerReserve = requireUInt16LE(36);
        folderReserve = requireUInt8(38);
        blockReserve = requireUInt8(39);
        position = 40;
    }
    position += headerReserve;

    // Each neighbouring cabinet adds two zero-terminated strings, its file name and its disk name,
    // so both flags together mean four strings to skip.
    const int nameCount = ((flags & PreviousCabinet) ? 2 : 0) + ((flags & NextCabinet) ? 2 : 0);
    for (int name = 0; name < nameCount; ++name) {
        const uint8_t zero = 0;
        const uint64_t end = find(&zero, 1, position, position + NameSearchLength);
        if (end == NotFound) {
            LOG_DEBUG(this) << "no end of the cabinet name at " << position;
            return false;
        }
        position = end + 1;
    }

    // Every block header read lies inside the file, and garbage cannot make the walk read
    // more headers than the file could hold.
    const uint64_t dataEnd = FSize != 0 ? std::min(FSize, size()) : size();
    // The budget is shared by all folders, so entries pointing at the same blocks use it up too:
    // 800 bytes allow 100 headers.
    uint64_t blocksLeft = dataEnd / BlockHeaderLength;
    uint64_t compressed = 0;
    uint64_t uncompressed = 0;
    for (uint32_t folder = 0; folder < folderCount; ++folder) {
        const uint8_t* entry = requireData(position, FolderEntryLength);
        uint64_t offset = Utils::readLittleEndian32(entry);
        const uint16_t blockCount = Utils::readLittleEndian16(entry + 4);
        for (uint32_t block = 0; block < blockCount; ++block) {
            // offset is 64 bits wide, so a 32-bit start plus at most 65535 block lengths cannot
            // wrap past this check.
            if (blocksLeft == 0 || offset + BlockHeaderLength + blockReserve > dataEnd) {
                LOG_DEBUG(this) << "folder " << folder << " block " << block << " at " << offset
                                << " lies outside the file";
                return false;
            }
            --blocksLeft;
            const uint8_t* blockHeader = requireData(offset, BlockHeaderLength);
            const uint16_t packed = Utils::readLittleEndian16(blockHeader + 4);
            compressed += packed;
            uncompressed += Utils::readLittleEndian16(blockHeader + 6);
            // The next header follows the packed data: from offset 100, with no reserve and 1000
            // packed bytes, it is at 1108.
            offset += BlockHeaderLength + blockReserve + packed;
        }
        position += FolderEntryLength + folderReserve;
    }

    FInfo.setCompressedSize(compressed);
    FInfo.setUncompressedSize(uncompressed);
    FInfo.setFileCount(fileCount);
    FInfo.setDirectoryCount(folderCount);
    FInfo.setEstimatedFileSize(cabinetSize);
    FInfo.setFileType(ftCAB);
    return true;
}
