// FileSystems::ExFATBitmap: where an exFAT volume's allocation bitmap lies (bytes from the file
// system's first block, in chain order). Kept with the walk; no decision reads it.
#pragma once

#include "filesystems/src/FileSystemInfo.h"
#include "foundation/src/Utils/DataViewDelegate.h"
#include "foundation/src/Utils/ExtentSet.h"

namespace FileSystems {

class ExFATBitmap : public Utils::DataViewDelegate {
public:
    ExFATBitmap(Utils::DataView* view, const FileSystemInfo& info, Utils::ExtentSet extents);

    const Utils::ExtentSet& extents() const { return FExtents; }

private:
    FileSystemInfo FInfo;
    Utils::ExtentSet FExtents;
};

} // namespace FileSystems
