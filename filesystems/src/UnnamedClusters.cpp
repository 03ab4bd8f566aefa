// FileSystems::UnnamedClusters.
#include "filesystems/src/UnnamedClusters.h"

#include "filesystems/src/ClusterOwners.h"
#include "filesystems/src/VolumeObjectImpl.h"

#include <algorithm>

using namespace FileSystems;

// Collects byte ranges in use, takes out those that entries name, and cuts a deleted file's run
// where it first meets what remains. name() subtracts only from what is already held, so add() has
// to come before it, and claim() after both. claim() finds the place with firstIn() and leaves the
// cutting to ClusterOwners::cut().
UnnamedClusters::UnnamedClusters(std::string what)
    : FWhat(std::move(what))
{
}

void UnnamedClusters::add(uint64_t begin, uint64_t end)
{
    if (end > begin)
        FInUse.add(begin, end);
}

void UnnamedClusters::add(const Utils::ExtentSet& extents)
{
    for (const auto& extent : extents)
        add(extent.begin(), extent.end());
}

void UnnamedClusters::name(const Utils::ExtentSet& extents)
{
    if (!FInUse.empty())
        FInUse.subtract(extents);
}

bool UnnamedClusters::firstIn(const Utils::ExtentSet& run, uint64_t& offset) const
{
    uint64_t before = 0; // the run's bytes before this extent
    for (const auto& extent : run) {
        const size_t index = FInUse.findIndexOf(extent.begin());
        for (size_t i = index; i < FInUse.size() && FInUse[i].begin() < extent.end(); ++i) {
            if (FInUse[i].end() <= extent.begin())
                continue;
            // Run 4096-8192 and 16384-20480 with 18432-20480 in use: the first extent leaves
            // `before` at 4096, the second gives 4096 + (18432 - 16384) = 6144, which claim()
            // rounds down to 4096 for clusters of 4096 bytes.
            offset = before + (std::max(FInUse[i].begin(), extent.begin()) - extent.begin());
            return true;
        }
        before += extent.length();
    }
    return false;
}

bool UnnamedClusters::claim(VolumeObjectImpl& deleted, uint64_t clusterBytes) const
{
    if (!deleted.sharedExtents() || deleted.sharedExtents()->empty() || FInUse.empty())
        return false;
    uint64_t offset = 0;
    if (!firstIn(*deleted.sharedExtents(), offset))
        return false;
    // Only whole clusters of the run are its own.
    if (clusterBytes != 0)
        offset -= offset % clusterBytes;
    ClusterOwners::cut(deleted, offset, clusterBytes, FWhat);
    return true;
}
