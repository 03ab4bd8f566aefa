// FileSystems::AnalyzerFAT32Table.
#include "filesystems/src/Analyzers/AnalyzerFAT32Table.h"

#include "filesystems/src/Analyzers/TableLengthInternal.h"
#include "filesystems/src/ComponentFAT32Table.h"

using namespace FileSystems;

// Recognises a FAT32 table by its first sector and measures its length before anything else, since
// both the least-size test and the chain check of the copies depend on it. At 128 entries per
// sector, 511 sectors hold 65408, below 0xFFEE (65518), while 512 hold 65536 and pass.
std::unique_ptr<Component> AnalyzerFAT32Table::analyse(
    std::span<const uint8_t, 512> data, uint64_t block, Utils::DataView& view)
{
    if (!isFAT32Start(data))
        return nullptr;
    const uint64_t length = tableLength(view, block, MaxSectors, isFAT32Start, isFAT32Continuation);
    // Fewer entries than a FAT32 volume's least cluster count: 511 sectors and below.
    if (length * 128 < 0xFFEE)
        return nullptr;
    const uint32_t copies = plausibleCopies(view, block, length, isFAT32Start,
        [&](uint64_t at) { return checkChains32(FWindow, view, at, length); });
    return std::make_unique<ComponentFAT32Table>(block, uint32_t(length), copies);
}
