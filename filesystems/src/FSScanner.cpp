// FileSystems::FSScanner.
#include "filesystems/src/FSScanner.h"

using namespace FileSystems;

FSScanner::FSScanner(const VolumeOptions& options, Utils::DataView* view, const FileSystemInfo& info)
    : Utils::DataViewDelegate(view)
    , FOptions(options)
    , FInfo(info)
{
}

FSScanner::~FSScanner() = default;
