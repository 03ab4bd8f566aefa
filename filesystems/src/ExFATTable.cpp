// FileSystems::ExFATTable.
#include "filesystems/src/ExFATTable.h"

#include "filesystems/src/FATTableChecks.h"
#include "foundation/src/Utils/ByteOrder.h"

#include <algorithm>
#include <unordered_set>

using namespace FileSystems;

namespace {
// Serves table entries from a window loaded through the copy view, and follows chains by asking
// for one entry after another. The copy view finds substitutes for unreadable sectors and
// remembers the lost ones. A lost sector still yields a value, so the chain walk has to ask isLost
// after reading an entry and before trusting it.
constexpr uint64_t EntriesPerSector = 128;
constexpr uint64_t WindowEntries = 4096;
} // namespace

ExFATTable::ExFATTable(Utils::DataView* view, const FileSystemInfo& info, uint32_t copyIndex)
    : Utils::DataViewDelegate(view)
    , FInfo(info)
    , FCopyIndex(copyIndex)
    , FCopy(view, info.OffsetOfFirstFAT / 512, info.LengthOfFAT / 512, info.NumberOfFATs, copyIndex)
{
}

bool ExFATTable::isPlausible()
{
    const ChainCounts counts = checkExFATEntries(FCheckWindow, FCopy, 0, sectorCount());
    // A table with no chain ends and no defects passes, as 0 >= 0.
    return counts.plausible >= 10 * counts.implausible;
}

uint32_t ExFATTable::entry(uint32_t cluster)
{
    // The window starts at the cluster's own sector: 5000 loads from entry 4992 on. It is empty at
    // first, which forces the first load, and stays empty for a cluster past the table, which then
    // reads as 0.
    if (cluster < FFirstEntry || cluster >= FFirstEntry + FEntries.size()) {
        FEntries.clear();
        FFirstEntry = cluster / EntriesPerSector * EntriesPerSector;
        const uint64_t tableEntries = sectorCount() * EntriesPerSector;
        const uint64_t end = std::min(FFirstEntry + WindowEntries, tableEntries);
        for (uint64_t sector = FFirstEntry / EntriesPerSector; sector * EntriesPerSector < end; ++sector) {
            const uint8_t* bytes = FCopy.data(sector * 512, 512);
            if (!bytes)
                break;
            for (uint64_t i = 0; i < EntriesPerSector; ++i)
                FEntries.push_back(Utils::readLittleEndian32(bytes + i * 4));
        }
    }
    const uint64_t index = cluster - FFirstEntry;
    return cluster >= FFirstEntry && index < FEntries.size() ? FEntries[index] : 0;
}

bool ExFATTable::readChain(uint32_t first, std::vector<uint32_t>& clusters, uint64_t size, EChainStatus& status, EChainFit& fit)
{
    // Rounded up: 4097 bytes in clusters of 4096 want 2.
    const uint64_t wanted = FInfo.BlockSize ? (size + FInfo.BlockSize - 1) / FInfo.BlockSize : 0;
    const uint64_t limit = FInfo.BlockCount + 2;
    if (first < 2 || first >= limit) {
        status = csInvalidCluster;
        fit = cfShort;
        return true;
    }
    // The caller's vector may already hold clusters; only those added here count towards the size.
    const size_t before = clusters.size();
    std::unordered_set<uint32_t> visited;
    uint32_t cluster = first;
    for (;;) {
        visited.insert(cluster);
        clusters.push_back(cluster);
        const uint32_t next = entry(cluster);
        // A lost sector reads as 0xFFFFFFFF, so without this test first the break would pass for a
        // proper end of chain.
        if (isLost(cluster)) {
            status = csUnreadable;
            break;
        }
        if (next == 0xFFFFFFFF) {
            status = csEndOfChain;
            break;
        }
        if (next == 0) {
            if (clusters.size() - before == 1) {
                status = csAssumedContiguous;
                // With first 10 and 3 wanted, free entries 11 and 12 give 10, 11, 12; if 12 is in
                // use the run stops at 11 and the fit is short. The entry is read before isLost is
                // asked, because the read is what finds a sector lost.
                for (uint64_t more = uint64_t(first) + 1; more < limit && clusters.size() - before < wanted && entry(uint32_t(more)) == 0 && !isLost(more); ++more)
                    clusters.push_back(uint32_t(more));
            } else {
                status = csFreeInChain;
            }
            break;
        }
        if (next < 2 || next >= limit) {
            status = csInvalidCluster;
            break;
        }
        // Tested before the link is added, so 5 to 6 and back to 5 gives 5, 6 and no repeat.
        if (visited.count(next)) {
            status = csLoop;
            break;
        }
        cluster = next;
    }
    const uint64_t count = clusters.size() - before;
    fit = count == wanted ? cfExact : count < wanted ? cfShort : cfLong;
    return true;
}
