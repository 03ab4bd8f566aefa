// FileSystems::FSScanner.
#include "filesystems/src/FSScanner.h"

#include "filesystems/src/VolumeObjectImpl.h"

#include <algorithm>

using namespace FileSystems;

FSScanner::FSScanner(const VolumeOptions& options, Utils::DataView* view, const FileSystemInfo& info)
    : Utils::DataViewDelegate(view)
    , FOptions(options)
    , FInfo(info)
{
}

FSScanner::~FSScanner() = default;

uint64_t FSScanner::endSector() const
{
    return FInfo.EndSector > FInfo.FirstSector ? FInfo.EndSector - FInfo.FirstSector : 0;
}

uint64_t FSScanner::dataEndSector() const
{
    return std::min(endSector(), FInfo.BlockCount * FSectorsPerCluster + FInfo.RelativeDataSector);
}

uint64_t FSScanner::sectorOfCluster(uint64_t cluster) const
{
    if (cluster < 2 || cluster > FInfo.BlockCount + 2)
        return NoSector;
    return (cluster - 2) * FSectorsPerCluster + FInfo.RelativeDataSector;
}

uint32_t FSScanner::heldBytes(uint64_t sector) const
{
    if (sector >= FSourceEnd / 512)
        return sector == FSourceEnd / 512 ? uint32_t(FSourceEnd % 512) : 0;
    return 512;
}

bool FSScanner::setClusterGeometry()
{
    FSectorsPerCluster = FInfo.BlockSize / 512;
    return FSectorsPerCluster != 0;
}

void FSScanner::addStartRanges(Utils::ExtentSet& ranges, bool rootCluster) const
{
    const uint64_t root = rootCluster ? sectorOfCluster(FInfo.RootDirectoryCluster) : NoSector;
    if (FOptions[voUseDirectoryRanges]) {
        ranges = FInfo.SR;
        // The root named by a boot sector is a directory even where the layout analysis, which
        // weighs every field, did not take its content for one.
        if (root != NoSector && isFromBootSector(FInfo))
            ranges.add(root, root + FSectorsPerCluster);
    } else if (FOptions[voScanDataArea]) {
        if (FInfo.RelativeDataSector < endSector())
            ranges.add(FInfo.RelativeDataSector, endSector());
    } else if (root != NoSector) {
        ranges.add(root, root + FSectorsPerCluster);
    } else if (rootCluster && FInfo.RelativeDataSector < endSector()) {
        // A root cluster that names no cluster of the volume (a damaged boot sector): the
        // folders are looked for in the whole data area, as the wider scan does, or no entry
        // of the volume would be found.
        ranges.add(FInfo.RelativeDataSector, endSector());
    }
}

uint64_t FSScanner::clusterOfSector(uint64_t sector) const
{
    if (sector < FInfo.RelativeDataSector || (sector - FInfo.RelativeDataSector) % FSectorsPerCluster != 0)
        return NoSector;
    return (sector - FInfo.RelativeDataSector) / FSectorsPerCluster + 2;
}

std::map<uint64_t, std::string> FSScanner::folderNames(
    const std::vector<std::unique_ptr<VolumeObjectImpl>>& directories, bool (*skip)(const VolumeObjectImpl&))
{
    std::map<uint64_t, std::string> names;
    for (const auto& directory : directories)
        for (const auto& child : directory->children())
            if (child->isDirectory() && !(skip && skip(*child)))
                names.try_emplace(child->dataLocation(),
                    std::string(child->deleted() ? "the deleted" : "the") + " folder '" + child->name() + "'");
    return names;
}
