// FileSystems::ExFATBitmap.
#include "filesystems/src/ExFATBitmap.h"

using namespace FileSystems;

// Turns a cluster number into a bit of the bitmap, walks the extents in chain order to the byte
// holding it, and reads that byte's 512-byte sector.
ExFATBitmap::ExFATBitmap(Utils::DataView* view, const FileSystemInfo& info, Utils::ExtentSet extents)
    : Utils::DataViewDelegate(view)
    , FInfo(info)
    , FExtents(std::move(extents))
{
}

int ExFATBitmap::allocated(uint64_t cluster)
{
    if (cluster < 2 || cluster - 2 >= FInfo.BlockCount)
        return -1;
    // Bit 0 stands for cluster 2, so cluster 13 is bit 11: byte 1, bit 3.
    uint64_t byte = (cluster - 2) / 8;
    for (const auto& extent : FExtents) {
        if (byte >= extent.length()) {
            byte -= extent.length();
            continue;
        }
        const uint64_t at = extent.begin() + byte;
        const uint8_t* block = data(at / 512 * 512, 512);
        if (!block)
            return -1;
        return (block[at % 512] >> ((cluster - 2) % 8)) & 1;
    }
    return -1;
}
