// FileSystems::ExFATTable: one copy of an exFAT allocation table, read in windows of 4096
// entries, with the cluster-chain walk of the exFAT volume scanner. Sectors the copy cannot give
// come from the other copy; a chain through a sector that no copy gives ends there.
#pragma once

#include "filesystems/src/EChainFit.h"
#include "filesystems/src/EChainStatus.h"
#include "filesystems/src/FATCopyView.h"
#include "filesystems/src/FATEntryWindow.h"
#include "filesystems/src/FileSystemInfo.h"
#include "foundation/src/Utils/DataViewDelegate.h"

#include <cstdint>
#include <vector>

namespace FileSystems {

class ExFATTable : public Utils::DataViewDelegate {
public:
    /// view: the file system's window (offset 0 at FirstSector), not owned.
    ExFATTable(Utils::DataView* view, const FileSystemInfo& info, uint32_t copyIndex);

    /// Chains ending in an end-of-chain value number at least ten times the defects.
    bool isPlausible();
    /// The entry of the cluster; 0 when it cannot be read.
    uint32_t entry(uint32_t cluster);
    /// Follows the chain from `first`; a free first entry assumes the free clusters after it up
    /// to what `size` bytes fill. Stops at loops and clusters outside the heap. Always true.
    bool readChain(uint32_t first, std::vector<uint32_t>& clusters, uint64_t size, EChainStatus& status, EChainFit& fit);

    uint64_t firstSector() const { return (FInfo.LengthOfFAT * FCopyIndex + FInfo.OffsetOfFirstFAT) / 512; }
    uint64_t sectorCount() const { return FInfo.LengthOfFAT / 512; }
    /// The cluster's entry lies in a sector that no copy could give.
    bool isLost(uint64_t cluster) const { return FCopy.isLost(cluster * 4 / 512); }

private:
    FileSystemInfo FInfo;
    uint32_t FCopyIndex;
    std::vector<uint32_t> FEntries;
    uint64_t FFirstEntry = 0;
    FATEntryWindow FCheckWindow;
    FATCopyView FCopy;
};

} // namespace FileSystems
