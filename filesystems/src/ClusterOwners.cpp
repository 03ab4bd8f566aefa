// FileSystems::ClusterOwners.
#include "filesystems/src/ClusterOwners.h"

#include "filesystems/src/VolumeObjectImpl.h"
#include "foundation/src/Log/LogMacros.h"

#include <algorithm>

using namespace FileSystems;

// Records which bytes each holder has and shortens deleted files' runs to match. Adding only
// appends and clears FSettled; settle() builds the sorted map without overlaps once firstHeld() or
// around() next asks. claim() passes the offset firstHeld() finds to cut(), which trims the run
// and records the reason. Empty or reversed ranges are dropped here.
void ClusterOwners::add(uint64_t begin, uint64_t end, const std::string& name)
{
    if (end <= begin)
        return;
    FAdded.push_back({ begin, Held { end, name } });
    FSettled = false;
}

void ClusterOwners::add(const Utils::ExtentSet& extents, const std::string& name)
{
    for (const auto& extent : extents)
        add(extent.begin(), extent.end(), name);
}

void ClusterOwners::settle()
{
    if (FSettled)
        return;
    FSettled = true;
    // Stable, so of two ranges with the same begin the one added first keeps the bytes.
    std::stable_sort(FAdded.begin(), FAdded.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    FHeld.clear();
    uint64_t covered = 0;
    for (const auto& [begin, held] : FAdded) {
        // A range keeps only what lies past those before it: after [0,100), a [10,20) is dropped
        // and [50,150) is held as [100,150).
        const uint64_t from = std::max(begin, covered);
        if (held.end <= from)
            continue;
        FHeld.emplace(from, held);
        covered = held.end;
    }
    // The trimmed ranges become the input again, so that the next rebuild merges later additions
    // with them.
    FAdded.clear();
    for (const auto& [begin, held] : FHeld)
        FAdded.push_back({ begin, held });
}

bool ClusterOwners::firstHeld(const Utils::ExtentSet& run, uint64_t& offset, const std::string*& name)
{
    settle();
    uint64_t before = 0; // the run's bytes before this extent
    for (const auto& extent : run) {
        // The holder before the upper bound counts too if it reaches past the extent's first byte.
        // With [4096,8192) held, a run of [0,2048) and [6144,10240) gives offset 2048.
        auto at = FHeld.upper_bound(extent.begin());
        if (at != FHeld.begin() && std::prev(at)->second.end > extent.begin())
            --at;
        if (at != FHeld.end() && at->first < extent.end()) {
            offset = before + (std::max(at->first, extent.begin()) - extent.begin());
            // Points into FHeld, so it holds only until a later addition is settled.
            name = &at->second.name;
            return true;
        }
        before += extent.length();
    }
    return false;
}

Utils::ExtentSet ClusterOwners::around(uint64_t first, uint64_t clusterBytes, uint64_t clusters, uint64_t end)
{
    settle();
    Utils::ExtentSet taken;
    uint64_t at = first;
    while (clusters != 0 && clusterBytes != 0 && at + clusterBytes <= end) {
        auto next = FHeld.upper_bound(at);
        if (next != FHeld.begin() && std::prev(next)->second.end > at) {
            // Held here: on past the holder, to the next cluster's start.
            const uint64_t past = std::prev(next)->second.end;
            // Rounded up to stay on whole clusters from `first`: with 4096-byte clusters, a holder
            // ending 5000 bytes on moves `at` by 8192.
            at += (past - at + clusterBytes - 1) / clusterBytes * clusterBytes;
            continue;
        }
        const uint64_t free = (std::min(end, next == FHeld.end() ? end : next->first) - at) / clusterBytes;
        // The next holder begins inside this cluster, so it is not wholly free.
        if (free == 0) {
            at += clusterBytes;
            continue;
        }
        const uint64_t count = std::min(clusters, free);
        taken.append(at, at + count * clusterBytes);
        clusters -= count;
        at += count * clusterBytes;
    }
    return taken;
}

void ClusterOwners::cut(VolumeObjectImpl& deleted, uint64_t offset, uint64_t clusterBytes, const std::string& what)
{
    std::string reason;
    if (offset == 0) {
        deleted.setExtents(nullptr);
        reason = "its first cluster is " + what;
    } else {
        auto kept = std::make_shared<Utils::ExtentSet>();
        uint64_t left = offset;
        for (const auto& extent : *deleted.sharedExtents()) {
            const uint64_t length = std::min(left, extent.length());
            if (length == 0)
                break;
            kept->append(extent.begin(), extent.begin() + length);
            left -= length;
        }
        deleted.setExtents(std::move(kept));
        // Rounded up: 10000 bytes in 4096-byte clusters want 3, and a cut at 8192 keeps the first
        // 2. A cluster size of 0 reports 0 instead of dividing by it.
        const uint64_t wanted = clusterBytes ? (deleted.size() + clusterBytes - 1) / clusterBytes : 0;
        reason = "its clusters after the first " + std::to_string(clusterBytes ? offset / clusterBytes : 0) + " of its "
            + std::to_string(wanted) + " are " + what;
    }
    if (!deleted.partialReason().empty())
        reason = deleted.partialReason() + "; " + reason;
    LOG_WARNING_GLOBAL() << "'" << deleted.name() << "' is " << (offset == 0 ? "lost" : "partial") << ": " << reason;
    deleted.setPartialReason(std::move(reason));
}

bool ClusterOwners::claim(VolumeObjectImpl& deleted, uint64_t clusterBytes)
{
    if (!deleted.sharedExtents() || deleted.sharedExtents()->empty())
        return false;
    uint64_t offset = 0;
    const std::string* name = nullptr;
    if (!firstHeld(*deleted.sharedExtents(), offset, name))
        return false;
    cut(deleted, offset, clusterBytes, "now held by " + *name);
    return true;
}
