// FileSystems::FSScannerFAT: walks one FAT12, FAT16 or FAT32 file system into its volume tree:
// the table copies, the fixed root directory, every directory it comes to know (by its chain, or
// by contiguous clusters where the chain is broken), present and deleted entries with their data
// extents; at the end it links directories to the entries naming them and hangs orphans back.
#pragma once

#include "filesystems/src/FATDirectorySectorParser.h"
#include "filesystems/src/FATFolderPieces.h"
#include "filesystems/src/FATTable.h"
#include "filesystems/src/FSScanner.h"
#include "foundation/src/Utils/Extent.h"
#include "foundation/src/Utils/ExtentSet.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace FileSystems {

class VolumeObjectImpl;

class FSScannerFAT : public FSScanner {
public:
    FSScannerFAT(const VolumeOptions& options, Utils::DataView* view, const FileSystemInfo& info);
    ~FSScannerFAT() override;

    /// resInvalidConfiguration for clusters below 512 bytes, else resOK.
    ErrorCodes::EResult prepare() override;
    ErrorCodes::EResult nextBlock(uint64_t block) override;
    ErrorCodes::EResult finish() override;

    /// The table of copy `index`, null when it is not plausible or not read yet.
    FATTable* table(uint32_t index) const { return index < FTables.size() ? FTables[index].get() : nullptr; }

private:
    using Entry = FATDirectorySectorParser::Entry;
    void reset();
    uint64_t fatCopySector(uint32_t copy) const;
    FATTable* firstPlausibleTable() const;
    const uint8_t* sectorData(uint64_t sector);

    void readRootDirectory();
    void readDirectory(uint64_t sector);
    /// `locations`: where each entry was read, in bytes.
    std::unique_ptr<VolumeObjectImpl> makeDirectory(
        const std::vector<Entry>& entries, const std::vector<uint64_t>& locations, uint64_t sector);
    std::unique_ptr<VolumeObjectImpl> makeEntry(const Entry& entry, uint64_t containerLocation);
    /// An entry the source's end cuts after `held` of its bytes: its size, the last field, is
    /// never there, so nothing of its data can be placed; it has its line, saying so.
    std::unique_ptr<VolumeObjectImpl> makeCutEntry(
        const Entry& entry, uint32_t held, uint64_t containerLocation);
    /// Where the source ends inside an entry of the sector that no end mark before it closes
    /// off, and `kept` (the entries parsed so far) ends with that entry: the bytes of it held.
    /// 0 where the source's end cuts no entry there.
    uint32_t cutEntryBytes(const uint8_t* bytes, uint64_t sector, const std::vector<Entry>& kept) const;
    /// An end mark among the entries the source holds of the sector: its padding is none.
    bool endsFolder(const uint8_t* bytes, uint64_t sector) const;
    /// Makes the entries the directory's children, a long name begun before them going on.
    void addEntries(VolumeObjectImpl& directory, const std::vector<Entry>& entries, const std::vector<uint64_t>& locations);
    /// When the walk has no folder left to read: the folders whose run broke off after a full
    /// cluster go on in the pieces of folder entries tied to them; in the modes that list lost
    /// folders, the pieces tied to none are folders of their own. True when there are folders
    /// to read again.
    bool joinFolderPieces();
    /// The free clusters among `count` from `from` on that begin with folder entries but no ".",
    /// none that a folder's entries hold.
    std::vector<uint32_t> findFreeFolderClusters(FATTable& table, uint64_t from, uint64_t count);
    /// Reads the pieces that begin at the clusters, none twice.
    void addFolderPieces(std::vector<uint32_t> heads, FATTable* table);
    /// Rounds of ties until no cut folder is tied on; the folders tied to no piece wait.
    void tieFolderPieces();
    /// The run of free clusters of folder entries from `head` on, up to an end mark, a cluster
    /// of other data or one a folder holds. False where `head` holds no such entries.
    bool readFolderPiece(uint32_t head, FATTable* table, FATFolderPieces::Piece& piece);
    /// The piece's entries go on the folder's, the long name its tail leaves open going on.
    void continueFolder(VolumeObjectImpl& directory, const std::vector<Entry>& tail, const FATFolderPieces::Piece& piece);
    void addLongNamePart(const Entry& entry);
    void clearLongName();
    void computeExtents(VolumeObjectImpl& object, uint64_t firstCluster);
    /// Logs why the file cannot be whole and keeps the reason with it.
    static void markPartial(VolumeObjectImpl& object, std::string reason);
    /// Chains of present files that run into another file's or directory's clusters are cut
    /// where they meet it, unless only theirs fits its file's size; their files are partial.
    /// Entries alike in first cluster, size and short name are one file listed again.
    void markCrossLinks();
    /// Deleted files whose runs reach clusters that the chains of the files and folders reached
    /// from the root hold: lost where the first is held, else kept up to the first held one.
    void claimTakenClusters(const std::set<uint64_t>& reached);
    /// Cuts deleted files' runs where a chain that no entry names holds them.
    void claimUnnamedChains();
    /// Without a table, present files' clusters are taken to follow their first one: a run that
    /// reaches another present entry's first cluster is cut there, and its file is partial.
    void cutRunsWithoutTable();
    /// Present folders whose content was not found get a reason; the broken chains of the root
    /// and of present folders are counted with the volume.
    void markLostFolders();
    /// The locations of the directories read that the root's present entries lead to.
    std::set<uint64_t> reachableDirectories() const;
    /// Before the root's entries are made: takes the cluster size that the table's chains and
    /// the root's file sizes agree on when the record's does not fit them.
    void checkClusterSize(const std::vector<Entry>& rootEntries);
    /// A FAT12 or FAT16 root whose folders lie nowhere the record puts them: the data area is
    /// moved to where all of them are found ("." naming its own cluster). A root that runs on
    /// past the record's data area is read whole; where no folder places the data area then, the
    /// volume's data is marked unverified. True when the root extent changed.
    bool checkDataStart(const std::vector<Entry>& rootEntries);
    bool startsDirectory(uint64_t sector, uint64_t cluster);
    /// Whether the sector may hold a folder's entries: true unless it is read and holds other data.
    bool holdsFolderEntries(uint64_t sector);
    /// A FAT12 or FAT16 volume rebuilt without its boot sector, whose root's folders lie in the
    /// first cluster (placing the data area but not the cluster size): the size that alone
    /// agrees with what the volume shows is taken and counts as placed. Agreeing: every folder
    /// the root and those folders name begins where its "." says, the folders' first clusters
    /// hold nothing but entries, the chains of the present files they and the root hold are as
    /// long as their sizes need; where several sizes agree, the one whose cluster count, up to
    /// the end of the source, fills the table's length as a formatter makes it.
    void placeClusterSize(const std::vector<Entry>& rootEntries);
    bool clusterSizeAgrees(const std::vector<Entry>& rootEntries, FATTable& table, uint64_t clusterBytes);
    bool tableLengthFits(uint64_t clusterBytes) const;
    /// After the cluster size or the data area changed: the cluster count, the tables, the chains.
    void resetGeometry();
    /// Always true: an unreadable sector costs only its own entries.
    bool readRootEntries(std::vector<Entry>& entries, std::vector<uint64_t>* locations = nullptr);
    void unreadableDirectorySector(uint64_t sector, std::vector<Entry>& entries);
    /// A chain walked once, whole: entries naming the same first cluster share its extents.
    struct WalkedChain {
        std::shared_ptr<const Utils::ExtentSet> FExtents;
        EChainStatus FStatus = csInvalidCluster;
        uint64_t FClusters = 0;
    };
    /// The chain from the first cluster as a copy of the table holds it in its own sectors, the
    /// first copy whose chain ends where `size` says; false where none does. The sector choice
    /// weighs whole sectors, not files: a stale copy holding an older, longer chain may win one.
    bool fittingCopyChain(uint32_t firstCluster, uint64_t size, WalkedChain& fitting);
    bool isRootLocation(uint64_t location) const;
    /// The rest of the folder at cluster `folder` whose chain was cut: the one chain that no link
    /// names whose first cluster holds folder entries but no "." (a folder's own first cluster
    /// begins with one), not taken before. 0 when there is none, or more than one, or where
    /// another folder whose chain breaks off may own it.
    uint32_t cutFolderContinuation(FATTable& table, uint32_t folder);
    /// How many of the chain's clusters are the folder's: up to the first one after the first
    /// that holds no folder entries (another file's data, another folder's start), unless an end
    /// mark came before it.
    size_t ownFolderClusters(const std::vector<uint32_t>& chain);
    /// The folders among the table's chains (and the FAT32 root) whose chains break off.
    void findCutFolders(FATTable& table);
    /// Whether the cluster's last entry slot is taken: no end mark in it ends the folder there.
    bool fillsLastSlot(uint32_t cluster);
    /// The chains whose first cluster begins a folder (its "." naming it) that no entry names
    /// are read as folders: asked once, where two present entries name one folder.
    void seekUnnamedFolders();
    /// Present folder entries naming one folder: the one made with its "." keeps it; each other
    /// takes the folder no entry names whose "." was made with it, or, without one, has a line
    /// saying that it names another's.
    void rehomeFolderEntries();
    /// Present folder entries whose first cluster lies inside the chain of a folder that no entry
    /// names (its "." first): that folder is theirs, the field names one of its later clusters.
    void rehomeInnerFolderEntries();

    Utils::Extent FRootExtent;
    bool FRootDone = false;
    Utils::ExtentSet FToVisit;
    Utils::ExtentSet FVisited;
    Utils::ExtentSet FEntriesRead; // sectors whose entries a directory holds
    Utils::ExtentSet FNamed; // first sectors of directories that entries name
    std::vector<std::unique_ptr<FATTable>> FTables;
    uint32_t FCopiesDone = 0;
    bool FClusterSizeChecked = false;
    bool FDataUnverified = false;
    /// What confirms the geometry: a folder found where its "." entry says it lies places the
    /// data area, and the size too when it lies past the first cluster; chains that fit place
    /// the size.
    bool FDataStartPlaced = false;
    bool FClusterSizePlaced = false;
    std::vector<std::unique_ptr<VolumeObjectImpl>> FDirectories;
    std::unordered_map<uint32_t, WalkedChain> FChains; // by first cluster
    /// Each copy read in its own sectors, made where a chain does not fit; null where implausible.
    std::vector<std::unique_ptr<FATTable>> FOwnCopies;
    std::vector<uint32_t> FContinuationsTaken;
    /// Chain heads whose first sector holds folder entries but no "." (the rests of folders).
    std::vector<uint32_t> FFolderRests;
    bool FFolderRestsFound = false;
    std::vector<uint32_t> FBrokenFolders; // first clusters of folders whose chains break off
    bool FCutFoldersFound = false;
    std::map<uint64_t, uint64_t> FDotStamps; // by folder's first byte: its "." entry's creation
    std::unordered_map<const VolumeObjectImpl*, uint64_t> FFolderStamps; // present folder entries' creation
    std::unordered_map<const VolumeObjectImpl*, uint64_t> FWrittenAt; // deleted files: the later of creation and write
    std::unordered_map<const VolumeObjectImpl*, uint64_t> FFileWrittenAt; // every file: the same, to tell one moved
    std::map<uint64_t, uint32_t> FFolderNamers; // by first sector: present folder entries naming it
    std::set<const VolumeObjectImpl*> FForeignFolders; // entries naming another's folder
    bool FUnnamedFoldersSought = false;
    std::vector<std::pair<uint64_t, std::shared_ptr<const Utils::ExtentSet>>> FDirectoryChains; // by first cluster
    std::map<uint64_t, EChainStatus> FBrokenDirectoryChains; // by first cluster: chains that do not end properly
    FATFolderPieces FPieces;
    bool FPiecesRead = false;
    bool FFreeClustersSearched = false;
    bool FPiecesListed = false;
    FATDirectorySectorParser FParser;
    /// The entry of the directory being read that the source's end cuts: its index among the
    /// directory's entries and the bytes of it held.
    static constexpr size_t NoCut = ~size_t(0);
    std::pair<size_t, uint32_t> FCutEntry { NoCut, 0 };
    std::string FLongName;
    int32_t FLongNameChecksum = -1;
    uint32_t FLongNameSequence = 0;
};

} // namespace FileSystems
