/*
 * Searches a view, in 512-byte blocks, for FAT12, FAT16, FAT32 and exFAT volumes and records the
 * geometry of those found. Options are set first, start() fixes the mode, and step() is repeated
 * until the state is finished. Modes 0 and 1 look at the leading blocks and at places that
 * partition tables and volume ends point to; mode 2 offers the blocks of the whole view to a list
 * of recognisers and joins the collected components into layouts at the end. Both ways pass boot
 * sectors through the same backup handling before recording them. Any read may move the view, so
 * bytes needed later are copied.
 */
#include "filesystems/src/LayoutAnalyzerImpl.h"

#include "filesystems/src/Analyzers/AnalyzerExFATBootSector.h"
#include "filesystems/src/Analyzers/AnalyzerExFATTable.h"
#include "filesystems/src/Analyzers/AnalyzerFAT12Table.h"
#include "filesystems/src/Analyzers/AnalyzerFAT16Table.h"
#include "filesystems/src/Analyzers/AnalyzerFAT1XBootSector.h"
#include "filesystems/src/Analyzers/AnalyzerFAT32BootSector.h"
#include "filesystems/src/Analyzers/AnalyzerFAT32Table.h"
#include "filesystems/src/Analyzers/AnalyzerFATDirectory.h"
#include "filesystems/src/Analyzers/AnalyzerMBRPartitionScheme.h"
#include "filesystems/src/BootSectorChoice.h"
#include "filesystems/src/ComponentExFATBootSector.h"
#include "filesystems/src/ComponentExtendedBootRecord.h"
#include "filesystems/src/ComponentFAT1XBootSector.h"
#include "filesystems/src/ComponentFAT1XTable.h"
#include "filesystems/src/ComponentFAT32BootSector.h"
#include "filesystems/src/ComponentFAT32Table.h"
#include "filesystems/src/ComponentFATDirectory.h"
#include "filesystems/src/ComponentMasterBootRecord.h"
#include "filesystems/src/PotentialLayout.h"
#include "filesystems/src/PotentialLayoutMap.h"
#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Log/ObjectDumper.h"
#include "foundation/src/Utils/ByteOrder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <optional>
#include <span>

namespace FileSystems {

namespace {

    // Block numbers here count 512 bytes whatever the block size of the view or the sector size of
    // a volume, so sector numbers from boot sectors must be multiplied by blocksPerSector() first.
    constexpr uint64_t BlockBytes = 512;
    constexpr std::array<std::pair<EFileSystem, ELayoutOption>, 4> BootSectorKinds { {
        { fsFAT12, loFAT12BootSector },
        { fsFAT16, loFAT16BootSector },
        { fsFAT32, loFAT32BootSector },
        { fsExFAT, loExFATBootSector },
    } };

    bool isBootSector(EComponentType type)
    {
        return type == ctFAT12BootSector || type == ctFAT16BootSector || type == ctFAT32BootSector
            || type == ctExFATBootSector;
    }

    // A 4096-byte sector gives 8 blocks, a 512-byte one 1. The lower bound keeps a smaller value
    // from giving 0, which would collapse the offsets multiplied by it.
    uint64_t blocksPerSector(uint32_t bytesPerSector) { return std::max<uint32_t>(bytesPerSector / 512, 1); }

    /// The first two entries of a FAT32 or exFAT table: the media byte and end-of-chain marks.
    bool looksLikeTableStart(const uint8_t* p)
    {
        // The null test lets callers pass the result of blockData() directly. The masks on the
        // fourth byte of both entries ignore the upper four bits, which FAT32 reserves and which
        // may therefore differ.
        return p && p[0] >= 0xF0 && p[1] == 0xFF && p[2] == 0xFF && (p[3] & 0x0F) == 0x0F && p[4] == 0xFF
            && p[5] == 0xFF && p[6] == 0xFF && (p[7] & 0x0F) == 0x0F;
    }

    /// Two boot sectors of one kind describe the same volume: exFAT's volume flags and use
    /// percentage, which the backup need not follow, aside.
    bool sameGeometry(EFileSystem kind, const uint8_t* main, const uint8_t* backup)
    {
        if (!main)
            return false;
        // Here main may be null, as it comes straight from a read, but backup must point to a
        // whole block. For exFAT, bytes 106 and 107 (flags) and 112 (use percentage) stay out of
        // the comparison.
        if (kind == fsFAT32)
            return std::equal(main, main + 90, backup);
        return std::equal(main, main + 106, backup) && std::equal(main + 108, main + 112, backup + 108);
    }

    /// The first block of an exFAT root directory: its allocation bitmap entry among the first.
    bool holdsExFATRoot(const uint8_t* bytes)
    {
        if (!bytes)
            return false;
        // Directory entries are 32 bytes long with their type in the first byte, so a block has 16
        // places to test.
        for (size_t at = 0; at < BlockBytes; at += 32)
            if (bytes[at] == 0x81)
                return true;
        return false;
    }

    bool isZeroBlock(const uint8_t* bytes)
    {
        // Words are gathered with OR and tested once at the end. The memcpy reads them without
        // requiring the pointer to be aligned for 64-bit access.
        uint64_t any = 0;
        for (size_t i = 0; i < BlockBytes; i += 8) {
            uint64_t word;
            std::memcpy(&word, bytes + i, 8);
            any |= word;
        }
        return any == 0;
    }

    void header(const LayoutAnalyzerImpl* self, const char* text) { LOG_DEBUG(self) << text; }

    void logCandidates(const LayoutAnalyzerImpl* self, const PotentialLayoutMap& layouts, int pass)
    {
        if (!Log::isLevelEnabled(Log::lvDebug))
            return;
        LOG_DEBUG(self) << "Layout list after pass " << pass << ":";
        for (const auto& [key, layout] : layouts.layouts())
            layout->debugLog();
    }

} // namespace

LayoutAnalyzerImpl::LayoutAnalyzerImpl(Utils::DataView* view)
    : Utils::DataViewDelegate(view)
{
    // Loads the default options, so they can be read or changed before start().
    reset();
}

LayoutAnalyzerImpl::~LayoutAnalyzerImpl() = default;

ErrorCodes::EResult LayoutAnalyzerImpl::start()
{
    // A finished analysis is refused as well: reset() must come first, and as it restores the
    // default options, the caller's own have to be set again after it.
    if (FState != lasIdle)
        return ErrorCodes::resBusy;
    FCurrentBlock = 0;
    // Converts the view's size to 512-byte blocks, rounding down: 1000 blocks of 4096 bytes give
    // 8000.
    FEndBlock = uint64_t(blockSize()) * blockCount() / BlockBytes;
    // Clamped before narrowing, since a plain cast would turn the value 0x100000002 into the valid
    // mode 2; clamped, it is refused below.
    FMode = uint32_t(std::min<uint64_t>(FOptions[loMode], std::numeric_limits<uint32_t>::max()));
    if (FMode == 0 || FMode == 1) {
        // With 0 leading blocks the extent is empty and nothing is put down for visiting; the
        // first step() then jumps to the end and finishes without a volume.
        const Utils::Extent leading(0, FOptions[loLeadingBlocks]);
        if (!leading.isEmpty()) {
            FVisitExtents.add(leading);
            if (FOptions[loMBR])
                FMBRExtents.add(leading);
            if (FOptions[loEBR])
                FEBRExtents.add(leading);
            for (auto [kind, option] : BootSectorKinds)
                if (FOptions[option])
                    FBootSectorExtents[kind].add(leading);
        }
    } else if (FMode == 2) {
        // The order counts: a block is offered to the recognisers in this sequence, and an
        // exclusive component found by one keeps the block from those after it.
        if (FOptions[loMBR])
            FAnalyzers.push_back(std::make_unique<AnalyzerMBRPartitionScheme>());
        if (FOptions[loFAT12BootSector] || FOptions[loFAT16BootSector])
            FAnalyzers.push_back(std::make_unique<AnalyzerFAT1XBootSector>());
        if (FOptions[loFAT32BootSector])
            FAnalyzers.push_back(std::make_unique<AnalyzerFAT32BootSector>());
        if (FOptions[loExFATBootSector])
            FAnalyzers.push_back(std::make_unique<AnalyzerExFATBootSector>());
        if (FOptions[loFAT12Table])
            FAnalyzers.push_back(std::make_unique<AnalyzerFAT12Table>());
        if (FOptions[loFAT16Table])
            FAnalyzers.push_back(std::make_unique<AnalyzerFAT16Table>());
        if (FOptions[loFAT32Table])
            FAnalyzers.push_back(std::make_unique<AnalyzerFAT32Table>());
        if (FOptions[loExFATTable])
            FAnalyzers.push_back(std::make_unique<AnalyzerExFATTable>());
        if (FOptions[loFATDirectory])
            FAnalyzers.push_back(std::make_unique<AnalyzerFATDirectory>());
        // Runs parallel to FAnalyzers: entry i is the first block at which recogniser i looks
        // again.
        FAnalyzerResume.assign(FAnalyzers.size(), 0);
    } else {
        // The state is still idle here, so the caller can correct the mode and call start() again
        // without a reset().
        return ErrorCodes::resInvalidConfiguration;
    }
    FState = lasRunning;
    return ErrorCodes::resOK;
}

ErrorCodes::EResult LayoutAnalyzerImpl::step()
{
    if (FState != lasRunning)
        return ErrorCodes::resInactive;
    if (FMode == 2) {
        // A step takes a single block unless the walk stands where a span of the view begins; then
        // it takes as many blocks as the largest span holds, 128 for 64 KiB. After an unaligned
        // jump the steps stay small until the next span begins.
        uint64_t budget = 1;
        if (FCurrentBlock < FEndBlock && spanStart(FCurrentBlock * BlockBytes) == FCurrentBlock * BlockBytes)
            budget = std::max<uint64_t>(maxSpan() / BlockBytes, 1);
        // Written as a subtraction so that adding the budget cannot overflow. This relies on
        // FCurrentBlock not exceeding FEndBlock, which the clamp after the loop ensures.
        const uint64_t target = FEndBlock - FCurrentBlock > budget ? FCurrentBlock + budget : FEndBlock;
        // The step's blocks come in one piece; a recogniser reading the view elsewhere may move
        // the view off them, so they are asked for again from the next block on.
        uint64_t spanFirst = FCurrentBlock;
        const uint8_t* span = data(spanFirst * BlockBytes, uint32_t((target - spanFirst) * BlockBytes));
        while (FCurrentBlock < target) {
            // Compared after the block is analysed: a changed count means that something was read
            // meanwhile and that span may no longer be valid. Where the span could not be read as
            // a whole, its blocks are asked for one by one, so a bad block costs just itself.
            const uint64_t reads = FReads;
            const uint8_t* bytes = span ? span + (FCurrentBlock - spanFirst) * BlockBytes : blockData(FCurrentBlock);
            // analyzeBlock() moves the walk itself when it returns true, possibly far past target;
            // on false the block is still the same and is stepped over here.
            if (!analyzeBlock(FCurrentBlock, bytes))
                ++FCurrentBlock;
            if (span && FReads != reads && FCurrentBlock < target) {
                spanFirst = FCurrentBlock;
                span = data(spanFirst * BlockBytes, uint32_t((target - spanFirst) * BlockBytes));
            }
        }
        // A component reaching past the view's end moves the walk no further than the end.
        FCurrentBlock = std::min(FCurrentBlock, FEndBlock);
        // Runs once, since the state becomes finished further down in this same call. Layouts need
        // the components of the whole view, so they cannot be built earlier.
        if (FCurrentBlock >= FEndBlock)
            analyzeComponents();
    } else if (FCurrentBlock < FEndBlock) {
        const uint64_t b = FCurrentBlock;
        if (FVisitExtents.contains(Utils::Extent(b, b + 1))) {
            bool found = false;
            if (!FBootSectorExtents.empty()) {
                // Builds a bit set of the kinds to try at this block, bit number being the
                // EFileSystem value, because the extents are kept per kind.
                uint32_t kinds = 0;
                for (const auto& [kind, extents] : FBootSectorExtents)
                    if (extents.contains(Utils::Extent(b, b + 1)))
                        kinds |= 1u << kind;
                found = kinds != 0 && checkBlockForBootSector(kinds, b);
            }
            // The partition table is tried last, as a volume's boot sector can carry the same end
            // signature. A block that a volume has claimed as its backup also counts as found and
            // is not tried here.
            if (!found && FMBRExtents.contains(Utils::Extent(b, b + 1)))
                checkBlockForMBR(b);
            FCurrentBlock = b + 1;
        } else {
            // Jumps over blocks that nothing asked for. With extents [0, 64) and [2048, 2049),
            // block 64 lies behind the end of the first, so the walk goes on at 2048. Taking at
            // least b + 1 guarantees progress, and without a further extent the walk ends.
            size_t index = FVisitExtents.findIndexOf(b);
            if (index < FVisitExtents.size() && FVisitExtents[index].end() <= b)
                ++index;
            FCurrentBlock = index < FVisitExtents.size() ? std::max(FVisitExtents[index].begin(), b + 1) : FEndBlock;
        }
        FCurrentBlock = std::min(FCurrentBlock, FEndBlock);
    }
    if (FCurrentBlock < FEndBlock)
        return ErrorCodes::resOK;
    FState = lasFinished;
    if (Log::isLevelEnabled(Log::lvDebug)) {
        LOG_DEBUG(this) << "LayoutAnalyzer result:";
        for (const FileSystemInfo& info : FFileSystemInfo)
            LOG_DEBUG(this) << info;
    }
    return ErrorCodes::resOK;
}

// Discards the found volumes and the caller's options too, so references to earlier results end
// here and options have to be set after this call, not before it.
void LayoutAnalyzerImpl::reset()
{
    FState = lasIdle;
    FFileSystemInfo.clear();
    FRefusedBootSectors.clear();
    FVisitExtents.clear();
    FClaimedExtents.clear();
    FMBRExtents.clear();
    FEBRExtents.clear();
    FBootSectorExtents.clear();
    FCurrentBlock = 0;
    FEndBlock = 0;
    FAnalyzers.clear();
    FAnalyzerResume.clear();
    FReads = 0;
    FComponents.clear();
    FOptions = DefaultLayoutOptions;
}

const uint8_t* LayoutAnalyzerImpl::data(uint64_t offset, uint32_t length)
{
    // The count is how step() and analyzeBlock() notice that a recogniser read through this
    // object. Reads that went round this method would leave them using a pointer to bytes the view
    // may have dropped.
    ++FReads;
    return Utils::DataViewDelegate::data(offset, length);
}

const uint8_t* LayoutAnalyzerImpl::blockData(uint64_t block)
{
    // Gives null past the end, so callers can ask for positions computed from boot sector fields
    // and treat out of range like unreadable. Before start() the end is 0 and no block can be
    // read.
    if (block >= FEndBlock)
        return nullptr;
    return data(block * BlockBytes, BlockBytes);
}

void LayoutAnalyzerImpl::addFollowing(const Utils::Extent& extent)
{
    // The extent must go into both sets: step() consults the per-kind extents only for blocks that
    // are in FVisitExtents. FMBRExtents is left alone, so a followed place is tried for boot
    // sectors but not for a partition table.
    FVisitExtents.add(extent);
    for (auto [kind, option] : BootSectorKinds)
        if (FOptions[option])
            FBootSectorExtents[kind].add(extent);
}

// Decides whether the boot sector found is a backup lying some sectors into its volume. If so, the
// result is the same boot sector placed at the volume's start, and isDuplicate tells whether that
// volume has a record already. Null means it is taken to lie where it belongs, or that nothing
// shows another start.
std::unique_ptr<Component> LayoutAnalyzerImpl::relocatedBackup(
    const Component& component, const uint8_t* bytes, bool& isDuplicate)
{
    isDuplicate = false;
    const uint64_t b = component.sectorRange().begin();
    uint64_t shift = 0;
    uint64_t fatOffset = 0;
    if (component.componentType() == ctFAT32BootSector) {
        const auto& boot = static_cast<const ComponentFAT32BootSector&>(component);
        const uint64_t k = blocksPerSector(boot.bytesPerSector());
        // Take a FAT32 backup at block 2054 with copy sector 6 and first table sector 32. Block
        // 2086 holds no table start, but 2054 - 6 + 32 = 2080 does, so the volume begins at 2048.
        shift = uint64_t(boot.bootSectorCopySectorIndex()) * k;
        fatOffset = uint64_t(boot.firstFATSector()) * k;
    } else if (component.componentType() == ctExFATBootSector) {
        const auto& boot = static_cast<const ComponentExFATBootSector&>(component);
        const uint64_t k = blocksPerSector(boot.bytesPerSector());
        shift = 12 * k;
        fatOffset = uint64_t(boot.firstFATSector()) * k;
    }
    // FAT12 and FAT16 leave shift at 0 and go no further, as do partition tables and other
    // components. A table start at the stated distance shows that this boot sector is the volume's
    // own.
    if (shift == 0 || fatOffset == 0 || looksLikeTableStart(blockData(b + fatOffset)))
        return nullptr;
    // All copies name the same geometry; the table shows which volume start they belong to. The
    // backup lies where the boot sector says; mkfs.fat writes a further copy twice as far.
    const EFileSystem kind = component.componentType() == ctFAT32BootSector ? fsFAT32 : fsExFAT;
    uint64_t volumeStart = std::numeric_limits<uint64_t>::max();
    for (uint64_t distance : { shift, 2 * shift })
        if (distance <= b && looksLikeTableStart(blockData(b - distance + fatOffset))) {
            volumeStart = b - distance;
            break;
        }
    // Where the table's first sector is damaged or unreadable, it shows no volume start: a volume
    // already recorded a backup's distance before, with the same boot sector, is this one's; an
    // exFAT root directory shows where its volume begins. Otherwise the backup would make a second
    // volume a few blocks off, whose files are read from the wrong places.
    for (uint64_t distance : { shift, 2 * shift }) {
        // Works because the walk goes upwards: a volume's first boot sector has been recorded
        // before its backup is reached. The distance test keeps the subtraction from wrapping
        // below block 0.
        if (volumeStart != std::numeric_limits<uint64_t>::max() || distance > b)
            break;
        const bool recorded = std::any_of(FFileSystemInfo.begin(), FFileSystemInfo.end(), [&](const FileSystemInfo& info) {
            return info.FirstSector == b - distance && info.FileSystem == kind;
        });
        // The read of the earlier boot sector may move the view, so bytes has to be the caller's
        // own copy and not a pointer into the view.
        if (recorded && sameGeometry(kind, blockData(b - distance), bytes))
            volumeStart = b - distance;
    }
    if (volumeStart == std::numeric_limits<uint64_t>::max() && kind == fsExFAT) {
        const auto& boot = static_cast<const ComponentExFATBootSector&>(component);
        const uint64_t k = blocksPerSector(boot.bytesPerSector());
        // Clusters are numbered from 2. With 512-byte sectors, a heap at 2048, root cluster 5 and
        // clusters of 32768 bytes, the root lies 2048 + 3 * 64 = 2240 blocks into the volume. For
        // a root cluster below 2 the subtraction wraps, which is why the next condition tests the
        // number before using the result.
        const uint64_t root = uint64_t(boot.clusterHeapOffset()) * k
            + (uint64_t(boot.rootDirClusterIndex()) - 2) * (boot.clusterSize() / BlockBytes);
        if (boot.rootDirClusterIndex() >= 2 && !holdsExFATRoot(blockData(b + root)) && holdsExFATRoot(blockData(b - shift + root)))
            volumeStart = b - shift;
    }
    if (volumeStart == std::numeric_limits<uint64_t>::max())
        return nullptr;
    // The kind is compared too, so a record of another file system at the same block does not make
    // this one a duplicate.
    for (const FileSystemInfo& info : FFileSystemInfo)
        if (info.FirstSector == volumeStart && info.FileSystem == kind)
            isDuplicate = true;
    std::array<uint8_t, 512> copy {};
    std::copy(bytes, bytes + 512, copy.begin());
    std::unique_ptr<Component> relocated;
    if (component.componentType() == ctFAT32BootSector) {
        relocated = std::make_unique<ComponentFAT32BootSector>(volumeStart, copy, false);
    } else {
        // A length the recogniser cut to the device ends with the device from the volume's start.
        const auto& boot = static_cast<const ComponentExFATBootSector&>(component);
        // Byte 72 holds the stated volume length, so a differing count shows a cut one. If the
        // view ends at block 100000 and the volume starts at 2048, 97952 blocks of 512 bytes
        // remain; counted from a backup at 2060 the volume would come out 12 short.
        const bool cut = boot.sectorCount() != Utils::readLittleEndian64(&copy[72]);
        const uint64_t sectors = cut ? (FEndBlock - volumeStart) / blocksPerSector(boot.bytesPerSector()) : boot.sectorCount();
        relocated = std::make_unique<ComponentExFATBootSector>(volumeStart, copy, false, sectors);
    }
    LOG_DEBUG(this) << "Backup boot sector at " << b << " belongs to a volume at " << volumeStart;
    return relocated;
}

// Compares a FAT32 or exFAT boot sector with its backup where the two disagree. A returned
// component replaces the main one; null keeps it, and choice then tells why. With no readable
// backup, an equal layout or a backup that is not plausible, choice stays bscMain.
std::unique_ptr<Component> LayoutAnalyzerImpl::weighBackup(const Component& main, const uint8_t* mainBytes, EBootSectorChoice& choice)
{
    choice = bscMain;
    const uint64_t b = main.sectorRange().begin();
    const bool exFAT = main.componentType() == ctExFATBootSector;
    if (main.componentType() != ctFAT32BootSector && !exFAT)
        return nullptr;
    uint64_t backupBlock = 0;
    if (exFAT)
        backupBlock = exFATBackupBlock(*this, b, static_cast<const ComponentExFATBootSector&>(main).bytesPerSector());
    else
        backupBlock = fat32BackupBlock(*this, b, mainBytes);
    // A position not beyond the main boot sector, 0 included, means that there is no backup to
    // weigh.
    const uint8_t* read = backupBlock > b ? blockData(backupBlock) : nullptr;
    if (!read || sameBootLayout(exFAT, mainBytes, read))
        return nullptr;
    // Copied before the recogniser and the confirmation functions run, since these get this object
    // to read from and may move the view.
    std::array<uint8_t, 512> backup {};
    std::copy(read, read + BlockBytes, backup.begin());
    // The backup must be a boot sector that could be true where the main one lies.
    const std::span<const uint8_t, 512> bytes(backup);
    std::unique_ptr<Component> replacement = exFAT ? AnalyzerExFATBootSector().analyse(bytes, b, *this)
                                                   : AnalyzerFAT32BootSector().analyse(bytes, b, *this);
    if (!replacement)
        return nullptr;
    // Both describe this volume: the backup is no volume of its own, whichever is taken.
    FClaimedExtents.add(backupBlock, backupBlock + 1);
    std::array<uint8_t, 512> mainCopy {};
    std::copy(mainBytes, mainBytes + BlockBytes, mainCopy.begin());
    // Both layouts are measured from the same volume start b, so the two counts can be compared
    // directly.
    const uint32_t mainScore = exFAT ? exFATLayoutConfirmation(*this, b, b, mainCopy.data()) : fat32LayoutConfirmation(*this, b, mainCopy.data());
    const uint32_t backupScore = exFAT ? exFATLayoutConfirmation(*this, b, backupBlock, backup.data()) : fat32LayoutConfirmation(*this, b, backup.data());
    LOG_WARNING(this) << "The boot sector at " << b << " and its backup at " << backupBlock
                      << " describe different layouts; the volume confirms the main one's " << mainScore << " times, the backup's "
                      << backupScore << " times";
    // The backup has to win outright. Counts of 3 and 1 confirm the main one, 2 and 2 keep it as
    // unconfirmed, and 1 and 3 hand over to the backup.
    if (backupScore <= mainScore) {
        choice = backupScore == mainScore ? bscMainUnconfirmed : bscMainConfirmed;
        return nullptr;
    }
    choice = bscBackupConfirmed;
    return replacement;
}

// Tries the kinds in the bit set at one block. True means that the block is accounted for, also
// when it is a claimed backup or a copy of a recorded volume, and keeps step() from trying it as a
// partition table.
bool LayoutAnalyzerImpl::checkBlockForBootSector(uint32_t kinds, uint64_t block)
{
    // The backup of a volume whose boot sectors were weighed is that volume's.
    if (!FClaimedExtents.empty() && FClaimedExtents.contains(Utils::Extent(block, block + 1)))
        return true;
    const uint8_t* bytes = blockData(block);
    if (!bytes)
        return false;
    std::array<uint8_t, 512> copy {};
    std::copy(bytes, bytes + 512, copy.begin());
    const std::span<const uint8_t, 512> data(copy);
    std::unique_ptr<Component> found;
    if (kinds & ((1u << fsFAT12) | (1u << fsFAT16))) {
        // One recogniser covers FAT12 and FAT16 and decides between them itself, so its answer can
        // be a kind that was not asked for here. That answer is dropped, and the FAT32 and exFAT
        // recognisers still get their turn.
        found = AnalyzerFAT1XBootSector().analyse(data, block, *this);
        if (found) {
            const EFileSystem kind = found->componentType() == ctFAT12BootSector ? fsFAT12 : fsFAT16;
            if (!(kinds & (1u << kind)))
                found.reset();
        }
    }
    if (!found && (kinds & (1u << fsFAT32)))
        found = AnalyzerFAT32BootSector().analyse(data, block, *this);
    if (!found && (kinds & (1u << fsExFAT)))
        found = AnalyzerExFATBootSector().analyse(data, block, *this);
    if (!found) {
        // A FAT12 or FAT16 boot sector has no backup to read in its place: its volume is lost
        // here, which the user must hear of. Its type and its signature or jump show what it was.
        const bool fat12 = std::memcmp(&copy[54], "FAT12   ", 8) == 0;
        // The type text alone could be stray data, so it counts only together with the end
        // signature or a jump instruction in the first byte.
        const bool marked = Utils::readLittleEndian16(&copy[510]) == 0xAA55 || copy[0] == 0xEB || copy[0] == 0xE9;
        // The text field is eight characters long and padded with spaces, which the comparison
        // includes. A kind that is switched off for this block is not reported.
        if (marked && (fat12 || std::memcmp(&copy[54], "FAT16   ", 8) == 0) && (kinds & (1u << (fat12 ? fsFAT12 : fsFAT16))))
            FRefusedBootSectors.emplace_back(block, fat12 ? fsFAT12 : fsFAT16);
        return false;
    }
    bool isDuplicate = false;
    EBootSectorChoice choice = bscMain;
    // Relocation comes first because weighBackup() takes its component to lie at the volume's
    // start. Given a backup, it would look for a further backup at the wrong distance.
    if (auto relocated = relocatedBackup(*found, copy.data(), isDuplicate)) {
        if (isDuplicate)
            return true; // a copy of a volume already recorded
        found = std::move(relocated);
        choice = bscBackupOnly;
    } else if (auto confirmed = weighBackup(*found, copy.data(), choice)) {
        found = std::move(confirmed);
    }
    uint64_t end = 0;
    createFSInfoFromBootSector(*found, end, choice);
    // An end of 0 means that no record was made. Otherwise the blocks right behind the volume are
    // looked at next: with an end of 1000063 and 16 following blocks, these are 1000063 to
    // 1000078. The last condition keeps that sum from overflowing.
    if (end != 0 && FOptions[loFollowingBlocks] != 0 && end <= std::numeric_limits<uint64_t>::max() - FOptions[loFollowingBlocks])
        addFollowing(Utils::Extent(end, end + FOptions[loFollowingBlocks]));
    return true;
}

// Looks for volumes at the first block of the partitions that a partition table names. It reads no
// boot sector itself but puts the places down for step() to visit later.
bool LayoutAnalyzerImpl::checkBlockForMBR(uint64_t block)
{
    const uint8_t* bytes = blockData(block);
    if (!bytes)
        return false;
    std::array<uint8_t, 512> copy {};
    std::copy(bytes, bytes + 512, copy.begin());
    std::unique_ptr<Component> found = AnalyzerMBRPartitionScheme().analyse(copy, block, *this);
    if (!found)
        return false;
    // Takes over the sub-components, which stay alive in this list until the loop below has read
    // their partitions.
    std::deque<std::unique_ptr<Component>> work;
    while (auto sub = found->takeFirstSubComponent())
        work.push_back(std::move(sub));
    const uint64_t mbrBlock = found->sectorRange().begin();
    // One block per partition is enough, since a boot sector lies at its beginning. The test
    // leaves room for p + 1.
    auto visit = [&](uint64_t p) {
        if (p < std::numeric_limits<uint64_t>::max())
            addFollowing(Utils::Extent(p, p + 1));
    };
    // Types 0x05 and 0x0F are extended partitions, containers that begin with another boot record
    // and not with a file system. Positions are relative to the block of the partition table: for
    // a table at block 0, a partition beginning at 2048 is visited at 2048.
    if (found->componentType() == ctMasterBootRecord)
        for (const auto& partition : static_cast<const ComponentMasterBootRecord&>(*found).partitions())
            if (partition.Type != 0x05 && partition.Type != 0x0F && !partition.Extent.isEmpty())
                visit(mbrBlock + partition.Extent.begin());
    // Logical partitions get the same treatment. Their extents too are added to the block of the
    // main table, not to that of the extended record naming them.
    for (const auto& entry : work)
        if (entry->componentType() == ctExtendedBootRecord) {
            const auto& ebr = static_cast<const ComponentExtendedBootRecord&>(*entry);
            if (ebr.type() != 0x05 && ebr.type() != 0x0F && !ebr.partitionExtent().isEmpty())
                visit(mbrBlock + ebr.partitionExtent().begin());
        }
    return true;
}

// Offers one block to the recognisers and keeps what they find. On true, block has been moved past
// what was found; on false it is unchanged and the caller must advance it, or the walk would stand
// still.
bool LayoutAnalyzerImpl::analyzeBlock(uint64_t& block, const uint8_t* bytes)
{
    const uint64_t b = block;
    // A block the view cannot give holds nothing. No structure begins with a zero block (each
    // needs a signature, a media byte or an entry), and erased space is mostly zeros.
    if (!bytes || isZeroBlock(bytes))
        return false;
    // Claimed blocks belong to a structure found earlier, such as a weighed backup, and would
    // otherwise be taken for one of their own.
    if (!FClaimedExtents.empty() && FClaimedExtents.contains(Utils::Extent(b, b + 1)))
        return false;
    bool found = false;
    for (size_t i = 0; i < FAnalyzers.size(); ++i) {
        // This recogniser's last component still covers the block. After a component at block 100
        // with 50 blocks it looks again at 150, while the others go on seeing the blocks between.
        if (FAnalyzerResume[i] > b)
            continue;
        // A recogniser that read the view may have moved it off the block: ask for it again.
        if (!bytes && !(bytes = blockData(b)))
            return false;
        const uint64_t reads = FReads;
        std::unique_ptr<Component> component = FAnalyzers[i]->analyse(std::span<const uint8_t, 512>(bytes, 512), b, *this);
        // Null marks the pointer as stale. The read is repeated only when the bytes are needed
        // again, here or for the next recogniser.
        if (FReads != reads)
            bytes = nullptr;
        if (!component)
            continue;
        bool isDuplicate = false;
        if (!bytes && !(bytes = blockData(b)))
            return false;
        // The backup checks below read elsewhere and need these bytes afterwards, so they work on
        // a copy in a member. The pointer is dropped at once because those reads may move the
        // view.
        std::memcpy(FBlock.data(), bytes, BlockBytes);
        bytes = nullptr;
        EBootSectorChoice choice = bscMain;
        if (auto relocated = relocatedBackup(*component, FBlock.data(), isDuplicate)) {
            if (isDuplicate) {
                ++block; // a copy of a volume already recorded holds nothing else
                return true;
            }
            component = std::move(relocated);
            choice = bscBackupOnly;
        } else if (auto confirmed = weighBackup(*component, FBlock.data(), choice)) {
            component = std::move(confirmed);
        }
        const Component& k = *component;
        // At least one block, so that the walk moves on even for an empty range. The end is
        // counted from b, where the bytes were found, also if the component was moved to another
        // start, and it stops at the largest number instead of wrapping.
        const uint64_t length = std::max<uint64_t>(k.sectorRange().length(), 1);
        const uint64_t skipTo = length > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : b + length;
        // Moving the pointer hands over ownership but leaves the object where it is, so k can
        // still be used below.
        FComponents.emplace(k.sectorRange().begin(), std::move(component));
        // Sub-components become entries of their own, sorted in at their own positions. The first
        // block of an exclusive one is claimed, so the walk does not analyse it a second time on
        // arriving there.
        while (auto sub = const_cast<Component&>(k).takeFirstSubComponent()) {
            const uint64_t first = sub->sectorRange().begin();
            if (sub->isExclusive() && first < std::numeric_limits<uint64_t>::max())
                FClaimedExtents.add(first, first + 1);
            FComponents.emplace(first, std::move(sub));
        }
        // Recorded during the walk and not at its end, because relocatedBackup() searches the
        // records to recognise later copies. The end is not needed: this mode reaches the blocks
        // behind the volume anyway.
        if (isBootSector(k.componentType())) {
            uint64_t end = 0;
            createFSInfoFromBootSector(k, end, choice);
        }
        // An exclusive component owns its blocks: the remaining recognisers are not asked, and the
        // walk continues behind it. Otherwise just this recogniser pauses, and the walk moves on
        // by one block.
        if (k.isExclusive()) {
            block = skipTo;
            return true;
        }
        FAnalyzerResume[i] = skipTo;
        found = true;
    }
    if (found)
        ++block;
    return found;
}

// Turns a boot sector component into a volume record with score 1. For other component types it
// adds nothing and leaves end as it was, so callers set end to 0 beforehand to notice that.
void LayoutAnalyzerImpl::createFSInfoFromBootSector(const Component& component, uint64_t& end, EBootSectorChoice choice)
{
    FileSystemInfo info;
    info.FirstSector = component.sectorRange().begin();
    info.Score = 1.0f;
    info.BootSector = choice;
    uint64_t bytesPerSector = 0, sectorCount = 0;
    switch (component.componentType()) {
    case ctFAT12BootSector:
    case ctFAT16BootSector: {
        const auto& boot = static_cast<const ComponentFAT1XBootSector&>(component);
        const uint64_t k = blocksPerSector(boot.bytesPerSector());
        info.FileSystem = component.componentType() == ctFAT12BootSector ? fsFAT12 : fsFAT16;
        bytesPerSector = boot.bytesPerSector();
        sectorCount = boot.sectorCount();
        // The data start is kept in 512-byte blocks, the table and root offsets in bytes. With
        // 2048-byte sectors, data sector 100 becomes block 400, and a table at sector 1 begins at
        // byte 2048.
        info.RelativeDataSector = boot.dataSector() * k;
        info.BlockSize = boot.clusterSize();
        info.BlockCount = boot.clusterCount();
        info.NumberOfFATs = boot.fatCount();
        info.LengthOfFAT = uint64_t(bytesPerSector) * boot.sectorsPerFAT();
        info.OffsetOfFirstFAT = uint64_t(boot.firstFATSector()) * bytesPerSector;
        info.OffsetOfRootDirectory = uint32_t(boot.rootDirSector() * bytesPerSector);
        info.LengthOfRootDirectory = uint32_t(bytesPerSector * boot.rootDirSectorCount());
        // Nothing else says where the tables and the root lie: a layout the volume contradicts
        // is read all the same, but not trusted.
        if (choice == bscMain
            && fat1xTablesContradict(*this, info.FirstSector, k, boot.firstFATSector(), boot.fatCount(), boot.sectorsPerFAT(),
                boot.rootDirSector())) {
            LOG_WARNING(this) << "The tables of the volume at " << info.FirstSector
                              << " do not lie where its boot sector, which has no backup, puts them";
            info.BootSector = bscMainContradicted;
        }
        break;
    }
    case ctFAT32BootSector: {
        const auto& boot = static_cast<const ComponentFAT32BootSector&>(component);
        const uint64_t k = blocksPerSector(boot.bytesPerSector());
        info.FileSystem = fsFAT32;
        bytesPerSector = boot.bytesPerSector();
        sectorCount = boot.sectorCount();
        info.RelativeDataSector = boot.dataSector() * k;
        info.BlockSize = boot.clusterSize();
        info.BlockCount = boot.clusterCount();
        info.NumberOfFATs = boot.fatCount();
        info.LengthOfFAT = bytesPerSector * boot.sectorsPerFAT();
        info.OffsetOfFirstFAT = bytesPerSector * boot.firstFATSector();
        info.RootDirectoryCluster = boot.rootDirClusterIndex();
        info.BackupBootSector = boot.bootSectorCopySectorIndex();
        break;
    }
    case ctExFATBootSector: {
        const auto& boot = static_cast<const ComponentExFATBootSector&>(component);
        const uint64_t k = blocksPerSector(boot.bytesPerSector());
        info.FileSystem = fsExFAT;
        bytesPerSector = boot.bytesPerSector();
        sectorCount = boot.sectorCount();
        info.RelativeDataSector = uint64_t(boot.clusterHeapOffset()) * k;
        info.BlockSize = boot.clusterSize();
        info.BlockCount = boot.clusterCount();
        info.NumberOfFATs = boot.fatCount();
        // bytesPerSector is a 64-bit variable so that this product is computed in 64 bits: 8388608
        // sectors of 512 bytes are 4294967296 bytes, one more than 32 bits can hold.
        info.LengthOfFAT = bytesPerSector * boot.sectorsPerFAT();
        info.OffsetOfFirstFAT = bytesPerSector * boot.firstFATSector();
        info.RootDirectoryCluster = boot.rootDirClusterIndex();
        // An exFAT boot region is 12 sectors long and its backup follows directly, so the place is
        // fixed and not read from a field.
        info.BackupBootSector = 12;
        break;
    }
    default:
        return;
    }
    // The end is exclusive and counted in 512-byte blocks: a volume at block 63 with 1000000
    // sectors of 512 bytes ends at 1000063.
    info.EndSector = info.FirstSector + bytesPerSector * sectorCount / BlockBytes;
    end = info.EndSector;
    FFileSystemInfo.push_back(std::move(info));
}

// Joins the components of the whole view into volumes. Boot sectors and tables propose layouts,
// directories then support them or propose further ones in pairs, unsupported layouts are dropped,
// and the rest become records or add to existing ones. The passes build on each other, so their
// order matters.
void LayoutAnalyzerImpl::analyzeComponents()
{
    if (Log::isLevelEnabled(Log::lvDebug)) {
        LOG_DEBUG(this) << "Component list";
        for (const auto& [position, component] : FComponents)
            LOG_DEBUG(this) << "  " << Log::fieldName("Position") << position << Log::fieldName("Component")
                            << *component;
    }
    PotentialLayoutMap layouts;
    std::vector<const ComponentFATDirectory*> directories;

    header(this, "=========================== Pass 1 Begin ===========================");
    for (const auto& [position, component] : FComponents) {
        switch (component->componentType()) {
        case ctFAT12BootSector:
        case ctFAT16BootSector:
            PotentialLayout::addLayout(layouts, static_cast<const ComponentFAT1XBootSector&>(*component));
            break;
        case ctFAT32BootSector:
            PotentialLayout::addLayout(layouts, static_cast<const ComponentFAT32BootSector&>(*component));
            break;
        case ctExFATBootSector:
            PotentialLayout::addLayout(layouts, static_cast<const ComponentExFATBootSector&>(*component));
            break;
        case ctFAT12Table:
        case ctFAT16Table:
            PotentialLayout::addOrUpdateLayout(layouts, static_cast<const ComponentFAT1XTable&>(*component));
            break;
        case ctFAT32Table:
        case ctExFATTable:
            PotentialLayout::addOrUpdateLayout(layouts, static_cast<const ComponentFAT32Table&>(*component));
            break;
        case ctFATDirectory:
            // Directories are set aside until the loop is over, because a layout that one fits may
            // come from a component at a later position.
            directories.push_back(static_cast<const ComponentFATDirectory*>(component.get()));
            break;
        default:
            break;
        }
    }
    logCandidates(this, layouts, 1);

    // Removes from the list the directories that a layout accepted, so a later pass sees just
    // those still without one.
    auto offerAll = [&](bool strict) {
        std::erase_if(directories, [&](const ComponentFATDirectory* directory) {
            return PotentialLayout::offerDirectory(layouts, *directory, strict);
        });
    };
    header(this, "=========================== Pass 2 Begin ===========================");
    offerAll(true);
    logCandidates(this, layouts, 2);

    header(this, "=========================== Pass 3 Begin ===========================");
    if (!directories.empty()) {
        // Two directories can agree on a data start and a cluster size between them; pairs that
        // agree on the same values form one group. If A fits B and B fits C on the same values,
        // the group is A, B, C; if A and C agree on other values, both stand in a second group
        // too.
        std::map<std::pair<uint64_t, uint32_t>, PotentialLayout::Directories> groups;
        std::vector<bool> matched(directories.size(), false);
        for (size_t i = 0; i < directories.size(); ++i)
            for (size_t j = i + 1; j < directories.size(); ++j) {
                uint64_t dataStart = 0;
                uint32_t clusterSize = 0;
                if (!PotentialLayout::matchDirectories(*directories[i], *directories[j], dataStart, clusterSize))
                    continue;
                // A group is an ordered set: each directory once, in the order first put in.
                PotentialLayout::Directories& group = groups[{ dataStart, clusterSize }];
                for (const ComponentFATDirectory* directory : { directories[i], directories[j] })
                    if (std::find(group.begin(), group.end(), directory) == group.end())
                        group.push_back(directory);
                matched[i] = matched[j] = true;
            }
        for (const auto& [key, group] : groups)
            PotentialLayout::createLayoutFromDirs(layouts, key.first, key.second, group);
        // Directories that found a partner are now held by a layout made from their group, so only
        // the unmatched ones go on to the next pass.
        std::vector<const ComponentFATDirectory*> rest;
        for (size_t i = 0; i < directories.size(); ++i)
            if (!matched[i])
                rest.push_back(directories[i]);
        directories.swap(rest);
    }
    logCandidates(this, layouts, 3);

    header(this, "=========================== Pass 4 Begin ===========================");
    // The second offer is less strict and includes the layouts just made from groups. Had it come
    // before pass 3, a loose fit could have taken directories that place a volume together.
    offerAll(false);
    logCandidates(this, layouts, 4);

    header(this, "=========================== Pass 5 Begin ===========================");
    // What goes here rests on a table alone. A boot sector is enough to stay even without a
    // directory.
    layouts.eraseIf([](const PotentialLayout& layout) {
        return layout.directories().empty() && !layout.bootSectorComponent();
    });
    logCandidates(this, layouts, 5);

    header(this, "=========================== Pass 6 Begin ===========================");
    placeCandidates(layouts);
    // Directories that no layout took are added to the records whose range and cluster grid they
    // fit, which can be more than one. With data at 526 and clusters of 4096 bytes, a directory at
    // relative block 534 lies 4096 bytes in and fits; one at 530 lies 2048 bytes in and does not.
    // The size test above the division excludes a cluster size of 0.
    for (const ComponentFATDirectory* directory : directories) {
        const Utils::Extent& range = directory->sectorRange();
        for (FileSystemInfo& info : FFileSystemInfo) {
            if (info.BlockSize == 0 || range.begin() < info.FirstSector || range.begin() >= info.EndSector)
                continue;
            const uint64_t first = range.begin() - info.FirstSector;
            // Only the data area holds clusters.
            if (first >= info.RelativeDataSector && (first - info.RelativeDataSector) * BlockBytes % info.BlockSize == 0)
                info.SR.add(first, range.end() - info.FirstSector);
        }
    }
}

void LayoutAnalyzerImpl::placeCandidates(const PotentialLayoutMap& layouts)
{
    // A table belongs to one volume, but the candidates it made guess the data start and the
    // cluster size, and each that took a directory would become a volume of its own: the same
    // files offered again, a few blocks off. So only the candidate with the most directories
    // speaks for a table, and a table inside the FAT area that a boot sector states is that
    // boot sector's volume, even where the root size it states puts the data start elsewhere.
    std::map<const Component*, const PotentialLayout*> speaker;
    // Where two candidates hold equally many directories, the first in the map's order stays the
    // speaker, as only a larger count replaces it.
    for (const auto& [key, layout] : layouts.layouts())
        if (const Component* table = layout->tableComponent(); table && !layout->bootSectorComponent()) {
            auto [it, fresh] = speaker.try_emplace(table, layout.get());
            if (!fresh && layout->directories().size() > it->second->directories().size())
                it->second = layout.get();
        }
    // Taken before any candidate is recorded: the records up to here come from boot sectors, and
    // only their stated FAT areas may absorb a table.
    const size_t bootRecords = FFileSystemInfo.size();
    auto inBootFATArea = [&](const Component& table) -> std::optional<size_t> {
        const Utils::Extent& range = table.sectorRange();
        for (size_t i = 0; i < bootRecords; ++i) {
            const FileSystemInfo& info = FFileSystemInfo[i];
            // The area spans the copies together. For a volume at 63 with tables from byte 512 on,
            // two of 128000 bytes each, it is blocks 64 to 563, so a second copy found at 314
            // belongs to it as well.
            const uint64_t first = info.FirstSector + info.OffsetOfFirstFAT / BlockBytes;
            const uint64_t length = info.NumberOfFATs * info.LengthOfFAT / BlockBytes;
            if (length != 0 && range.begin() >= first && range.end() <= first + length)
                return i;
        }
        return std::nullopt;
    };
    std::map<const Component*, size_t> recordOfTable;
    // Records are passed by index because makeRecord() appends to the list and may move its
    // elements. The first record noted for a table stays the one its other candidates are folded
    // into.
    auto fold = [&](const PotentialLayout& layout, size_t record) {
        layout.updateFileSystemInfo(FFileSystemInfo[record]);
        if (const Component* table = layout.tableComponent())
            recordOfTable.try_emplace(table, record);
    };
    auto makeRecord = [&](PotentialLayout& layout) {
        FileSystemInfo record;
        if (!layout.createFSInfo(record)) {
            LOG_ERROR(this) << "Could not create FSI from " << Log::fieldName("L") << layout;
            return;
        }
        FFileSystemInfo.push_back(std::move(record));
        if (const Component* table = layout.tableComponent())
            recordOfTable.try_emplace(table, FFileSystemInfo.size() - 1);
    };
    std::vector<PotentialLayout*> unheard;
    for (const auto& [key, layout] : layouts.layouts()) {
        const PotentialLayout& candidate = *layout;
        // Same data start on the view, cluster size and kind mean the same volume, even if the
        // assumed first sectors differ. This also matches layouts of boot sectors to the records
        // made during the walk.
        auto existing = std::find_if(FFileSystemInfo.begin(), FFileSystemInfo.end(), [&](const FileSystemInfo& info) {
            return info.FirstSector + info.RelativeDataSector == candidate.dataStartSector()
                && info.BlockSize == candidate.clusterSize() && info.FileSystem == candidate.fileSystem();
        });
        if (existing != FFileSystemInfo.end()) {
            fold(*layout, size_t(existing - FFileSystemInfo.begin()));
            continue;
        }
        if (const Component* table = layout->tableComponent(); table && !layout->bootSectorComponent()) {
            if (const auto record = inBootFATArea(*table)) {
                fold(*layout, *record);
                continue;
            }
            // The lookup cannot fail: the first loop entered a speaker under this same condition.
            // Other candidates wait, because their speaker may come later in the map and have no
            // record yet.
            if (speaker.at(table) != layout.get()) {
                unheard.push_back(layout.get());
                continue;
            }
        }
        makeRecord(*layout);
    }
    // Now the speakers have had their turn. If a speaker's record could not be made, the first
    // waiting candidate of that table tries its own; once one succeeds, those after it are folded
    // into that record.
    for (PotentialLayout* layout : unheard) {
        if (auto it = recordOfTable.find(layout->tableComponent()); it != recordOfTable.end())
            fold(*layout, it->second);
        else
            makeRecord(*layout);
    }
}

void LayoutAnalyzerImpl::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.member("FCurrentBlock", FCurrentBlock);
    dumper.member("FEndBlock", FEndBlock);
    dumper.member("FState", FState);
    dumper.member("FOptions", std::vector<uint64_t>(FOptions.begin(), FOptions.end()));
    dumper.member("FBootSectorExtents", FBootSectorExtents);
    dumper.member("FFileSystemInfo", FFileSystemInfo);
}

} // namespace FileSystems
