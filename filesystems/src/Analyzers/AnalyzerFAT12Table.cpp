// FileSystems::AnalyzerFAT12Table.
#include "filesystems/src/Analyzers/AnalyzerFAT12Table.h"

#include "filesystems/src/BlockReadInternal.h"
#include "filesystems/src/ComponentFAT12Table.h"
#include "filesystems/src/FATTableChecks.h"

using namespace FileSystems;

// Decodes up to 12 sectors into 12-bit entries and takes them for a table when their chains pass.
// The number of entries then gives the length of one copy, which is the stride at which further
// copies are sought. The first candidate that fails a test ends the search, so the copies held
// follow one another without a gap.
std::unique_ptr<Component> AnalyzerFAT12Table::analyse(
    std::span<const uint8_t, 512> data, uint64_t block, Utils::DataView& view)
{
    if (!isFAT12Start(data))
        return nullptr;
    std::vector<uint16_t> entries;
    if (!decodeFAT12Entries(view, block, 12, entries))
        return nullptr;
    // A table whose chains have defects that all end properly at FAT16's width is FAT16's.
    const ChainCounts counts = checkChains(entries, FAT12EndOfChain);
    if (!counts.passes() || (counts.implausible != 0 && soundAtOtherWidth(view, block, true)))
        return nullptr;
    // Computed before the entries are moved into the component, since the vector's size cannot be
    // relied on afterwards.
    const uint64_t perCopy = fat12SectorsFilled(entries.size());
    auto table = std::make_unique<ComponentFAT12Table>(block);
    table->addCopy(std::move(entries));
    for (uint64_t copy = 1; copy < MaxTableCopies && perCopy != 0; ++copy) {
        // With 9 sectors filled from block 1, the second copy is sought at block 10. A stride of 0
        // would find the first copy again, hence the loop's test.
        const uint64_t at = block + copy * perCopy;
        const uint8_t* bytes = readBlocks(view, at);
        if (!bytes || !isFAT12Start(std::span<const uint8_t, 512>(bytes, 512)))
            break;
        std::vector<uint16_t> copyEntries;
        if (!decodeFAT12Entries(view, at, perCopy, copyEntries) || !checkChains(copyEntries, FAT12EndOfChain).passes()
            || fat12SectorsFilled(copyEntries.size()) != perCopy)
            break;
        table->addCopy(std::move(copyEntries));
    }
    return table;
}
