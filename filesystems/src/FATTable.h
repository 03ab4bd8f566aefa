// FileSystems::FATTable: one copy of the FAT12, FAT16 or FAT32 table of a found file system, with
// the entry lookup and the cluster-chain walk of the volume scanner. FAT12 and FAT16 tables are
// decoded whole at construction; FAT32 tables are read in windows of 4096 entries. Sectors the
// copy cannot give, or gives worse than another copy, come from that copy; a chain through a
// sector that no copy gives, or that every copy holds wiped, ends there.
#pragma once

#include "filesystems/src/EChainFit.h"
#include "filesystems/src/EChainStatus.h"
#include "filesystems/src/FATCopyView.h"
#include "filesystems/src/FATEntryWindow.h"
#include "filesystems/src/FATTableChecks.h"
#include "filesystems/src/FileSystemInfo.h"
#include "foundation/src/Utils/DataViewDelegate.h"

#include <cstdint>
#include <vector>

namespace FileSystems {

class FATTable : public Utils::DataViewDelegate {
public:
    /// Copy `copyIndex` (0 for the first table) of the file system `info` describes; `view` is
    /// the file system's view (block 0 is its first block), not owned. Unless `judged` is false,
    /// a sector where the copies differ is taken from the copy whose entries make more sense;
    /// otherwise the copy's own sectors are read, another's only where its own cannot be.
    FATTable(Utils::DataView* view, const FileSystemInfo& info, uint32_t copyIndex, bool judged = true);
    ~FATTable() override;

    /// FAT12/16: the copy decoded with consistent chains; FAT32: its chain check passes.
    bool isPlausible();
    /// The entry of the cluster; 0 when it is not available.
    uint32_t entry(uint32_t cluster);
    /// Follows the chain from `first`, protected against loops and clusters out of range; a
    /// free first entry assumes the free clusters after it, passing over those marked bad, up to
    /// the clusters that `size` bytes fill. A link is a cluster number up to the volume's last
    /// cluster, whatever the width's marks above it. Always true.
    bool readChain(uint32_t first, std::vector<uint32_t>& clusters, uint64_t size, EChainStatus& status, EChainFit& fit);

    /// The table's first sector and its length in sectors, on the view.
    uint64_t firstSector() const;
    uint64_t sectorCount() const { return FInfo.LengthOfFAT / 512; }
    /// The sector of the view holding the first byte of the cluster's entry in this copy.
    uint64_t entrySector(uint64_t cluster) const;
    /// The cluster's entry lies in a sector that no copy could give.
    bool isLost(uint64_t cluster) const;
    /// Clusters in use (a link or an end mark, outside lost sectors) that no link names: the
    /// first clusters of chains. Found once, on the first call.
    const std::vector<uint32_t>& chainHeads();
    /// The cluster's entry holds the bad-cluster mark (in a sector some copy gives).
    bool isMarkedBad(uint32_t cluster);
    /// The clusters marked bad, in order. Found once, on the first call.
    const std::vector<uint32_t>& badClusters();

private:
    /// Sectors of nothing but free entries that links run into are marked lost; `decoded` holds
    /// a FAT12 or FAT16 table's entries. True when one was.
    bool markZeroedSectors(const std::vector<uint16_t>& decoded);
    /// A link that names a cluster of the volume: below its cluster limit and below the width's
    /// marks (on a FAT12 volume of 4,084 clusters, 0xFF0 to 0xFF5 are clusters).
    bool isLink(uint32_t value) const;
    /// The clusters the entries of the table's sectors can name.
    uint64_t clusterLimit() const;

    FileSystemInfo FInfo;
    uint32_t FCopyIndex;
    EndOfChainRange FEndOfChain { 1, 0 }; // holds nothing until the kind sets it
    std::vector<uint32_t> FEntries;
    uint64_t FFirstEntry = 0; // cluster of FEntries[0]
    FATEntryWindow FWindow;
    FATCopyView FCopy;
    std::vector<uint32_t> FChainHeads;
    bool FChainHeadsFound = false;
    std::vector<uint32_t> FBadClusters;
    bool FBadClustersFound = false;
};

} // namespace FileSystems
