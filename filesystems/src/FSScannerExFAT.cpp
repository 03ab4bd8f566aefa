// FileSystems::FSScannerExFAT.
#include "filesystems/src/FSScannerExFAT.h"

#include "filesystems/src/ClusterOwners.h"
#include "filesystems/src/DeletedOverlaps.h"
#include "filesystems/src/MovedFiles.h"
#include "filesystems/src/UnnamedClusters.h"
#include "filesystems/src/VolumeImpl.h"
#include "filesystems/src/VolumeObjectImpl.h"
#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Utils/ByteOrder.h"
#include "foundation/src/Utils/UTFConversion.h"

#include <algorithm>
#include <map>
#include <set>
#include <span>

using namespace FileSystems;

namespace {

/// The name as UTF-8 text, each unpaired surrogate and each NUL as U+FFFD: such a name still
/// names its file, and no text made from it is invalid or cut short.
std::string safeName(const std::u16string& name)
{
    std::u16string safe;
    safe.reserve(name.size());
    for (size_t i = 0; i < name.size(); ++i) {
        const char16_t c = name[i];
        const bool high = c >= 0xD800 && c <= 0xDBFF;
        const bool low = c >= 0xDC00 && c <= 0xDFFF;
        if (high && i + 1 < name.size() && name[i + 1] >= 0xDC00 && name[i + 1] <= 0xDFFF) {
            safe.push_back(c);
            safe.push_back(name[++i]);
        } else if (high || low || c == 0) {
            safe.push_back(char16_t(0xFFFD));
        } else {
            safe.push_back(c);
        }
    }
    return Utils::toUTF8(safe);
}

bool isSecondary(uint8_t type) { return (type & 0x7F) == 0x40 || (type & 0x7F) == 0x41; }

/// The entries from the last File entry on, where its set runs past the end of `bytes`.
std::vector<FSScannerExFAT::Entry> cutTail(const std::vector<uint8_t>& bytes)
{
    const size_t slots = bytes.size() / 32;
    // A set holds at most 18 secondary entries (a stream and 17 name entries).
    for (size_t back = 1; back <= std::min<size_t>(slots, 19); ++back) {
        const uint8_t* at = &bytes[(slots - back) * 32];
        if ((at[0] & 0x7F) == 0x05) {
            std::vector<FSScannerExFAT::Entry> tail;
            if (at[1] < back)
                return tail;
            for (size_t k = slots - back; k < slots; ++k) {
                if ((bytes[k * 32] & 0x80) != (at[0] & 0x80))
                    return {};
                tail.emplace_back();
                std::copy_n(&bytes[k * 32], 32, tail.back().begin());
            }
            return tail;
        }
        if (!isSecondary(at[0]))
            return {};
    }
    return {};
}

/// The secondary entries `bytes` begins with, before any File entry.
std::vector<FSScannerExFAT::Entry> cutHead(const std::vector<uint8_t>& bytes)
{
    std::vector<FSScannerExFAT::Entry> head;
    for (size_t at = 0; at + 32 <= bytes.size() && head.size() < 18 && isSecondary(bytes[at]); at += 32) {
        head.emplace_back();
        std::copy_n(&bytes[at], 32, head.back().begin());
    }
    return head;
}

/// The later of when the file entry's file was made and last written, in hundredths of a second
/// in date order; 0 where it gives neither.
uint64_t writtenAt(const FSScannerExFAT::Entry& file)
{
    const auto at = [&file](size_t stamp, uint8_t hundredths) -> uint64_t {
        const uint32_t value = Utils::readLittleEndian32(&file[stamp]);
        const uint32_t t = value & 0xFFFF;
        const uint32_t d = value >> 16;
        if (d == 0)
            return 0;
        const uint64_t seconds = (t >> 11) * 3600u + ((t >> 5) & 0x3F) * 60u + (t & 0x1F) * 2u;
        return (uint64_t(d) << 17 | seconds) * 100 + std::min<uint8_t>(hundredths, 199);
    };
    return std::max(at(8, file[20]), at(12, file[21]));
}

uint16_t setChecksum(const std::vector<FSScannerExFAT::Entry>& set)
{
    uint16_t sum = 0;
    for (size_t k = 0; k < set.size(); ++k)
        for (size_t i = 0; i < 32; ++i)
            if (k != 0 || (i != 2 && i != 3))
                sum = uint16_t(((sum & 1) ? 0x8000 : 0) + (sum >> 1) + set[k][i]);
    return sum;
}

} // namespace

FSScannerExFAT::FSScannerExFAT(const VolumeOptions& options, Utils::DataView* view, const FileSystemInfo& info)
    : FSScanner(options, view, info)
{
}

FSScannerExFAT::~FSScannerExFAT()
{
    reset();
    FTables.clear();
}

void FSScannerExFAT::reset()
{
    FPending.clear();
    FDone.clear();
    FSectorsPerCluster = 0;
    FNextCopy = 0;
    FBitmap.reset();
    FHeapReached = false;
    FLostFoldersSought = false;
    FDirectories.clear();
    FCutEnds.clear();
    FContiguous.clear();
    FChains.clear();
    FNamed.clear();
    FFolderStarts.clear();
    FNoEntries.clear();
    FBrokenChains.clear();
    FEntryClusters.clear();
    FStaleEntries.clear();
    FWrittenAt.clear();
    FFileWrittenAt.clear();
    FBitmapExtents.clear();
    FUpCaseExtents.clear();
}

bool FSScannerExFAT::isClusterStart(uint64_t sector) const
{
    return sector >= FInfo.RelativeDataSector && (sector - FInfo.RelativeDataSector) % FSectorsPerCluster == 0
        && (sector - FInfo.RelativeDataSector) / FSectorsPerCluster + 2 <= FInfo.BlockCount + 2;
}

ExFATTable* FSScannerExFAT::firstPlausibleTable() const
{
    for (const auto& table : FTables)
        if (table)
            return table.get();
    return nullptr;
}

bool FSScannerExFAT::readChain(uint32_t first, std::vector<uint32_t>& clusters, uint64_t size, EChainStatus* status)
{
    ExFATTable* table = firstPlausibleTable();
    if (!table)
        return false;
    EChainStatus walked = csInvalidCluster;
    EChainFit fit = cfShort;
    const bool read = table->readChain(first, clusters, size, walked, fit);
    if (status)
        *status = walked;
    return read;
}

Utils::ExtentSet FSScannerExFAT::runsOf(const std::vector<uint32_t>& clusters) const
{
    Utils::ExtentSet runs;
    const uint64_t end = dataEndSector();
    for (uint32_t cluster : clusters) {
        const uint64_t sector = sectorOfCluster(cluster);
        if (sector == NoSector || sector + FSectorsPerCluster > end)
            break;
        runs.append(sector, sector + FSectorsPerCluster);
    }
    return runs;
}

std::shared_ptr<const Utils::ExtentSet> FSScannerExFAT::chainExtents(uint32_t first, uint64_t size, EChainStatus& status)
{
    ExFATTable* table = firstPlausibleTable();
    if (!table)
        return nullptr;
    if (auto found = FChains.find(first); found != FChains.end()) {
        status = found->second.second;
        return found->second.first;
    }
    std::vector<uint32_t> clusters;
    status = csInvalidCluster;
    EChainFit fit = cfShort;
    table->readChain(first, clusters, size, status, fit);
    auto extents = std::make_shared<Utils::ExtentSet>();
    const uint64_t end = dataEndSector();
    for (uint32_t cluster : clusters) {
        const uint64_t sector = sectorOfCluster(cluster);
        if (sector == NoSector || sector + FSectorsPerCluster > end)
            break;
        extents->append(sector * 512, (sector + FSectorsPerCluster) * 512);
    }
    // Free clusters assumed after a freed first entry depend on this entry's size; any other
    // chain is the table's own, the same for every entry naming its first cluster.
    if (status != csAssumedContiguous)
        FChains.emplace(first, std::pair(extents, status));
    return extents;
}

bool FSScannerExFAT::readBlocks(const Utils::Extent& run, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    if (run.end() > endSector())
        return false;
    bytes.reserve(run.length() * 512);
    for (uint64_t sector = run.begin(); sector < run.end(); ++sector) {
        const uint8_t* block = data(sector * 512, 512);
        if (!block)
            return false;
        bytes.insert(bytes.end(), block, block + 512);
    }
    return true;
}

ErrorCodes::EResult FSScannerExFAT::prepare()
{
    reset();
    if (!setClusterGeometry())
        return ErrorCodes::resInvalidConfiguration;
    addStartRanges(FPending, true);
    return ErrorCodes::resOK;
}

ErrorCodes::EResult FSScannerExFAT::nextBlock(uint64_t s)
{
    const uint32_t copies = FInfo.FileSystem == fsExFAT ? FInfo.NumberOfFATs : 0;
    auto copySector = [this](uint64_t copy) { return (FInfo.LengthOfFAT * copy + FInfo.OffsetOfFirstFAT) / 512; };
    if (s < FInfo.RelativeDataSector) {
        if (FNextCopy < copies && s >= copySector(FNextCopy)) {
            addFATTable(FNextCopy);
            ++FNextCopy;
            FNextBlock = copySector(FNextCopy);
        } else {
            FNextBlock = s + 1;
        }
        return ErrorCodes::resOK;
    }
    if (!FHeapReached) {
        FHeapReached = true;
        readBitmap();
    }
    uint64_t next = s + 1;
    for (;;) {
        // A pending block that is already done would be asked for forever: it goes first.
        while (!FPending.empty()) {
            const size_t index = FDone.findIndexOf(FPending.beginPos());
            if (index >= FDone.size() || FDone[index].begin() > FPending.beginPos() || FDone[index].end() <= FPending.beginPos())
                break;
            FPending.subtract(FDone[index]);
        }
        if (FPending.empty()) {
            next = endSector();
            break;
        }
        const uint64_t b = FPending.beginPos();
        if (b > s) {
            next = std::max(next, b);
            break;
        }
        readDirectory(b);
        FPending.subtract(Utils::Extent(b, b + 1));
        next = std::max(next, b + FSectorsPerCluster);
    }
    FNextBlock = next;
    return ErrorCodes::resOK;
}

void FSScannerExFAT::addFATTable(uint32_t copy)
{
    if (FTables.size() <= copy)
        FTables.resize(size_t(copy) + 1);
    auto table = std::make_unique<ExFATTable>(this, FInfo, copy);
    FTables[copy] = table->isPlausible() ? std::move(table) : nullptr;
}

void FSScannerExFAT::readBitmap()
{
    const uint64_t root = sectorOfCluster(FInfo.RootDirectoryCluster);
    std::vector<uint8_t> bytes;
    if (root == NoSector || !readBlocks(Utils::Extent(root, root + FSectorsPerCluster), bytes))
        return;
    std::vector<Entry> entries;
    std::ignore = classifyExFATDirectory(bytes.data(), bytes.size(), entries);
    for (const Entry& entry : entries) {
        if (entry[0] != 0x81 && entry[0] != 0x82)
            continue;
        std::vector<uint32_t> clusters;
        if (!readChain(Utils::readLittleEndian32(&entry[20]), clusters, Utils::readLittleEndian64(&entry[24])))
            continue;
        Utils::ExtentSet extents;
        for (const auto& run : runsOf(clusters))
            extents.append(run.begin() * 512, run.end() * 512);
        if (entry[0] == 0x82) {
            FUpCaseExtents = std::move(extents);
            continue;
        }
        FBitmapExtents = extents;
        FBitmap = std::make_unique<ExFATBitmap>(this, FInfo, std::move(extents));
    }
}

int32_t FSScannerExFAT::classifyExFATDirectory(
    const uint8_t* bytes, uint64_t length, std::vector<Entry>& collected, bool known, std::vector<uint32_t>* slots) const
{
    std::array<uint64_t, 9> counts {};
    uint64_t doubtful = 0;
    const uint64_t entries = length / 32;
    for (uint64_t i = 0; i < entries; ++i) {
        std::span<const uint8_t, 32> entry(bytes + i * 32, 32);
        ExFATEntryClassifier::ECategory category = FClassifier.classify(entry);
        // An entry set whose name and clusters are sound is kept whatever its time stamps and
        // spare bytes say; those weigh only where nothing else shows that this is a directory.
        if (category == ExFATEntryClassifier::ecInvalid) {
            category = FClassifier.classifyStructure(entry);
            doubtful += category != ExFATEntryClassifier::ecInvalid ? 1 : 0;
        }
        // A name's characters are the user's, not the structure's: a lone surrogate or a NUL in
        // one keeps its entry set (the name is made safe later), as Windows keeps such files.
        if (category == ExFATEntryClassifier::ecInvalid && (entry[0] & 0x7F) == 0x41)
            category = ExFATEntryClassifier::ecFileName;
        // A stream entry whose lengths, first cluster or name length are damaged is kept in a
        // known directory: its set's checksum decides whether the set is read, and the file
        // then has its line, saying what is wrong.
        if (category == ExFATEntryClassifier::ecInvalid && known && (entry[0] & 0x7F) == 0x40) {
            category = ExFATEntryClassifier::ecStreamExtension;
            ++doubtful;
        }
        // So is a File entry whose secondary count alone is impossible: its set is read by the
        // stream and name entries that follow it.
        if (category == ExFATEntryClassifier::ecInvalid && known && (entry[0] & 0x7F) == 0x05 && (entry[1] < 2 || entry[1] > 18)) {
            Entry counted;
            std::copy(entry.begin(), entry.end(), counted.begin());
            counted[1] = 2;
            if (FClassifier.classifyStructure(std::span<const uint8_t, 32>(counted)) == ExFATEntryClassifier::ecFile) {
                category = ExFATEntryClassifier::ecFile;
                ++doubtful;
            }
        }
        ++counts[size_t(category)];
        if (category != ExFATEntryClassifier::ecInvalid && category != ExFATEntryClassifier::ecEmpty) {
            collected.emplace_back();
            std::copy(entry.begin(), entry.end(), collected.back().begin());
            if (slots)
                slots->push_back(uint32_t(i));
        }
    }
    using C = ExFATEntryClassifier;
    if (counts[C::ecEmpty] == entries)
        return 1;
    if (counts[C::ecInvalid] + (known ? 0 : doubtful) > 1 || counts[C::ecVolumeLabel] > 2 || counts[C::ecVolumeGUID] > 1 || counts[C::ecUpCaseTable] > 1
        || counts[C::ecAllocationBitmap] > 2)
        return 0;
    const bool empties = counts[C::ecEmpty] != 0;
    if (counts[C::ecAllocationBitmap] != 0)
        return empties ? 3 : 2;
    return empties ? 5 : 4;
}

int32_t FSScannerExFAT::collectEntries(const uint8_t* bytes, uint64_t length, std::vector<Entry>& entries, bool known) const
{
    std::vector<Entry> found;
    std::vector<uint32_t> slots;
    const int32_t verdict = classifyExFATDirectory(bytes, length, found, known, &slots);
    if (verdict != 0) {
        entries.insert(entries.end(), found.begin(), found.end());
        return verdict;
    }
    // Content that holds no directory (a file's data walked as a folder might lie there, or a
    // folder's cluster damaged past reading) still has entries that look sound by chance, the
    // more the larger the cluster, and scattered ones would be read as a set: only sets that lie
    // in one piece and sum to their checksum are taken from it.
    const auto rawSet = [&](uint64_t from, uint64_t count, uint8_t state) {
        std::vector<Entry> set;
        for (uint64_t k = from; k < from + count && k < length / 32; ++k) {
            const uint8_t* at = bytes + k * 32;
            if (k != from && (!isSecondary(at[0]) || (at[0] & 0x80) != state))
                return std::vector<Entry> {};
            set.emplace_back();
            std::copy_n(at, 32, set.back().begin());
        }
        return set.size() == count ? set : std::vector<Entry> {};
    };
    // The secondary entries it begins with may end a set begun in the cluster before.
    const auto last = std::find_if(entries.rbegin(), entries.rend(), [](const Entry& e) { return (e[0] & 0x7F) == 0x05; });
    if (last != entries.rend()) {
        const size_t have = size_t(last - entries.rbegin()) + 1;
        const size_t count = size_t((*last)[1]) + 1;
        const uint8_t state = (*last)[0] & 0x80;
        std::vector<Entry> set(last.base() - 1, entries.end());
        const std::vector<Entry> rest = have < count ? rawSet(0, count - have, state) : std::vector<Entry> {};
        const bool sameState = std::all_of(set.begin(), set.end(), [state](const Entry& e) { return (e[0] & 0x80) == state; });
        set.insert(set.end(), rest.begin(), rest.end());
        if (!rest.empty() && isSecondary(rest.front()[0]) && (rest.front()[0] & 0x80) == state && sameState
            && setChecksum(set) == Utils::readLittleEndian16(&set[0][2]))
            for (size_t j = 0; j < found.size() && slots[j] < rest.size(); ++j)
                entries.push_back(found[j]);
    }
    for (size_t j = 0; j < found.size(); ++j) {
        if ((found[j][0] & 0x7F) != 0x05 || found[j][1] < 2)
            continue;
        const uint64_t from = slots[j];
        const std::vector<Entry> set = rawSet(from, uint64_t(found[j][1]) + 1, found[j][0] & 0x80);
        if (set.empty() || (set[1][0] & 0x7F) != 0x40 || setChecksum(set) != Utils::readLittleEndian16(&set[0][2]))
            continue;
        for (; j < found.size() && slots[j] < from + set.size(); ++j)
            entries.push_back(found[j]);
        --j;
    }
    return verdict;
}

void FSScannerExFAT::readDirectory(uint64_t s)
{
    Utils::ExtentSet runs;
    if (auto contiguous = FContiguous.find(s); contiguous != FContiguous.end()) {
        runs.append(contiguous->second.begin(), contiguous->second.end());
    } else if (isClusterStart(s)) {
        std::vector<uint32_t> clusters;
        const uint64_t cluster = (s - FInfo.RelativeDataSector) / FSectorsPerCluster + 2;
        EChainStatus status = csEndOfChain;
        if (readChain(uint32_t(cluster), clusters, 0, &status))
            runs = runsOf(clusters);
        // A free first entry is no break: a directory whose clusters follow one another has none.
        if (status != csEndOfChain && status != csAssumedContiguous)
            FBrokenChains.insert(s);
    }
    if (runs.empty())
        runs.append(s, s + FSectorsPerCluster);
    // A folder's clusters never hold another present folder's first cluster: a run or chain that
    // reaches one (its length or a link damaged) ends before it, and that folder is read as its own.
    const uint64_t rootSector = sectorOfCluster(FInfo.RootDirectoryCluster);
    const auto stopIn = [&](const Utils::Extent& run) {
        uint64_t stop = NoSector;
        auto other = FFolderStarts.lower_bound(run.begin());
        if (other != FFolderStarts.end() && *other == s)
            ++other;
        if (other != FFolderStarts.end() && *other < run.end())
            stop = *other;
        if (rootSector != NoSector && rootSector != s && rootSector >= run.begin() && rootSector < run.end())
            stop = std::min(stop, rootSector);
        return stop;
    };
    Utils::ExtentSet kept;
    for (const auto& run : runs) {
        const uint64_t stop = stopIn(run);
        if (stop != NoSector) {
            if (stop > run.begin())
                kept.append(run.begin(), stop);
            break;
        }
        kept.append(run.begin(), run.end());
    }
    if (!kept.empty())
        runs = std::move(kept);
    // The root and the directories that entries name are directories: their entries count by
    // their structure alone.
    const uint64_t root = sectorOfCluster(FInfo.RootDirectoryCluster);
    const bool known = s == root || FNamed.contains(Utils::Extent(s, s + 1));
    std::vector<Entry> entries;
    std::vector<uint64_t> locations; // of each entry: the first byte of the cluster it was read in
    std::vector<uint8_t> bytes;
    std::vector<Entry> scratch;
    bool ended = false;
    // An end-of-directory entry was read: the blocks after it hold no entries, and losing them
    // loses none.
    bool finished = false;
    auto endsIn = [](const uint8_t* bytes, uint64_t length) {
        for (uint64_t at = 0; at < length; at += 32)
            if (bytes[at] == 0)
                return true;
        return false;
    };
    bool first = true;
    CutEnds ends;
    std::vector<uint8_t> cut; // the set the source's end cuts
    uint64_t cutLocation = 0;
    for (const auto& run : runs) {
        FPending.subtract(run);
        FDone.add(run);
        // Cluster by cluster: a damaged entry set ends the directory where it lies, not at the
        // end of a long run.
        for (uint64_t at = run.begin(); at < run.end() && !ended; at += FSectorsPerCluster) {
            const Utils::Extent cluster(at, std::min(run.end(), at + FSectorsPerCluster));
            if (readBlocks(cluster, bytes)) {
                ended = collectEntries(bytes.data(), bytes.size(), entries, known) == 0;
                locations.resize(entries.size(), cluster.begin() * 512);
                if (!ended && known && cut.empty()) {
                    cut = cutSet(bytes, cluster.begin());
                    cutLocation = cluster.begin() * 512;
                }
                if (ended && first) {
                    FNoEntries.insert(s);
                    if (s == root || FFolderStarts.contains(s))
                        seekLostFolders("the folder at block " + std::to_string(s), "its first cluster holds no folder entries");
                }
                finished = finished || (!ended && endsIn(bytes.data(), bytes.size()));
                if (first)
                    ends.Head = cutHead(bytes);
                first = false;
                // A cluster that holds no entries (a chain run into another's data) leaves the
                // set cut at the end of the one before it to be completed elsewhere.
                if (!ended)
                    ends.Tail = cutTail(bytes);
                continue;
            }
            first = false;
            ends.Tail.clear();
            // Block by block: an unreadable block costs only the entries in it. Read as empty
            // entries, it weighs nothing in the verdict; an empty entry among the collected
            // ones (which never holds one otherwise) breaks the entry sets across it.
            bytes.clear();
            std::vector<bool> unreadable;
            for (uint64_t sector = cluster.begin(); sector < cluster.end(); ++sector) {
                const uint8_t* block = sector < endSector() ? data(sector * 512, 512) : nullptr;
                unreadable.push_back(!block);
                if (block)
                    bytes.insert(bytes.end(), block, block + 512);
                else
                    bytes.resize(bytes.size() + 512, 0);
            }
            // Where the source ends inside the cluster, its blocks past the end read as empty.
            if (known && cut.empty()) {
                cut = cutSet(bytes, cluster.begin());
                cutLocation = cluster.begin() * 512;
            }
            scratch.clear();
            ended = classifyExFATDirectory(bytes.data(), bytes.size(), scratch, known) == 0;
            if (ended)
                std::ignore = collectEntries(bytes.data(), bytes.size(), entries, known);
            for (size_t i = 0; i < unreadable.size(); ++i) {
                if (!unreadable[i]) {
                    if (!ended) {
                        std::ignore = classifyExFATDirectory(bytes.data() + i * 512, 512, entries, known);
                        finished = finished || endsIn(bytes.data() + i * 512, 512);
                    }
                    continue;
                }
                // Only a directory's own blocks count: the walk also looks at blocks that only
                // might hold one.
                if (known && !finished) {
                    LOG_WARNING_GLOBAL() << "Directory block " << cluster.begin() + i << " cannot be read: the entries in it are lost";
                    if (FVolume)
                        FVolume->addLostDirectoryBlock(cluster.begin() + i);
                }
                if (!ended && (entries.empty() || entries.back() != Entry {}))
                    entries.push_back(Entry {});
            }
            locations.resize(entries.size(), cluster.begin() * 512);
        }
        if (ended)
            break;
    }
    // Only folders reached from the root through present entries stop others' runs: a stale
    // tree left by a quick format names clusters that live folders may use now.
    if (!cut.empty()) {
        // The set's entries past the end read as padding: what was collected of it is no set.
        const size_t held = std::min<size_t>(32, cut.size());
        const auto own = std::find_if(entries.rbegin(), entries.rend(), [&](const Entry& entry) {
            return std::equal(cut.begin(), cut.begin() + std::ptrdiff_t(held), entry.begin())
                && std::all_of(entry.begin() + std::ptrdiff_t(held), entry.end(),
                    [](uint8_t byte) { return byte == 0; });
        });
        if (own != entries.rend()) {
            entries.erase(own.base() - 1, entries.end());
            locations.resize(std::min(locations.size(), entries.size()));
        }
    }
    FReadingLive = s == root || FFolderStarts.contains(s);
    FDirectories.push_back(makeDirectory(s, entries, locations));
    if (!cut.empty()) {
        auto object = makeCutSet(s * 512, cut);
        object->setEntryLocation(cutLocation);
        FDirectories.back()->addChild(std::move(object));
    }
    FReadingLive = false;
    FCutEnds.push_back(std::move(ends));
}

std::vector<uint8_t> FSScannerExFAT::cutSet(const std::vector<uint8_t>& bytes, uint64_t sector) const
{
    if (FSourceEnd >= (sector + FSectorsPerCluster) * 512 || FSourceEnd <= sector * 512)
        return {};
    const uint64_t held = std::min<uint64_t>(FSourceEnd - sector * 512, bytes.size());
    size_t set = SIZE_MAX;
    for (size_t at = 0; at < held; at += 32) {
        const uint8_t type = bytes[at];
        if (type == 0)
            break; // the folder ends before the source does
        if ((type & 0x7F) == 0x05)
            set = at;
    }
    // The set runs on past the end: its entries there read as padding.
    if (set == SIZE_MAX || set + (size_t(bytes[set + 1]) + 1) * 32 <= held || bytes[set + 1] < 2)
        return {};
    return std::vector<uint8_t>(bytes.begin() + std::ptrdiff_t(set), bytes.begin() + std::ptrdiff_t(held));
}

std::unique_ptr<VolumeObjectImpl> FSScannerExFAT::makeCutSet(
    uint64_t location, const std::vector<uint8_t>& set)
{
    Entry file {};
    Entry stream {};
    std::copy_n(set.begin(), std::min<size_t>(32, set.size()), file.begin());
    const bool streamHeld = set.size() >= 64 && (set[32] & 0x7F) == 0x40;
    if (streamHeld)
        std::copy_n(set.begin() + 32, 32, stream.begin());
    // The name's characters held whole, up to its length.
    std::u16string name;
    const size_t length = streamHeld ? stream[3] : 0;
    for (size_t at = 64; at < set.size() && (set[at] & 0x7F) == 0x41 && name.size() < length; at += 32)
        for (size_t c = at + 2; c + 2 <= std::min(at + 32, set.size()) && name.size() < length; c += 2)
            name.push_back(char16_t(Utils::readLittleEndian16(&set[c])));
    const std::string entries = std::to_string((set.size() + 31) / 32) + " of its "
        + std::to_string(size_t(file[1]) + 1) + " entries";
    if (streamHeld && !name.empty()) {
        auto object = makeEntry(location, file, stream, name);
        const std::string cut = "the source ends inside its entry set, in " + entries
            + (name.size() < length ? ": its name is cut short" : "");
        object->setPartialReason(
            object->partialReason().empty() ? cut : object->partialReason() + "; " + cut);
        LOG_WARNING_GLOBAL() << "'" << object->name() << "' is partial: " << cut;
        return object;
    }
    const bool inUse = file[0] & 0x80;
    auto object = std::make_unique<VolumeObjectImpl>(FVolume, set.size() > 4 && (file[4] & 0x10));
    object->setName(safeName(name));
    object->setDeleted(!inUse);
    object->setScore(inUse ? 1.0f : 0.5f);
    object->setContainerLocation(location);
    object->setPartialReason("the source ends " + std::to_string(set.size())
        + " bytes into its entry set, in " + entries
        + (streamHeld ? ", before its name: it cannot be saved under one"
                      : ", before its size and first cluster: nothing of its data can be placed"));
    LOG_WARNING_GLOBAL() << "An entry set is lost: " << object->partialReason();
    return object;
}

void FSScannerExFAT::joinCutSets()
{
    // Where the table cannot say which cluster follows a directory's last one (its sector
    // damaged or lost), a set that runs over the cluster's end would be lost: the cluster read
    // elsewhere that begins with the set's remaining entries completes it, where the set's
    // checksum over all of them agrees.
    for (size_t i = 0; i < FCutEnds.size(); ++i) {
        const std::vector<Entry>& tail = FCutEnds[i].Tail;
        if (tail.empty())
            continue;
        const size_t count = size_t(tail.front()[1]) + 1;
        const uint8_t state = tail.front()[0] & 0x80;
        for (size_t j = 0; j < FCutEnds.size(); ++j) {
            std::vector<Entry>& head = FCutEnds[j].Head;
            if (j == i || tail.size() + head.size() < count)
                continue;
            std::vector<Entry> set(tail);
            set.insert(set.end(), head.begin(), head.begin() + std::ptrdiff_t(count - tail.size()));
            const bool sameState = std::all_of(
                set.begin(), set.end(), [state](const Entry& e) { return (e[0] & 0x80) == state; });
            if (!sameState || (set[1][0] & 0x7F) != 0x40
                || setChecksum(set) != Utils::readLittleEndian16(&set[0][2]))
                continue;
            auto joined = makeDirectory(FDirectories[i]->dataLocation() / 512, set, {});
            FDirectories[i]->adoptChildren(*joined);
            head.clear();
            break;
        }
    }
    FCutEnds.clear();
}

std::unique_ptr<VolumeObjectImpl> FSScannerExFAT::makeDirectory(
    uint64_t s, const std::vector<Entry>& entries, const std::vector<uint64_t>& locations)
{
    auto directory = std::make_unique<VolumeObjectImpl>(FVolume, true);
    directory->setDataLocation(s * 512);
    size_t i = 0;
    while (i < entries.size()) {
        const Entry& file = entries[i];
        if ((file[0] & 0x7F) != 0x05) {
            ++i;
            continue;
        }
        if (i + 1 >= entries.size())
            break;
        const Entry& stream = entries[i + 1];
        if ((stream[0] & 0x7F) != 0x40) {
            ++i;
            continue;
        }
        if (i + 2 >= entries.size())
            break;
        // A stream kept only for its set's checksum (its lengths, first cluster or name length
        // damaged) is read where the whole set, as its count gives it, sums to that checksum.
        const bool streamSound = FClassifier.classifyStructure(std::span<const uint8_t, 32>(stream)) == ExFATEntryClassifier::ecStreamExtension;
        const auto checksumHolds = [&] {
            const size_t count = size_t(file[1]) + 1;
            if (file[1] < 2 || i + count > entries.size())
                return false;
            const std::vector<Entry> set(entries.begin() + std::ptrdiff_t(i), entries.begin() + std::ptrdiff_t(i + count));
            return setChecksum(set) == Utils::readLittleEndian16(&file[2]);
        };
        if (!streamSound && !checksumHolds()) {
            ++i;
            continue;
        }
        // The name's entries, up to `count`, and their characters up to `length`.
        const auto readName = [&](uint32_t count, uint32_t length, std::u16string& name) {
            for (uint32_t k = 0; k < count; ++k) {
                const size_t at = i + 2 + k;
                if (at >= entries.size() || (entries[at][0] & 0x7F) != 0x41)
                    return false;
                const uint32_t take = std::min<uint32_t>(15, length - uint32_t(name.size()));
                for (uint32_t c = 0; c < take; ++c)
                    name.push_back(char16_t(Utils::readLittleEndian16(&entries[at][2 + c * 2])));
            }
            return true;
        };
        uint32_t nameLength = stream[3];
        uint32_t nameEntries = (nameLength + 14) / 15;
        // A secondary count that disagrees with the name's length (damaged, or counting
        // entries of a vendor's after the name) costs nothing while the stream and every name
        // entry are there: the set is read by its name's length.
        std::u16string name;
        bool complete = nameEntries != 0 && readName(nameEntries, nameLength, name);
        // Where the count disagrees, a name that runs into NULs shows that its length is the
        // damaged field: the set is read by its count where its checksum holds, its name up to
        // the NULs, and not at all where it does not.
        if (!complete || (file[1] != nameEntries + 1 && name.find(u'\0') != std::u16string::npos)) {
            if (file[1] < 2 || !checksumHolds()) {
                ++i;
                continue;
            }
            nameEntries = file[1] - 1u;
            name.clear();
            if (!readName(nameEntries, nameEntries * 15, name)) {
                ++i;
                continue;
            }
            name.resize(std::min(name.size(), name.find(u'\0')));
            if (name.empty()) {
                ++i;
                continue;
            }
        }
        auto object = makeEntry(s * 512, file, stream, name);
        object->setEntryLocation(i < locations.size() ? locations[i] : s * 512);
        directory->addChild(std::move(object));
        i += 2 + nameEntries;
    }
    return directory;
}

std::unique_ptr<VolumeObjectImpl> FSScannerExFAT::makeEntry(uint64_t location, const Entry& file, const Entry& stream, const std::u16string& name)
{
    const uint64_t size = Utils::readLittleEndian64(&stream[24]);
    const uint32_t first = Utils::readLittleEndian32(&stream[20]);
    const uint64_t firstSector = sectorOfCluster(first);
    // A folder's length is whole clusters: a present entry marked as a folder whose length is not,
    // over a cluster that holds no folder entries, is a file whose attribute is damaged, and its
    // data is saved as a file's.
    const bool folderOverData = (file[4] & 0x10) && (file[0] & 0x80) && size % FInfo.BlockSize != 0 && first != 0
        && firstSector != NoSector && firstSector < dataEndSector() && !holdsFolderEntries(firstSector);
    const bool isDirectory = (file[4] & 0x10) && !folderOverData;
    auto object = std::make_unique<VolumeObjectImpl>(FVolume, isDirectory);
    object->setSize(size);
    object->setName(safeName(name));
    const bool inUse = file[0] & 0x80;
    // A folder holds at least one cluster: a present one whose length was lost is read from its
    // first cluster, as far as its chain goes.
    const bool lengthLost = isDirectory && inUse && size == 0;
    const bool inHeap = first != 0 && firstSector != NoSector && firstSector < dataEndSector();
    // A present file of no length whose first cluster the bitmap holds in use is no empty file:
    // its lengths were lost or never written (a clip cut off by a power loss).
    const bool sizeLost
        = !isDirectory && inUse && size == 0 && inHeap && FBitmap && FBitmap->allocated(first) == 1;
    // A first cluster outside the heap names no data; runs never reach past the heap, whatever
    // length the entry claims.
    if (inHeap && (size != 0 || lengthLost || sizeLost)) {
        const bool noChain = stream[1] & 0x02;
        // The size bounds the clusters assumed after a free first entry (a deleted file), so
        // that its data is taken as a whole, as for a file without a chain.
        EChainStatus status = csEndOfChain;
        std::shared_ptr<const Utils::ExtentSet> extents = noChain ? nullptr : chainExtents(first, size, status);
        // A chain the table cannot tell beyond a lost sector, in one piece so far, is taken to go
        // on after it (a deleted file's entries are free whatever the sector held).
        const uint64_t knownClusters = extents ? extents->sum() / FInfo.BlockSize : 0;
        const bool lostOnward = status == csUnreadable && extents && extents->size() <= 1;
        if (lostOnward)
            extents = nullptr;
        const bool contiguous = !extents;
        if (contiguous) {
            // Without a length nor a chain, only the first cluster is surely the file's.
            const uint64_t clusterCount
                = lengthLost || sizeLost ? 1 : (size + FInfo.BlockSize - 1) / FInfo.BlockSize;
            const uint64_t heapClusters = (dataEndSector() - firstSector) / FSectorsPerCluster;
            auto run = std::make_shared<Utils::ExtentSet>();
            run->append(firstSector * 512, (firstSector + std::min(clusterCount, heapClusters) * FSectorsPerCluster) * 512);
            extents = std::move(run);
        }
        object->setDataLocation(firstSector * 512);
        if (isDirectory && contiguous && !extents->empty())
            FContiguous.emplace(firstSector, Utils::Extent(extents->front().begin() / 512, extents->front().end() / 512));
        // A live folder entry naming the folder that holds it, or the root, names no folder of
        // its own: its own entries are elsewhere.
        const bool namesHolder = isDirectory && inUse && FReadingLive
            && (firstSector * 512 == location || firstSector == sectorOfCluster(FInfo.RootDirectoryCluster));
        if (namesHolder) {
            object->setPartialReason("its first cluster is the folder's that holds it, or the root's");
            LOG_WARNING_GLOBAL() << "'" << object->name() << "' is lost: " << object->partialReason();
            seekLostFolders(object->name(), "its entry names the folder that holds it");
        }
        if (isDirectory && !namesHolder) {
            FNamed.add(firstSector, firstSector + 1);
            if ((file[0] & 0x80) && FReadingLive)
                FFolderStarts.insert(firstSector);
            for (const auto& extent : *extents) {
                const Utils::Extent run(extent.begin() / 512, extent.end() / 512);
                if (!FDone.contains(run))
                    FPending.add(run);
            }
        }
        const uint64_t held = extents->sum();
        if (!isDirectory)
            FEntryClusters[object.get()] = EntryClusters { noChain, status };
        if (!extents->empty() && !namesHolder)
            object->setExtents(std::move(extents));
        // A chain that does not end properly is kept as far as it goes, never as the whole file.
        std::string reason;
        const std::string clusters = std::to_string(held / FInfo.BlockSize) + " of its "
            + std::to_string((size + FInfo.BlockSize - 1) / FInfo.BlockSize) + " clusters";
        if (status == csLoop)
            reason = "its chain loops back after " + clusters;
        else if (status == csFreeInChain)
            reason = "its chain runs into a free cluster after " + clusters;
        else if (status == csInvalidCluster)
            reason = "its chain leaves the volume or meets a bad-cluster mark after " + clusters;
        else if (status == csUnreadable && (inUse || knownClusters > 1))
            reason = "its chain cannot be read after " + std::to_string(knownClusters) + " of its "
                + std::to_string((size + FInfo.BlockSize - 1) / FInfo.BlockSize) + " clusters (the table sector is unreadable in every copy)"
                + (lostOnward ? "; the rest is taken to follow them" : "");
        else if (status == csAssumedContiguous && inUse)
            reason = "its first cluster is free in the table; its data is taken to follow it";
        else if (held < size)
            reason = "its clusters hold " + std::to_string(held) + " of its " + std::to_string(size) + " bytes";
        else if (sizeLost)
            reason = (contiguous ? std::string("the allocation bitmap holds its first cluster in use")
                                 : "its chain holds " + std::to_string(held / FInfo.BlockSize) + " clusters")
                + ", more than its size of 0 bytes needs: its size may be damaged";
        // Data written only in part (preallocated, or cut off by a power loss): the clusters are
        // saved as they lie, and what lies past the valid length may be old data.
        const uint64_t valid = Utils::readLittleEndian64(&stream[8]);
        if (reason.empty() && valid < size)
            reason = "only its first " + std::to_string(valid) + " of " + std::to_string(size)
                + " bytes were written; the rest may be old data";
        if (folderOverData)
            reason = "its entry marks it as a folder, but its first cluster holds no folder entries: its data is saved as a file's"
                + (reason.empty() ? "" : "; " + reason);
        if (!reason.empty() && !namesHolder) {
            LOG_WARNING_GLOBAL() << "'" << object->name() << "' is partial: " << reason;
            object->setPartialReason(std::move(reason));
        }
    } else if ((file[0] & 0x80) && size != 0) {
        // Nothing of it can be saved: it still has its line, saying why.
        const std::string what = isDirectory ? "its folder entries" : std::to_string(size) + " bytes";
        object->setPartialReason(first == 0 ? "its entry names no cluster for " + what
                                            : "its entry names cluster " + std::to_string(first)
                + ", outside the volume's clusters, for " + what);
        LOG_WARNING_GLOBAL() << "'" << object->name() << "' is lost: " << object->partialReason();
        if (isDirectory && FReadingLive)
            seekLostFolders(object->name(), "its entry names no cluster of the volume");
    }
    // A valid length beyond the length: one of the two is damaged, and the data saved up to the
    // length may be cut.
    const uint64_t valid = Utils::readLittleEndian64(&stream[8]);
    if (valid > size && inUse) {
        const std::string contradiction = "its valid length (" + std::to_string(valid) + " bytes) is more than its length ("
            + std::to_string(size) + " bytes): one of them is damaged";
        const std::string reason = object->partialReason().empty() ? contradiction : object->partialReason() + "; " + contradiction;
        LOG_WARNING_GLOBAL() << "'" << object->name() << "' is partial: " << reason;
        object->setPartialReason(reason);
    }
    if (!inUse && !isDirectory)
        FWrittenAt[object.get()] = writtenAt(file);
    if (!isDirectory)
        FFileWrittenAt[object.get()] = writtenAt(file);
    if (!FReadingLive && first != 0)
        FStaleEntries[object.get()] = StreamFields { first, (stream[1] & 0x02) != 0 };
    object->setDeleted(!inUse);
    object->setScore(inUse ? 1.0f : 0.5f);
    object->setContainerLocation(location);
    return object;
}

VolumeObjectImpl* FSScannerExFAT::chooseReference(std::multimap<uint64_t, VolumeObjectImpl*>& references, const VolumeObjectImpl& directory)
{
    auto [from, to] = references.equal_range(directory.dataLocation());
    std::vector<VolumeObjectImpl*> taken;
    for (auto it = from; it != to; ++it)
        taken.push_back(it->second);
    references.erase(from, to);
    // An entry inside this content's own tree cannot take it over: the tree would hang from itself.
    VolumeObjectImpl* chosen = nullptr;
    for (VolumeObjectImpl* reference : taken)
        if (!reference->isWithin(&directory) && (!chosen || reference->score() >= chosen->score()))
            chosen = reference;
    if (chosen)
        for (VolumeObjectImpl* reference : taken)
            if (reference != chosen)
                reference->setDuplicateOf(chosen);
    return chosen;
}

void FSScannerExFAT::markLostFolders()
{
    // The root and the folders reached from it through present entries: a chain of theirs that
    // breaks off may hide entries, and a present folder there whose first cluster holds no
    // entries is lost whole.
    const std::set<uint64_t> reached = reachedDirectories([&](VolumeObjectImpl& child) {
        if (!FNoEntries.contains(child.dataLocation() / 512))
            return true;
        child.setPartialReason("its first cluster holds no folder entries");
        LOG_WARNING_GLOBAL() << "'" << child.name() << "' is lost: " << child.partialReason();
        return false;
    });
    for (const uint64_t sector : FBrokenChains) {
        if (!reached.contains(sector * 512))
            continue;
        LOG_WARNING_GLOBAL() << "The chain of the folder at block " << sector << " breaks off: entries past the break may be lost";
        if (FVolume)
            FVolume->addBrokenDirectoryChain(sector);
    }
    FNoEntries.clear();
    FBrokenChains.clear();
}

std::set<uint64_t> FSScannerExFAT::reachedDirectories(const std::function<bool(VolumeObjectImpl&)>& follow) const
{
    std::map<uint64_t, const VolumeObjectImpl*> byLocation;
    for (const auto& directory : FDirectories)
        byLocation.emplace(directory->dataLocation(), directory.get());
    const uint64_t root = sectorOfCluster(FInfo.RootDirectoryCluster);
    std::vector<const VolumeObjectImpl*> pending;
    std::set<uint64_t> reached;
    if (auto found = byLocation.find(root * 512); root != NoSector && found != byLocation.end()) {
        reached.insert(found->first);
        pending.push_back(found->second);
    }
    while (!pending.empty()) {
        const VolumeObjectImpl* directory = pending.back();
        pending.pop_back();
        for (const auto& child : directory->children()) {
            if (!child->isDirectory() || child->deleted() || !child->partialReason().empty())
                continue;
            if (follow && !follow(*child))
                continue;
            auto found = byLocation.find(child->dataLocation());
            if (found != byLocation.end() && reached.insert(found->first).second)
                pending.push_back(found->second);
        }
    }
    return reached;
}

void FSScannerExFAT::seekLostFolders(const std::string& name, const char* why)
{
    if (FLostFoldersSought || FOptions[voScanDataArea] || FInfo.RelativeDataSector >= endSector())
        return;
    FLostFoldersSought = true;
    LOG_WARNING_GLOBAL() << "'" << name << "': " << why << ": the whole heap is walked for its entries";
    Utils::ExtentSet heap;
    heap.add(FInfo.RelativeDataSector, endSector());
    for (const auto& done : FDone)
        heap.subtract(done);
    for (const auto& run : heap)
        FPending.add(run);
}

bool FSScannerExFAT::holdsFolderEntries(uint64_t sector)
{
    std::vector<uint8_t> bytes;
    if (!readBlocks(Utils::Extent(sector, std::min(sector + FSectorsPerCluster, dataEndSector())), bytes))
        return true;
    std::vector<Entry> entries;
    return classifyExFATDirectory(bytes.data(), bytes.size(), entries, true) >= 2;
}

int FSScannerExFAT::fitOfClusters(const VolumeObjectImpl& file, const std::set<uint64_t>& starts)
{
    const auto found = FEntryClusters.find(&file);
    if (found == FEntryClusters.end() || !file.sharedExtents())
        return 0;
    const uint64_t wanted = (file.size() + FInfo.BlockSize - 1) / FInfo.BlockSize;
    if (file.sharedExtents()->sum() / FInfo.BlockSize != wanted)
        return 0;
    if (!found->second.Contiguous)
        return found->second.Status == csEndOfChain ? 2 : 0;
    // Without a chain only the bitmap tells where a run ends; without a bitmap nothing does.
    if (!FBitmap)
        return 1;
    const uint64_t first = clusterOfSector(file.dataLocation() / 512);
    for (uint64_t cluster = first; cluster < first + wanted; ++cluster)
        if (FBitmap->allocated(cluster) == 0 || (cluster != first && starts.contains(cluster)))
            return 0;
    // A cluster in use after the run that no entry begins with may be this file's as well as
    // data whose entry is lost: the run holds together, but nothing says it ends there.
    return FBitmap->allocated(first + wanted) != 1 || starts.contains(first + wanted) ? 2 : 1;
}

void FSScannerExFAT::markCrossLinks()
{
    const std::set<uint64_t> reached = reachedDirectories();
    std::set<uint64_t> folders; // first bytes
    std::set<uint64_t> starts; // first clusters of present entries
    if (const uint64_t root = sectorOfCluster(FInfo.RootDirectoryCluster); root != NoSector) {
        folders.insert(root * 512);
        starts.insert(FInfo.RootDirectoryCluster);
    }
    refuteFreeStarts(reached);
    const std::set<const VolumeObjectImpl*> placed = placeOtherGeometries(reached);
    std::map<uint64_t, std::vector<VolumeObjectImpl*>> claimants; // present files by first byte
    for (const auto& directory : FDirectories) {
        if (!reached.contains(directory->dataLocation()))
            continue;
        for (const auto& child : directory->children()) {
            if (child->deleted() || !child->sharedExtents())
                continue;
            starts.insert(clusterOfSector(child->dataLocation() / 512));
            // A folder entry whose first cluster holds no entries is the damaged one of the two.
            if (child->isDirectory() && child->partialReason().empty())
                folders.insert(child->dataLocation());
            else
                claimants[child->dataLocation()].push_back(child.get());
        }
    }
    for (auto& [location, files] : claimants) {
        const bool folder = folders.contains(location);
        if (files.size() < 2 && !folder)
            continue;
        // Those whose clusters fit best: a run's end weighs only among runs that hold together.
        std::vector<int> fits;
        for (const VolumeObjectImpl* file : files)
            fits.push_back(fitOfClusters(*file, starts));
        const int best = *std::max_element(fits.begin(), fits.end());
        std::vector<const VolumeObjectImpl*> fitting;
        for (size_t i = 0; i < files.size(); ++i)
            if (best != 0 && fits[i] == best)
                fitting.push_back(files[i]);
        // One entry read twice (a folder cluster reached for two folders) is one file listed
        // again: it shares its data. Names alike in two folders (one camera's IMG_0001.JPG in
        // each of its folders) and sizes alike (its raw photos) are two files all the same.
        auto alike = [&](const VolumeObjectImpl* file) {
            return file->entryLocation() == fitting.front()->entryLocation() && file->size() == fitting.front()->size()
                && file->name() == fitting.front()->name();
        };
        const bool oneOwner = !folder && !fitting.empty() && std::all_of(fitting.begin(), fitting.end(), alike);
        if (oneOwner && fitting.size() == files.size())
            continue;
        for (VolumeObjectImpl* file : files) {
            if (oneOwner && alike(file))
                continue;
            std::string reason = folder ? "its first cluster is a folder's"
                : oneOwner
                ? "its first cluster begins another entry's file, whose size its clusters fit"
                : std::to_string(files.size()) + " entries name its first cluster; nothing tells whose data it is";
            if (folder || oneOwner)
                file->setExtents(nullptr);
            if (!file->partialReason().empty())
                reason = file->partialReason() + "; " + reason;
            LOG_WARNING_GLOBAL() << "'" << file->name() << "': " << reason;
            file->setPartialReason(std::move(reason));
        }
    }
    markStartsInside(reached, starts);
    cutMeetingChains(reached, starts);
    // A file moved, renamed or trashed is one file, whatever its entries left behind.
    MovedFiles moved;
    const std::set<uint64_t> trash = MovedFiles::trashLocations(FDirectories);
    for (const auto& directory : FDirectories) {
        const bool inTree = reached.contains(directory->dataLocation());
        for (const auto& child : directory->children()) {
            if (child->isDirectory() || placed.contains(child.get()) || (!child->deleted() && !inTree))
                continue;
            const auto stamp = FFileWrittenAt.find(child.get());
            moved.add(*child, !child->deleted(), stamp != FFileWrittenAt.end() ? stamp->second : 0,
                trash.contains(directory->dataLocation()));
        }
    }
    moved.settle();
    // A deleted file whose first cluster now holds the entries of a folder that no present entry
    // reaches (a folder made over it, deleted in turn) names that folder's clusters, not its data.
    const std::map<uint64_t, std::string> folderNames = FSScanner::folderNames(FDirectories);
    std::set<uint64_t> unreached; // folders read that no present entry reaches
    for (const auto& directory : FDirectories)
        if (!reached.contains(directory->dataLocation()))
            unreached.insert(directory->dataLocation());
    for (const auto& directory : FDirectories) {
        for (const auto& child : directory->children()) {
            if (child->isDirectory() || !child->deleted() || !child->sharedExtents()
                || !unreached.contains(child->dataLocation())
                || !holdsFolderEntries(child->dataLocation() / 512))
                continue;
            const auto name = folderNames.find(child->dataLocation());
            child->setExtents(nullptr);
            child->setPartialReason("its first cluster now holds the entries of "
                + (name != folderNames.end() ? name->second : std::string("a deleted folder")));
            LOG_WARNING_GLOBAL() << "'" << child->name() << "' is lost: " << child->partialReason();
        }
    }
    ClusterOwners held;
    for (const auto& directory : FDirectories) {
        if (!reached.contains(directory->dataLocation()))
            continue;
        for (const auto& child : directory->children())
            if (!child->deleted() && child->sharedExtents())
                held.add(*child->sharedExtents(),
                    (child->isDirectory() ? "the present folder '" : "the present file '") + child->name() + "'");
    }
    if (const auto root = FChains.find(FInfo.RootDirectoryCluster); root != FChains.end() && root->second.first)
        held.add(*root->second.first, "the root folder");
    held.add(FBitmapExtents, "the allocation bitmap");
    held.add(FUpCaseExtents, "the up-case table");
    for (const auto& directory : FDirectories) {
        for (const auto& child : directory->children()) {
            if (child->isDirectory() || !child->sharedExtents() || child->sharedExtents()->empty())
                continue;
            const uint64_t first = clusterOfSector(child->dataLocation() / 512);
            // An entry of a format before this one, read in its own clusters, is as free as a
            // deleted one.
            if (child->deleted() || placed.contains(child.get())) {
                // A deleted entry whose first cluster now begins a present file or folder names
                // data that is no longer its own: nothing of it is saved.
                if (starts.contains(first)) {
                    child->setExtents(nullptr);
                    child->setPartialReason("its first cluster now begins a present file's or folder's data");
                    LOG_WARNING_GLOBAL() << "'" << child->name() << "' is lost: " << child->partialReason();
                    continue;
                }
                // Nor are the clusters of its run that a present file or folder now holds.
                held.claim(*child, FInfo.BlockSize);
                continue;
            }
            // A run without a chain that reaches another present entry's first cluster holds
            // that entry's data from there on (its length was raised): it is kept up to there.
            const auto found = FEntryClusters.find(child.get());
            if (found == FEntryClusters.end() || !found->second.Contiguous || !reached.contains(directory->dataLocation()))
                continue;
            const uint64_t held = child->sharedExtents()->sum() / FInfo.BlockSize;
            const auto next = starts.upper_bound(first);
            if (next == starts.end() || *next >= first + held)
                continue;
            const uint64_t kept = *next - first;
            auto cut = std::make_shared<Utils::ExtentSet>();
            const uint64_t begin = child->sharedExtents()->front().begin();
            cut->append(begin, begin + kept * FInfo.BlockSize);
            child->setExtents(std::move(cut));
            std::string reason = "its clusters run into another entry's file after " + std::to_string(kept) + " of its "
                + std::to_string((child->size() + FInfo.BlockSize - 1) / FInfo.BlockSize) + " clusters";
            if (!child->partialReason().empty())
                reason = child->partialReason() + "; " + reason;
            LOG_WARNING_GLOBAL() << "'" << child->name() << "' is partial: " << reason;
            child->setPartialReason(std::move(reason));
        }
    }
    claimUnnamedClusters(reached, placed);
    // Nor up to where a deleted file written after it took its clusters.
    DeletedOverlaps overlaps;
    for (const auto& directory : FDirectories) {
        for (const auto& child : directory->children()) {
            const auto stamp = FWrittenAt.find(child.get());
            if (stamp == FWrittenAt.end() || !child->sharedExtents() || child->sharedExtents()->empty())
                continue;
            overlaps.add(*child, stamp->second,
                held.around(child->dataLocation(), FInfo.BlockSize, (child->size() + FInfo.BlockSize - 1) / FInfo.BlockSize,
                    dataEndSector() * 512),
                DeletedOverlaps::nameFits(child->name(), data(child->dataLocation(), 512), 512));
        }
    }
    overlaps.settle(FInfo.BlockSize);
    moved.finish();
}

void FSScannerExFAT::claimUnnamedClusters(const std::set<uint64_t>& reached, const std::set<const VolumeObjectImpl*>& placed)
{
    if (!FBitmap)
        return;
    // What entries name: present files' clusters, every folder's, the root's, the bitmap's and
    // the up-case table's.
    Utils::ExtentSet named;
    uint64_t inUse = 0;
    uint64_t free = 0;
    for (const auto& directory : FDirectories) {
        for (const auto& child : directory->children()) {
            if (!child->sharedExtents())
                continue;
            const bool present = !child->deleted() && !placed.contains(child.get());
            if (child->isDirectory() || present)
                for (const auto& extent : *child->sharedExtents())
                    named.add(extent);
            if (present && !child->isDirectory() && reached.contains(directory->dataLocation()) && !child->sharedExtents()->empty()) {
                const int allocated = FBitmap->allocated(clusterOfSector(child->dataLocation() / 512));
                inUse += allocated == 1 ? 1 : 0;
                free += allocated == 0 ? 1 : 0;
            }
        }
    }
    // A bitmap that marks many present files' data free is damaged: its marks tell nothing.
    if (free * 4 > inUse)
        return;
    if (const auto root = FChains.find(FInfo.RootDirectoryCluster); root != FChains.end() && root->second.first)
        for (const auto& extent : *root->second.first)
            named.add(extent);
    for (const auto& extent : FBitmapExtents)
        named.add(extent);
    for (const auto& extent : FUpCaseExtents)
        named.add(extent);
    // Folders found by their content alone name their clusters too; blocks read for folders
    // that hold no entries are none.
    for (const auto& directory : FDirectories) {
        if (directory->children().empty())
            continue;
        const uint64_t sector = directory->dataLocation() / 512;
        const uint64_t cluster = clusterOfSector(sector);
        if (const auto run = FContiguous.find(sector); run != FContiguous.end())
            named.add(run->second.begin() * 512, run->second.end() * 512);
        else if (const auto chain = FChains.find(uint32_t(cluster)); cluster != NoSector && chain != FChains.end() && chain->second.first)
            for (const auto& extent : *chain->second.first)
                named.add(extent);
        else if (cluster != NoSector)
            named.add(sector * 512, sector * 512 + FInfo.BlockSize);
    }
    const auto unnamedAt = [&](uint64_t cluster) {
        const uint64_t sector = sectorOfCluster(cluster);
        if (sector == NoSector || FBitmap->allocated(cluster) != 1)
            return false;
        const size_t index = named.findIndexOf(sector * 512);
        return index >= named.size() || named[index].begin() >= sector * 512 + FInfo.BlockSize || named[index].end() <= sector * 512;
    };
    std::vector<VolumeObjectImpl*> deleted;
    for (const auto& directory : FDirectories)
        for (const auto& child : directory->children())
            if (!child->isDirectory() && (child->deleted() || placed.contains(child.get())) && child->sharedExtents()
                && !child->sharedExtents()->empty())
                deleted.push_back(child.get());
    // A deleted file whose run the bitmap still holds as its deletion left it (in use from its
    // first cluster to its last, neither in use nor linked to before and after) keeps it, and
    // names it.
    ExFATTable* table = firstPlausibleTable();
    const auto linked = [&](uint64_t from, uint64_t to) {
        if (!table || from < 2 || from - 2 >= FInfo.BlockCount)
            return false;
        const uint32_t next = table->entry(uint32_t(from));
        return to == 0 ? next >= 2 && next - 2 < FInfo.BlockCount : next == to;
    };
    std::vector<bool> own(deleted.size());
    for (size_t i = 0; i < deleted.size(); ++i) {
        const Utils::ExtentSet& run = *deleted[i]->sharedExtents();
        const uint64_t first = clusterOfSector(run.front().begin() / 512);
        const uint64_t last = clusterOfSector((run.back().end() - FInfo.BlockSize) / 512);
        if (first == NoSector || last == NoSector || !unnamedAt(first) || unnamedAt(first - 1) || unnamedAt(last + 1)
            || linked(first - 1, first) || linked(last, 0))
            continue;
        own[i] = std::all_of(run.begin(), run.end(), [&](const Utils::Extent& extent) {
            for (uint64_t at = extent.begin(); at + FInfo.BlockSize <= extent.end(); at += FInfo.BlockSize)
                if (!unnamedAt(clusterOfSector(at / 512)))
                    return false;
            return true;
        });
    }
    for (size_t i = 0; i < deleted.size(); ++i)
        if (own[i])
            for (const auto& extent : *deleted[i]->sharedExtents())
                named.add(extent);
    for (size_t i = 0; i < deleted.size(); ++i) {
        if (own[i])
            continue;
        UnnamedClusters unnamed("in use by data no entry names");
        for (const auto& extent : *deleted[i]->sharedExtents()) {
            for (uint64_t at = extent.begin(); at < extent.end(); at += FInfo.BlockSize) {
                if (!unnamedAt(clusterOfSector(at / 512)))
                    continue;
                unnamed.add(at, at + FInfo.BlockSize);
                break;
            }
            if (!unnamed.empty())
                break;
        }
        unnamed.claim(*deleted[i], FInfo.BlockSize);
    }
}

void FSScannerExFAT::markStartsInside(const std::set<uint64_t>& reached, const std::set<uint64_t>& starts)
{
    struct Piece {
        uint64_t begin, end;
        const VolumeObjectImpl* file;
    };
    std::vector<Piece> pieces;
    std::vector<VolumeObjectImpl*> runs; // present files without a chain
    for (const auto& directory : FDirectories) {
        if (!reached.contains(directory->dataLocation()))
            continue;
        for (const auto& child : directory->children()) {
            if (child->deleted() || child->isDirectory() || !child->sharedExtents() || child->sharedExtents()->empty())
                continue;
            for (const auto& extent : *child->sharedExtents())
                pieces.push_back({ extent.begin(), extent.end(), child.get() });
            if (const auto found = FEntryClusters.find(child.get()); found != FEntryClusters.end() && found->second.Contiguous)
                runs.push_back(child.get());
        }
    }
    std::sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.begin < b.begin; });
    std::vector<uint64_t> reach(pieces.size()); // the furthest end of the pieces up to each
    for (size_t i = 0; i < pieces.size(); ++i)
        reach[i] = std::max(pieces[i].end, i ? reach[i - 1] : 0);
    // A run without a chain whose first cluster lies inside another present file's clusters, past
    // that file's start, holds that file's bytes as much as its own: nothing tells whose they are,
    // unless the bitmap confirms this run's end (the other's length was raised over it, and it
    // is cut there). Chains that meet are weighed by cutMeetingChains; entries naming one first
    // cluster by their claim to it.
    for (VolumeObjectImpl* file : runs) {
        if (fitOfClusters(*file, starts) == 2)
            continue;
        const uint64_t first = file->sharedExtents()->front().begin();
        const VolumeObjectImpl* holder = nullptr;
        size_t i = size_t(std::upper_bound(pieces.begin(), pieces.end(), first, [](uint64_t at, const Piece& piece) {
            return at < piece.begin;
        }) - pieces.begin());
        while (i-- > 0 && reach[i] > first && !holder) {
            const Piece& piece = pieces[i];
            if (piece.file != file && piece.end > first && piece.file->sharedExtents()->front().begin() != first)
                holder = piece.file;
        }
        if (!holder)
            continue;
        std::string reason = "its first cluster lies inside the clusters of the present file '" + holder->name()
            + "': nothing tells whose data they are";
        if (!file->partialReason().empty())
            reason = file->partialReason() + "; " + reason;
        LOG_WARNING_GLOBAL() << "'" << file->name() << "' is partial: " << reason;
        file->setPartialReason(std::move(reason));
    }
}

std::set<const VolumeObjectImpl*> FSScannerExFAT::placeOtherGeometries(const std::set<uint64_t>& reached)
{
    std::set<const VolumeObjectImpl*> placed;
    const uint64_t heap = FInfo.RelativeDataSector;
    const uint64_t end = dataEndSector();
    if (FStaleEntries.empty() || end <= heap)
        return placed;
    std::set<uint64_t> folderSectors; // of folders no live entry reaches
    for (const auto& directory : FDirectories)
        if (!reached.contains(directory->dataLocation()))
            folderSectors.insert(directory->dataLocation() / 512);
    // How a cluster size fits a folder's present entries: -1 where they contradict it (the folder
    // not at a cluster's start, runs that overlap or leave the heap: the entries of one tree
    // never share clusters), else how many it places exactly (a run without a chain that ends
    // where the next begins, a folder entry naming a folder read there).
    const auto fitOf = [&](const VolumeObjectImpl& directory, uint64_t perCluster) -> int64_t {
        const uint64_t sector = directory.dataLocation() / 512;
        if (sector < heap || (sector - heap) % perCluster != 0)
            return -1;
        const uint64_t clusters = (end - heap) / perCluster;
        const uint64_t bytes = perCluster * 512;
        struct Run {
            uint64_t first, count;
            bool whole; // its length is known: no chain, or the folder's own first cluster
        };
        std::vector<Run> runs { { (sector - heap) / perCluster + 2, 1, true } };
        int64_t exact = 0;
        for (const auto& child : directory.children()) {
            const auto found = FStaleEntries.find(child.get());
            if (child->deleted() || found == FStaleEntries.end())
                continue;
            const uint64_t first = found->second.First;
            const uint64_t count = found->second.NoChain ? std::max<uint64_t>(1, (child->size() + bytes - 1) / bytes) : 1;
            if (first < 2 || first - 2 + count > clusters)
                return -1;
            if (child->isDirectory() && folderSectors.contains(heap + (first - 2) * perCluster))
                ++exact;
            runs.push_back({ first, count, found->second.NoChain });
        }
        std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.first < b.first; });
        for (size_t i = 1; i < runs.size(); ++i) {
            const uint64_t reach = runs[i - 1].first + runs[i - 1].count;
            if (runs[i].first < reach)
                return -1;
            exact += runs[i - 1].whole && runs[i].first == reach ? 1 : 0;
        }
        return exact;
    };
    for (const auto& directory : FDirectories) {
        if (reached.contains(directory->dataLocation()) || directory->dataLocation() / 512 < heap)
            continue;
        const int64_t own = fitOf(*directory, FSectorsPerCluster);
        if (own > 0)
            continue;
        // Formats keep the heap where it was for every cluster size (it is aligned to the card's
        // erase blocks): only the cluster size is sought, up to 32 MiB.
        uint64_t chosen = 0;
        int64_t best = 1;
        bool alone = false;
        for (uint64_t perCluster = 1; perCluster <= (uint64_t(32) << 20) / 512; perCluster *= 2) {
            if (perCluster == FSectorsPerCluster)
                continue;
            const int64_t fit = fitOf(*directory, perCluster);
            if (fit > best) {
                best = fit;
                chosen = perCluster;
                alone = true;
            } else if (fit == best) {
                alone = false;
            }
        }
        if (own == 0 && !alone)
            continue;
        // The heap is taken where this format put it only where the files' first bytes there are
        // of their names' types as often as not; else where the folder's own cluster comes right
        // before one of its files', where they are; else nowhere.
        uint64_t origin = heap;
        if (alone) {
            const uint64_t sector = directory->dataLocation() / 512;
            const auto agreement = [&](uint64_t from) {
                int64_t score = 0;
                for (const auto& child : directory->children()) {
                    const auto found = FStaleEntries.find(child.get());
                    if (found == FStaleEntries.end() || child->isDirectory() || child->size() == 0 || found->second.First < 2)
                        continue;
                    const uint64_t at = from + (uint64_t(found->second.First) - 2) * chosen;
                    score += at < end ? DeletedOverlaps::nameFits(child->name(), data(at * 512, 512), 512) : -1;
                }
                return score;
            };
            int64_t agreed = agreement(heap);
            for (const auto& child : directory->children()) {
                const auto found = FStaleEntries.find(child.get());
                if (agreed >= 0 || found == FStaleEntries.end() || found->second.First < 3
                    || (uint64_t(found->second.First) - 3) * chosen > sector)
                    continue;
                const uint64_t from = sector - (uint64_t(found->second.First) - 3) * chosen;
                if (const int64_t score = agreement(from); score > agreed) {
                    agreed = score;
                    origin = from;
                }
            }
            alone = agreed >= 0;
        }
        const std::string written = alone ? "its folder was written with clusters of " + std::to_string(chosen * 512)
                + " bytes, not this volume's " + std::to_string(FInfo.BlockSize)
            : chosen != 0 ? "its folder was written with clusters of " + std::to_string(chosen * 512)
                + " bytes, but its files' first bytes are not of their types where such clusters would lie"
                          : "its folder was not written with this volume's clusters of " + std::to_string(FInfo.BlockSize)
                + " bytes, and no other cluster size places its entries";
        LOG_WARNING_GLOBAL() << "The folder at block " << directory->dataLocation() / 512 << ": " << written;
        for (const auto& child : directory->children()) {
            const auto found = FStaleEntries.find(child.get());
            if (found == FStaleEntries.end() || (child->size() == 0 && !child->isDirectory()))
                continue;
            placed.insert(child.get());
            std::string reason;
            const uint64_t bytes = chosen * 512;
            const uint64_t first = alone ? origin + (uint64_t(found->second.First) - 2) * chosen : NoSector;
            const uint64_t count = alone ? std::max<uint64_t>(1, (child->size() + bytes - 1) / bytes) : 0;
            if (!alone) {
                reason = written + ": its bytes cannot be placed";
            } else if (found->second.First < 2 || first >= end) {
                reason = written + "; its first cluster lies outside the volume";
            } else if (!found->second.NoChain && count > 1) {
                reason = written + "; its chain was in that format's table: its bytes cannot be placed";
            } else if (child->isDirectory() && (reached.contains(first * 512) || first == sectorOfCluster(FInfo.RootDirectoryCluster))) {
                // A live folder now begins there: its entries are not this one's.
                reason = written + "; its first cluster now begins a present folder";
            } else {
                auto run = std::make_shared<Utils::ExtentSet>();
                const uint64_t last = std::min(first + count * chosen, end);
                run->append(first * 512, last * 512);
                child->setDataLocation(first * 512);
                if (!child->isDirectory() && run->sum() < child->size())
                    reason = "its clusters hold " + std::to_string(run->sum()) + " of its " + std::to_string(child->size()) + " bytes";
                child->setExtents(std::move(run));
                child->setPartialReason(std::move(reason));
                continue;
            }
            child->setExtents(nullptr);
            LOG_WARNING_GLOBAL() << "'" << child->name() << "' is lost: " << reason;
            child->setPartialReason(std::move(reason));
        }
    }
    return placed;
}

void FSScannerExFAT::refuteFreeStarts(const std::set<uint64_t>& reached)
{
    if (!FBitmap)
        return;
    std::set<uint64_t> deletedStarts;
    std::vector<VolumeObjectImpl*> free;
    uint64_t inUse = 0;
    for (const auto& directory : FDirectories) {
        for (const auto& child : directory->children()) {
            if (!child->sharedExtents() || child->sharedExtents()->empty())
                continue;
            const uint64_t cluster = clusterOfSector(child->dataLocation() / 512);
            if (cluster == NoSector)
                continue;
            if (child->deleted()) {
                if (!child->isDirectory())
                    deletedStarts.insert(cluster);
                continue;
            }
            if (!reached.contains(directory->dataLocation()))
                continue;
            const int allocated = FBitmap->allocated(cluster);
            inUse += allocated == 1 ? 1 : 0;
            if (allocated == 0)
                free.push_back(child.get());
        }
    }
    // A bitmap that marks many present entries' data free is the damaged one.
    if (free.size() * 4 > inUse)
        return;
    for (VolumeObjectImpl* file : free) {
        if (file->isDirectory() || !deletedStarts.contains(clusterOfSector(file->dataLocation() / 512)))
            continue;
        file->setExtents(nullptr);
        std::string reason = "its first cluster is free in the allocation bitmap and begins a deleted file's data: its own clusters are not known";
        if (!file->partialReason().empty())
            reason = file->partialReason() + "; " + reason;
        LOG_WARNING_GLOBAL() << "'" << file->name() << "' is lost: " << reason;
        file->setPartialReason(std::move(reason));
    }
}

void FSScannerExFAT::cutMeetingChains(const std::set<uint64_t>& reached, const std::set<uint64_t>& starts)
{
    struct Piece {
        uint64_t begin, end, offset; // in bytes; offset: the file's bytes before this piece
        VolumeObjectImpl* file;
    };
    std::vector<Piece> pieces;
    std::map<const VolumeObjectImpl*, std::pair<bool, bool>> kinds; // a chain that ends properly, fits
    for (const auto& directory : FDirectories) {
        if (!reached.contains(directory->dataLocation()))
            continue;
        for (const auto& child : directory->children()) {
            const auto found = FEntryClusters.find(child.get());
            if (child->deleted() || child->isDirectory() || !child->sharedExtents() || found == FEntryClusters.end())
                continue;
            const uint64_t wanted = (child->size() + FInfo.BlockSize - 1) / FInfo.BlockSize;
            const bool chained = !found->second.Contiguous && found->second.Status == csEndOfChain;
            const bool fits = chained ? child->sharedExtents()->sum() / FInfo.BlockSize == wanted : fitOfClusters(*child, starts) == 2;
            kinds[child.get()] = { chained, fits };
            uint64_t offset = 0;
            for (const auto& extent : *child->sharedExtents()) {
                pieces.push_back({ extent.begin(), extent.end(), offset, child.get() });
                offset += extent.length();
            }
        }
    }
    std::sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.begin < b.begin; });
    // A chain that fits its size keeps the clusters it shares with one that does not; where both
    // fit or neither does, nothing tells whose they are. A chain that breaks off, or a run without
    // a chain that does not fit, already says what is wrong with it, and is cut elsewhere.
    const auto losesTo = [&kinds](const VolumeObjectImpl* file, const VolumeObjectImpl* rival) {
        const auto [chained, fits] = kinds[file];
        const auto [rivalChained, rivalFits] = kinds[rival];
        return chained && (rivalFits || (!fits && rivalChained));
    };
    std::map<VolumeObjectImpl*, uint64_t> meets; // where each chain first meets one it loses to
    std::vector<const Piece*> active;
    for (const Piece& piece : pieces) {
        std::erase_if(active, [&piece](const Piece* other) { return other->end <= piece.begin; });
        for (const Piece* other : active) {
            // Entries naming one first cluster are weighed by their claim to it.
            if (other->file->dataLocation() == piece.file->dataLocation())
                continue;
            for (const auto& [file, rival, at] : { std::tuple(piece.file, other->file, piece.offset),
                     std::tuple(other->file, piece.file, other->offset + (piece.begin - other->begin)) }) {
                if (!losesTo(file, rival))
                    continue;
                auto found = meets.find(file);
                if (found == meets.end() || at < found->second)
                    meets[file] = at;
            }
        }
        active.push_back(&piece);
    }
    for (const auto& [file, at] : meets) {
        std::shared_ptr<Utils::ExtentSet> cut;
        if (at != 0) {
            cut = std::make_shared<Utils::ExtentSet>();
            uint64_t left = at;
            for (const auto& extent : *file->sharedExtents()) {
                const uint64_t length = std::min(left, extent.length());
                if (length == 0)
                    break;
                cut->append(extent.begin(), extent.begin() + length);
                left -= length;
            }
        }
        file->setExtents(std::move(cut));
        std::string reason = "its chain runs into another file's clusters after " + std::to_string(at / FInfo.BlockSize) + " of its "
            + std::to_string((file->size() + FInfo.BlockSize - 1) / FInfo.BlockSize) + " clusters";
        if (!file->partialReason().empty())
            reason = file->partialReason() + "; " + reason;
        LOG_WARNING_GLOBAL() << "'" << file->name() << "' is partial: " << reason;
        file->setPartialReason(std::move(reason));
    }
}

ErrorCodes::EResult FSScannerExFAT::finish()
{
    joinCutSets();
    markLostFolders();
    markCrossLinks();
    FEntryClusters.clear();
    FStaleEntries.clear();
    FWrittenAt.clear();
    FFileWrittenAt.clear();
    // The root and the folders live entries name are theirs: an entry of a tree that no live
    // folder reaches (one a format before this one left) names clusters a live folder has now.
    const uint64_t root = sectorOfCluster(FInfo.RootDirectoryCluster);
    const std::set<uint64_t> reached = reachedDirectories();
    std::set<uint64_t> live;
    if (root != NoSector)
        live.insert(root * 512);
    for (const auto& directory : FDirectories)
        if (reached.contains(directory->dataLocation()))
            for (const auto& child : directory->children())
                if (child->isDirectory() && !child->deleted())
                    live.insert(child->dataLocation());
    std::multimap<uint64_t, VolumeObjectImpl*> references;
    for (const auto& directory : FDirectories) {
        for (const auto& child : directory->children()) {
            if (!child->isDirectory())
                continue;
            if (!reached.contains(directory->dataLocation()) && live.contains(child->dataLocation()) && child->sharedExtents()) {
                child->setExtents(nullptr);
                child->setPartialReason("its first cluster now begins a present folder");
                LOG_WARNING_GLOBAL() << "'" << child->name() << "' is lost: " << child->partialReason();
                continue;
            }
            references.emplace(child->dataLocation(), child.get());
        }
    }
    std::vector<std::unique_ptr<VolumeObjectImpl>> unattached;
    for (auto& directory : FDirectories) {
        if (VolumeObjectImpl* chosen = chooseReference(references, *directory)) {
            chosen->adoptChildren(*directory);
            directory.reset();
        } else if (FVolume && !FVolume->rootDirectory() && root != NoSector && directory->dataLocation() == root * 512) {
            FVolume->setRootDirectory(std::move(directory));
        } else {
            unattached.push_back(std::move(directory));
        }
    }
    FDirectories.clear();
    FChains.clear();
    for (auto& directory : unattached) {
        directory->setDeleted(true);
        if (FVolume)
            FVolume->addDetachedDirectory(std::move(directory));
    }
    if (FVolume)
        FVolume->debugPrint();
    return ErrorCodes::resOK;
}
