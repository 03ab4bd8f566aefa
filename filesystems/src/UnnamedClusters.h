// FileSystems::UnnamedClusters: clusters that the table or the allocation bitmap holds in use but
// that no entry names. A camera writes a file's chain or bitmap bits before its entry: power cut
// in between leaves them so, and a deleted file whose run lies there would be saved with the
// lost file's bytes. They are never a deleted file's.
#pragma once

#include "foundation/src/Utils/ExtentSet.h"

#include <cstdint>
#include <string>

namespace FileSystems {

class VolumeObjectImpl;

class UnnamedClusters {
public:
    /// `what` says how the clusters are in use, as a line shows it after "is" or "are".
    explicit UnnamedClusters(std::string what);

    /// Bytes from the file system's first block that are in use.
    void add(uint64_t begin, uint64_t end);
    void add(const Utils::ExtentSet& extents);
    /// Bytes that an entry names: they are no longer counted.
    void name(const Utils::ExtentSet& extents);
    bool empty() const { return FInUse.empty(); }

    /// The first byte of the run, counted in the run's own bytes, that lies in these clusters.
    bool firstIn(const Utils::ExtentSet& run, uint64_t& offset) const;
    /// Keeps the deleted file's run up to its first cluster here (none of it where that is its
    /// first). False where nothing of its run is here.
    bool claim(VolumeObjectImpl& deleted, uint64_t clusterBytes) const;

private:
    std::string FWhat;
    Utils::ExtentSet FInUse;
};

} // namespace FileSystems
