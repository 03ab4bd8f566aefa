// FileSystems::ExFATBitmap.
#include "filesystems/src/ExFATBitmap.h"

using namespace FileSystems;

ExFATBitmap::ExFATBitmap(Utils::DataView* view, const FileSystemInfo& info, Utils::ExtentSet extents)
    : Utils::DataViewDelegate(view)
    , FInfo(info)
    , FExtents(std::move(extents))
{
}
