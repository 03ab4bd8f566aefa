/*
 * Builds candidate FAT12, FAT16, FAT32 and exFAT layouts from found boot sectors, tables and
 * directories, and turns the FAT ones into FileSystemInfo records. Candidates sit in a multimap
 * keyed by data start, so a table or directory is matched by working out where a data area would
 * begin. Boot sectors have to go in before tables: a table looks for a candidate to join and
 * spawns guesses if none accepts it, while a boot sector just adds a candidate. Directories come
 * after both, since they join existing candidates, and createFSInfo comes last because its score
 * and ranges depend on what was attached. Positions are in 512-byte blocks, cluster sizes in
 * bytes.
 */
#include "filesystems/src/PotentialLayout.h"

#include "filesystems/src/ComponentExFATBootSector.h"
#include "filesystems/src/ComponentFAT1XBootSector.h"
#include "filesystems/src/ComponentFAT1XTable.h"
#include "filesystems/src/ComponentFAT32BootSector.h"
#include "filesystems/src/ComponentFAT32Table.h"
#include "filesystems/src/ComponentFATDirectory.h"
#include "filesystems/src/FileSystemInfo.h"
#include "filesystems/src/PotentialLayoutMap.h"
#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Log/ObjectDumper.h"

#include <algorithm>
#include <array>
#include <limits>

namespace FileSystems {

namespace {

    /// The root sizes formatters give: powers of two, and the floppy formats' 112, 224 and 240
    /// (mkfs.fat gives a 1440 KiB volume 224).
    constexpr std::array<uint32_t, 8> RootEntryCounts { 32, 64, 112, 128, 224, 240, 256, 512 };

    /// 512-byte blocks per sector of the file system: its counts are taken to blocks with it.
    uint64_t blocksPerSector(uint32_t bytesPerSector) { return std::max<uint32_t>(bytesPerSector / 512, 1); }

    EFileSystem tableKind(const Component& table)
    {
        switch (table.componentType()) {
        case ctFAT12Table:
            return fsFAT12;
        case ctFAT16Table:
            return fsFAT16;
        case ctFAT32Table:
            return fsFAT32;
        case ctExFATTable:
            return fsExFAT;
        default:
            return fsUnknown;
        }
    }

    // A kind that is not FAT12, FAT16 or FAT32 maps to the exFAT boot sector, fsUnknown included,
    // so the result is meaningful only for a known kind.
    EComponentType bootSectorType(EFileSystem kind)
    {
        switch (kind) {
        case fsFAT12:
            return ctFAT12BootSector;
        case fsFAT16:
            return ctFAT16BootSector;
        case fsFAT32:
            return ctFAT32BootSector;
        default:
            return ctExFATBootSector;
        }
    }

    // Upper bound in bytes, used both to limit the sizes guessed for a lone table and to refuse a
    // table whose candidate has larger clusters.
    uint32_t largestClusterSize(EFileSystem kind)
    {
        switch (kind) {
        case fsFAT12:
            return 4096;
        case fsExFAT:
            return 33554432;
        default:
            return 65536;
        }
    }

    /// Allocation entries that `sectors` blocks of one table copy hold.
    uint64_t entriesPerTable(EFileSystem kind, uint64_t sectors)
    {
        // FAT12 packs two entries into three bytes, so the product is formed before dividing: 9
        // blocks give 9 * 1024 / 3 = 3072 entries, where rounding per block would give 9 * 341 =
        // 3069.
        switch (kind) {
        case fsFAT12:
            return sectors * 512 * 2 / 3;
        case fsFAT16:
            return sectors * 256;
        default:
            return sectors * 128;
        }
    }

    uint64_t sectorsPerCopy(const Component& table)
    {
        if (table.componentType() == ctFAT12Table || table.componentType() == ctFAT16Table)
            return static_cast<const ComponentFAT1XTable&>(table).sectorsPerCopy();
        return static_cast<const ComponentFAT32Table&>(table).sectorsPerFAT();
    }

    // Clamps at the largest value instead of wrapping, so a position near the top of the range
    // still compares as beyond any end rather than as a small block number.
    uint64_t saturatedAdd(uint64_t a, uint64_t b)
    {
        return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
    }

} // namespace

// The data area follows the reserved sectors, the table copies and the fixed root directory. With
// 1 reserved sector, 2 copies of 9 and a 14-block root at block 0, it begins at 1 + 18 + 14 = 33.
// The sums read the members assigned above them, so the order of assignments matters.
PotentialLayout::PotentialLayout(const ComponentFAT1XBootSector& bootSector)
{
    const uint64_t k = blocksPerSector(bootSector.bytesPerSector());
    FFATCount = bootSector.fatCount();
    FSectorsPerFAT = bootSector.sectorsPerFAT() * k;
    FFirstFATSector = bootSector.firstFATSector() * k;
    FRootDirBlocks = bootSector.rootDirSectorCount() * k;
    FFileSystem = bootSector.componentType() == ctFAT12BootSector ? fsFAT12 : fsFAT16;
    FDataStartSector = bootSector.sectorRange().begin() + FFATCount * FSectorsPerFAT + FRootDirBlocks + FFirstFATSector;
    FClusterSize = bootSector.clusterSize();
    FBootSectorComponent = &bootSector;
    // The cluster count is exact here, so both ends agree: 2847 clusters of 512 bytes from block
    // 33 end at 2880. The product is widened first because 65536-byte clusters can take it past 32
    // bits.
    FMinEndOfFS = FMaxEndOfFS = FDataStartSector + uint64_t(FClusterSize) * bootSector.clusterCount() / 512;
}

PotentialLayout::PotentialLayout(const ComponentFAT32BootSector& bootSector)
{
    const uint64_t k = blocksPerSector(bootSector.bytesPerSector());
    FFATCount = bootSector.fatCount();
    FSectorsPerFAT = bootSector.sectorsPerFAT() * k;
    FFirstFATSector = bootSector.firstFATSector() * k;
    FFileSystem = fsFAT32;
    // FAT32 keeps its root directory in clusters, so the data area follows the last table copy
    // directly and FRootDirBlocks stays 0.
    FDataStartSector = bootSector.sectorRange().begin() + FFATCount * FSectorsPerFAT + FFirstFATSector;
    FClusterSize = bootSector.clusterSize();
    FBootSectorComponent = &bootSector;
    FMinEndOfFS = FMaxEndOfFS = FDataStartSector + uint64_t(FClusterSize) * bootSector.clusterCount() / 512;
}

PotentialLayout::PotentialLayout(const ComponentExFATBootSector& bootSector)
{
    const uint64_t k = blocksPerSector(bootSector.bytesPerSector());
    FFATCount = bootSector.fatCount();
    FSectorsPerFAT = bootSector.sectorsPerFAT() * k;
    FFirstFATSector = bootSector.firstFATSector() * k;
    FFileSystem = fsExFAT;
    // The data start comes from the cluster heap offset, not from the table lengths, because exFAT
    // allows a gap between the tables and the heap.
    FDataStartSector = bootSector.sectorRange().begin() + bootSector.clusterHeapOffset() * k;
    FClusterSize = bootSector.clusterSize();
    FBootSectorComponent = &bootSector;
    FMinEndOfFS = FMaxEndOfFS = FDataStartSector + uint64_t(FClusterSize) * bootSector.clusterCount() / 512;
}

// A table alone tells neither cluster size nor root size, so the caller supplies a guess for both.
// The end is a range, as the last block of a copy may be only partly used: 2 blocks of FAT16
// entries with 2048-byte clusters reach between 256 * 4 = 1024 and 512 * 4 = 2048 blocks past the
// data start.
PotentialLayout::PotentialLayout(const ComponentFAT1XTable& table, uint32_t clusterSize, uint32_t rootEntries)
{
    FFileSystem = tableKind(table);
    FDataStartSector = table.sectorRange().end() + uint64_t(rootEntries) * 32 / 512;
    FClusterSize = clusterSize;
    FFATTableComponent = &table;
    const uint64_t sectors = table.sectorsPerCopy();
    const uint64_t entries = entriesPerTable(FFileSystem, sectors);
    // The test for 0 keeps sectors - 1 from wrapping to a huge count.
    const uint64_t fewer = sectors == 0 ? 0 : entriesPerTable(FFileSystem, sectors - 1);
    FMaxEndOfFS = FDataStartSector + uint64_t(clusterSize) * entries / 512;
    FMinEndOfFS = FDataStartSector + uint64_t(clusterSize) * fewer / 512;
}

PotentialLayout::PotentialLayout(const ComponentFAT32Table& table, uint32_t clusterSize)
{
    FFileSystem = tableKind(table);
    FDataStartSector = table.sectorRange().end();
    FClusterSize = clusterSize;
    FFATTableComponent = &table;
    const uint64_t sectors = table.sectorsPerFAT();
    const uint64_t entries = entriesPerTable(FFileSystem, sectors);
    const uint64_t fewer = sectors == 0 ? 0 : entriesPerTable(FFileSystem, sectors - 1);
    FMaxEndOfFS = FDataStartSector + uint64_t(clusterSize) * entries / 512;
    FMinEndOfFS = FDataStartSector + uint64_t(clusterSize) * fewer / 512;
}

// The highest cluster named by the directories bounds the size. With data start 100, 4096-byte
// clusters, highest cluster 10 and a file of 8192 bytes there, the minimum is 100 + 8 * 8 = 164,
// where cluster 10 begins, and the maximum 100 + (40960 + 8192) / 512 = 196. An empty group gives
// an empty FAT12 candidate with both ends at dataStart.
PotentialLayout::PotentialLayout(uint64_t dataStart, uint32_t clusterSize, const Directories& group)
{
    FDataStartSector = dataStart;
    FClusterSize = clusterSize;
    uint64_t high = 0;
    for (const ComponentFATDirectory* directory : group)
        high = std::max<uint64_t>(high, directory->highClusterIndex());
    // Where several directories name the highest cluster, the first in the group supplies the file
    // size.
    uint64_t highFileSize = 0;
    for (const ComponentFATDirectory* directory : group)
        if (directory->highClusterIndex() == high) {
            highFileSize = directory->highClusterFileSize();
            break;
        }
    FMinEndOfFS = dataStart + (high < 2 ? 0 : (high - 2) * clusterSize / 512);
    FMaxEndOfFS = dataStart + (high * clusterSize + highFileSize) / 512;
    // Picks the smallest kind whose cluster numbers reach the highest one seen. The caps for FAT16
    // and FAT12 follow from the same limits: clusters 2 to 0xFFEF are 65518, and 2 to 0xFEF are
    // 4078.
    if (high >= 0xFFF0) {
        FFileSystem = fsFAT32;
    } else if (high >= 0xFF0) {
        FFileSystem = fsFAT16;
        FMaxEndOfFS = std::min<uint64_t>(FMaxEndOfFS, dataStart + uint64_t(65518) * clusterSize / 512);
    } else {
        FFileSystem = fsFAT12;
        FMaxEndOfFS = std::min<uint64_t>(FMaxEndOfFS, dataStart + uint64_t(4078) * clusterSize / 512);
    }
    FDirectories = group;
}

namespace {

    template <class BootSector> void insertFromBootSector(PotentialLayoutMap& layouts, const BootSector& bootSector)
    {
        PotentialLayout& layout = layouts.insert(std::make_unique<PotentialLayout>(bootSector));
        LOG_DEBUG_GLOBAL() << "Added " << Log::fieldName("L") << layout;
    }

} // namespace

void PotentialLayout::addLayout(PotentialLayoutMap& layouts, const ComponentFAT1XBootSector& bootSector)
{
    insertFromBootSector(layouts, bootSector);
}

void PotentialLayout::addLayout(PotentialLayoutMap& layouts, const ComponentFAT32BootSector& bootSector)
{
    insertFromBootSector(layouts, bootSector);
}

void PotentialLayout::addLayout(PotentialLayoutMap& layouts, const ComponentExFATBootSector& bootSector)
{
    insertFromBootSector(layouts, bootSector);
}

// Tries to complete an existing candidate first: for a table ending at block 19, a root of 224
// entries puts the data start at 19 + 14 = 33, so candidates under key 33 are asked. The first
// that accepts ends the search.
void PotentialLayout::addOrUpdateLayout(PotentialLayoutMap& layouts, const ComponentFAT1XTable& table)
{
    const uint64_t end = table.sectorRange().end();
    for (uint32_t entries : RootEntryCounts) {
        auto [first, last] = layouts.layouts().equal_range(end + entries * 32 / 512);
        for (auto it = first; it != last; ++it)
            if (it->second->addComponent(table))
                return;
    }
    // With no taker, one candidate is added for each pair of cluster size and root size: 4 * 8 =
    // 32 for FAT12, 8 * 8 = 64 for FAT16. Directories attached later raise the score of the
    // guesses they fit.
    const uint32_t largest = largestClusterSize(tableKind(table));
    for (uint32_t clusterSize = 512; clusterSize <= largest; clusterSize *= 2)
        for (uint32_t entries : RootEntryCounts) {
            PotentialLayout& layout = layouts.insert(std::make_unique<PotentialLayout>(table, clusterSize, entries));
            LOG_DEBUG_GLOBAL() << "Added " << Log::fieldName("L") << layout;
        }
}

void PotentialLayout::addOrUpdateLayout(PotentialLayoutMap& layouts, const ComponentFAT32Table& table)
{
    // Without a fixed root directory the data start can only be the table's end, so one key is
    // enough.
    auto [first, last] = layouts.layouts().equal_range(table.sectorRange().end());
    for (auto it = first; it != last; ++it)
        if (it->second->addComponent(table))
            return;
    const uint32_t largest = largestClusterSize(tableKind(table));
    for (uint32_t clusterSize = 512; clusterSize <= largest; clusterSize *= 2) {
        PotentialLayout& layout = layouts.insert(std::make_unique<PotentialLayout>(table, clusterSize));
        LOG_DEBUG_GLOBAL() << "Added " << Log::fieldName("L") << layout;
    }
}

bool PotentialLayout::addComponent(const ComponentFAT1XTable& table) { return acceptTable(table, tableKind(table)); }

bool PotentialLayout::addComponent(const ComponentFAT32Table& table) { return acceptTable(table, tableKind(table)); }

// Checks everything before changing anything, so a refused table leaves the candidate as it was
// and can be offered to the next one.
bool PotentialLayout::acceptTable(const Component& table, EFileSystem kind)
{
    const Utils::Extent& range = table.sectorRange();
    const bool fat1x = kind == fsFAT12 || kind == fsFAT16;
    // A FAT12 or FAT16 table must leave room for the root directory before the data area, while
    // the others must touch it. The strict inequality also keeps the later gap subtraction from
    // wrapping.
    if (fat1x ? range.end() >= FDataStartSector : range.end() != FDataStartSector)
        return false;
    if (FFileSystem != fsUnknown && FFileSystem != kind)
        return false;
    if (FClusterSize < 512 || FClusterSize > largestClusterSize(kind))
        return false;
    if (FBootSectorComponent) {
        // The table has to be the one the boot sector describes: same kind, same first block, and
        // a length covering all copies, for example 2 * 9 = 18 blocks starting 1 block after the
        // boot sector.
        if (FBootSectorComponent->componentType() != bootSectorType(kind)
            || FBootSectorComponent->sectorRange().begin() + FFirstFATSector != range.begin()
            || FFATCount * FSectorsPerFAT != range.length())
            return false;
    } else if (fat1x) {
        const uint64_t gap = FDataStartSector - range.end();
        if (gap != 32 && gap != 64 && gap != 128 && gap != 256 && gap != 512)
            return false;
    }
    if (FFATTableComponent) {
        LOG_ERROR(this) << "Matching FAT table but already have a table";
        return false;
    }
    FFATTableComponent = &table;
    FFileSystem = kind;
    LOG_DEBUG(this) << Log::fieldName("FFATTableComponent") << table;
    return true;
}

// Walks candidates from the highest eligible data start downwards. In strict mode the nearest one
// that accepts keeps the directory alone; otherwise every candidate that accepts gets it.
bool PotentialLayout::offerDirectory(PotentialLayoutMap& layouts, const ComponentFATDirectory& directory, bool strict)
{
    auto& map = layouts.layouts();
    // The 32 extra blocks let in candidates whose data area begins after the directory, as a fixed
    // root directory lies before it. A root at block 19 thus still reaches a candidate with data
    // start 33.
    auto it = map.upper_bound(saturatedAdd(directory.sectorRange().begin(), 32));
    bool taken = false;
    while (it != map.begin()) {
        --it;
        if (it->second->addDirectory(directory, strict)) {
            taken = true;
            if (strict)
                return true;
        }
    }
    return taken;
}

// exFAT candidates and those of unknown kind take no directories.
bool PotentialLayout::addDirectory(const ComponentFATDirectory& directory, bool strict)
{
    switch (FFileSystem) {
    case fsFAT32:
        return addDirectoryFAT32(directory, strict);
    case fsFAT12:
        return addDirectoryFAT12(directory, strict);
    case fsFAT16:
        return addDirectoryFAT16(directory, strict);
    default:
        return false;
    }
}

bool PotentialLayout::addDirectoryFAT12(const ComponentFATDirectory& directory, bool strict)
{
    return addDirectoryFAT1X(directory, strict);
}

bool PotentialLayout::addDirectoryFAT16(const ComponentFATDirectory& directory, bool strict)
{
    return addDirectoryFAT1X(directory, strict);
}

// Needs a boot sector; the caller tests for one first. With 1 reserved sector and 2 copies of 9 at
// block 0 this is block 19.
uint64_t PotentialLayout::bootRootDirBlock() const
{
    return FBootSectorComponent->sectorRange().begin() + FFATCount * FSectorsPerFAT + FFirstFATSector;
}

// Accepts a directory either inside the data area, where its self reference must agree with its
// position, or before it, where it can only be the fixed root directory.
bool PotentialLayout::addDirectoryFAT1X(const ComponentFATDirectory& directory, bool strict)
{
    const uint64_t b = directory.sectorRange().begin();
    const uint64_t n = directory.sectorRange().length();
    const uint64_t v = directory.validSectorCount();
    const uint64_t s = directory.selfReferenceClusterIndex();
    const uint64_t h = directory.highClusterIndex();
    const uint64_t d = FDataStartSector;
    const uint64_t p = FClusterSize / 512;
    // Guards the arithmetic below: p divides, and FMaxEndOfFS - d must not wrap.
    if (p == 0 || FMaxEndOfFS < d)
        return false;
    // The valid part must end within the file system, the run must fill at least one cluster, and
    // the highest cluster it names must be reachable. Clusters are numbered from 2, hence the + 2:
    // data from 33 to 2880 with one-block clusters allows numbers up to 2849.
    if (saturatedAdd(b, v) > FMaxEndOfFS || n < p || h > (FMaxEndOfFS - d) / p + 2)
        return false;
    if (b >= d) {
        // Without a self reference the position cannot be confirmed, so only the lenient mode
        // takes it. With one, cluster s must begin at b: data start 33, 2048-byte clusters and s =
        // 5 require 33 + 3 * 4 = 45. Testing s < 2 first avoids a wrap in s - 2.
        if (s == 0) {
            if (strict)
                return false;
        } else if (s < 2 || d + (s - 2) * FClusterSize / 512 != b) {
            return false;
        }
    } else if (FBootSectorComponent) {
        // The boot sector fixes the root directory's block, so no other position before the data
        // area is accepted.
        if (b != bootRootDirBlock())
            return false;
    } else if (d < 32 ? false : b < d - 32) {
        // Without a boot sector the root may begin at most 32 blocks before the data, the size of
        // 512 entries. The test on d avoids a wrap near block 0.
        return false;
    } else if (b + 2 > d || b + v > d) {
        // At least 2 blocks are needed, which is the smallest root of 32 entries, and the valid
        // sectors must not run into the data area.
        return false;
    }
    attach(directory);
    return true;
}

bool PotentialLayout::addDirectoryFAT32(const ComponentFATDirectory& directory, bool strict)
{
    const uint64_t b = directory.sectorRange().begin();
    const uint64_t n = directory.sectorRange().length();
    const uint64_t s = directory.selfReferenceClusterIndex();
    const uint64_t h = directory.highClusterIndex();
    const uint64_t d = FDataStartSector;
    const uint64_t p = FClusterSize / 512;
    // FAT32 has no directories before the data area. Passing this also means FMaxEndOfFS is not
    // below d, which the cluster limit further down relies on.
    if (p == 0 || b < d || directory.sectorRange().end() > FMaxEndOfFS || n < p)
        return false;
    // Strict mode wants some evidence of position: a self reference or the mark of a root
    // directory.
    if (strict && s == 0 && !directory.rootDirectory())
        return false;
    if (h > (FMaxEndOfFS - d) / p + 2)
        return false;
    // A root directory without a self reference is accepted only at the data start, which is
    // cluster 2; createFSInfo assumes that same cluster for it.
    if (s != 0) {
        if (s < 2 || d + (s - 2) * FClusterSize / 512 != b)
            return false;
    } else if (directory.rootDirectory() && b != d) {
        return false;
    }
    attach(directory);
    return true;
}

// Stores the pointer only, so the directory must outlive the candidate. In lenient mode several
// candidates can hold the same one.
void PotentialLayout::attach(const ComponentFATDirectory& directory)
{
    FDirectories.push_back(&directory);
    LOG_DEBUG(this) << "Added " << Log::fieldName("Comp") << directory;
}

// Solves block = dataStart + (cluster - 2) * size for two directories. Clusters 5 and 9 at blocks
// 124 and 156 lie 16384 bytes apart, so size = 16384 / 4 = 4096 and the data start is 124 - 3 * 8
// = 100. Use the outputs only after true: clusterSize may already be written when the result is
// false.
bool PotentialLayout::matchDirectories(
    const ComponentFATDirectory& first, const ComponentFATDirectory& second, uint64_t& dataStart, uint32_t& clusterSize)
{
    if (first.selfReferenceClusterIndex() == 0 || second.selfReferenceClusterIndex() == 0)
        return false;
    const bool swap = second.sectorRange().begin() < first.sectorRange().begin();
    const ComponentFATDirectory& x = swap ? second : first;
    const ComponentFATDirectory& y = swap ? first : second;
    const uint64_t bX = x.sectorRange().begin(), bY = y.sectorRange().begin();
    const uint64_t sX = x.selfReferenceClusterIndex(), sY = y.selfReferenceClusterIndex();
    // With the directories ordered by block, their clusters must ascend too. Refusing equal
    // clusters here also prevents a division by zero below.
    if (sX >= sY)
        return false;
    const uint64_t bytes = (bY - bX) * 512;
    if (bytes % (sY - sX) != 0)
        return false;
    const uint64_t size = bytes / (sY - sX);
    clusterSize = uint32_t(size);
    if (size < 1024 || size > 65536 || (size & (size - 1)) != 0)
        return false;
    // A cluster 0 or 1, or a data area that would begin before block 0, is no geometry.
    if (sX < 2 || (sX - 2) * size > bX * 512)
        return false;
    // The division is exact, since the accepted sizes are multiples of 512.
    dataStart = (bX * 512 - (sX - 2) * size) / 512;
    return true;
}

void PotentialLayout::createLayoutFromDirs(
    PotentialLayoutMap& layouts, uint64_t dataStart, uint32_t clusterSize, const Directories& group)
{
    PotentialLayout& layout = layouts.insert(std::make_unique<PotentialLayout>(dataStart, clusterSize, group));
    LOG_DEBUG_GLOBAL() << "Added " << Log::fieldName("L") << layout;
}

// A candidate with boot sector, table and 8 or more directories scores 1. Fewer directories scale
// it down to as little as half: 4 give 0.75 with both structures present, and 2 directories with
// neither give 0.5 * 0.8 * 0.625 = 0.25.
void PotentialLayout::computeScore()
{
    float score = FBootSectorComponent ? 1.0f : 0.5f;
    if (!FFATTableComponent)
        score *= 0.8f;
    const size_t n = FDirectories.size();
    if (n < 8)
        score *= 0.5f + 0.5f * float(n) / 8.0f;
    FScore = score;
}

bool PotentialLayout::createFSInfo(FileSystemInfo& record)
{
    // Refusals come before the first write, so a false result leaves the record untouched.
    if (FFileSystem == fsUnknown || FClusterSize == 0 || FFileSystem == fsExFAT)
        return false;
    if (FFileSystem != fsFAT12 && FFileSystem != fsFAT16 && FFileSystem != fsFAT32)
        return false;
    record.FileSystem = FFileSystem;
    record.BlockSize = FClusterSize;
    // Counts clusters up to the farthest possible end, so it is an upper estimate unless a boot
    // sector gave the exact count.
    record.BlockCount = FMaxEndOfFS > FDataStartSector ? (FMaxEndOfFS - FDataStartSector) * 512 / FClusterSize : 0;
    record.EndSector = FMaxEndOfFS;
    computeScore();
    record.Score = FScore;
    // FirstSector is the earliest known structure: boot sector, else table, else data area. The
    // byte offsets are relative to it. The floppy layout with data start 33 gives tables at 512,
    // 4608 bytes each, and a root directory at 19 * 512 = 9728, 7168 bytes long.
    if (FBootSectorComponent) {
        record.FirstSector = FBootSectorComponent->sectorRange().begin();
        record.NumberOfFATs = uint32_t(FFATCount);
        record.LengthOfFAT = FSectorsPerFAT * 512;
        record.OffsetOfFirstFAT = FFirstFATSector * 512;
        if (FFileSystem != fsFAT32) {
            record.OffsetOfRootDirectory = uint32_t((FFATCount * FSectorsPerFAT + FFirstFATSector) * 512);
            record.LengthOfRootDirectory = uint32_t(FRootDirBlocks * 512);
        }
    } else if (FFATTableComponent) {
        // The record begins at the table itself, so the first table has offset 0 and the root
        // directory follows all copies. The casts below rely on FFileSystem having been set from
        // this table's kind.
        const Utils::Extent& range = FFATTableComponent->sectorRange();
        record.FirstSector = range.begin();
        const uint64_t sectors = sectorsPerCopy(*FFATTableComponent);
        if (FFileSystem == fsFAT32) {
            record.NumberOfFATs = static_cast<const ComponentFAT32Table*>(FFATTableComponent)->fatCount();
        } else {
            record.NumberOfFATs = static_cast<const ComponentFAT1XTable*>(FFATTableComponent)->copyCount();
            record.OffsetOfRootDirectory = uint32_t(range.length() * 512);
            record.LengthOfRootDirectory = uint32_t((FDataStartSector - range.end()) * 512);
        }
        record.LengthOfFAT = sectors * 512;
        record.OffsetOfFirstFAT = 0;
    } else {
        // With directories alone nothing before the data area is known, so the table and fixed
        // root fields are not filled in and RelativeDataSector becomes 0.
        record.FirstSector = FDataStartSector;
    }
    if (FFileSystem == fsFAT32) {
        // Cluster 2 holds unless the first attached root directory names another cluster for
        // itself.
        record.RootDirectoryCluster = 2;
        for (const ComponentFATDirectory* directory : FDirectories)
            if (directory->rootDirectory()) {
                if (directory->selfReferenceClusterIndex() != 0)
                    record.RootDirectoryCluster = directory->selfReferenceClusterIndex();
                break;
            }
    }
    // Has to follow the branches above, which set FirstSector; updateFileSystemInfo needs it as
    // well.
    record.RelativeDataSector = FDataStartSector - record.FirstSector;
    updateFileSystemInfo(record);
    return true;
}

void PotentialLayout::updateFileSystemInfo(FileSystemInfo& record) const
{
    for (const ComponentFATDirectory* directory : FDirectories) {
        const Utils::Extent& range = directory->sectorRange();
        // Ranges are stored relative to FirstSector, so a directory before it is left out rather
        // than wrapping. This happens to a fixed root directory when the record begins at the data
        // area. Only the beginning is compared with EndSector, so a range may extend past it.
        if (range.begin() >= record.FirstSector && range.begin() <= record.EndSector)
            record.SR.add(range.begin() - record.FirstSector, range.end() - record.FirstSector);
    }
}

void PotentialLayout::debugLog() const
{
    LOG_DEBUG(this) << "";
    for (const ComponentFATDirectory* directory : FDirectories)
        LOG_DEBUG(this) << *directory;
}

void PotentialLayout::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.member("FFileSystem", FFileSystem);
    dumper.member("FDataStartSector", FDataStartSector);
    dumper.member("FClusterSize", FClusterSize);
    dumper.member("FMinEndOfFS", FMinEndOfFS);
    dumper.member("FMaxEndOfFS", FMaxEndOfFS);
    dumper.member("FPartitionSectorExtent", FPartitionSectorExtent);
    dumper.member("FScore", FScore);
}

} // namespace FileSystems
