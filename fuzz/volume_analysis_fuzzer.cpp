// The volume analysis over the input as a small damaged disk: the file system its first block
// describes, walked with the options the input's last byte picks, and the tree visited the way
// the recovery engine visits it. Names read from the input reach the log through the volume dump.
#include "filesystems/src/EVolumeOption.h"
#include "filesystems/src/Volume.h"
#include "filesystems/src/VolumeAnalyzer.h"
#include "filesystems/src/VolumeObject.h"
#include "filesystems/tests/BootSectorRecords.h"
#include "foundation/src/Utils/DataView.h"
#include "fuzz/QuietLogs.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

using namespace FileSystems;

namespace {

class InputView : public Utils::DataView {
public:
    InputView(const uint8_t* data, size_t size)
        : FData(data)
        , FSize(size / 512 * 512)
    {
    }
    uint32_t blockSize() const override { return 512; }
    uint64_t blockCount() const override { return FSize / 512; }
    uint32_t maxSpan() const override { return 1 << 20; }
    const uint8_t* data(uint64_t offset, uint32_t length) override
    {
        if (offset > FSize || length > FSize - offset)
            return nullptr;
        return FData + offset;
    }

private:
    const uint8_t* FData;
    uint64_t FSize;
};

void visit(const VolumeObject* top, const Volume& volume, uint64_t endByte)
{
    std::vector<const VolumeObject*> queue { top };
    for (size_t i = 0; i < queue.size(); ++i) {
        for (size_t c = 0; c < queue[i]->getChildCount(); ++c)
            queue.push_back(queue[i]->getChild(c));
        // On-disk lengths and clusters never carry data past the cluster heap.
        if (queue[i]->getDataExtents().endPos() > endByte)
            __builtin_trap();
    }
    if (queue.size() > uint64_t(volume.getDirectoryCount()) + volume.getFileCount())
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::quietLogs();
    if (size < 512)
        return 0;
    InputView view(data, size);
    FileSystemInfo info = TestRecords::fromBootSector(view);
    if (info.FileSystem == fsUnknown)
        return 0;
    const uint8_t pick = data[size - 1];
    VolumeAnalyzer analyzer(&view);
    std::ignore = analyzer.setOption(voScanDataArea, pick & 1);
    std::ignore = analyzer.setOption(voUseDirectoryRanges, pick >> 1 & 1);
    std::ignore = analyzer.setOption(voUndottedDirectories, pick >> 2 & 1);
    if (pick & 2)
        info.SR.add(info.RelativeDataSector + (pick >> 3), info.RelativeDataSector + (pick >> 3) + 3);
    std::ignore = analyzer.addFileSystem(info);
    if (analyzer.start() != ErrorCodes::resOK)
        return 0;
    uint64_t last = 0;
    while (analyzer.getState() == lasRunning) {
        std::ignore = analyzer.step();
        if (analyzer.getCurrentBlock() > analyzer.getEndBlock() || (analyzer.getCurrentBlock() <= last && last != 0))
            __builtin_trap(); // the walk goes back or past the end
        last = analyzer.getCurrentBlock();
    }
    if (const Volume* volume = analyzer.getVolume(0)) {
        const uint64_t heapEnd = info.RelativeDataSector + info.BlockCount * (info.BlockSize / 512);
        const uint64_t endByte = std::max(info.EndSector - info.FirstSector, heapEnd) * 512;
        if (volume->getRootDirectory())
            visit(volume->getRootDirectory(), *volume, endByte);
        for (size_t i = 0; i < volume->getObjectCount(); ++i)
            visit(volume->getObject(i), *volume, endByte);
    }
    analyzer.reset();
    return 0;
}
