// SaveFolder: kn_recover's output folder, held open by its descriptor. Every file is created
// below it in the folders it was found in, each made step by step relative to the descriptor of
// the one above: a name from the medium is made one safe component first, and a link planted in
// the folder (or anything else that is not a folder of ours) is never followed but passed by
// under "name (n)". Nothing is ever created outside the folder. A file is written under a
// temporary name (none where the system allows unnamed files) and takes its name only once
// complete and synced, so that an interrupted run leaves no cut file under a final name. The
// named temporaries a killed run left in a folder are deleted when a run next writes there.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

class ReservedNames;
class SavedFile;

class SaveFolder {
public:
    SaveFolder();
    ~SaveFolder();
    SaveFolder(const SaveFolder&) = delete;
    SaveFolder& operator=(const SaveFolder&) = delete;

    /// Opens the folder the user named; false when that fails.
    bool open(const std::string& path);
    bool isOpen() const { return FHandle >= 0; }

    /// A new file for FOLDER/folders.../name. Each folder and the name are made safe components
    /// (Files::safeFileName); a folder part that exists as something other than a folder
    /// becomes "part (n)", a name taken when the file is finished "name (n).ext" (a long stem is
    /// cut to make room for the number). A name the target's file system refuses (EINVAL or
    /// ENOENT, as FAT and exFAT answer for `: ? * " < > |`) is tried again with those characters
    /// as '_'. Null when it cannot be created, with the system's text in error. A name reserved
    /// for other files (reserve) is passed by as a taken one; ownName: the wanted name was
    /// reserved for this file, which takes it unless a file is there already.
    std::unique_ptr<SavedFile> create(const std::vector<std::string>& folders, const std::string& name,
        std::string& error, bool ownName = false);
    /// Keeps FOLDER/folders.../name (each made a safe component, as create makes them) for a
    /// file to be created with ownName, before other files are saved; thread-safe, as release.
    void reserve(const std::vector<std::string>& folders, const std::string& name);
    /// Gives back one reservation of the name: its file will not be saved.
    void release(const std::vector<std::string>& folders, const std::string& name);

    /// The nth name tried for a finished file: the wanted name, then "name (n).ext".
    static std::string candidateName(const std::string& wanted, int n);
    /// The name with the characters FAT, exFAT and NTFS refuse replaced by '_'.
    static std::string portableName(const std::string& name);
    /// Whether making a name failed for the name itself (errno).
    static bool nameRefused(int error);
    /// 0 when this user may make files in the existing folder at path, else why not (errno:
    /// EACCES, EROFS...), so that a run is refused before it reads the source, not file by file.
    static int writeError(const std::string& path);

private:
    /// Deletes the temporaries of runs that are gone from the folder, once per folder and run.
    void sweepOnce(int folder);

    int FHandle = -1;
    // Shared with the files, which check their names against it as they finish.
    std::shared_ptr<ReservedNames> FReserved;
    // The folders swept, by device and inode.
    std::set<std::pair<uint64_t, uint64_t>> FSwept;
    std::mutex FSweptLock;
};
