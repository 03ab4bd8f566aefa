// The block recognisers of the file-system analysis over the input as a small disk: every
// recogniser at every 512-byte block, each component's summary and log dump, the FAT table
// reader and its chain walk over what the boot sectors describe, and the directory-entry tests.
#include "filesystems/src/Analyzers/AnalyzerExFATBootSector.h"
#include "filesystems/src/Analyzers/AnalyzerExFATTable.h"
#include "filesystems/src/Analyzers/AnalyzerFAT12Table.h"
#include "filesystems/src/Analyzers/AnalyzerFAT16Table.h"
#include "filesystems/src/Analyzers/AnalyzerFAT1XBootSector.h"
#include "filesystems/src/Analyzers/AnalyzerFAT32BootSector.h"
#include "filesystems/src/Analyzers/AnalyzerFAT32Table.h"
#include "filesystems/src/Analyzers/AnalyzerFATDirectory.h"
#include "filesystems/src/Analyzers/AnalyzerMBRPartitionScheme.h"
#include "filesystems/src/ComponentFAT1XBootSector.h"
#include "filesystems/src/ComponentFAT32BootSector.h"
#include "filesystems/src/ExFATEntryClassifier.h"
#include "filesystems/src/FATDirectorySectorParser.h"
#include "filesystems/src/FATTable.h"
#include "filesystems/src/LayoutAnalyzerImpl.h"
#include "filesystems/src/LongNamePart.h"
#include "foundation/src/Log/LogMacros.h"
#include "fuzz/QuietLogs.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <sstream>

using namespace FileSystems;

namespace {

/// The input's whole 512-byte blocks as a view, without a copy.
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

void check(const Component& component, uint64_t blocks)
{
    std::ostringstream summary;
    summary << component;
    LOG_DEBUG_GLOBAL() << summary.str() << " " << component;
    if (component.isExclusive() && component.sectorRange().end() > blocks)
        __builtin_trap(); // an exclusive component claims blocks the disk does not have
    for (const auto& sub : component.subComponents())
        check(*sub, blocks);
}

/// The table reader over the file system the boot sector describes, if it is one.
void readTables(const Component& component, Utils::DataView& view)
{
    FileSystemInfo info;
    if (auto* fat = dynamic_cast<const ComponentFAT1XBootSector*>(&component)) {
        info.FileSystem = component.componentType() == ctFAT12BootSector ? fsFAT12 : fsFAT16;
        info.BlockSize = fat->clusterSize();
        info.BlockCount = fat->clusterCount();
        info.NumberOfFATs = fat->fatCount();
        info.LengthOfFAT = uint64_t(fat->sectorsPerFAT()) * fat->bytesPerSector();
        info.OffsetOfFirstFAT = uint64_t(fat->firstFATSector()) * fat->bytesPerSector();
    } else if (auto* fat32 = dynamic_cast<const ComponentFAT32BootSector*>(&component)) {
        info.FileSystem = fsFAT32;
        info.BlockSize = fat32->clusterSize();
        info.BlockCount = fat32->clusterCount();
        info.NumberOfFATs = fat32->fatCount();
        info.LengthOfFAT = uint64_t(fat32->sectorsPerFAT()) * fat32->bytesPerSector();
        info.OffsetOfFirstFAT = uint64_t(fat32->firstFATSector()) * fat32->bytesPerSector();
    } else {
        return;
    }
    for (uint32_t copy = 0; copy < std::min<uint32_t>(info.NumberOfFATs, 2); ++copy) {
        FATTable table(&view, info, copy);
        (void)table.isPlausible();
        std::vector<uint32_t> clusters;
        EChainStatus status;
        EChainFit fit;
        for (uint32_t first = 0; first < 40; ++first) {
            table.readChain(first, clusters, uint64_t(first) * 1000, status, fit);
            if (clusters.size() > info.BlockCount + 2)
                __builtin_trap(); // a chain longer than the clusters there are
        }
    }
}

// The layout walk in a targeted and the full mode: it ends within a step per block (plus the final
// one), never stands past the end, and its records lie where their volumes begin.
void walkLayout(Utils::DataView& view, uint64_t mode)
{
    LayoutAnalyzerImpl layout(&view);
    layout.setOption(loMode, mode);
    layout.setOption(loLeadingBlocks, 64);
    layout.setOption(loFollowingBlocks, 16);
    if (layout.start() != ErrorCodes::resOK)
        __builtin_trap();
    uint64_t steps = 0;
    while (layout.getState() == lasRunning) {
        (void)layout.step();
        if (layout.getCurrentBlock() > layout.getEndBlock() || ++steps > layout.getEndBlock() + 2)
            __builtin_trap();
    }
    for (const FileSystemInfo& info : layout.fileSystemInfos())
        if (info.FileSystem == fsUnknown)
            __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 512)
        return 0; // no whole block
    Fuzz::quietLogs();
    InputView view(data, size);
    const uint64_t blocks = view.blockCount();

    AnalyzerMBRPartitionScheme mbr;
    AnalyzerFAT1XBootSector fat1x;
    AnalyzerFAT32BootSector fat32;
    AnalyzerExFATBootSector exfat;
    AnalyzerFAT12Table fat12Table;
    AnalyzerFAT16Table fat16Table;
    AnalyzerFAT32Table fat32Table;
    AnalyzerExFATTable exfatTable;
    AnalyzerFATDirectory directory;
    Analyzer* analyzers[] = { &mbr, &fat1x, &fat32, &exfat, &fat12Table, &fat16Table, &fat32Table, &exfatTable, &directory };

    FATDirectorySectorParser parser;
    const ExFATEntryClassifier exfatEntries(1000);
    for (uint64_t block = 0; block < blocks; ++block) {
        std::array<uint8_t, 512> bytes;
        const uint8_t* at = view.data(block * 512, 512);
        if (!at)
            __builtin_trap(); // a block of the view that it cannot give
        std::copy_n(at, 512, bytes.begin());
        for (Analyzer* analyzer : analyzers) {
            std::unique_ptr<Component> component = analyzer->analyse(bytes, block, view);
            if (!component)
                continue;
            check(*component, blocks);
            readTables(*component, view);
        }
        (void)parser.parse(bytes);
        for (const auto& entry : parser.entries()) {
            if (entry[11] == 0x0F)
                LOG_DEBUG_GLOBAL() << longNamePart(entry);
        }
        for (size_t i = 0; i < 16; ++i)
            (void)exfatEntries.classify(std::span<const uint8_t, 32>(&bytes[i * 32], 32));
    }
    walkLayout(view, 0);
    walkLayout(view, 2);
    return 0;
}
