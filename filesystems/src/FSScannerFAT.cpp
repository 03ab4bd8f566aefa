// FileSystems::FSScannerFAT.
#include "filesystems/src/FSScannerFAT.h"

#include "filesystems/src/ClusterOwners.h"
#include "filesystems/src/DeletedOverlaps.h"
#include "filesystems/src/LongNamePart.h"
#include "filesystems/src/MovedFiles.h"
#include "filesystems/src/UnnamedClusters.h"
#include "filesystems/src/VolumeImpl.h"
#include "filesystems/src/VolumeObjectImpl.h"
#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Utils/ByteOrder.h"
#include "foundation/src/Utils/StringUtils.h"

#include <algorithm>
#include <map>
#include <set>
#include <span>
#include <tuple>

using namespace FileSystems;

namespace {

/// When the entry was made (tenths, time, date): a folder's "." is made with the folder's entry.
uint64_t creationStamp(const FATDirectorySectorParser::Entry& entry)
{
    uint64_t stamp = 0;
    for (size_t i = 13; i < 18; ++i)
        stamp = stamp << 8 | entry[i];
    return stamp;
}

/// The later of when the entry was made and last written, in hundredths of a second in date
/// order; 0 where it gives neither.
uint64_t writtenAt(const FATDirectorySectorParser::Entry& entry)
{
    const auto at = [&entry](size_t time, size_t date, uint8_t hundredths) -> uint64_t {
        const uint16_t t = Utils::readLittleEndian16(&entry[time]);
        const uint16_t d = Utils::readLittleEndian16(&entry[date]);
        if (d == 0)
            return 0;
        const uint64_t seconds = (t >> 11) * 3600u + ((t >> 5) & 0x3F) * 60u + (t & 0x1F) * 2u;
        return (uint64_t(d) << 17 | seconds) * 100 + std::min<uint8_t>(hundredths, 199);
    };
    return std::max(at(14, 16, entry[13]), at(22, 24, 0));
}

/// A folder's first sector whose first slot is its "." with the name or attribute damaged: it
/// names the folder's own cluster, or keeps the name ".", and a ".." follows it.
bool isDamagedDot(const uint8_t* sector, uint64_t cluster)
{
    static constexpr uint8_t DotDot[11] = { '.', '.', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ' };
    const std::span<const uint8_t, 32> dot(sector, 32);
    const bool dotDotFollows = std::equal(sector + 32, sector + 43, DotDot) && (sector[32 + 11] & 0x10);
    return dotDotFollows && sector[0] != 0 && sector[0] != 0xE5
        && (FATDirectorySectorParser::entryCluster(dot) == cluster || sector[0] == '.');
}

} // namespace

FSScannerFAT::FSScannerFAT(const VolumeOptions& options, Utils::DataView* view, const FileSystemInfo& info)
    : FSScanner(options, view, info)
{
    // The directories read here are known to be directories: one bad entry costs only itself.
    FParser.setTolerant(true);
}

FSScannerFAT::~FSScannerFAT() { reset(); }

void FSScannerFAT::reset()
{
    FTables.clear();
    FOwnCopies.clear();
    FDirectories.clear();
    FChains.clear();
    FDirectoryChains.clear();
    FContinuationsTaken.clear();
    FFolderRests.clear();
    FFolderRestsFound = false;
    FBrokenFolders.clear();
    FCutFoldersFound = false;
    FDotStamps.clear();
    FFolderStamps.clear();
    FWrittenAt.clear();
    FFileWrittenAt.clear();
    FFolderNamers.clear();
    FForeignFolders.clear();
    FUnnamedFoldersSought = false;
    FPieces.clear();
    FPiecesRead = false;
    FFreeClustersSearched = false;
    FPiecesListed = false;
    FBrokenDirectoryChains.clear();
    FNamed.clear();
    FToVisit.clear();
    FVisited.clear();
    FEntriesRead.clear();
    FRootExtent = Utils::Extent();
    FRootDone = false;
    FCopiesDone = 0;
    FClusterSizeChecked = false;
    FDataUnverified = false;
    FDataStartPlaced = false;
    FClusterSizePlaced = false;
    FSectorsPerCluster = 0;
    clearLongName();
}

uint64_t FSScannerFAT::fatCopySector(uint32_t copy) const
{
    return FInfo.OffsetOfFirstFAT / 512 + uint64_t(copy) * (FInfo.LengthOfFAT / 512);
}

FATTable* FSScannerFAT::firstPlausibleTable() const
{
    for (const auto& table : FTables)
        if (table)
            return table.get();
    return nullptr;
}

const uint8_t* FSScannerFAT::sectorData(uint64_t sector)
{
    if (sector >= endSector())
        return nullptr;
    return data(sector * 512, 512);
}

ErrorCodes::EResult FSScannerFAT::prepare()
{
    reset();
    if (!setClusterGeometry())
        return ErrorCodes::resInvalidConfiguration;
    const bool fixedRoot = FInfo.FileSystem == fsFAT12 || FInfo.FileSystem == fsFAT16;
    if (fixedRoot && FInfo.OffsetOfRootDirectory != 0 && FInfo.LengthOfRootDirectory == 0
        && FInfo.RelativeDataSector == FInfo.OffsetOfRootDirectory / 512) {
        // A FAT12 or FAT16 root said to hold no entry cannot be, and its data area would begin
        // on the root's own sectors. Read as a root of one sector, it runs on past its end: its
        // folders place the data area, or nothing does and no file is trusted to be whole.
        LOG_WARNING_GLOBAL() << "The root is said to hold no entry: where the data area lies is looked for";
        FInfo.LengthOfRootDirectory = 512;
        ++FInfo.RelativeDataSector;
        resetGeometry();
    }
    if (FInfo.BootSector == bscMainContradicted) {
        // The tables do not lie where the boot sector says, and no backup tells where they do:
        // the files read through it are listed, but none is its own for sure.
        LOG_WARNING_GLOBAL() << "The boot sector's tables are not where it puts them: no file read through it is trusted";
        FDataUnverified = true;
    }
    // Bounded as if clusters were single sectors: the recorded cluster size may yet prove wrong.
    const uint64_t heapSectors = endSector() - std::min(endSector(), FInfo.RelativeDataSector);
    FParser.setClusterLimit(uint32_t(std::min<uint64_t>(heapSectors + 1, 0x0FFFFFF6)));
    // A FAT12 or FAT16 root is no cluster: it is read where it lies.
    addStartRanges(FToVisit, FInfo.FileSystem == fsFAT32);
    if (fixedRoot && FInfo.OffsetOfRootDirectory != 0 && FInfo.LengthOfRootDirectory != 0) {
        const uint64_t first = FInfo.OffsetOfRootDirectory / 512;
        FRootExtent = Utils::Extent(first, first + FInfo.LengthOfRootDirectory / 512);
    }
    FRootDone = FRootExtent.isEmpty();
    return ErrorCodes::resOK;
}

ErrorCodes::EResult FSScannerFAT::nextBlock(uint64_t v)
{
    const bool fatKind = FInfo.FileSystem == fsFAT12 || FInfo.FileSystem == fsFAT16 || FInfo.FileSystem == fsFAT32;
    const uint32_t copies = fatKind ? FInfo.NumberOfFATs : 0;
    if (v < FInfo.RelativeDataSector) {
        if (FCopiesDone < copies && v >= fatCopySector(FCopiesDone)) {
            const uint32_t copy = FCopiesDone;
            auto table = std::make_unique<FATTable>(this, FInfo, copy);
            FTables.push_back(table->isPlausible() ? std::move(table) : nullptr);
            FNextBlock = fatCopySector(copy) + FInfo.LengthOfFAT / 512;
            FCopiesDone = copy + 1;
        } else if (!FRootDone && v >= FRootExtent.begin()) {
            readRootDirectory();
            FNextBlock = FRootExtent.end();
            FRootDone = true;
        } else {
            FNextBlock = v + 1;
        }
        return ErrorCodes::resOK;
    }
    if (FToVisit.empty() && !joinFolderPieces()) {
        FNextBlock = endSector();
        return ErrorCodes::resOK;
    }
    uint64_t x = FToVisit.beginPos();
    if (x > v) {
        FNextBlock = x;
        return ErrorCodes::resOK;
    }
    uint64_t next = v + 1;
    for (;;) {
        if (!FVisited.contains(Utils::Extent(x, x + 1)))
            readDirectory(x);
        // Whatever the read found, the sector leaves the set, so the lowest sector rises.
        FToVisit.subtract(Utils::Extent(x, x + FSectorsPerCluster));
        next = std::max(next, x + FSectorsPerCluster);
        if (FToVisit.empty() && !joinFolderPieces()) {
            next = endSector();
            break;
        }
        x = FToVisit.beginPos();
        if (x > v) {
            next = std::max(next, x);
            break;
        }
    }
    FNextBlock = next;
    return ErrorCodes::resOK;
}

bool FSScannerFAT::readRootEntries(std::vector<Entry>& entries, std::vector<uint64_t>* locations)
{
    entries.clear();
    if (locations)
        locations->clear();
    FCutEntry = { NoCut, 0 };
    bool ended = false; // an end mark was read: the sectors after it hold no entries
    for (uint64_t sector = FRootExtent.begin(); sector < FRootExtent.end(); ++sector) {
        const uint8_t* bytes = sectorData(sector);
        if (!bytes) {
            if (!ended)
                unreadableDirectorySector(sector, entries);
            continue;
        }
        const EDirectorySectorKind kind = FParser.parse(std::span<const uint8_t, 512>(bytes, 512));
        if (kind == dskInvalid)
            continue;
        const bool endedBefore = ended;
        ended = ended || endsFolder(bytes, sector);
        if (kind != dskEmpty)
            entries.insert(entries.end(), FParser.entries().begin(), FParser.entries().end());
        if (const uint32_t cut = endedBefore ? 0 : cutEntryBytes(bytes, sector, entries); cut != 0)
            FCutEntry = { entries.size() - 1, cut };
        if (locations)
            locations->resize(entries.size(), sector * 512);
    }
    return true;
}

void FSScannerFAT::readRootDirectory()
{
    std::vector<Entry> entries;
    std::vector<uint64_t> locations;
    bool read = readRootEntries(entries, &locations);
    if (read) {
        checkClusterSize(entries);
        if (checkDataStart(entries))
            read = readRootEntries(entries, &locations);
        placeClusterSize(entries);
    }
    FToVisit.subtract(FRootExtent);
    FVisited.add(FRootExtent);
    if (read)
        FDirectories.push_back(makeDirectory(entries, locations, FRootExtent.begin()));
}

void FSScannerFAT::unreadableDirectorySector(uint64_t sector, std::vector<Entry>& entries)
{
    LOG_WARNING_GLOBAL() << "Directory sector " << sector << " cannot be read: the entries in it are lost";
    if (FVolume)
        FVolume->addLostDirectoryBlock(sector);
    // A long name never runs on across the lost entries.
    entries.push_back(FATDirectorySectorParser::GapEntry);
}

void FSScannerFAT::readDirectory(uint64_t v)
{
    const uint64_t first = clusterOfSector(v);
    const bool isRoot = FInfo.FileSystem == fsFAT32 && first == FInfo.RootDirectoryCluster;
    const uint8_t* bytes = sectorData(v);
    // A directory that an entry names, or the root, whose first sector cannot be read still
    // has the entries of its other sectors.
    if (!bytes && (first == NoSector || !(isRoot || FNamed.contains(Utils::Extent(v, v + 1)))))
        return;
    FToVisit.subtract(Utils::Extent(v, v + FSectorsPerCluster));
    FVisited.add(Utils::Extent(v, v + FSectorsPerCluster));
    EDirectorySectorKind kind = dskDirectoryData;
    if (bytes)
        kind = FParser.parse(std::span<const uint8_t, 512>(bytes, 512));
    if (kind == dskInvalid || kind == dskEmpty)
        return;
    if (isRoot && kind == dskDirectoryData)
        kind = dskRootStart;
    // A "." whose name or attribute is damaged, in a folder that an entry names where the boot
    // sector places it, its ".." right after it: a damaged field, not a reason to drop the folder.
    const bool damagedDot = bytes && kind == dskDirectoryData && FParser.dotIndex() == -1 && isFromBootSector(FInfo)
        && FNamed.contains(Utils::Extent(v, v + 1)) && isDamagedDot(bytes, first);
    if (!bytes) {
        // Named: nothing of it can be checked.
    } else if (damagedDot) {
        LOG_WARNING_GLOBAL() << "The folder at cluster " << first << " has a damaged \".\" entry: read as the folder its entry names";
    } else if (FParser.dotIndex() != -1) {
        // A "." naming another cluster is a damaged field where an entry names this folder and
        // the boot sector placed the clusters: its entries are still the folder's own.
        if (FParser.dotCluster() != first) {
            if (!FNamed.contains(Utils::Extent(v, v + 1)) || !isFromBootSector(FInfo))
                return;
            LOG_WARNING_GLOBAL() << "The folder at cluster " << first << " has a \".\" entry naming cluster "
                                 << FParser.dotCluster() << ": read as the folder its entry names";
        } else if (first != NoSector && first >= 2) {
            FDataStartPlaced = true;
            FClusterSizePlaced = FClusterSizePlaced || first > 2;
        }
    } else if (kind != dskRootStart && !FOptions[voUndottedDirectories]) {
        // A piece of a folder whose run broke off, maybe: kept until the walk has read the folders.
        if (first != NoSector && kind == dskDirectoryData && FParser.soundEnough())
            FPieces.addLooseCluster(uint32_t(first));
        return;
    }
    // A "." naming its own cluster, or the root's cluster, shows a directory: its entries count
    // by their names and clusters alone. Elsewhere the time stamps and spare bits still tell
    // directory content from other data.
    const bool known = !bytes || FParser.dotIndex() != -1 || isRoot || damagedDot;
    if (!known && !FParser.soundEnough())
        return;
    if (bytes && FParser.dotIndex() != -1)
        FDotStamps[v * 512] = creationStamp(FParser.entries()[size_t(FParser.dotIndex())]);

    if (bytes && kind == dskRootStart && !FClusterSizeChecked) {
        const uint64_t recorded = FSectorsPerCluster;
        const std::vector<Entry> rootEntries(FParser.entries().begin(), FParser.entries().end());
        checkClusterSize(rootEntries);
        // The root's first cluster was taken with the record's size: it is taken again.
        FVisited.subtract(Utils::Extent(v, v + recorded));
        FToVisit.subtract(Utils::Extent(v, v + FSectorsPerCluster));
        FVisited.add(Utils::Extent(v, v + FSectorsPerCluster));
    }
    std::vector<Entry> entries;
    std::vector<uint64_t> locations; // of each entry: its cluster's first byte
    bool cut = false; // a freed run that broke off after a full cluster: it may go on elsewhere
    if (first != NoSector) {
        std::vector<uint32_t> chain;
        EChainStatus status = csAssumedContiguous;
        if (FATTable* table = firstPlausibleTable()) {
            EChainFit fit = cfExact;
            table->readChain(uint32_t(first), chain, 0, status, fit);
            // A chain whose link runs into clusters that hold no folder entries (another file's
            // chain, another folder's start) breaks off there: the clusters after it are not the
            // folder's, and its entries past the link are reached by no chain.
            const size_t own = status == csEndOfChain ? ownFolderClusters(chain) : chain.size();
            const bool ranOff = own < chain.size();
            if (ranOff) {
                LOG_WARNING_GLOBAL() << "Folder at cluster " << first << ": its chain runs from cluster " << chain[own - 1]
                                     << " into cluster " << chain[own] << ", which holds no folder entries";
                chain.resize(own);
                FBrokenDirectoryChains[first] = csEndOfChain;
            }
            // A chain cut so, or by a table sector lost in every copy, or ended by an end mark
            // after a cluster whose entries run to its last slot, goes on in the one chain that
            // can only be the folder's rest, if there is one. An end mark that cut a folder is
            // counted as a break: its entries were reached by no chain.
            const bool cutByEnd = !ranOff && status == csEndOfChain && !chain.empty() && fillsLastSlot(chain.back());
            // So does one that a free or bad-cluster mark, or a link out of the volume, cut (the
            // first link too of the root and of a folder a present entry names: no deleted folder
            // is read as either).
            const bool cutByMark = status == csFreeInChain || status == csInvalidCluster
                || ((isRoot || FFolderNamers.contains(v)) && status == csAssumedContiguous);
            if ((status == csUnreadable || cutByEnd || ranOff || cutByMark) && !chain.empty()) {
                if (const uint32_t rest = cutFolderContinuation(*table, uint32_t(first)); rest != 0) {
                    if (cutByMark)
                        FBrokenDirectoryChains[first] = status;
                    std::vector<uint32_t> restChain;
                    table->readChain(rest, restChain, 0, status, fit);
                    LOG_WARNING_GLOBAL() << "Folder at cluster " << first << ": its chain is "
                                         << (cutByEnd ? "ended" : ranOff || cutByMark ? "cut" : "lost") << " after cluster " << chain.back()
                                         << "; it goes on at cluster " << rest << ", the one folder chain no link names";
                    chain.insert(chain.end(), restChain.begin(), restChain.end());
                    if (cutByEnd)
                        FBrokenDirectoryChains[first] = csEndOfChain;
                }
            }
        }
        // A chain that breaks off (a loop, a free or bad-cluster mark, a link out of the volume,
        // a table sector no copy gives) holds the directory as far as it goes; the clusters after
        // its last one are then taken to follow while they look like entries. Without a chain,
        // the clusters after the first one are.
        const bool broken = status != csEndOfChain && status != csAssumedContiguous && !chain.empty();
        if (status != csEndOfChain && !broken)
            chain.assign(1, uint32_t(first));
        if (status != csEndOfChain)
            FBrokenDirectoryChains[first] = status;
        if (status == csEndOfChain || broken) {
            auto extents = std::make_shared<Utils::ExtentSet>();
            for (uint32_t cluster : chain)
                if (const uint64_t sector = sectorOfCluster(cluster); sector != NoSector)
                    extents->append(sector * 512, sector * 512 + FInfo.BlockSize);
            FDirectoryChains.emplace_back(first, std::move(extents));
        }
        const size_t known = status == csEndOfChain || broken ? chain.size() : 1;
        // Up to the end of the cluster heap.
        const uint64_t dataEnd = dataEndSector();
        std::vector<Entry> clusterEntries;
        std::vector<uint64_t> unreadable;
        bool ended = false; // an end mark was read: the sectors after it hold no entries
        FCutEntry = { NoCut, 0 };
        FATTable* const table = firstPlausibleTable();
        uint64_t passed = 0; // clusters marked bad among those taken to follow
        for (uint64_t index = 0;; ++index) {
            if (status == csEndOfChain && index >= chain.size())
                break;
            const bool assumed = index >= known;
            uint64_t cluster = assumed ? chain.back() + (index - known + 1) + passed : chain[index];
            // A cluster marked bad never held the folder's entries: the next one is taken.
            for (; assumed && table && cluster < FInfo.BlockCount + 2 && table->isMarkedBad(uint32_t(cluster)); ++cluster)
                ++passed;
            const uint64_t start = sectorOfCluster(cluster);
            if (start == NoSector || start + FSectorsPerCluster > dataEnd)
                break;
            // A cluster taken as another directory's is not this one's, nor one after its end mark.
            if (assumed && (ended || FVisited.contains(Utils::Extent(start, start + 1))))
                break;
            clusterEntries.clear();
            unreadable.clear();
            bool abandoned = false;
            bool anyRead = false;
            bool endsHere = ended;
            std::pair<size_t, uint32_t> clusterCut { NoCut, 0 };
            for (uint64_t i = 0; i < FSectorsPerCluster && !abandoned; ++i) {
                const uint8_t* sector = sectorData(start + i);
                if (!sector) {
                    // An unreadable sector costs its own entries: the chain, or the directory's
                    // own first cluster, says that what follows is still the directory's.
                    if (!endsHere)
                        unreadable.push_back(start + i);
                    else
                        clusterEntries.push_back(FATDirectorySectorParser::GapEntry);
                    continue;
                }
                anyRead = true;
                const EDirectorySectorKind sectorKind = FParser.parse(std::span<const uint8_t, 512>(sector, 512));
                const bool startsDirectory = sectorKind == dskRootStart || sectorKind == dskDirectoryStart;
                // Clusters only assumed to follow must look like directory content by every field.
                const bool unsound = assumed && cluster != first && !FParser.soundEnough();
                if (sectorKind == dskInvalid || unsound || (startsDirectory && !(cluster == first && i == 0))) {
                    abandoned = true;
                } else {
                    for (const uint64_t lost : unreadable)
                        unreadableDirectorySector(lost, clusterEntries);
                    unreadable.clear();
                    const size_t from = clusterEntries.size();
                    clusterEntries.insert(clusterEntries.end(), FParser.entries().begin(), FParser.entries().end());
                    // The damaged "." names no folder of its own.
                    if (damagedDot && cluster == first && i == 0 && from < clusterEntries.size())
                        clusterEntries[from] = FATDirectorySectorParser::GapEntry;
                    if (const uint32_t cut = endsHere ? 0 : cutEntryBytes(sector, start + i, clusterEntries);
                        cut != 0)
                        clusterCut = { clusterEntries.size() - 1, cut };
                    endsHere = endsHere || endsFolder(sector, start + i);
                }
            }
            // Nothing shows that a cluster only assumed to follow, and not read at all, is the directory's.
            if (abandoned || (!anyRead && assumed && cluster != first))
                break;
            for (const uint64_t lost : unreadable)
                unreadableDirectorySector(lost, clusterEntries);
            ended = endsHere;
            FToVisit.subtract(Utils::Extent(start, start + FSectorsPerCluster));
            FVisited.add(Utils::Extent(start, start + FSectorsPerCluster));
            FEntriesRead.add(start, start + FSectorsPerCluster);
            if (clusterCut.first != NoCut)
                FCutEntry = { entries.size() + clusterCut.first, clusterCut.second };
            entries.insert(entries.end(), clusterEntries.begin(), clusterEntries.end());
            locations.resize(entries.size(), start * 512);
            cut = status == csAssumedContiguous && !ended && fillsLastSlot(uint32_t(cluster));
        }
    }
    FDirectories.push_back(makeDirectory(entries, locations, v));
    if (cut)
        FPieces.addCutFolder(FDirectories.back().get(), std::move(entries));
}

namespace {

/// A directory's own "." or ".." entry. A long name "." or ".." on an ordinary entry (it keeps its
/// short name as the alternative) names a folder of its own; a file so named is a file.
bool isDotEntry(const VolumeObjectImpl& object)
{
    return object.isDirectory() && (object.name() == "." || object.name() == "..") && object.alternativeName().empty();
}

} // namespace

std::unique_ptr<VolumeObjectImpl> FSScannerFAT::makeDirectory(
    const std::vector<Entry>& entries, const std::vector<uint64_t>& locations, uint64_t sector)
{
    auto directory = std::make_unique<VolumeObjectImpl>(FVolume, true);
    directory->setDataLocation(sector * 512);
    clearLongName();
    addEntries(*directory, entries, locations);
    return directory;
}

void FSScannerFAT::addEntries(VolumeObjectImpl& directory, const std::vector<Entry>& entries, const std::vector<uint64_t>& locations)
{
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& entry = entries[i];
        const uint8_t attributes = entry[11];
        if (attributes == 0x0F) {
            addLongNamePart(entry);
            continue;
        }
        if (!(attributes & 0x08) || FParser.namesLabelledData(entry)) {
            auto object = i == FCutEntry.first ? makeCutEntry(entry, FCutEntry.second, directory.dataLocation())
                                               : makeEntry(entry, directory.dataLocation());
            object->setEntryLocation(i < locations.size() ? locations[i] : 0);
            directory.addChild(std::move(object));
        }
        clearLongName();
    }
    FCutEntry = { NoCut, 0 };
}

bool FSScannerFAT::endsFolder(const uint8_t* bytes, uint64_t sector) const
{
    const uint32_t held = heldBytes(sector);
    for (uint32_t slot = 0; slot < held; slot += 32)
        if (bytes[slot] == 0)
            return true;
    return false;
}

uint32_t FSScannerFAT::cutEntryBytes(
    const uint8_t* bytes, uint64_t sector, const std::vector<Entry>& kept) const
{
    const uint32_t held = heldBytes(sector);
    const uint32_t slot = held / 32 * 32;
    const uint32_t part = held - slot;
    if (part == 0 || kept.empty() || endsFolder(bytes, sector))
        return 0;
    // The parse keeps no empty slot, and the padding after the cut is empty: the entry kept
    // last is the cut one, unless the parse dropped it.
    const Entry& last = kept.back();
    const bool same = std::equal(last.begin(), last.begin() + part, bytes + slot)
        && std::all_of(last.begin() + part, last.end(), [](uint8_t byte) { return byte == 0; });
    return same ? part : 0;
}

void FSScannerFAT::clearLongName()
{
    FLongName.clear();
    FLongNameChecksum = -1;
    FLongNameSequence = 0;
}

void FSScannerFAT::addLongNamePart(const Entry& entry)
{
    const uint8_t sequence = entry[0];
    const int32_t checksum = entry[13];
    bool ended = false;
    const std::string part = longNamePart(std::span<const uint8_t, 32>(entry.data(), 32), &ended);
    if (sequence == 0xE5) {
        // Deleted parts lost their sequence numbers: they are taken in order while the checksum holds.
        if (checksum != FLongNameChecksum)
            clearLongName();
        FLongNameChecksum = checksum;
        if (ended)
            FLongName = part;
        else
            FLongName.insert(0, part);
        return;
    }
    if (!FLongName.empty()) {
        if (!(sequence & 0x40)) {
            if ((sequence & 0x3Fu) + 1 != FLongNameSequence || checksum != FLongNameChecksum) {
                clearLongName();
                return;
            }
            FLongNameSequence = sequence & 0x3Fu;
            // The name ends at its first 0x0000: the parts after it hold no characters of it.
            if (ended)
                FLongName = part;
            else
                FLongName.insert(0, part);
            return;
        }
        clearLongName();
    }
    if (sequence & 0x40) {
        FLongNameSequence = sequence & 0x3Fu;
        FLongNameChecksum = checksum;
        FLongName = part;
    }
}

std::unique_ptr<VolumeObjectImpl> FSScannerFAT::makeEntry(const Entry& entry, uint64_t containerLocation)
{
    // The high word of the first cluster is FAT32's alone: FAT12 and FAT16 reserve it.
    const uint64_t highWord = FInfo.FileSystem == fsFAT32 ? Utils::readLittleEndian16(&entry[20]) : 0;
    const uint64_t firstCluster = highWord << 16 | Utils::readLittleEndian16(&entry[26]);
    const uint64_t firstSector = firstCluster != 0 ? sectorOfCluster(firstCluster) : NoSector;
    const bool inHeap = firstSector != NoSector && firstSector < dataEndSector();
    const uint32_t size = Utils::readLittleEndian32(&entry[28]);
    // A folder's entry gives no size: one that does, over a cluster that holds no folder
    // entries, is a file whose attribute is damaged, and its data is saved as a file's.
    const bool folderOverData = (entry[11] & 0x10) && entry[0] != 0xE5 && entry[0] != '.' && size != 0 && inHeap
        && !holdsFolderEntries(firstSector);
    const bool isDirectory = (entry[11] & 0x10) && !folderOverData;
    auto object = std::make_unique<VolumeObjectImpl>(FVolume, isDirectory);
    object->setSize(size);

    std::string shortName = Utils::trim(std::string_view(reinterpret_cast<const char*>(entry.data()), 8));
    const std::string extension = Utils::trim(std::string_view(reinterpret_cast<const char*>(entry.data()) + 8, 3));
    if (!extension.empty())
        shortName += "." + extension;
    if (!shortName.empty()) {
        if (uint8_t(shortName[0]) == 0x05)
            shortName[0] = char(0xE5);
        else if (uint8_t(shortName[0]) == 0xE5)
            shortName[0] = '?';
    }
    if (!FLongName.empty()) {
        object->setName(FLongName);
        object->setAlternativeName(shortName);
    } else {
        object->setName(shortName);
    }

    object->setDeleted(entry[0] == 0xE5);
    if (object->deleted())
        FWrittenAt[object.get()] = writtenAt(entry);
    if (object->isFile())
        FFileWrittenAt[object.get()] = writtenAt(entry);
    // A first cluster outside the cluster heap names no data at all.
    if (inHeap) {
        const uint64_t sector = firstSector;
        if (object->isFile())
            computeExtents(*object, firstCluster);
        object->setDataLocation(sector * 512);
        if (isDirectory && !FVisited.contains(Utils::Extent(sector, sector + FSectorsPerCluster)))
            FToVisit.add(sector, sector + FSectorsPerCluster);
        if (isDirectory)
            FNamed.add(sector, sector + 1);
        // Two present entries naming one folder: one of them is damaged, and its own folder,
        // which no entry names now, is sought among the table's chains.
        // A present folder entry over a cluster of no folder entries, or an empty file's naming
        // a cluster (a folder's entry whose attribute is damaged), leaves a folder named by no
        // entry: it is sought among the table's chains, which a mode that walks no blocks would
        // not otherwise read.
        if (!object->deleted() && entry[0] != '.'
            && ((isDirectory && !holdsFolderEntries(sector)) || (!isDirectory && size == 0)))
            seekUnnamedFolders();
        if (isDirectory && !object->deleted() && entry[0] != '.') {
            FFolderStamps[object.get()] = creationStamp(entry);
            if (++FFolderNamers[sector] == 2)
                seekUnnamedFolders();
        }
        if (folderOverData)
            markPartial(*object, "its entry marks it as a folder, but its first cluster holds no folder entries: its data is saved as a file's");
        else if ((entry[11] & 0x18) == 0x08 && !object->deleted())
            markPartial(*object, "its entry marks it as the volume label, but names data: its data is saved as a file's");
    } else if (!object->deleted() && entry[0] != '.' && (size != 0 || isDirectory)) {
        // Nothing of it can be saved: it still has its line, saying why.
        const std::string what = isDirectory ? "its folder entries" : std::to_string(size) + " bytes";
        // Its folder is then named by no entry: it is sought among the table's chains, which
        // a mode that walks no blocks would not otherwise read.
        if (isDirectory)
            seekUnnamedFolders();
        markPartial(*object, firstCluster == 0 ? "its entry names no cluster for " + what
                                               : "its entry names cluster " + std::to_string(firstCluster)
                    + ", outside the volume's clusters, for " + what);
    }
    object->setScore(entry[0] == 0xE5 ? 0.5f : 1.0f);
    object->setContainerLocation(containerLocation);
    return object;
}

std::unique_ptr<VolumeObjectImpl> FSScannerFAT::makeCutEntry(
    const Entry& entry, uint32_t held, uint64_t containerLocation)
{
    // Read as the entry of an empty file or folder that names no cluster: the padding would make
    // it one. The short name's missing characters are blanks.
    Entry known = entry;
    std::fill(known.begin() + std::min<uint32_t>(held, 11), known.begin() + 11, uint8_t(' '));
    std::fill(known.begin() + 20, known.begin() + 22, uint8_t(0));
    std::fill(known.begin() + 26, known.end(), uint8_t(0));
    auto object = makeEntry(known, containerLocation);
    markPartial(*object,
        "the source ends " + std::to_string(held) + " bytes into its entry, "
            + (held < 28 ? "before its size and first cluster" : "inside its size")
            + ": nothing of its data can be placed");
    return object;
}

void FSScannerFAT::computeExtents(VolumeObjectImpl& object, uint64_t firstCluster)
{
    const uint64_t size = object.size();
    const WalkedChain* walked = nullptr;
    WalkedChain assumed;
    FATTable* table = firstPlausibleTable();
    if (table) {
        auto found = FChains.find(uint32_t(firstCluster));
        if (found != FChains.end()) {
            walked = &found->second;
        } else {
            std::vector<uint32_t> chain;
            EChainStatus status = csInvalidCluster;
            EChainFit fit = cfShort;
            table->readChain(uint32_t(firstCluster), chain, size, status, fit);
            auto extents = std::make_shared<Utils::ExtentSet>();
            for (uint32_t cluster : chain) {
                const uint64_t sector = sectorOfCluster(cluster);
                if (sector != NoSector)
                    extents->append(sector * 512, sector * 512 + FInfo.BlockSize);
            }
            // Free clusters assumed after a freed first entry depend on this entry's size; any
            // other chain is the table's own, the same for every entry naming its first cluster.
            WalkedChain chainFound { std::move(extents), status, chain.size() };
            if (status == csAssumedContiguous)
                walked = &(assumed = std::move(chainFound));
            else
                walked = &FChains.emplace(uint32_t(firstCluster), std::move(chainFound)).first->second;
        }
    }
    // Contiguous data never runs past the cluster heap, whatever length the entry claims, and
    // passes over the clusters after the first that the table marks bad: they never held data.
    auto contiguous = [&] {
        static const std::vector<uint32_t> none;
        const std::vector<uint32_t>& bad = table ? table->badClusters() : none;
        const uint64_t heapEnd = dataEndSector() * 512;
        auto extents = std::make_shared<Utils::ExtentSet>();
        uint64_t at = sectorOfCluster(firstCluster) * 512;
        uint64_t left = size;
        for (auto next = std::upper_bound(bad.begin(), bad.end(), uint32_t(firstCluster)); left != 0 && at < heapEnd; ++next) {
            const uint64_t skipped = next != bad.end() ? sectorOfCluster(*next) * 512 : heapEnd;
            const uint64_t end = std::min({ skipped, heapEnd, at + left });
            if (end > at) {
                extents->append(at, end);
                left -= end - at;
            }
            if (next == bad.end())
                break;
            at = std::max(at, skipped + FInfo.BlockSize);
        }
        if (!extents->empty())
            object.setExtents(std::move(extents));
    };
    if (!walked) {
        contiguous();
        return;
    }
    // A present file's chain that does not fit its size, where one copy's own chain does: that
    // copy's is the file's, and the chain of its first cluster from now on.
    const uint64_t wanted = (size + FInfo.BlockSize - 1) / FInfo.BlockSize;
    WalkedChain fitting;
    if (!object.deleted() && wanted != 0 && !(walked->FStatus == csEndOfChain && walked->FClusters == wanted)
        && fittingCopyChain(uint32_t(firstCluster), size, fitting))
        walked = &(FChains[uint32_t(firstCluster)] = std::move(fitting));
    // A chain that does not end properly is kept as far as it goes and the file is partial:
    // clusters taken beyond it would be guesses. A continuation is guessed only where the chain
    // gives nothing to follow (a freed first cluster) or ends properly but short in one piece.
    const uint64_t count = walked->FClusters;
    const std::string clusters = std::to_string(count) + " of its " + std::to_string(wanted) + " clusters";
    std::string reason;
    switch (walked->FStatus) {
    case csAssumedContiguous:
        contiguous();
        if (!object.deleted())
            reason = "its first cluster is free in the table; its data is taken to follow it";
        break;
    case csEndOfChain: {
        // A size the cluster heap cannot hold from the first cluster on is damage, not a lost
        // chain: the chain that ends properly holds what there is of the file.
        const uint64_t sector = sectorOfCluster(firstCluster);
        const bool sizeImpossible = sector != NoSector && size > (dataEndSector() - std::min(sector, dataEndSector())) * 512;
        if (count >= wanted) {
            object.setExtents(walked->FExtents);
            // A chain longer than its size needs: the size may be damaged, and the data saved
            // up to it cut short.
            if (count > wanted && !object.deleted())
                reason = "its chain holds " + std::to_string(count) + " clusters, more than its size of "
                    + std::to_string(size) + " bytes needs: its size may be damaged";
        } else if (walked->FExtents->size() == 1 && !sizeImpossible) {
            contiguous();
            reason = "its chain ends after " + clusters + "; the rest is taken to follow them";
        } else {
            object.setExtents(walked->FExtents);
            reason = "its chain ends after " + clusters;
        }
        break;
    }
    case csLoop:
        object.setExtents(walked->FExtents);
        reason = "its chain loops back after " + clusters;
        break;
    case csFreeInChain:
        object.setExtents(walked->FExtents);
        reason = "its chain runs into a free cluster after " + clusters;
        break;
    case csInvalidCluster:
        object.setExtents(walked->FExtents);
        reason = "its chain leaves the volume or meets a bad-cluster mark after " + clusters;
        break;
    case csUnreadable:
        // A deleted file's entries are free whatever the lost sector held: its data is taken to
        // follow its first cluster, as for any deleted file. A present file's chain is known as
        // far as the readable table goes; one that runs in one piece so far is taken to go on.
        if (object.deleted() && count <= 1) {
            contiguous();
        } else if (walked->FExtents->size() == 1 && count < wanted) {
            contiguous();
            reason = "its chain cannot be read after " + clusters
                + " (the table sector is unreadable in every copy); the rest is taken to follow them";
        } else {
            object.setExtents(walked->FExtents);
            reason = "its chain cannot be read after " + clusters + " (the table sector is unreadable in every copy)";
        }
        break;
    }
    if (!reason.empty())
        markPartial(object, std::move(reason));
}

bool FSScannerFAT::fittingCopyChain(uint32_t firstCluster, uint64_t size, WalkedChain& fitting)
{
    if (FInfo.NumberOfFATs < 2 || FTables.size() < 2)
        return false;
    if (FOwnCopies.empty())
        for (uint32_t copy = 0; copy < FTables.size(); ++copy) {
            auto own = std::make_unique<FATTable>(this, FInfo, copy, false);
            FOwnCopies.push_back(own->isPlausible() ? std::move(own) : nullptr);
        }
    const uint64_t wanted = (size + FInfo.BlockSize - 1) / FInfo.BlockSize;
    for (const auto& own : FOwnCopies) {
        std::vector<uint32_t> chain;
        EChainStatus status = csInvalidCluster;
        EChainFit fit = cfShort;
        if (!own || !own->readChain(firstCluster, chain, size, status, fit) || status != csEndOfChain
            || chain.size() != wanted)
            continue;
        auto extents = std::make_shared<Utils::ExtentSet>();
        for (uint32_t cluster : chain)
            if (const uint64_t sector = sectorOfCluster(cluster); sector != NoSector)
                extents->append(sector * 512, sector * 512 + FInfo.BlockSize);
        LOG_INFO_GLOBAL() << "The chain at cluster " << firstCluster
                          << " ends where its file's size says in its own sectors of table copy "
                          << (&own - FOwnCopies.data()) << ": that copy's chain is taken";
        fitting = WalkedChain { std::move(extents), status, chain.size() };
        return true;
    }
    return false;
}

size_t FSScannerFAT::ownFolderClusters(const std::vector<uint32_t>& chain)
{
    for (size_t index = 0; index < chain.size(); ++index) {
        const uint64_t start = sectorOfCluster(chain[index]);
        if (start == NoSector || start + FSectorsPerCluster > dataEndSector())
            return index;
        for (uint64_t i = 0; i < FSectorsPerCluster; ++i) {
            const uint8_t* bytes = sectorData(start + i);
            if (!bytes)
                continue; // nothing tells otherwise
            const EDirectorySectorKind kind = FParser.parse(std::span<const uint8_t, 512>(bytes, 512));
            if (index != 0 && (kind == dskInvalid || kind == dskDirectoryStart || kind == dskRootStart))
                return index;
            // Past the end mark a folder's clusters may hold anything.
            for (uint64_t slot = 0; slot < 512; slot += 32)
                if (bytes[slot] == 0)
                    return chain.size();
        }
    }
    return chain.size();
}

void FSScannerFAT::findCutFolders(FATTable& table)
{
    if (FCutFoldersFound)
        return;
    FCutFoldersFound = true;
    std::vector<uint32_t> heads = table.chainHeads();
    const uint32_t root = FInfo.FileSystem == fsFAT32 ? FInfo.RootDirectoryCluster : 0;
    if (root != 0 && std::find(heads.begin(), heads.end(), root) == heads.end())
        heads.push_back(root);
    FATDirectorySectorParser parser;
    parser.setTolerant(true);
    for (const uint32_t head : heads) {
        const uint64_t sector = sectorOfCluster(head);
        if (sector == NoSector || sector + FSectorsPerCluster > dataEndSector())
            continue;
        const uint8_t* bytes = sectorData(sector);
        const bool folder = head == root
            || (bytes && parser.parse(std::span<const uint8_t, 512>(bytes, 512)) != dskInvalid
                && ((parser.dotIndex() != -1 && parser.dotCluster() == head) || isDamagedDot(bytes, head)));
        if (!folder)
            continue;
        std::vector<uint32_t> chain;
        EChainStatus status = csInvalidCluster;
        EChainFit fit = cfShort;
        table.readChain(head, chain, 0, status, fit);
        if (status != csEndOfChain || ownFolderClusters(chain) < chain.size())
            FBrokenFolders.push_back(head);
    }
}

uint32_t FSScannerFAT::cutFolderContinuation(FATTable& table, uint32_t folder)
{
    // Each head's first sector is read once: every folder ended at a full cluster asks.
    if (!FFolderRestsFound) {
        FFolderRestsFound = true;
        FATDirectorySectorParser parser;
        for (const uint32_t head : table.chainHeads()) {
            const uint64_t sector = sectorOfCluster(head);
            if (sector == NoSector || sector + FSectorsPerCluster > dataEndSector())
                continue;
            const uint8_t* bytes = sectorData(sector);
            // A folder's first cluster whose "." is damaged is no rest.
            if (bytes && parser.parse(std::span<const uint8_t, 512>(bytes, 512)) == dskDirectoryData && parser.dotIndex() == -1
                && parser.soundEnough() && !isDamagedDot(bytes, head))
                FFolderRests.push_back(head);
        }
    }
    uint32_t found = 0;
    for (const uint32_t head : FFolderRests) {
        const uint64_t sector = sectorOfCluster(head);
        if (FVisited.contains(Utils::Extent(sector, sector + 1))
            || std::find(FContinuationsTaken.begin(), FContinuationsTaken.end(), head) != FContinuationsTaken.end())
            continue;
        if (found != 0)
            return 0; // two: no telling
        found = head;
    }
    if (found == 0)
        return 0;
    // Another folder whose chain breaks off may own the rest as well: a folder whose chain merely
    // ends after a full cluster shows no break, and never takes it from one.
    findCutFolders(table);
    if (std::any_of(FBrokenFolders.begin(), FBrokenFolders.end(), [folder](uint32_t head) { return head != folder; })) {
        LOG_WARNING_GLOBAL() << "Folder at cluster " << folder << ": the folder chain no link names at cluster " << found
                             << " may be another folder's rest; it is not taken";
        return 0;
    }
    FContinuationsTaken.push_back(found);
    return found;
}

bool FSScannerFAT::joinFolderPieces()
{
    // Only the full scan and the extended one list the folders that no entry reaches.
    const bool listsLost = FOptions[voScanDataArea] || FOptions[voUseDirectoryRanges];
    if (FPiecesListed && !FPieces.hasCutFolders())
        return false;
    FATTable* const table = firstPlausibleTable();
    if (!FPiecesRead && (FPieces.hasCutFolders() || listsLost)) {
        FPiecesRead = true;
        addFolderPieces(FPieces.looseClusters(), table);
    }
    tieFolderPieces();
    std::vector<FATFolderPieces::CutFolder> waiting = FPieces.takeWaiting();
    // The full scan looked at every cluster's first sector. The others looked at the folders
    // alone: where a folder's run broke off and no piece read goes on, they look at the free
    // clusters where a folder that grew while its files were written went on, between its first
    // cluster and a stretch past the farthest its files reach, a stretch at a time until every
    // such folder ends.
    const bool everyCluster = FOptions[voScanDataArea] && !FOptions[voUseDirectoryRanges];
    if (!waiting.empty() && table && !everyCluster && !FFreeClustersSearched) {
        FFreeClustersSearched = true;
        static constexpr uint64_t Stretch = 4096;
        const uint64_t heapEnd = FInfo.BlockCount + 2;
        uint64_t next = heapEnd;
        uint64_t reach = 2;
        for (const auto& folder : waiting) {
            next = std::min(next, clusterOfSector(folder.directory->dataLocation() / 512));
            for (const Entry& entry : folder.tail) {
                // The high word of the first cluster is FAT32's alone.
                const uint64_t high = FInfo.FileSystem == fsFAT32 ? Utils::readLittleEndian16(&entry[20]) : 0;
                const uint64_t cluster = high << 16 | Utils::readLittleEndian16(&entry[26]);
                if (!(entry[11] & 0x08) && cluster >= 2 && cluster < heapEnd)
                    reach = std::max(reach, cluster + Utils::readLittleEndian32(&entry[28]) / FInfo.BlockSize + 1);
            }
        }
        const uint64_t end = std::min(heapEnd, std::max(reach, next) + Stretch);
        while (!waiting.empty() && next < end) {
            const uint64_t count = std::min(Stretch, end - next);
            std::vector<uint32_t> heads = findFreeFolderClusters(*table, next, count);
            next += count;
            if (heads.empty())
                continue;
            addFolderPieces(std::move(heads), table);
            for (auto& folder : waiting)
                FPieces.addCutFolder(folder.directory, std::move(folder.tail));
            tieFolderPieces();
            waiting = FPieces.takeWaiting();
        }
    }
    if (!FToVisit.empty())
        return true;
    // A volume rebuilt without its boot sector may be read over another file system's clusters:
    // entries there that no folder takes are no evidence of its own.
    if (FPiecesListed || !listsLost || !isFromBootSector(FInfo))
        return false;
    FPiecesListed = true;
    // Pieces that nothing ties to a folder are listed as found, each run of them that ties on
    // as one folder, from its first piece (one that no other goes on) where it has one.
    const auto goesOn = [this](size_t p) {
        for (size_t other = 0; other < FPieces.pieceCount(); ++other)
            if (other != p && !FPieces.taken(other) && FPieces.piece(other).full
                && FATFolderPieces::tie(FPieces.piece(other).entries, FPieces.piece(p).entries) != 0)
                return true;
        return false;
    };
    for (size_t p = 0, pass = 0; pass < 2; p = p + 1 < FPieces.pieceCount() ? p + 1 : (++pass, 0)) {
        if (p >= FPieces.pieceCount())
            break;
        if (FPieces.taken(p) || (pass == 0 && goesOn(p)))
            continue;
        FPieces.take(p);
        const FATFolderPieces::Piece& piece = FPieces.piece(p);
        LOG_INFO_GLOBAL() << "The folder entries at cluster " << piece.clusters.front()
                          << " go on no folder found: they are listed as a folder of their own";
        FDirectories.push_back(makeDirectory(piece.entries, piece.locations, sectorOfCluster(piece.clusters.front())));
        for (const uint32_t cluster : piece.clusters) {
            const uint64_t start = sectorOfCluster(cluster);
            FVisited.add(Utils::Extent(start, start + FSectorsPerCluster));
            FEntriesRead.add(start, start + FSectorsPerCluster);
        }
        if (piece.full)
            FPieces.addCutFolder(FDirectories.back().get(), piece.entries);
        tieFolderPieces();
        std::ignore = FPieces.takeWaiting();
    }
    return !FToVisit.empty();
}

void FSScannerFAT::tieFolderPieces()
{
    // A piece that fills its last slot may be tied on in turn.
    for (auto tied = FPieces.tieRound(); !tied.empty(); tied = FPieces.tieRound()) {
        for (auto& [folder, index] : tied) {
            const FATFolderPieces::Piece& piece = FPieces.piece(index);
            LOG_INFO_GLOBAL() << "The folder at sector " << folder.directory->dataLocation() / 512 << " goes on at cluster "
                              << piece.clusters.front() << ": its entries there carry on those before its run broke off";
            continueFolder(*folder.directory, folder.tail, piece);
            if (piece.full)
                FPieces.addCutFolder(folder.directory, piece.entries);
        }
    }
}

void FSScannerFAT::addFolderPieces(std::vector<uint32_t> heads, FATTable* table)
{
    std::sort(heads.begin(), heads.end());
    heads.erase(std::unique(heads.begin(), heads.end()), heads.end());
    for (const uint32_t head : heads) {
        FATFolderPieces::Piece piece;
        if (!FPieces.holds(head) && readFolderPiece(head, table, piece))
            FPieces.addPiece(std::move(piece));
    }
}

std::vector<uint32_t> FSScannerFAT::findFreeFolderClusters(FATTable& table, uint64_t from, uint64_t count)
{
    std::vector<uint32_t> found;
    FATDirectorySectorParser parser;
    for (uint64_t cluster = from; cluster < from + count; ++cluster) {
        const uint64_t sector = sectorOfCluster(cluster);
        if (sector == NoSector || sector + FSectorsPerCluster > dataEndSector() || FPieces.holds(uint32_t(cluster))
            || table.entry(uint32_t(cluster)) != 0 || FEntriesRead.contains(Utils::Extent(sector, sector + 1)))
            continue;
        const uint8_t* bytes = sectorData(sector);
        // A cluster never written, or wiped, holds zeros: nothing to parse.
        if (!bytes || bytes[0] == 0)
            continue;
        if (parser.parse(std::span<const uint8_t, 512>(bytes, 512)) == dskDirectoryData && parser.dotIndex() == -1
            && parser.soundEnough())
            found.push_back(uint32_t(cluster));
    }
    return found;
}

bool FSScannerFAT::readFolderPiece(uint32_t head, FATTable* table, FATFolderPieces::Piece& piece)
{
    bool ended = false;
    for (uint64_t cluster = head; !ended; ++cluster) {
        const uint64_t start = sectorOfCluster(cluster);
        if (start == NoSector || start + FSectorsPerCluster > dataEndSector() || FEntriesRead.contains(Utils::Extent(start, start + 1))
            || (table && table->entry(uint32_t(cluster)) != 0))
            break;
        std::vector<Entry> clusterEntries;
        bool taken = true;
        bool full = false;
        for (uint64_t i = 0; i < FSectorsPerCluster && !ended; ++i) {
            const uint8_t* bytes = sectorData(start + i);
            if (!bytes) {
                taken = i != 0;
                break;
            }
            const EDirectorySectorKind kind = FParser.parse(std::span<const uint8_t, 512>(bytes, 512));
            // Every sector must look like folder entries by every field; a cluster that begins
            // with none (zeros, a folder's own "."), or with other data, is no piece's.
            if (kind == dskInvalid || kind == dskDirectoryStart || kind == dskRootStart || (i == 0 && kind == dskEmpty)
                || !FParser.soundEnough()) {
                taken = false;
                break;
            }
            clusterEntries.insert(clusterEntries.end(), FParser.entries().begin(), FParser.entries().end());
            for (uint64_t slot = 0; slot < 512 && !ended; slot += 32)
                ended = bytes[slot] == 0;
            full = bytes[512 - 32] != 0;
        }
        if (!taken)
            break;
        piece.clusters.push_back(uint32_t(cluster));
        piece.entries.insert(piece.entries.end(), clusterEntries.begin(), clusterEntries.end());
        piece.locations.resize(piece.entries.size(), start * 512);
        piece.full = full && !ended;
    }
    return !piece.entries.empty();
}

void FSScannerFAT::continueFolder(VolumeObjectImpl& directory, const std::vector<Entry>& tail, const FATFolderPieces::Piece& piece)
{
    clearLongName();
    size_t from = tail.size();
    while (from > 0 && tail[from - 1][11] == 0x0F && !FATDirectorySectorParser::isGap(tail[from - 1]))
        --from;
    for (size_t i = from; i < tail.size(); ++i)
        addLongNamePart(tail[i]);
    addEntries(directory, piece.entries, piece.locations);
    for (const uint32_t cluster : piece.clusters) {
        const uint64_t start = sectorOfCluster(cluster);
        FToVisit.subtract(Utils::Extent(start, start + FSectorsPerCluster));
        FVisited.add(Utils::Extent(start, start + FSectorsPerCluster));
        FEntriesRead.add(start, start + FSectorsPerCluster);
    }
}

void FSScannerFAT::seekUnnamedFolders()
{
    FATTable* table = firstPlausibleTable();
    if (FUnnamedFoldersSought || !table)
        return;
    FUnnamedFoldersSought = true;
    FATDirectorySectorParser parser;
    for (const uint32_t head : table->chainHeads()) {
        const uint64_t sector = sectorOfCluster(head);
        if (sector == NoSector || sector + FSectorsPerCluster > dataEndSector() || FNamed.contains(Utils::Extent(sector, sector + 1))
            || FVisited.contains(Utils::Extent(sector, sector + 1)))
            continue;
        const uint8_t* bytes = sectorData(sector);
        if (bytes && parser.parse(std::span<const uint8_t, 512>(bytes, 512)) != dskInvalid && parser.dotIndex() != -1
            && parser.dotCluster() == head) {
            LOG_INFO_GLOBAL() << "Folder at cluster " << head << " is named by no entry: it is read as a lost folder";
            FToVisit.add(sector, sector + FSectorsPerCluster);
        }
    }
}

void FSScannerFAT::rehomeFolderEntries()
{
    // Present folder entries by the folder they name.
    std::map<uint64_t, std::vector<VolumeObjectImpl*>> namers;
    for (const auto& directory : FDirectories)
        for (const auto& child : directory->children())
            if (FFolderStamps.contains(child.get()))
                namers[child->dataLocation()].push_back(child.get());
    for (auto& [location, entries] : namers) {
        const auto dot = FDotStamps.find(location);
        if (entries.size() < 2 || dot == FDotStamps.end())
            continue;
        // The entry made with the folder (its "." made at the same time) is the folder's own;
        // the others name it by a damaged field. Stamps are kept to 2 seconds, so an entry made
        // soon after the folder may carry its stamp too: one held by the folder is never its own.
        const auto owns = [&, folder = location](const VolumeObjectImpl* entry) {
            return FFolderStamps.at(entry) == dot->second && entry->containerLocation() != folder;
        };
        if (std::count_if(entries.begin(), entries.end(), owns) != 1)
            continue;
        for (VolumeObjectImpl* entry : entries) {
            if (owns(entry))
                continue;
            // Its own folder is the one that no entry names whose "." was made with it.
            std::vector<uint64_t> own;
            for (const auto& [other, stamp] : FDotStamps)
                if (stamp == FFolderStamps.at(entry) && !namers.contains(other))
                    own.push_back(other);
            if (own.size() == 1) {
                LOG_WARNING_GLOBAL() << "'" << entry->name() << "' names the folder at sector " << location / 512
                                     << ", another entry's: its own is the one at sector " << own.front() / 512;
                entry->setDataLocation(own.front());
            } else {
                markPartial(*entry, "its first cluster is another folder's");
                FForeignFolders.insert(entry);
            }
        }
    }
}

bool FSScannerFAT::fillsLastSlot(uint32_t cluster)
{
    const uint64_t sector = sectorOfCluster(cluster);
    const uint8_t* bytes = sector != NoSector ? sectorData(sector + FSectorsPerCluster - 1) : nullptr;
    return bytes && bytes[512 - 32] != 0;
}

void FSScannerFAT::markPartial(VolumeObjectImpl& object, std::string reason)
{
    LOG_WARNING_GLOBAL() << "'" << object.name() << "' is partial: " << reason;
    object.setPartialReason(std::move(reason));
}

namespace {

constexpr size_t MaxFolders = 8;

uint32_t firstClusterOf(const FATDirectorySectorParser::Entry& entry)
{
    return uint32_t(Utils::readLittleEndian16(&entry[20])) << 16 | Utils::readLittleEndian16(&entry[26]);
}

/// The first clusters of the present folders among the entries ("." and ".." aside), up to MaxFolders in all.
void addFolders(std::span<const FATDirectorySectorParser::Entry> entries, std::vector<uint64_t>& folders)
{
    for (const auto& entry : entries) {
        const uint8_t attributes = entry[11];
        if (entry[0] == 0 || entry[0] == 0xE5 || entry[0] == '.' || attributes == 0x0F || !(attributes & 0x10)
            || (attributes & 0x08))
            continue;
        const uint64_t cluster = firstClusterOf(entry);
        if (cluster >= 2 && folders.size() < MaxFolders)
            folders.push_back(cluster);
    }
}

/// The chains that end properly of the present files with data among the entries, as
/// (clusters, size) pairs.
std::vector<std::pair<uint64_t, uint64_t>> endedChains(
    std::span<const FATDirectorySectorParser::Entry> entries, FATTable& table)
{
    std::vector<std::pair<uint64_t, uint64_t>> chains;
    for (const auto& entry : entries) {
        const uint8_t attributes = entry[11];
        if (entry[0] == 0 || entry[0] == 0xE5 || entry[0] == '.' || attributes == 0x0F || (attributes & 0x18))
            continue;
        const uint64_t size = Utils::readLittleEndian32(&entry[28]);
        const uint32_t first = firstClusterOf(entry);
        if (size == 0 || first < 2)
            continue;
        std::vector<uint32_t> chain;
        EChainStatus status = csInvalidCluster;
        EChainFit fit = cfShort;
        table.readChain(first, chain, 0, status, fit);
        if (status == csEndOfChain)
            chains.emplace_back(chain.size(), size);
    }
    return chains;
}

} // namespace

void FSScannerFAT::checkClusterSize(const std::vector<Entry>& rootEntries)
{
    if (FClusterSizeChecked)
        return;
    FClusterSizeChecked = true;
    FATTable* table = firstPlausibleTable();
    if (!table)
        return;
    // Present files whose chains end properly after two clusters or more: their sizes tell the
    // cluster size, one chain length per size. A record whose cluster size is wrong but keeps
    // the data area inside the volume would read every such file from other files' clusters.
    std::vector<std::pair<uint64_t, uint64_t>> chains = endedChains(rootEntries, *table); // clusters, size
    std::erase_if(chains, [](const auto& chain) { return chain.first < 2; });
    auto fits = [&chains](uint64_t clusterBytes) {
        return uint64_t(std::count_if(chains.begin(), chains.end(),
            [clusterBytes](const auto& chain) { return (chain.second + clusterBytes - 1) / clusterBytes == chain.first; }));
    };
    // Lengths of two clusters or more differ for every other power of two, so one size at most
    // fits a chain. Another size is taken only when it fits most chains and the record's few.
    uint64_t best = 0;
    uint64_t bestFits = 0;
    for (uint64_t clusterBytes = 512; clusterBytes <= 64 * 1024; clusterBytes *= 2) {
        const uint64_t count = fits(clusterBytes);
        if (clusterBytes != FInfo.BlockSize && count > bestFits) {
            best = clusterBytes;
            bestFits = count;
        }
    }
    const uint64_t total = chains.size();
    if (best != 0 && bestFits >= 2 && bestFits * 4 >= total * 3 && fits(FInfo.BlockSize) * 4 <= total) {
        LOG_INFO_GLOBAL() << "Cluster size " << FInfo.BlockSize << " fits " << fits(FInfo.BlockSize) << " of "
                          << total << " chains, " << best << " fits " << bestFits << ": taking " << best;
        FInfo.BlockSize = uint32_t(best);
        FSectorsPerCluster = best / 512;
        resetGeometry();
    }
    const uint64_t fitting = fits(FInfo.BlockSize);
    FClusterSizePlaced = FClusterSizePlaced || (fitting != 0 && fitting * 4 >= total * 3);
}

void FSScannerFAT::placeClusterSize(const std::vector<Entry>& rootEntries)
{
    if (isFromBootSector(FInfo) || FClusterSizePlaced || FInfo.FileSystem == fsFAT32 || FRootExtent.isEmpty())
        return;
    FATTable* table = firstPlausibleTable();
    if (!table)
        return;
    std::vector<uint64_t> agreeing;
    for (uint64_t clusterBytes = 512; clusterBytes <= 64 * 1024; clusterBytes *= 2)
        if (clusterSizeAgrees(rootEntries, *table, clusterBytes))
            agreeing.push_back(clusterBytes);
    if (agreeing.size() > 1)
        std::erase_if(agreeing, [this](uint64_t clusterBytes) { return !tableLengthFits(clusterBytes); });
    if (agreeing.size() != 1)
        return;
    FClusterSizePlaced = true;
    if (agreeing.front() == FInfo.BlockSize)
        return;
    LOG_INFO_GLOBAL() << "Cluster size " << FInfo.BlockSize << " of a rebuilt volume: its folders and chains agree on "
                      << agreeing.front() << " alone, taking it";
    FInfo.BlockSize = uint32_t(agreeing.front());
    FSectorsPerCluster = agreeing.front() / 512;
    resetGeometry();
}

bool FSScannerFAT::clusterSizeAgrees(const std::vector<Entry>& rootEntries, FATTable& table, uint64_t clusterBytes)
{
    const uint64_t perCluster = clusterBytes / 512;
    std::vector<uint64_t> folders;
    addFolders(rootEntries, folders);
    if (folders.empty())
        return false;
    std::vector<Entry> files(rootEntries);
    const size_t rootFolders = folders.size();
    FATDirectorySectorParser parser;
    for (size_t i = 0; i < folders.size(); ++i) {
        const uint64_t cluster = folders[i];
        const uint64_t first = FInfo.RelativeDataSector + (cluster - 2) * perCluster;
        for (uint64_t at = 0; at < perCluster; ++at) {
            const uint8_t* bytes = sectorData(first + at);
            if (!bytes) {
                // An unreadable sector tells nothing; a folder's first one must show its ".".
                if (at == 0)
                    return false;
                continue;
            }
            const EDirectorySectorKind kind = parser.parse(std::span<const uint8_t, 512>(bytes, 512));
            const bool fits = at == 0
                ? kind == dskDirectoryStart && parser.dotIndex() != -1 && parser.dotCluster() == cluster
                : kind == dskEmpty || kind == dskDirectoryData;
            if (!fits)
                return false;
            files.insert(files.end(), parser.entries().begin(), parser.entries().end());
            // The root's folders' own folders must lie where this size puts them too.
            if (i < rootFolders)
                addFolders(parser.entries(), folders);
        }
    }
    const auto chains = endedChains(files, table);
    return std::all_of(chains.begin(), chains.end(),
        [clusterBytes](const auto& chain) { return (chain.second + clusterBytes - 1) / clusterBytes == chain.first; });
}

bool FSScannerFAT::tableLengthFits(uint64_t clusterBytes) const
{
    // Only where the source ends before the rebuilt record would: the volume then runs to the
    // source's end, as a card's does, and its cluster count follows from the size.
    const uint64_t sourceSectors = size() / 512;
    if (sourceSectors >= endSector() || sourceSectors <= FInfo.RelativeDataSector)
        return false;
    const uint64_t clusters = (sourceSectors - FInfo.RelativeDataSector) / (clusterBytes / 512);
    const uint64_t tableBytes = FInfo.FileSystem == fsFAT12 ? ((clusters + 2) * 3 + 1) / 2 : (clusters + 2) * 2;
    return (tableBytes + 511) / 512 == FInfo.LengthOfFAT / 512;
}

bool FSScannerFAT::holdsFolderEntries(uint64_t sector)
{
    const uint8_t* bytes = sectorData(sector);
    if (!bytes)
        return true; // nothing tells otherwise
    FATDirectorySectorParser parser;
    parser.setTolerant(true);
    const EDirectorySectorKind kind = parser.parse(std::span<const uint8_t, 512>(bytes, 512));
    return kind == dskDirectoryStart || kind == dskDirectoryData || kind == dskRootStart;
}

bool FSScannerFAT::startsDirectory(uint64_t sector, uint64_t cluster)
{
    const uint8_t* bytes = sectorData(sector);
    if (!bytes)
        return false;
    const EDirectorySectorKind kind = FParser.parse(std::span<const uint8_t, 512>(bytes, 512));
    return kind == dskDirectoryStart && FParser.dotIndex() != -1 && FParser.dotCluster() == cluster;
}

bool FSScannerFAT::checkDataStart(const std::vector<Entry>& rootEntries)
{
    if (FInfo.FileSystem == fsFAT32 || FRootExtent.isEmpty())
        return false;
    std::vector<uint64_t> folders;
    addFolders(rootEntries, folders);
    auto found = [&](uint64_t dataStart) {
        return uint64_t(std::count_if(folders.begin(), folders.end(),
            [&](uint64_t cluster) { return startsDirectory(dataStart + (cluster - 2) * FSectorsPerCluster, cluster); }));
    };
    if (!folders.empty() && found(FInfo.RelativeDataSector) != 0)
        return false;
    // A root entry count that is wrong but keeps the data area inside the volume would read every
    // file from other clusters. The root holds at most 65535 entries, 4096 sectors.
    const uint64_t rootStart = FRootExtent.begin();
    const uint64_t lastStart = std::min(rootStart + 4096, endSector() - std::min<uint64_t>(endSector(), 1));
    auto search = [&](uint64_t from) {
        uint64_t place = 0;
        for (uint64_t start = from; !folders.empty() && start <= lastStart; ++start) {
            if (found(start) != folders.size())
                continue;
            if (place != 0)
                return uint64_t(0); // two places: no telling
            place = start;
        }
        return place;
    };
    uint64_t dataStart = search(rootStart + 1);
    bool overrun = false;
    uint64_t rootEnd = FRootExtent.end();
    if (dataStart == 0) {
        // A root said to hold fewer entries than it does runs on past its end: the sectors right
        // after it that hold entries but no "." are its own, and the data area begins after them.
        // (A folder there would begin with "."; a file rarely holds nothing but sound entries.)
        FATDirectorySectorParser strict;
        for (; rootEnd <= lastStart; ++rootEnd) {
            const uint8_t* bytes = sectorData(rootEnd);
            if (!bytes || strict.parse(std::span<const uint8_t, 512>(bytes, 512)) != dskDirectoryData
                || strict.dotIndex() != -1)
                break;
            addFolders(strict.entries(), folders);
        }
        overrun = rootEnd > FRootExtent.end();
        if (overrun)
            dataStart = search(rootEnd);
    }
    if (dataStart == 0) {
        if (!overrun)
            return false;
        // The record's data area lies inside the root and nothing shows where it really begins:
        // the root's entries are all listed, but no file read through the record is its own for sure.
        LOG_WARNING_GLOBAL() << "Root runs on to sector " << rootEnd << ", past the data area at "
                             << FInfo.RelativeDataSector << ", and no folder shows where the data area lies";
        FDataUnverified = true;
        FRootExtent = Utils::Extent(rootStart, rootEnd);
        return true;
    }
    LOG_INFO_GLOBAL() << "Data area at " << FInfo.RelativeDataSector << " holds none of the root's folders, " << dataStart
                      << " all: taking " << dataStart;
    FInfo.RelativeDataSector = dataStart;
    FInfo.LengthOfRootDirectory = uint32_t((dataStart - rootStart) * 512);
    FRootExtent = Utils::Extent(rootStart, dataStart);
    resetGeometry();
    return true;
}

void FSScannerFAT::resetGeometry()
{
    const uint64_t dataSectors = endSector() - std::min(endSector(), FInfo.RelativeDataSector);
    const uint64_t bitsPerEntry = FInfo.FileSystem == fsFAT12 ? 12 : FInfo.FileSystem == fsFAT16 ? 16 : 32;
    const uint64_t tableEntries = FInfo.LengthOfFAT * 8 / bitsPerEntry;
    FInfo.BlockCount = std::min(dataSectors / FSectorsPerCluster, tableEntries - std::min<uint64_t>(2, tableEntries));
    for (uint32_t copy = 0; copy < FTables.size(); ++copy) {
        auto rebuilt = std::make_unique<FATTable>(this, FInfo, copy);
        FTables[copy] = rebuilt->isPlausible() ? std::move(rebuilt) : nullptr;
    }
    FChains.clear();
    FOwnCopies.clear();
    FFolderRests.clear();
    FFolderRestsFound = false;
    FBrokenFolders.clear();
    FCutFoldersFound = false;
}

bool FSScannerFAT::isRootLocation(uint64_t location) const
{
    if (FInfo.FileSystem == fsFAT32) {
        const uint64_t root = sectorOfCluster(FInfo.RootDirectoryCluster);
        return root != NoSector && location == root * 512;
    }
    return !FRootExtent.isEmpty() && location == FRootExtent.begin() * 512;
}

void FSScannerFAT::markCrossLinks()
{
    // The chains read from the table of present files and of directories, by first cluster.
    struct Owner {
        std::shared_ptr<const Utils::ExtentSet> extents;
        bool fits = true; // every file naming it ends properly where its size says
        // A folder that no present entry names (found by its content alone, or named by a
        // deleted entry) is a guess: it never takes clusters from a chain that fits its file.
        bool guessed = false;
        std::vector<VolumeObjectImpl*> files;
    };
    const std::set<uint64_t> reached = reachableDirectories();
    std::map<uint64_t, Owner> owners;
    for (const auto& [cluster, extents] : FDirectoryChains) {
        owners[cluster].extents = extents;
        owners[cluster].guessed = !reached.contains(sectorOfCluster(cluster) * 512);
    }
    // Present entries reached from the root: two of them never own one chain.
    std::map<uint64_t, std::vector<VolumeObjectImpl*>> claimants;
    for (const auto& directory : FDirectories) {
        const bool inTree = reached.contains(directory->dataLocation());
        for (const auto& child : directory->children()) {
            if (!child->isFile() || child->deleted() || !child->sharedExtents())
                continue;
            const uint64_t cluster = clusterOfSector(child->dataLocation() / 512);
            auto chain = FChains.find(uint32_t(cluster));
            if (cluster == NoSector || chain == FChains.end() || chain->second.FExtents != child->sharedExtents())
                continue;
            Owner& owner = owners[cluster];
            owner.extents = chain->second.FExtents;
            owner.files.push_back(child.get());
            if (inTree)
                claimants[cluster].push_back(child.get());
            const uint64_t wanted = (child->size() + FInfo.BlockSize - 1) / FInfo.BlockSize;
            owner.fits = owner.fits && chain->second.FStatus == csEndOfChain && chain->second.FClusters == wanted;
        }
    }
    // Present entries naming one first cluster: where exactly one of them, and no folder, has a
    // size its chain fits, the others name data that is not theirs and nothing of it is saved
    // for them; elsewhere nothing tells whose it is, and none of them is whole.
    for (auto& [head, files] : claimants) {
        Owner& owner = owners[head];
        const bool folder = !owner.guessed && std::any_of(FDirectoryChains.begin(), FDirectoryChains.end(),
            [head = head](const auto& chain) { return chain.first == head; });
        if (files.size() < 2 && !folder)
            continue;
        const WalkedChain& walked = FChains.at(uint32_t(head));
        std::vector<VolumeObjectImpl*> fitting;
        for (VolumeObjectImpl* file : files)
            if (walked.FStatus == csEndOfChain && walked.FClusters == (file->size() + FInfo.BlockSize - 1) / FInfo.BlockSize)
                fitting.push_back(file);
        // One entry read twice (a folder cluster reached for two folders) is one file listed
        // again: it shares its data. Names alike in two folders (one camera's IMG_0001.JPG in
        // each of its folders) and sizes alike (its raw photos) are two files all the same.
        auto shortName = [](const VolumeObjectImpl* file) -> const std::string& {
            return file->alternativeName().empty() ? file->name() : file->alternativeName();
        };
        auto alike = [&](const VolumeObjectImpl* file) {
            return file->entryLocation() == fitting.front()->entryLocation() && file->size() == fitting.front()->size()
                && shortName(file) == shortName(fitting.front());
        };
        const bool oneOwner = !folder && !fitting.empty() && std::all_of(fitting.begin(), fitting.end(), alike);
        if (oneOwner && fitting.size() == files.size())
            continue;
        for (VolumeObjectImpl* file : files) {
            if (oneOwner && alike(file))
                continue;
            std::string reason = folder ? "its first cluster is a folder's"
                : oneOwner
                ? "its first cluster begins another entry's file, whose size its chain fits"
                : std::to_string(files.size()) + " entries name its first cluster; nothing tells whose data it is";
            if (folder || oneOwner) {
                file->setExtents(nullptr);
                std::erase(owner.files, file);
            }
            if (!file->partialReason().empty())
                reason = file->partialReason() + "; " + reason;
            markPartial(*file, std::move(reason));
        }
        owner.fits = folder || owner.fits || oneOwner;
    }
    // A file moved, renamed or trashed is one file, whatever its entries left behind.
    MovedFiles moved;
    const std::set<uint64_t> trash = MovedFiles::trashLocations(FDirectories);
    for (const auto& directory : FDirectories) {
        const bool inTree = reached.contains(directory->dataLocation());
        for (const auto& child : directory->children()) {
            if (!child->isFile() || (!child->deleted() && !inTree))
                continue;
            const auto stamp = FFileWrittenAt.find(child.get());
            moved.add(*child, !child->deleted(), stamp != FFileWrittenAt.end() ? stamp->second : 0,
                trash.contains(directory->dataLocation()));
        }
    }
    moved.settle();
    // A deleted entry whose first cluster now begins a present file or folder names data that is
    // no longer its own: nothing of it is saved.
    for (const auto& directory : FDirectories) {
        for (const auto& child : directory->children()) {
            if (!child->isFile() || !child->deleted() || !child->sharedExtents())
                continue;
            const uint64_t cluster = clusterOfSector(child->dataLocation() / 512);
            auto found = owners.find(cluster);
            if (cluster == NoSector || found == owners.end())
                continue;
            const bool presentFile = !found->second.files.empty();
            const bool folder = !found->second.guessed && std::any_of(FDirectoryChains.begin(), FDirectoryChains.end(),
                [cluster](const auto& chain) { return chain.first == cluster; });
            if (!presentFile && !folder)
                continue;
            child->setExtents(nullptr);
            markPartial(*child, presentFile ? "its first cluster now begins a present file's data ('"
                        + found->second.files.front()->name() + "')"
                                            : "its first cluster now begins a present folder");
        }
    }
    // Nor does one whose first cluster now holds the entries of a folder that no present entry
    // reaches (a folder made over it, deleted in turn): what lies there is that folder's.
    const std::map<uint64_t, std::string> folderNames = FSScanner::folderNames(FDirectories, isDotEntry);
    std::set<uint64_t> unreached; // folders read that no present entry reaches
    for (const auto& directory : FDirectories)
        if (!reached.contains(directory->dataLocation()))
            unreached.insert(directory->dataLocation());
    // A folder made there begins with its "." or has an entry naming it; a run of entries found
    // only by its look may be the file's own bytes (an AppleDouble or recycle-bin record of
    // zeros reads as an empty folder).
    const auto beginsFolder = [this, &folderNames](uint64_t location) {
        if (folderNames.contains(location))
            return true;
        const uint8_t* bytes = sectorData(location / 512);
        FATDirectorySectorParser parser;
        parser.setTolerant(true);
        if (!bytes)
            return false;
        const EDirectorySectorKind kind = parser.parse(std::span<const uint8_t, 512>(bytes, 512));
        return (kind == dskDirectoryStart || kind == dskRootStart) && parser.dotIndex() != -1;
    };
    for (const auto& directory : FDirectories) {
        for (const auto& child : directory->children()) {
            if (!child->isFile() || !child->deleted() || !child->sharedExtents()
                || !unreached.contains(child->dataLocation())
                || !holdsFolderEntries(child->dataLocation() / 512) || !beginsFolder(child->dataLocation()))
                continue;
            const auto name = folderNames.find(child->dataLocation());
            child->setExtents(nullptr);
            markPartial(*child, "its first cluster now holds the entries of "
                    + (name != folderNames.end() ? name->second : std::string("a deleted folder")));
        }
    }
    claimTakenClusters(reached);
    struct Piece {
        uint64_t begin, end, offset, head; // offset: the chain's bytes before this piece
    };
    std::vector<Piece> pieces;
    for (const auto& [head, owner] : owners) {
        uint64_t offset = 0;
        for (const auto& extent : *owner.extents) {
            pieces.push_back({ extent.begin(), extent.end(), offset, head });
            offset += extent.length();
        }
    }
    std::sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.begin < b.begin; });
    // A chain that fits its file's size keeps clusters it shares with one that does not, and
    // with a guessed folder; where both fit or neither does, nothing tells whose they are.
    auto losesTo = [&owners](uint64_t head, uint64_t other) {
        const Owner& owner = owners[head];
        const Owner& rival = owners[other];
        return !owner.fits || (rival.fits && !rival.guessed);
    };
    // Where each chain first meets one it loses to, in bytes of its own data.
    std::map<uint64_t, uint64_t> meets;
    std::vector<const Piece*> active;
    for (const Piece& piece : pieces) {
        std::erase_if(active, [&piece](const Piece* other) { return other->end <= piece.begin; });
        for (const Piece* other : active) {
            if (other->head == piece.head)
                continue;
            for (const auto& [head, rival, at] : { std::tuple(piece.head, other->head, piece.offset),
                     std::tuple(other->head, piece.head, other->offset + (piece.begin - other->begin)) }) {
                if (!losesTo(head, rival))
                    continue;
                auto found = meets.find(head);
                if (found == meets.end() || at < found->second)
                    meets[head] = at;
            }
        }
        active.push_back(&piece);
    }
    for (const auto& [head, at] : meets) {
        Owner& owner = owners[head];
        if (owner.files.empty())
            continue;
        std::shared_ptr<const Utils::ExtentSet> kept = owner.extents;
        if (at != 0) {
            auto cut = std::make_shared<Utils::ExtentSet>();
            uint64_t left = at;
            for (const auto& extent : *owner.extents) {
                const uint64_t length = std::min(left, extent.length());
                if (length == 0)
                    break;
                cut->append(extent.begin(), extent.begin() + length);
                left -= length;
            }
            kept = std::move(cut);
        }
        for (VolumeObjectImpl* file : owner.files) {
            file->setExtents(kept);
            markPartial(*file,
                "its chain runs into another file's clusters after " + std::to_string(at / FInfo.BlockSize) + " clusters");
        }
    }
    moved.finish();
}

void FSScannerFAT::claimTakenClusters(const std::set<uint64_t>& reached)
{
    // What the table gives the files and folders reached from the root: their chains, named.
    ClusterOwners held;
    std::map<uint64_t, std::string> folderNames; // by first byte
    for (const auto& directory : FDirectories) {
        if (!reached.contains(directory->dataLocation()))
            continue;
        for (const auto& child : directory->children()) {
            if (child->deleted() || isDotEntry(*child))
                continue;
            if (child->isDirectory()) {
                folderNames.emplace(child->dataLocation(), "the present folder '" + child->name() + "'");
                continue;
            }
            // A chain only taken to follow a free first cluster is no evidence of use.
            const auto chain = FChains.find(uint32_t(clusterOfSector(child->dataLocation() / 512)));
            if (child->sharedExtents() && chain != FChains.end())
                held.add(*chain->second.FExtents, "the present file '" + child->name() + "'");
        }
    }
    for (const auto& [cluster, extents] : FDirectoryChains) {
        const uint64_t location = sectorOfCluster(cluster) * 512;
        if (!reached.contains(location))
            continue;
        const auto name = folderNames.find(location);
        held.add(*extents, isRootLocation(location) ? std::string("the root folder")
                : name != folderNames.end()              ? name->second
                                                         : std::string("a present folder"));
    }
    // A deleted file's run is its own only up to the first cluster something present holds.
    for (const auto& directory : FDirectories)
        for (const auto& child : directory->children())
            if (child->isFile() && child->deleted())
                held.claim(*child, FInfo.BlockSize);
    claimUnnamedChains();
    // Nor up to where a deleted file written after it took its clusters.
    DeletedOverlaps overlaps;
    for (const auto& directory : FDirectories) {
        for (const auto& child : directory->children()) {
            if (!child->isFile() || !child->deleted() || !child->sharedExtents() || child->sharedExtents()->empty())
                continue;
            const auto stamp = FWrittenAt.find(child.get());
            overlaps.add(*child, stamp != FWrittenAt.end() ? stamp->second : 0,
                held.around(child->dataLocation(), FInfo.BlockSize, (child->size() + FInfo.BlockSize - 1) / FInfo.BlockSize,
                    dataEndSector() * 512),
                DeletedOverlaps::nameFits(child->name(), data(child->dataLocation(), 512), 512));
        }
    }
    overlaps.settle(FInfo.BlockSize);
}

void FSScannerFAT::claimUnnamedChains()
{
    FATTable* table = firstPlausibleTable();
    if (!table)
        return;
    // The chains entries name as theirs: folders', present files', and a deleted file's whose
    // chain the table still holds as it left it (it begins at its first cluster and fits its size).
    std::set<uint64_t> named;
    UnnamedClusters unnamed("in use by a chain no entry names");
    if (FInfo.FileSystem == fsFAT32)
        named.insert(FInfo.RootDirectoryCluster);
    for (const auto& [cluster, extents] : FDirectoryChains)
        named.insert(cluster);
    for (const auto& directory : FDirectories) {
        for (const auto& child : directory->children()) {
            const uint64_t first = clusterOfSector(child->dataLocation() / 512);
            if (first == NoSector || isDotEntry(*child))
                continue;
            if (child->isDirectory() || !child->deleted()) {
                named.insert(first);
                continue;
            }
            const auto chain = FChains.find(uint32_t(first));
            const uint64_t wanted = (child->size() + FInfo.BlockSize - 1) / FInfo.BlockSize;
            if (chain != FChains.end() && chain->second.FStatus == csEndOfChain && chain->second.FClusters == wanted)
                named.insert(first);
        }
    }
    for (const uint32_t head : table->chainHeads()) {
        if (named.contains(head))
            continue;
        std::vector<uint32_t> chain;
        EChainStatus status = csInvalidCluster;
        EChainFit fit = cfShort;
        table->readChain(head, chain, 0, status, fit);
        for (const uint32_t cluster : chain)
            if (const uint64_t sector = sectorOfCluster(cluster); sector != NoSector)
                unnamed.add(sector * 512, sector * 512 + FInfo.BlockSize);
    }
    if (unnamed.empty())
        return;
    // A chain crossing into one that an entry names gives up nothing of it.
    for (const auto& [cluster, extents] : FDirectoryChains)
        unnamed.name(*extents);
    for (const uint64_t head : named)
        if (const auto chain = FChains.find(uint32_t(head)); chain != FChains.end() && chain->second.FExtents)
            unnamed.name(*chain->second.FExtents);
    for (const auto& directory : FDirectories)
        for (const auto& child : directory->children())
            if (child->isFile() && child->deleted())
                unnamed.claim(*child, FInfo.BlockSize);
}

std::set<uint64_t> FSScannerFAT::reachableDirectories() const
{
    std::map<uint64_t, const VolumeObjectImpl*> byLocation;
    for (const auto& directory : FDirectories)
        byLocation.emplace(directory->dataLocation(), directory.get());
    std::set<uint64_t> reached;
    std::vector<const VolumeObjectImpl*> pending;
    for (const auto& [location, directory] : byLocation)
        if (isRootLocation(location) && reached.insert(location).second)
            pending.push_back(directory);
    while (!pending.empty()) {
        const VolumeObjectImpl* directory = pending.back();
        pending.pop_back();
        for (const auto& child : directory->children()) {
            if (!child->isDirectory() || child->deleted() || isDotEntry(*child))
                continue;
            auto found = byLocation.find(child->dataLocation());
            if (found != byLocation.end() && reached.insert(found->first).second)
                pending.push_back(found->second);
        }
    }
    return reached;
}

void FSScannerFAT::cutRunsWithoutTable()
{
    // A volume rebuilt from its folders alone (a format whose table a later one overwrote) has
    // no chains: a file that was not written in one piece would be read on into the clusters
    // after its own. Two present entries never share a cluster, so where another one begins
    // inside the run, the file went on elsewhere.
    if (firstPlausibleTable())
        return;
    std::map<uint64_t, const VolumeObjectImpl*> starts; // present entries by their data's first byte
    for (const auto& directory : FDirectories)
        for (const auto& child : directory->children())
            if (!child->deleted() && !isDotEntry(*child) && (child->isDirectory() || child->sharedExtents()))
                starts.try_emplace(child->dataLocation(), child.get());
    for (const auto& directory : FDirectories) {
        for (const auto& child : directory->children()) {
            const auto& extents = child->sharedExtents();
            if (!child->isFile() || child->deleted() || !extents || extents->empty())
                continue;
            const auto next = starts.upper_bound(extents->beginPos());
            if (next == starts.end() || next->first >= extents->endPos())
                continue;
            auto kept = std::make_shared<Utils::ExtentSet>();
            for (const auto& extent : *extents)
                if (extent.begin() < next->first)
                    kept->append(extent.begin(), std::min(extent.end(), next->first));
            const uint64_t clusters = kept->sum() / FInfo.BlockSize;
            child->setExtents(std::move(kept));
            std::string reason = "the volume's table is lost and its clusters are taken to follow its first one, but after "
                + std::to_string(clusters) + " clusters they reach the first cluster of '" + next->second->name() + "'";
            if (!child->partialReason().empty())
                reason = child->partialReason() + "; " + reason;
            markPartial(*child, std::move(reason));
        }
    }
}

void FSScannerFAT::markLostFolders()
{
    // The root and the folders reached from it through present entries: a chain of theirs that
    // breaks off may hide entries, and a present folder there whose first cluster holds no
    // entries of its own is lost whole.
    const std::set<uint64_t> reached = reachableDirectories();
    for (const auto& directory : FDirectories) {
        if (!reached.contains(directory->dataLocation()))
            continue;
        for (const auto& child : directory->children()) {
            if (!child->isDirectory() || child->deleted() || isDotEntry(*child) || !child->partialReason().empty())
                continue;
            if (!reached.contains(child->dataLocation()))
                markPartial(*child, "its first cluster holds no folder entries of its own");
        }
    }
    uint64_t breaks = 0;
    for (const auto& [cluster, status] : FBrokenDirectoryChains) {
        if (!reached.contains(sectorOfCluster(cluster) * 512))
            continue;
        ++breaks;
        LOG_WARNING_GLOBAL() << "The chain of the folder at cluster " << cluster << " breaks off (" << int(status)
                             << "): entries past the break may be lost";
        if (FVolume)
            FVolume->addBrokenDirectoryChain(cluster);
    }
    // A folder's rest that no folder took (no telling whose it is) lies in clusters in use that
    // no entry reaches: where no folder says its chain breaks off, the rest says it.
    if (breaks != 0)
        return;
    for (const uint32_t rest : FFolderRests) {
        const uint64_t sector = sectorOfCluster(rest);
        if (std::find(FContinuationsTaken.begin(), FContinuationsTaken.end(), rest) != FContinuationsTaken.end()
            || FEntriesRead.contains(Utils::Extent(sector, sector + 1)))
            continue;
        LOG_WARNING_GLOBAL() << "The folder chain at cluster " << rest
                             << " holds folder entries that no folder reaches: a folder's chain was cut before it";
        if (FVolume)
            FVolume->addBrokenDirectoryChain(rest);
    }
}

void FSScannerFAT::rehomeInnerFolderEntries()
{
    // The folders present entries name, and the read folders' first bytes.
    std::set<uint64_t> named;
    std::set<uint64_t> read;
    std::vector<VolumeObjectImpl*> entries;
    for (const auto& directory : FDirectories) {
        read.insert(directory->dataLocation());
        for (const auto& child : directory->children())
            if (child->isDirectory() && !child->deleted() && !isDotEntry(*child)) {
                named.insert(child->dataLocation());
                entries.push_back(child.get());
            }
    }
    for (VolumeObjectImpl* entry : entries) {
        const uint64_t location = entry->dataLocation();
        if (read.contains(location) && FDotStamps.contains(location))
            continue;
        // Its first cluster lies inside the chain of a folder that begins with its "." and that
        // no entry names: the field names a later cluster of that folder, which is its own.
        std::vector<uint64_t> holders;
        for (const auto& [cluster, extents] : FDirectoryChains) {
            const uint64_t first = sectorOfCluster(cluster) * 512;
            if (first != location && !named.contains(first) && read.contains(first) && FDotStamps.contains(first)
                && !isRootLocation(first) && extents->contains(Utils::Extent(location, location + 1)))
                holders.push_back(first);
        }
        if (holders.size() != 1)
            continue;
        LOG_WARNING_GLOBAL() << "'" << entry->name() << "' names sector " << location / 512
                             << ", inside the chain of the folder at sector " << holders.front() / 512
                             << " that no entry names: read as that folder";
        entry->setDataLocation(holders.front());
        named.insert(holders.front());
    }
}

ErrorCodes::EResult FSScannerFAT::finish()
{
    rehomeFolderEntries();
    rehomeInnerFolderEntries();
    markCrossLinks();
    cutRunsWithoutTable();
    markLostFolders();
    std::map<uint64_t, VolumeObjectImpl*> locations;
    std::multimap<uint64_t, VolumeObjectImpl*> references;
    for (const auto& directory : FDirectories)
        locations[directory->dataLocation()] = directory.get();
    for (const auto& directory : FDirectories)
        for (const auto& child : directory->children())
            if (child->isDirectory() && !isDotEntry(*child) && !FForeignFolders.contains(child.get()))
                references.emplace(child->dataLocation(), child.get());

    std::vector<std::unique_ptr<VolumeObjectImpl>> unattached;
    for (auto& directory : FDirectories) {
        const uint64_t location = directory->dataLocation();
        auto [from, to] = references.equal_range(location);
        std::vector<VolumeObjectImpl*> taken;
        for (auto it = from; it != to; ++it)
            taken.push_back(it->second);
        references.erase(from, to);
        // An entry inside this directory's own tree cannot take its contents: that would hang the
        // tree from itself.
        VolumeObjectImpl* chosen = nullptr;
        for (VolumeObjectImpl* reference : taken)
            if (!reference->isWithin(directory.get()) && (!chosen || reference->score() >= chosen->score()))
                chosen = reference;
        if (chosen) {
            for (VolumeObjectImpl* reference : taken)
                if (reference != chosen)
                    reference->setDuplicateOf(chosen);
            chosen->adoptChildren(*directory);
            locations[location] = chosen;
            directory.reset();
        } else if (FVolume && !FVolume->rootDirectory() && isRootLocation(location)) {
            FVolume->setRootDirectory(std::move(directory));
        } else {
            unattached.push_back(std::move(directory));
        }
    }
    FDirectories.clear();
    FChains.clear();
    FDirectoryChains.clear();
    FBrokenDirectoryChains.clear();
    FFolderStamps.clear();
    FWrittenAt.clear();
    FFileWrittenAt.clear();
    FForeignFolders.clear();
    // A record rebuilt without a boot sector guessed where its data area begins and how large a
    // cluster is. Unless the folders and chains confirm both, no file read through it is its own
    // for sure.
    if (!isFromBootSector(FInfo) && !(FDataStartPlaced && FClusterSizePlaced) && !FDataUnverified) {
        LOG_WARNING_GLOBAL() << "Nothing confirms the data area at " << FInfo.RelativeDataSector
                             << " and the cluster size " << FInfo.BlockSize << " of a rebuilt volume";
        FDataUnverified = true;
    }
    if (FVolume && FDataUnverified)
        FVolume->setDataUnverified(true);

    for (auto& orphan : unattached) {
        orphan->setDeleted(true);
        const auto& children = orphan->children();
        auto dotDot = std::find_if(
            children.begin(), children.end(), [](const auto& child) { return child->name() == ".." && isDotEntry(*child); });
        if (dotDot != children.end()) {
            auto parent = locations.find((*dotDot)->dataLocation());
            // A ".." naming this directory or one below it would close a loop: it stays detached.
            if (parent != locations.end() && !parent->second->isWithin(orphan.get())) {
                orphan->setContainerLocation(parent->first);
                parent->second->addChild(std::move(orphan));
                continue;
            }
        }
    }
    for (auto& orphan : unattached)
        if (orphan && FVolume)
            FVolume->addDetachedDirectory(std::move(orphan));
    if (FVolume)
        FVolume->debugPrint();
    return ErrorCodes::resOK;
}
