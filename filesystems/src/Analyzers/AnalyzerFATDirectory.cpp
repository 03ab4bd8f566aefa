// FileSystems::AnalyzerFATDirectory.
#include "filesystems/src/Analyzers/AnalyzerFATDirectory.h"

#include "filesystems/src/BlockReadInternal.h"
#include "filesystems/src/ComponentFATDirectory.h"
#include "foundation/src/Utils/ByteOrder.h"

using namespace FileSystems;

// Measures a directory by parsing block after block until one ends it, then counts the empty
// blocks that follow an empty end. The one parser holds the results of its latest parse only, so
// what is wanted from a sector must be taken before the next is parsed. The highest cluster seen,
// with its file size, is carried along the walk.
std::unique_ptr<Component> AnalyzerFATDirectory::analyse(
    std::span<const uint8_t, 512> data, uint64_t block, Utils::DataView& view)
{
    const EDirectorySectorKind first = FParser.parse(data);
    if (first == dskInvalid || first == dskEmpty)
        return nullptr;
    const bool containsFirstSector = first == dskRootStart || first == dskDirectoryStart;
    const bool root = first == dskRootStart;
    // Must be read before the walk below parses another sector; 0 stands for no self reference.
    const uint32_t selfReference = containsFirstSector && FParser.dotIndex() != -1 ? FParser.dotCluster() : 0;
    uint32_t highCluster = FParser.highCluster();
    uint32_t highClusterFileSize = FParser.highClusterFileSize();

    auto takeHighCluster = [&] {
        // Strictly greater, so among equal clusters the first one met keeps its file size.
        if (FParser.highCluster() > highCluster) {
            highCluster = FParser.highCluster();
            highClusterFileSize = FParser.highClusterFileSize();
        }
    };

    uint64_t valid = 1;
    bool endedEmpty = false;
    // Each step reads the next block; the walk ends at the view's end at the latest.
    for (uint64_t at = block + 1;; ++at) {
        const uint8_t* bytes = readBlocks(view, at);
        if (!bytes || valid == UINT32_MAX)
            break;
        // Counted before it is parsed, so the block that ends the directory is included.
        ++valid;
        const EDirectorySectorKind kind = FParser.parse(std::span<const uint8_t, 512>(bytes, 512));
        if (kind == dskInvalid)
            break;
        if (kind == dskEmpty) {
            endedEmpty = true;
            break;
        }
        // Runs before the kind is tested, so another directory's start that ends the walk still
        // contributes its cluster.
        takeHighCluster();
        if (kind != dskDirectoryData)
            break;
    }

    uint64_t zeros = 0;
    if (endedEmpty) {
        // The multiple is counted from the directory's first block, not the device's. With 5 valid
        // blocks the end is block + 128, leaving up to 123 to test; with exactly 128 none are
        // left.
        const uint64_t end = block + (valid + 127) / 128 * 128;
        for (uint64_t at = block + valid; at < end; ++at) {
            const uint8_t* bytes = readBlocks(view, at);
            if (!bytes || FParser.parse(std::span<const uint8_t, 512>(bytes, 512)) != dskEmpty)
                break;
            ++zeros;
        }
    }
    return std::make_unique<ComponentFATDirectory>(
        block, uint32_t(valid), uint32_t(zeros), containsFirstSector, selfReference, root, highCluster, highClusterFileSize);
}
