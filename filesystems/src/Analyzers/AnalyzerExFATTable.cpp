// FileSystems::AnalyzerExFATTable.
#include "filesystems/src/Analyzers/AnalyzerExFATTable.h"

#include "filesystems/src/Analyzers/TableLengthInternal.h"
#include "filesystems/src/ComponentExFATTable.h"

using namespace FileSystems;

// Recognises an exFAT table in steps that build on one another: the look of the first sector, the
// length measured from the sectors after it, and the number of copies of that length whose entries
// pass the check.
std::unique_ptr<Component> AnalyzerExFATTable::analyse(
    std::span<const uint8_t, 512> data, uint64_t block, Utils::DataView& view)
{
    if (!isExFATStart(data))
        return nullptr;
    const uint64_t length = tableLength(view, block, MaxSectors, isExFATStart, isExFATContinuation);
    const uint32_t copies = plausibleCopies(view, block, length, isExFATStart,
        [&](uint64_t at) { return checkExFATEntries(FWindow, view, at, length); });
    return std::make_unique<ComponentExFATTable>(block, uint32_t(length), copies);
}
