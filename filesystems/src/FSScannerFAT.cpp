// FileSystems::FSScannerFAT.
#include "filesystems/src/FSScannerFAT.h"

#include "filesystems/src/LongNamePart.h"
#include "filesystems/src/VolumeImpl.h"
#include "filesystems/src/VolumeObjectImpl.h"
#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Utils/ByteOrder.h"
#include "foundation/src/Utils/StringUtils.h"

#include <algorithm>
#include <map>
#include <span>

using namespace FileSystems;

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
    FDirectories.clear();
    FChains.clear();
    FToVisit.clear();
    FVisited.clear();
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
    // A FAT12 or FAT16 root is no cluster: it is read where it lies.
    addStartRanges(FToVisit, FInfo.FileSystem == fsFAT32);
    const bool fixedRoot = FInfo.FileSystem == fsFAT12 || FInfo.FileSystem == fsFAT16;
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
    if (FToVisit.empty()) {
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
        if (FToVisit.empty()) {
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

bool FSScannerFAT::readRootEntries(std::vector<Entry>& entries)
{
    entries.clear();
    for (uint64_t sector = FRootExtent.begin(); sector < FRootExtent.end(); ++sector) {
        const uint8_t* bytes = sectorData(sector);
        if (!bytes)
            return false;
        const EDirectorySectorKind kind = FParser.parse(std::span<const uint8_t, 512>(bytes, 512));
        if (kind == dskInvalid || kind == dskEmpty)
            continue;
        entries.insert(entries.end(), FParser.entries().begin(), FParser.entries().end());
    }
    return true;
}

void FSScannerFAT::readRootDirectory()
{
    std::vector<Entry> entries;
    bool read = readRootEntries(entries);
    if (read) {
        checkClusterSize(entries);
        if (checkDataStart(entries))
            read = readRootEntries(entries);
    }
    FToVisit.subtract(FRootExtent);
    FVisited.add(FRootExtent);
    if (read)
        FDirectories.push_back(makeDirectory(entries, FRootExtent.begin()));
}

void FSScannerFAT::readDirectory(uint64_t v)
{
    const uint8_t* bytes = sectorData(v);
    if (!bytes)
        return;
    FToVisit.subtract(Utils::Extent(v, v + FSectorsPerCluster));
    FVisited.add(Utils::Extent(v, v + FSectorsPerCluster));
    EDirectorySectorKind kind = FParser.parse(std::span<const uint8_t, 512>(bytes, 512));
    if (kind == dskInvalid || kind == dskEmpty)
        return;
    const uint64_t first = clusterOfSector(v);
    if (FInfo.FileSystem == fsFAT32 && kind == dskDirectoryData && first == FInfo.RootDirectoryCluster)
        kind = dskRootStart;
    if (FParser.dotIndex() != -1) {
        if (FParser.dotCluster() != first)
            return;
        if (first != NoSector && first >= 2) {
            FDataStartPlaced = true;
            FClusterSizePlaced = FClusterSizePlaced || first > 2;
        }
    } else if (kind != dskRootStart && !FOptions[voUndottedDirectories]) {
        return;
    }

    if (kind == dskRootStart && !FClusterSizeChecked) {
        const uint64_t recorded = FSectorsPerCluster;
        const std::vector<Entry> rootEntries(FParser.entries().begin(), FParser.entries().end());
        checkClusterSize(rootEntries);
        // The root's first cluster was taken with the record's size: it is taken again.
        FVisited.subtract(Utils::Extent(v, v + recorded));
        FToVisit.subtract(Utils::Extent(v, v + FSectorsPerCluster));
        FVisited.add(Utils::Extent(v, v + FSectorsPerCluster));
    }
    std::vector<Entry> entries;
    if (first != NoSector) {
        std::vector<uint32_t> chain;
        bool useChain = false;
        if (FATTable* table = firstPlausibleTable()) {
            EChainStatus status = csInvalidCluster;
            EChainFit fit = cfExact;
            table->readChain(uint32_t(first), chain, 0, status, fit);
            useChain = status == csEndOfChain;
        }
        // Without a chain the clusters are taken as contiguous, up to the end of the cluster heap.
        const uint64_t dataEnd = dataEndSector();
        std::vector<Entry> clusterEntries;
        for (uint64_t index = 0;; ++index) {
            if (useChain && index >= chain.size())
                break;
            const uint64_t cluster = useChain ? chain[index] : first + index;
            const uint64_t start = sectorOfCluster(cluster);
            if (start == NoSector || start + FSectorsPerCluster > dataEnd)
                break;
            clusterEntries.clear();
            bool abandoned = false;
            for (uint64_t i = 0; i < FSectorsPerCluster && !abandoned; ++i) {
                const uint8_t* sector = sectorData(start + i);
                const EDirectorySectorKind sectorKind
                    = sector ? FParser.parse(std::span<const uint8_t, 512>(sector, 512)) : dskInvalid;
                const bool startsDirectory = sectorKind == dskRootStart || sectorKind == dskDirectoryStart;
                if (sectorKind == dskInvalid || (startsDirectory && !(cluster == first && i == 0)))
                    abandoned = true;
                else
                    clusterEntries.insert(clusterEntries.end(), FParser.entries().begin(), FParser.entries().end());
            }
            if (abandoned)
                break;
            FToVisit.subtract(Utils::Extent(start, start + FSectorsPerCluster));
            FVisited.add(Utils::Extent(start, start + FSectorsPerCluster));
            entries.insert(entries.end(), clusterEntries.begin(), clusterEntries.end());
        }
    }
    FDirectories.push_back(makeDirectory(entries, v));
}

namespace {

/// A directory's own "." or ".." entry. A long name "." or ".." on an ordinary entry (it keeps its
/// short name as the alternative) names a folder of its own.
bool isDotEntry(const VolumeObjectImpl& object)
{
    return (object.name() == "." || object.name() == "..") && object.alternativeName().empty();
}

} // namespace

std::unique_ptr<VolumeObjectImpl> FSScannerFAT::makeDirectory(const std::vector<Entry>& entries, uint64_t sector)
{
    auto directory = std::make_unique<VolumeObjectImpl>(FVolume, true);
    directory->setDataLocation(sector * 512);
    clearLongName();
    for (const Entry& entry : entries) {
        const uint8_t attributes = entry[11];
        if (attributes == 0x0F) {
            addLongNamePart(entry);
            continue;
        }
        if (!(attributes & 0x08))
            directory->addChild(makeEntry(entry, sector * 512));
        clearLongName();
    }
    return directory;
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
    const std::string part = longNamePart(std::span<const uint8_t, 32>(entry.data(), 32));
    if (sequence == 0xE5) {
        // Deleted parts lost their sequence numbers: they are taken in order while the checksum holds.
        if (checksum != FLongNameChecksum)
            clearLongName();
        FLongNameChecksum = checksum;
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
    const bool isDirectory = entry[11] & 0x10;
    auto object = std::make_unique<VolumeObjectImpl>(FVolume, isDirectory);
    object->setSize(Utils::readLittleEndian32(&entry[28]));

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

    const uint64_t firstCluster
        = uint64_t(Utils::readLittleEndian16(&entry[20])) << 16 | Utils::readLittleEndian16(&entry[26]);
    if (firstCluster != 0) {
        // A first cluster outside the cluster heap names no data at all.
        const uint64_t sector = sectorOfCluster(firstCluster);
        if (sector != NoSector && sector < dataEndSector()) {
            if (object->isFile())
                computeExtents(*object, firstCluster);
            object->setDataLocation(sector * 512);
            if (isDirectory && !FVisited.contains(Utils::Extent(sector, sector + FSectorsPerCluster)))
                FToVisit.add(sector, sector + FSectorsPerCluster);
        }
    }
    object->setDeleted(entry[0] == 0xE5);
    object->setScore(entry[0] == 0xE5 ? 0.5f : 1.0f);
    object->setContainerLocation(containerLocation);
    return object;
}

void FSScannerFAT::computeExtents(VolumeObjectImpl& object, uint64_t firstCluster)
{
    const uint64_t size = object.size();
    const WalkedChain* walked = nullptr;
    WalkedChain assumed;
    if (FATTable* table = firstPlausibleTable()) {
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
    bool useChain = false;
    if (walked) {
        const uint64_t wanted = (size + FInfo.BlockSize - 1) / FInfo.BlockSize;
        const EChainStatus status = walked->FStatus;
        const uint64_t count = walked->FClusters;
        const EChainFit fit = count == wanted ? cfExact : count < wanted ? cfShort : cfLong;
        useChain = fit == cfExact && (status == csEndOfChain || status == csLoop || status == csFreeInChain);
        // A size the cluster heap cannot hold from the first cluster on is damage, not a lost
        // chain: the chain that ends properly holds what there is of the file.
        const uint64_t sector = sectorOfCluster(firstCluster);
        const bool sizeImpossible = sector != NoSector && size > (dataEndSector() - std::min(sector, dataEndSector())) * 512;
        if (sizeImpossible && fit == cfShort && status == csEndOfChain)
            useChain = true;
    }
    if (useChain) {
        object.setExtents(walked->FExtents);
        return;
    }
    // Contiguous data never runs past the cluster heap, whatever length the entry claims.
    const uint64_t begin = sectorOfCluster(firstCluster) * 512;
    const uint64_t end = std::min(begin + size, dataEndSector() * 512);
    if (end > begin) {
        auto extents = std::make_shared<Utils::ExtentSet>();
        extents->append(begin, end);
        object.setExtents(std::move(extents));
    }
}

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
    std::vector<std::pair<uint64_t, uint64_t>> chains; // clusters, size
    for (const Entry& entry : rootEntries) {
        const uint8_t attributes = entry[11];
        if (entry[0] == 0 || entry[0] == 0xE5 || entry[0] == '.' || attributes == 0x0F || (attributes & 0x18))
            continue;
        const uint64_t size = Utils::readLittleEndian32(&entry[28]);
        const uint32_t first = uint32_t(Utils::readLittleEndian16(&entry[20])) << 16 | Utils::readLittleEndian16(&entry[26]);
        if (size == 0 || first < 2)
            continue;
        std::vector<uint32_t> chain;
        EChainStatus status = csInvalidCluster;
        EChainFit fit = cfShort;
        table->readChain(first, chain, 0, status, fit);
        if (status == csEndOfChain && chain.size() >= 2)
            chains.emplace_back(chain.size(), size);
    }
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
    constexpr size_t MaxFolders = 8;
    std::vector<uint64_t> folders;
    auto addFolders = [&folders](std::span<const Entry> entries) {
        for (const Entry& entry : entries) {
            const uint8_t attributes = entry[11];
            if (entry[0] == 0 || entry[0] == 0xE5 || entry[0] == '.' || attributes == 0x0F || !(attributes & 0x10)
                || (attributes & 0x08))
                continue;
            const uint64_t cluster
                = uint64_t(Utils::readLittleEndian16(&entry[20])) << 16 | Utils::readLittleEndian16(&entry[26]);
            if (cluster >= 2 && folders.size() < MaxFolders)
                folders.push_back(cluster);
        }
    };
    addFolders(rootEntries);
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
            addFolders(strict.entries());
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
}

bool FSScannerFAT::isRootLocation(uint64_t location) const
{
    if (FInfo.FileSystem == fsFAT32) {
        const uint64_t root = sectorOfCluster(FInfo.RootDirectoryCluster);
        return root != NoSector && location == root * 512;
    }
    return !FRootExtent.isEmpty() && location == FRootExtent.begin() * 512;
}

ErrorCodes::EResult FSScannerFAT::finish()
{
    std::map<uint64_t, VolumeObjectImpl*> locations;
    std::multimap<uint64_t, VolumeObjectImpl*> references;
    for (const auto& directory : FDirectories)
        locations[directory->dataLocation()] = directory.get();
    for (const auto& directory : FDirectories)
        for (const auto& child : directory->children())
            if (child->isDirectory() && !isDotEntry(*child))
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
