// FileSystems::AnalyzerFAT16Table.
#include "filesystems/src/Analyzers/AnalyzerFAT16Table.h"

#include "filesystems/src/BlockReadInternal.h"
#include "filesystems/src/ComponentFAT16Table.h"
#include "filesystems/src/FATTableChecks.h"

using namespace FileSystems;

std::unique_ptr<Component> AnalyzerFAT16Table::analyse(
    std::span<const uint8_t, 512> data, uint64_t block, Utils::DataView& view)
{
    if (!isFAT16Start(data))
        return nullptr;
    std::vector<uint16_t> entries;
    if (!decodeFAT16Entries(view, block, 256, entries))
        return nullptr;
    const ChainCounts counts = checkChains(entries, FAT16EndOfChain);
    if (!counts.passes())
        return nullptr;
    const uint64_t perCopy = fat16SectorsFilled(entries.size());
    // A table of end marks reads at both widths. It is FAT12's where its chains have defects
    // only at FAT16's width, or where it is too short for the 4085 clusters a FAT16 volume has
    // at least (a volume of fewer is read as FAT12 whatever it was made as).
    if ((counts.implausible != 0 || perCopy * 256 < 4085 + 2) && soundAtOtherWidth(view, block, false))
        return nullptr;
    auto table = std::make_unique<ComponentFAT16Table>(block);
    table->addCopy(std::move(entries));
    for (uint64_t copy = 1; copy < MaxTableCopies && perCopy != 0; ++copy) {
        const uint64_t at = block + copy * perCopy;
        const uint8_t* bytes = readBlocks(view, at);
        if (!bytes || !isFAT16Start(std::span<const uint8_t, 512>(bytes, 512)))
            break;
        std::vector<uint16_t> copyEntries;
        if (!decodeFAT16Entries(view, at, perCopy, copyEntries) || !checkChains(copyEntries, FAT16EndOfChain).passes()
            || fat16SectorsFilled(copyEntries.size()) != perCopy)
            break;
        table->addCopy(std::move(copyEntries));
    }
    return table;
}
