// FileSystems::FATFolderPieces: which run of folder entries goes on a folder whose run broke off.
// A deleted folder's chain is freed, so its clusters are found only where they follow each
// other; a folder that grew after other files were written goes on far from its first cluster,
// in clusters that no "." begins. What ties such a run to the folder is in the entries on both
// sides of the break: a long name that the cluster boundary splits, names that count on, creation
// times that do not go back.
#pragma once

#include "filesystems/src/FATDirectorySectorParser.h"

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace FileSystems {

class VolumeObjectImpl;

class FATFolderPieces {
public:
    using Entry = FATDirectorySectorParser::Entry;

    /// A folder whose run broke off after a cluster whose last slot is taken: its entries so far.
    struct CutFolder {
        VolumeObjectImpl* directory = nullptr; // not owned
        std::vector<Entry> tail;
    };
    /// A run of clusters of folder entries that no "." begins and no folder's run holds.
    struct Piece {
        std::vector<uint32_t> clusters;
        std::vector<Entry> entries;
        std::vector<uint64_t> locations; // of each entry: its cluster's first byte
        bool full = false; // its last slot is taken: it may go on elsewhere too
    };

    void addCutFolder(VolumeObjectImpl* directory, std::vector<Entry> entries);
    bool hasCutFolders() const { return !FCut.empty(); }
    /// A cluster that the walk found to begin with folder entries but no ".".
    void addLooseCluster(uint32_t cluster) { FLoose.push_back(cluster); }
    const std::vector<uint32_t>& looseClusters() const { return FLoose; }
    /// Whether a piece read holds the cluster.
    bool holds(uint32_t cluster) const { return FPieceClusters.contains(cluster); }
    void addPiece(Piece piece);
    size_t pieceCount() const { return FPieces.size(); }
    const Piece& piece(size_t index) const { return FPieces[index]; }
    bool taken(size_t index) const { return FTaken[index]; }
    void take(size_t index) { FTaken[index] = true; }
    /// One round: the cut folders, each with the piece tied to it, are handed over (the caller
    /// adds back those that go on further); the folders no piece is tied to wait.
    std::vector<std::pair<CutFolder, size_t>> tieRound();
    /// The folders that no piece read so far goes on, handed over.
    std::vector<CutFolder> takeWaiting() { return std::exchange(FWaiting, {}); }
    void clear();

    /// How strongly `piece` goes on after `tail` (a folder's last entries, its last slot taken):
    /// 0 where nothing ties them or something parts them (creation times that go back, a long
    /// name split but not carried on); a long name the boundary splits ties most, then names
    /// that count on, the nearer the more.
    static int tie(std::span<const Entry> tail, std::span<const Entry> piece);

    /// Each folder's piece (index into the pieces, or none): one tied to it more strongly than to
    /// any other folder and than any other piece to it. `ties[f][p]` as `tie` gives it.
    static std::vector<std::optional<size_t>> match(const std::vector<std::vector<int>>& ties);

private:
    std::vector<CutFolder> FCut;
    std::vector<CutFolder> FWaiting;
    std::vector<uint32_t> FLoose;
    std::vector<Piece> FPieces;
    std::vector<bool> FTaken;
    std::set<uint32_t> FPieceClusters;

    /// The file at an end of a run of entries: its name (the long one where its parts are
    /// whole), its short entry, and the long-name parts around it that no short entry ends.
    struct Edge {
        std::string name;
        const Entry* shortEntry = nullptr;
        std::vector<const Entry*> looseParts;
    };
    static Edge lastFile(std::span<const Entry> entries);
    static Edge firstFile(std::span<const Entry> entries);
    /// How far the last run of digits counts on from `before` to `after`, all else alike; 0 where it does not.
    static uint64_t countsOn(const std::string& before, const std::string& after);
};

} // namespace FileSystems
