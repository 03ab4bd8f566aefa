// FileSystems::MovedFiles: a file moved to another folder, renamed or put into a trash folder
// leaves its old entry deleted beside the new one, and emptying the trash deletes the new one
// too. Entries that name one first cluster with one size, written at one time, are that one file:
// its data is saved once, for the entry that stands for it (the present one, else the one outside
// a trash folder, else the one read first), and the others repeat it.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace FileSystems {

class VolumeObjectImpl;

class MovedFiles {
public:
    /// A file entry, in the order its folders were read. `present`: a present entry reached from
    /// the root (present entries elsewhere are left out); `writtenAt` orders write times, 0 where
    /// the entry gives none; `inTrash`: it lies below a trash folder (isTrashFolder).
    void add(VolumeObjectImpl& file, bool present, uint64_t writtenAt, bool inTrash);
    /// Marks each deleted entry that repeats another (duplicateOf) and takes its extents until
    /// finish(), so that what is decided for deleted runs weighs the file once, not against itself.
    void settle();
    /// Gives each repeating entry what became of the entry it repeats: its data, or its reason
    /// where none of the data is left.
    void finish();

    /// A folder that a desktop keeps deleted files in (macOS, Windows, Linux desktops).
    static bool isTrashFolder(const std::string& name);
    /// The locations of the folders that lie below a trash folder, from folders as read: each
    /// with its entries, where a folder entry's data location is the location of the folder it
    /// names.
    static std::set<uint64_t> trashLocations(const std::vector<std::unique_ptr<VolumeObjectImpl>>& folders);

private:
    struct Entry {
        VolumeObjectImpl* File;
        bool Present;
        uint64_t WrittenAt;
        bool InTrash;
    };
    std::vector<Entry> FEntries;
    std::vector<VolumeObjectImpl*> FRepeating;
};

} // namespace FileSystems
