// FileSystems::FATEntryWindow.
#include "filesystems/src/FATEntryWindow.h"

#include "filesystems/src/BlockReadInternal.h"
#include "foundation/src/Utils/ByteOrder.h"

using namespace FileSystems;

namespace {
constexpr uint64_t EntriesPerSector = BlockBytes / 4;
}

void FATEntryWindow::reset()
{
    // No view has a null address, so the next entry() has to refill.
    FView = nullptr;
    FEntries.clear();
}

uint32_t FATEntryWindow::entry(Utils::DataView& view, uint64_t firstSector, uint64_t sectorCount, uint64_t index)
{
    const uint64_t tableEnd = sectorCount * EntriesPerSector;
    if (index >= tableEnd)
        return 0;
    // The view is compared by address alone, so changed contents go unnoticed until reset(). The
    // lower bound is tested first because the unsigned subtraction would wrap.
    const bool held = FView == &view && FFirstSector == firstSector && index >= FFirstEntry
        && index - FFirstEntry < FEntries.size();
    if (!held) {
        uint64_t begin = index;
        uint64_t end = index + Capacity;
        // Near the table's end the window slides back to stay full: with 1024 entries, index 900
        // loads 512 to 1023.
        if (end > tableEnd) {
            end = tableEnd;
            begin = tableEnd > Capacity ? tableEnd - Capacity : 0;
        }
        fill(view, firstSector, begin, end);
    }
    if (index < FFirstEntry || index - FFirstEntry >= FEntries.size())
        return 0;
    return FEntries[index - FFirstEntry];
}

void FATEntryWindow::fill(Utils::DataView& view, uint64_t firstSector, uint64_t begin, uint64_t end)
{
    FView = &view;
    FFirstSector = firstSector;
    FFirstEntry = begin;
    // Sized once and written in place: the table walks fill windows for every entry they visit.
    FEntries.resize(end - begin);
    uint64_t filled = 0;
    for (uint64_t at = begin; at < end;) {
        const uint8_t* sector = readBlocks(view, firstSector + at / EntriesPerSector);
        if (!sector)
            break;
        // Only the first sector can start partway in; after it `at` lies on a sector boundary.
        for (uint64_t i = at % EntriesPerSector; i < EntriesPerSector && at < end; ++i, ++at)
            FEntries[filled++] = Utils::readLittleEndian32(sector + i * 4);
    }
    // Cuts off slots a failed read left unfilled, which may hold old values; entry() answers 0 for
    // them.
    FEntries.resize(filled);
}
