// FileSystems::FSScannerExFAT: walks one exFAT file system into its volume tree: the table
// copies, the allocation bitmap's place, directory content wherever the walk is told to look and
// wherever entries point, and every entry set, present or deleted, with its data extents; at the
// end it links content to the entries naming it and keeps the rest as detached directories.
#pragma once

#include "filesystems/src/ExFATBitmap.h"
#include "filesystems/src/ExFATEntryClassifier.h"
#include "filesystems/src/ExFATTable.h"
#include "filesystems/src/FSScanner.h"
#include "foundation/src/Utils/ExtentSet.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace FileSystems {

class VolumeObjectImpl;

class FSScannerExFAT : public FSScanner {
public:
    using Entry = std::array<uint8_t, 32>;

    FSScannerExFAT(const VolumeOptions& options, Utils::DataView* view, const FileSystemInfo& info);
    ~FSScannerExFAT() override;

    /// resInvalidConfiguration for clusters below 512 bytes, else resOK.
    ErrorCodes::EResult prepare() override;
    ErrorCodes::EResult nextBlock(uint64_t block) override;
    ErrorCodes::EResult finish() override;

    ExFATTable* table(uint32_t index) const { return index < FTables.size() ? FTables[index].get() : nullptr; }
    const ExFATBitmap* bitmap() const { return FBitmap.get(); }

    /// 0 not directory content, 1 all empty, 2/3 with an allocation bitmap (without/with empty
    /// entries), 4/5 without one. The entries of every other category are appended to `collected`,
    /// also those sound only in their structure (time stamps or spare bytes aside), which count
    /// as implausible unless the content is `known` to be a directory's.
    /// `slots`, where given, gets each collected entry's place in `bytes`, in entries.
    int32_t classifyExFATDirectory(const uint8_t* bytes, uint64_t length, std::vector<Entry>& collected, bool known = false,
        std::vector<uint32_t>* slots = nullptr) const;

private:
    void reset();
    bool isClusterStart(uint64_t sector) const;
    ExFATTable* firstPlausibleTable() const;
    bool readChain(uint32_t first, std::vector<uint32_t>& clusters, uint64_t size, EChainStatus* status = nullptr);
    /// The clusters' blocks, adjacent ones merged, cut at the end of the cluster heap.
    Utils::ExtentSet runsOf(const std::vector<uint32_t>& clusters) const;
    /// The chain's clusters in bytes, walked once per first cluster: entries naming one chain
    /// share its extents. Null without a plausible table.
    std::shared_ptr<const Utils::ExtentSet> chainExtents(uint32_t first, uint64_t size, EChainStatus& status);
    bool readBlocks(const Utils::Extent& run, std::vector<uint8_t>& bytes);

    void addFATTable(uint32_t copy);
    void readBitmap();
    void readDirectory(uint64_t sector);
    /// The verdict of classifyExFATDirectory on one cluster of a directory being read, its
    /// entries appended to `entries`; from content that holds no directory only whole entry sets
    /// that sum to their checksum, and the entries that complete the set `entries` ends with.
    int32_t collectEntries(const uint8_t* bytes, uint64_t length, std::vector<Entry>& entries, bool known) const;
    /// `locations`: where each entry was read, in bytes (the directory's first byte where absent).
    std::unique_ptr<VolumeObjectImpl> makeDirectory(
        uint64_t sector, const std::vector<Entry>& entries, const std::vector<uint64_t>& locations);
    std::unique_ptr<VolumeObjectImpl> makeEntry(uint64_t location, const Entry& file, const Entry& stream, const std::u16string& name);
    /// The entry set that the source's end cuts inside the cluster `bytes` holds (read from block
    /// `sector`): its bytes up to the end, or none where the end cuts no set there.
    std::vector<uint8_t> cutSet(const std::vector<uint8_t>& bytes, uint64_t sector) const;
    /// The file of a set the source's end cuts: where its stream entry is there and its name has
    /// begun, as far as its data goes, partial; otherwise with no data, saying why.
    std::unique_ptr<VolumeObjectImpl> makeCutSet(uint64_t location, const std::vector<uint8_t>& set);
    /// Entry sets that run off the end of a directory's last cluster, whose chain is lost beyond
    /// it, completed by the cluster that begins with their remaining entries, as their checksum shows.
    void joinCutSets();
    /// Present folders whose first cluster holds no entries get a reason; the broken chains of
    /// the root and of the folders reached from it are counted with the volume.
    void markLostFolders();
    /// The first blocks, in bytes, of the root and of the folders reached from it through
    /// present entries that hold folder entries; `follow` may turn a folder entry away first.
    std::set<uint64_t> reachedDirectories(const std::function<bool(VolumeObjectImpl&)>& follow = {}) const;
    /// Present files whose entries name one first cluster, or a folder's (an entry patched to
    /// name another's data): where exactly one size among them fits the clusters, the others lose
    /// them and say why; where none or several do, nothing tells whose data it is and none of
    /// them is whole. Entries alike in size and name are one file listed again.
    void markCrossLinks();
    /// Present files whose first cluster the bitmap marks free and a deleted entry's data
    /// begins with (their first cluster damaged) lose it, saying so, while the bitmap holds.
    void refuteFreeStarts(const std::set<uint64_t>& reached);
    /// Cuts deleted files' runs where the bitmap holds clusters in use that no entry names.
    void claimUnnamedClusters(const std::set<uint64_t>& reached, const std::set<const VolumeObjectImpl*>& placed);
    /// Present chains that run into another present file's clusters: one that does not fit its
    /// size, or where both fit, is kept up to there, as partial.
    /// Present runs without a chain whose first cluster lies inside another present file's
    /// clusters, and whose end the bitmap does not confirm, are partial, naming it.
    void markStartsInside(const std::set<uint64_t>& reached, const std::set<uint64_t>& starts);
    /// Folders not reached from the root whose present entries do not fit this volume's clusters
    /// (a stale tree left by a format with another cluster size): where another cluster size
    /// over the same heap fits them (their runs follow one another exactly, their folders lie
    /// where their entries say), every entry of the folder is read in it; where none does, its
    /// files say that their bytes cannot be placed. Answers the entries read so.
    std::set<const VolumeObjectImpl*> placeOtherGeometries(const std::set<uint64_t>& reached);
    void cutMeetingChains(const std::set<uint64_t>& reached, const std::set<uint64_t>& starts);
    /// How well the file's clusters hold its size: 2 where they hold it and no more (its chain
    /// ends there, or, for a file without a chain, the bitmap marks its run in use, no other
    /// entry's data begins inside it and its use ends where it does: the next cluster free, or
    /// another's first); 1 for a run without a chain that holds together but whose end nothing
    /// confirms (no bitmap, or a cluster in use after it that no entry begins with); 0 else.
    int fitOfClusters(const VolumeObjectImpl& file, const std::set<uint64_t>& starts);
    /// A folder reached from the root whose entries cannot be found where its entry says: a mode
    /// that walks only from the root walks the whole heap as well, so that its entries, read as a
    /// lost folder's, are not lost without a word.
    void seekLostFolders(const std::string& name, const char* why);
    /// Whether the cluster at this block holds folder entries; true where it cannot be read.
    bool holdsFolderEntries(uint64_t sector);
    VolumeObjectImpl* chooseReference(std::multimap<uint64_t, VolumeObjectImpl*>& references, const VolumeObjectImpl& directory);

    std::vector<std::unique_ptr<ExFATTable>> FTables;
    std::vector<std::unique_ptr<VolumeObjectImpl>> FDirectories;
    /// Per directory read: the entries of a set cut at the end of its last cluster, and the
    /// secondary entries its first cluster begins with (the rest of a set cut elsewhere).
    struct CutEnds {
        std::vector<Entry> Tail;
        std::vector<Entry> Head;
    };
    std::vector<CutEnds> FCutEnds;
    uint32_t FNextCopy = 0;
    Utils::ExtentSet FPending;
    Utils::ExtentSet FDone;
    Utils::ExtentSet FNamed; // first blocks of directories that entries name
    std::set<uint64_t> FFolderStarts; // first blocks of folders present entries name, from the root on
    bool FReadingLive = false; // the directory being read is the root or one of those
    bool FHeapReached = false;
    bool FLostFoldersSought = false;
    std::unique_ptr<ExFATBitmap> FBitmap;
    ExFATEntryClassifier FClassifier { 0 };
    /// Directories whose entry says their clusters follow one another without a chain: their
    /// first block and all their blocks, as the entry's data length gives them.
    std::map<uint64_t, Utils::Extent> FContiguous;
    std::unordered_map<uint32_t, std::pair<std::shared_ptr<const Utils::ExtentSet>, EChainStatus>> FChains; // by first cluster
    std::set<uint64_t> FNoEntries; // first blocks read whose first cluster holds no directory entries
    std::set<uint64_t> FBrokenChains; // first blocks of directories whose chains do not end properly
    /// How each file's clusters were found: a run without a chain, or the chain's end.
    struct EntryClusters {
        bool Contiguous = false;
        EChainStatus Status = csEndOfChain;
    };
    std::unordered_map<const VolumeObjectImpl*, EntryClusters> FEntryClusters;
    /// The stream fields of the entries of folders not reached from the root, which may have been
    /// written with another cluster size.
    struct StreamFields {
        uint32_t First = 0;
        bool NoChain = false;
    };
    std::unordered_map<const VolumeObjectImpl*, StreamFields> FStaleEntries;
    std::unordered_map<const VolumeObjectImpl*, uint64_t> FWrittenAt; // deleted files: the later of creation and write
    std::unordered_map<const VolumeObjectImpl*, uint64_t> FFileWrittenAt; // every file: the same, to tell one moved
    /// The allocation bitmap's and up-case table's clusters, in bytes.
    Utils::ExtentSet FBitmapExtents;
    Utils::ExtentSet FUpCaseExtents;
};

} // namespace FileSystems
