// FileSystems::ClusterOwners: the clusters that present files and folders hold (bytes from the
// file system's first block), each with its holder's name, so that a deleted file's run is saved
// only as far as its bytes are still its own.
#pragma once

#include "foundation/src/Utils/ExtentSet.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace FileSystems {

class VolumeObjectImpl;

class ClusterOwners {
public:
    /// `name` (as a line shows it: quoted, or "the root folder") holds the bytes [begin, end).
    /// Where two holders' ranges overlap (cross-linked chains), the one beginning first names them.
    void add(uint64_t begin, uint64_t end, const std::string& name);
    void add(const Utils::ExtentSet& extents, const std::string& name);

    /// A deleted file whose run reaches held clusters: where its first cluster is held it loses
    /// its extents, else it keeps those before the first held one; either way its reason names
    /// the holder. False where nothing of its run is held.
    bool claim(VolumeObjectImpl& deleted, uint64_t clusterBytes);

    /// The first byte of the run, counted in the run's own bytes, that a holder has, and who.
    bool firstHeld(const Utils::ExtentSet& run, uint64_t& offset, const std::string*& name);
    /// The clusters a file of `clusters` clusters written from the one at byte `first` on would
    /// have taken, passing over those held (the holes between present files), up to byte `end`.
    Utils::ExtentSet around(uint64_t first, uint64_t clusterBytes, uint64_t clusters, uint64_t end);
    /// Keeps the deleted file's run up to its byte `offset` (none of it at 0), its reason saying
    /// that its first cluster, or its clusters after that many, `what` (e.g. "held by ...").
    static void cut(VolumeObjectImpl& deleted, uint64_t offset, uint64_t clusterBytes, const std::string& what);

private:
    struct Held {
        uint64_t end;
        std::string name;
    };
    void settle();

    std::vector<std::pair<uint64_t, Held>> FAdded;
    std::map<uint64_t, Held> FHeld; // by first byte; the ranges do not overlap
    bool FSettled = true;
};

} // namespace FileSystems
