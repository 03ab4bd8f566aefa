// FileSystems::FATTable.
#include "filesystems/src/FATTable.h"

#include "filesystems/src/BlockReadInternal.h"
#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Utils/ByteOrder.h"

#include <algorithm>
#include <unordered_set>

using namespace FileSystems;

namespace {
// Gives access to the entries of a FAT12, FAT16 or FAT32 table and follows cluster chains through
// them. A FAT12 or FAT16 table is decoded whole by the constructor and kept only if its chains
// pass the checks; for FAT32, FEntries is a window that entry() moves to wherever it is asked. The
// chain, chain-head and bad-cluster queries read through entry(), which answers 0 both for a free
// cluster and for one it cannot supply, so they consult isLost() or stay within clusterLimit() to
// tell the two apart.
constexpr uint64_t EntriesPerSector = 128;
// One reload covers 4096 / 128 = 32 sectors, so a walk forward through the table reloads once in
// 4096 entries.
constexpr uint64_t ReloadEntries = 4096;
} // namespace

FATTable::FATTable(Utils::DataView* view, const FileSystemInfo& info, uint32_t copyIndex, bool judged)
    : Utils::DataViewDelegate(view)
    , FInfo(info)
    , FCopyIndex(copyIndex)
    , FCopy(view, info.OffsetOfFirstFAT / 512, info.LengthOfFAT / 512, info.NumberOfFATs, copyIndex,
          info.FileSystem == fsFAT32 ? FAT32EndOfChain.high : 0xFFFFFFFF)
{
    const uint32_t bits = FInfo.FileSystem == fsFAT12 ? 12 : FInfo.FileSystem == fsFAT16 ? 16 : 32;
    // Set up before the first decode, which reads through FCopy. Clusters are numbered from 2, so
    // 100 blocks are clusters 2 to 101 and the limit passed is 102.
    if (judged)
        FCopy.judgeDifferences(bits, FInfo.BlockCount + 2);
    switch (FInfo.FileSystem) {
    case fsFAT12:
    case fsFAT16: {
        const bool narrow = FInfo.FileSystem == fsFAT12;
        FEndOfChain = narrow ? FAT12EndOfChain : FAT16EndOfChain;
        std::vector<uint16_t> decoded;
        auto decode = [&] {
            decoded.clear();
            return narrow ? decodeFAT12Entries(FCopy, 0, sectorCount(), decoded, true)
                          : decodeFAT16Entries(FCopy, 0, sectorCount(), decoded, true);
        };
        bool read = decode();
        // The first decode supplies the links that show which zeroed sectors are claimed. If any
        // sector is then marked lost, the entries are decoded again, since the first result was
        // made before the marks were set.
        if (read && markZeroedSectors(decoded))
            read = decode();
        // When reading or the check fails, FEntries stays empty, which is what isPlausible() tests
        // for these two types.
        if (read && checkChains(decoded, FEndOfChain).passes())
            FEntries.assign(decoded.begin(), decoded.end());
        break;
    }
    case fsFAT32:
        FEndOfChain = FAT32EndOfChain;
        // No decoded entries are needed here: for FAT32, markZeroedSectors() takes the links
        // straight from the sectors it reads.
        markZeroedSectors({});
        break;
    default:
        break;
    }
}

// A sector is marked lost only when it is wholly zero and some link names a cluster with an entry
// in it; a zeroed sector that no link names is taken as plain free space. Returns whether anything
// was marked, so that the caller knows to decode again.
bool FATTable::markZeroedSectors(const std::vector<uint16_t>& decoded)
{
    const uint64_t sectors = std::min(sectorCount(), FCopy.blockCount());
    const uint64_t limit = FInfo.BlockCount + 2;
    const uint32_t bits = FInfo.FileSystem == fsFAT12 ? 12 : FInfo.FileSystem == fsFAT16 ? 16 : 32;
    auto entrySector = [bits](uint64_t cluster, uint32_t byte) {
        return ((bits == 12 ? cluster * 3 / 2 : cluster * bits / 8) + byte) / BlockBytes;
    };
    std::vector<bool> zeroed(sectors), claimed(sectors);
    auto claim = [&](uint64_t value) {
        if (value < 2 || value >= limit)
            return;
        // The sectors of the entry's first and last byte are both claimed. They differ for FAT12
        // cluster 341, whose bytes 511 and 512 lie in sectors 0 and 1.
        for (const uint32_t byte : { 0u, bits == 32 ? 3u : 1u })
            if (const uint64_t sector = entrySector(value, byte); sector < sectors)
                claimed[sector] = true;
    };
    for (uint64_t sector = 0; sector < sectors; ++sector) {
        const uint8_t* bytes = readBlocks(FCopy, sector);
        // A skipped sector keeps `zeroed` false, so it is not marked by the loop at the end.
        if (!bytes || FCopy.isLost(sector))
            continue;
        zeroed[sector] = std::all_of(bytes, bytes + BlockBytes, [](uint8_t byte) { return byte == 0; });
        if (bits == 32)
            for (uint64_t i = 0; i < EntriesPerSector; ++i)
                claim(Utils::readLittleEndian32(bytes + i * 4) & FAT32LinkMask);
    }
    for (uint64_t cluster = 2; cluster < decoded.size(); ++cluster)
        claim(decoded[cluster]);
    // A chain runs into free clusters, a whole sector of them, in every copy: the sector was
    // wiped, and the chains through it are lost rather than ending there.
    bool marked = false;
    for (uint64_t sector = 0; sector < sectors; ++sector) {
        // In a FAT16 table, a link to cluster 300 claims byte 600, thus sector 1. If that sector
        // holds nothing but zeros, it is marked.
        if (!zeroed[sector] || !claimed[sector])
            continue;
        LOG_WARNING_GLOBAL() << "Table sector " << sector << " of copy " << FCopyIndex
                             << " holds only free clusters that chains run into, in every copy: the chains through it are lost";
        FCopy.markLost(sector);
        marked = true;
    }
    return marked;
}

FATTable::~FATTable() = default;

uint64_t FATTable::firstSector() const
{
    // Offset and length are in bytes. With the first table at byte 16384 and 4608 bytes per table,
    // copy 1 starts at sector 20992 / 512 = 41 of the view.
    return (uint64_t(FCopyIndex) * FInfo.LengthOfFAT + FInfo.OffsetOfFirstFAT) / 512;
}

bool FATTable::isPlausible()
{
    switch (FInfo.FileSystem) {
    case fsFAT12:
    case fsFAT16:
        return !FEntries.empty();
    case fsFAT32:
        // Unlike the other types, whose check was made once at construction, FAT32 runs its check
        // again on each call.
        return checkChains32(FWindow, FCopy, 0, sectorCount()).passes();
    default:
        return false;
    }
}

uint32_t FATTable::entry(uint32_t cluster)
{
    // The first comparison also keeps the unsigned subtraction in the second from wrapping.
    if (cluster >= FFirstEntry && cluster - FFirstEntry < FEntries.size())
        return FEntries[cluster - FFirstEntry];
    if (FInfo.FileSystem != fsFAT32)
        return 0;
    const uint64_t tableEnd = sectorCount() * EntriesPerSector;
    // The window starts on a sector boundary: cluster 5000 gives 4992, and the window runs up to
    // 9087 if the table is that long. A cluster past the table leaves the window empty, and the
    // result is 0.
    const uint64_t begin = cluster - cluster % EntriesPerSector;
    FEntries.clear();
    FFirstEntry = begin;
    const uint64_t end = std::min(begin + ReloadEntries, tableEnd);
    for (uint64_t at = begin; at < end; at += EntriesPerSector) {
        const uint8_t* sector = readBlocks(FCopy, at / EntriesPerSector);
        // Entries read before the failed sector stay usable. The wanted cluster lies in the first
        // sector of the window, so only a failure there costs it its value.
        if (!sector)
            break;
        for (uint64_t i = 0; i < EntriesPerSector && at + i < end; ++i)
            FEntries.push_back(Utils::readLittleEndian32(sector + i * 4) & FAT32LinkMask);
    }
    if (cluster >= FFirstEntry && cluster - FFirstEntry < FEntries.size())
        return FEntries[cluster - FFirstEntry];
    return 0;
}

uint64_t FATTable::entrySector(uint64_t cluster) const
{
    const uint64_t byte = FInfo.FileSystem == fsFAT12 ? cluster * 3 / 2 : FInfo.FileSystem == fsFAT16 ? cluster * 2 : cluster * 4;
    return firstSector() + byte / BlockBytes;
}

bool FATTable::isLost(uint64_t cluster) const
{
    if (FCopy.lostSectors().empty())
        return false;
    // A FAT12 entry may straddle two sectors.
    const uint64_t first = FInfo.FileSystem == fsFAT12 ? cluster * 3 / 2 : FInfo.FileSystem == fsFAT16 ? cluster * 2 : cluster * 4;
    const uint64_t last = FInfo.FileSystem == fsFAT12 ? first + 1 : FInfo.FileSystem == fsFAT16 ? first + 1 : first + 3;
    return FCopy.isLost(first / 512) || FCopy.isLost(last / 512);
}

bool FATTable::isLink(uint32_t value) const
{
    // The bad mark is a separate bound because a volume's cluster range may reach up to the values
    // from the mark on, which are never links.
    return value >= 2 && value < FInfo.BlockCount + 2 && value < FEndOfChain.badMark();
}

uint64_t FATTable::clusterLimit() const
{
    const uint64_t sectors = std::min(sectorCount(), FCopy.blockCount());
    // The smaller of what the volume has and what the table can describe: 9 FAT12 sectors hold 9 *
    // 4096 / 12 = 3072 entries, whatever the block count says.
    return std::min<uint64_t>(
        FInfo.BlockCount + 2, sectors * BlockBytes * 8 / (FInfo.FileSystem == fsFAT12 ? 12 : FInfo.FileSystem == fsFAT16 ? 16 : 32));
}

const std::vector<uint32_t>& FATTable::chainHeads()
{
    if (FChainHeadsFound)
        return FChainHeads;
    // Set before the scan so that an empty result is remembered too. Later calls return the same
    // list without reading the table.
    FChainHeadsFound = true;
    const uint64_t limit = clusterLimit();
    std::vector<bool> named(limit);
    for (uint64_t cluster = 2; cluster < limit; ++cluster)
        if (const uint32_t next = entry(uint32_t(cluster)); isLink(next) && next < limit)
            named[next] = true;
    // Heads can be told only after the first pass has seen each link, because a link may point
    // backwards. With 5 linking to 6 and 6 ending the chain, 6 is named and 5 is the head. A
    // cluster holding just an end mark that nothing names is a chain of one.
    for (uint64_t cluster = 2; cluster < limit; ++cluster) {
        const uint32_t next = entry(uint32_t(cluster));
        // A cluster marked bad holds no chain, though FAT12's end range holds its mark.
        const bool used = (isLink(next) && next < limit) || (FEndOfChain.holds(next) && next != FEndOfChain.badMark());
        if (!named[cluster] && !isLost(cluster) && used)
            FChainHeads.push_back(uint32_t(cluster));
    }
    return FChainHeads;
}

bool FATTable::isMarkedBad(uint32_t cluster) { return entry(cluster) == FEndOfChain.badMark() && !isLost(cluster); }

const std::vector<uint32_t>& FATTable::badClusters()
{
    if (FBadClustersFound)
        return FBadClusters;
    FBadClustersFound = true;
    const uint64_t limit = clusterLimit();
    for (uint64_t cluster = 2; cluster < limit; ++cluster)
        if (isMarkedBad(uint32_t(cluster)))
            FBadClusters.push_back(uint32_t(cluster));
    return FBadClusters;
}

// Returns true on each path; the outcome is in `status` and `fit`. `clusters` holds what was
// gathered up to the point where the chain stopped, and is empty when `first` is out of range.
bool FATTable::readChain(uint32_t first, std::vector<uint32_t>& clusters, uint64_t size, EChainStatus& status, EChainFit& fit)
{
    clusters.clear();
    // Rounds up: 4097 bytes in blocks of 4096 need 2 clusters. A size of 0 wants none, so any
    // chain found for it is reported as cfLong.
    const uint64_t wanted = FInfo.BlockSize ? (size + FInfo.BlockSize - 1) / FInfo.BlockSize : 0;
    const uint64_t limit = FInfo.BlockCount + 2;
    if (first < 2 || first >= limit) {
        status = csInvalidCluster;
        fit = cfShort;
        return true;
    }
    std::unordered_set<uint32_t> visited;
    for (uint32_t cluster = first;;) {
        // A chain 5, 6, 5 ends here with 5 and 6 in the list; without the check a looped chain
        // would never end.
        if (!visited.insert(cluster).second) {
            status = csLoop;
            break;
        }
        clusters.push_back(cluster);
        const uint32_t next = entry(cluster);
        // The cluster itself is kept, as the chain did lead to it, but the value read for it
        // cannot be used. Testing this before the value keeps a lost entry that reads 0 from being
        // taken for a deleted file's.
        if (isLost(cluster)) {
            status = csUnreadable;
            break;
        }
        if (isLink(next)) {
            cluster = next;
            continue;
        }
        // FAT12's end-of-chain range also holds the bad-cluster mark and reserved values (the
        // table checks count them as ends); a chain that meets one here does not end properly.
        if (FInfo.FileSystem == fsFAT12 && next >= 0xFF0 && next <= 0xFF7) {
            status = csInvalidCluster;
            break;
        }
        if (FEndOfChain.holds(next)) {
            status = csEndOfChain;
            break;
        }
        if (next == 0) {
            if (clusters.size() == 1) {
                // A deleted file's entries are freed: take the free clusters after its first,
                // as many as its size needs, passing over those marked bad, which never held its
                // data. The list cannot outgrow the clusters there are.
                status = csAssumedContiguous;
                // With `first` 10, three clusters wanted and 11 marked bad, the result is 10, 12,
                // 13. A cluster in use or a lost entry stops the run early, and `fit` then comes
                // out as cfShort.
                for (uint64_t more = uint64_t(first) + 1; clusters.size() < wanted && more < limit && !isLost(more); ++more) {
                    const uint32_t value = entry(uint32_t(more));
                    if (value == FEndOfChain.badMark())
                        continue;
                    if (value != 0)
                        break;
                    clusters.push_back(uint32_t(more));
                }
            } else {
                // At least one link was followed before the free entry, so this is a broken chain
                // and is not extended by guesswork.
                status = csFreeInChain;
            }
            break;
        }
        status = csInvalidCluster;
        break;
    }
    fit = clusters.size() == wanted ? cfExact : clusters.size() < wanted ? cfShort : cfLong;
    return true;
}
