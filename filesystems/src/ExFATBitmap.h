// FileSystems::ExFATBitmap: where an exFAT volume's allocation bitmap lies (bytes from the file
// system's first block, in chain order), and whether it says a cluster is in use.
#pragma once

#include "filesystems/src/FileSystemInfo.h"
#include "foundation/src/Utils/DataViewDelegate.h"
#include "foundation/src/Utils/ExtentSet.h"

namespace FileSystems {

class ExFATBitmap : public Utils::DataViewDelegate {
public:
    ExFATBitmap(Utils::DataView* view, const FileSystemInfo& info, Utils::ExtentSet extents);

    const Utils::ExtentSet& extents() const { return FExtents; }

    /// 1 where the bitmap marks the cluster in use, 0 where free, -1 where it does not say
    /// (a cluster past its end, or its sector cannot be read).
    int allocated(uint64_t cluster);

private:
    FileSystemInfo FInfo;
    Utils::ExtentSet FExtents;
};

} // namespace FileSystems
