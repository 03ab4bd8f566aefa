// KNApp::WorkDirectories: the volumes that may hold work files (a private copy of every file
// the engine finds), the choice of one for each new work file by priority, free space and
// chance, the hidden scratch folder on each, and the clean-up of left-over work files. Its
// volume list is kept between runs as the setting "WorkDirectories":
// Root|WorkDir|true-or-false|Priority, volumes joined by ";".
//
// The scratch folder's name is <ScratchDir> (with "-" and the user id added where others may
// write in WorkDir); each object keeps its work files in a folder of its own beside it,
// WorkDir/<name>.<16 upper-case hexadecimal digits>, made 0700, used only while it is a folder
// of ours, never a link, and held (locked) for as long as it is in use: two programs of one
// user share WorkDir, and a start deletes only what no running program holds. Work files are
// new files of mode 0600 named "KN" and 16 upper-case hexadecimal digits, created at their full
// size so that a full volume shows at once. Only such files are ever deleted. At the end of a
// run each work folder is renamed aside (the same form of name) and emptied for a bounded time
// only: a busy disk takes seconds for thousands of files, and what is left goes at the next
// start, as does what a killed run left (its hold ends with it). Work files directly in
// WorkDir/<name> are an earlier version's and go too.
//
// The owner runs everything on one thread while no scan runs; the scan thread calls
// createFile with lock() held. deleteLeftovers runs on any thread.
#pragma once

#include "foundation/src/ErrorCodes/EResult.h"
#include "foundation/src/Threads/Mutex.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Files {
class File;
}
namespace OEM {
class Group;
}
namespace Log {
class ObjectDumper;
}

namespace KNApp {

class WorkDirectories {
public:
    struct Volume {
        /// The mount point without a trailing separator ("/" stays "/").
        std::string Root;
        /// The folder that holds the scratch folder: the temporary folder on its own volume,
        /// the root elsewhere.
        std::string WorkDir;
        bool Enabled = true;
        /// Lower first: 1 for the temporary folder's volume, 2 for the others.
        int32_t Priority = 2;
        /// Disabled because it lies on the device being scanned: the clean-up leaves it alone.
        bool OnScannedDevice = false;
        /// The file system its work folder lay on when listed (fileSystemOf); 0 when unknown.
        /// A volume unmounted since leaves its mount point empty on the volume beneath, or no
        /// folder at all: work files must not go there, which may be the device being scanned.
        uint64_t FileSystem = 0;

        void dumpMembers(Log::ObjectDumper& dumper) const;
    };

    /// One logical device of the owner's device list.
    struct Device {
        std::vector<std::string> MountPoints;
        /// Only fixed disks hold work volumes.
        bool FixedDisk = false;
    };

    /// The product configuration (which outlives this object) names the scratch folder
    /// ("Settings/ScratchDir"). pretendScratchErrors: one creation in 100 fails as out of
    /// space and one as access denied.
    WorkDirectories(const OEM::Group& oem, bool pretendScratchErrors);
    ~WorkDirectories();
    WorkDirectories(const WorkDirectories&) = delete;
    WorkDirectories& operator=(const WorkDirectories&) = delete;

    /// Reads the scratch folder's name from the product configuration when none is taken yet;
    /// a missing key throws OEM::OEMError. A name that is empty, is "." or
    /// "..", or holds a separator or "..", is refused (logged): no work file is made then and
    /// nothing is cleaned up, since such a name would make the work folder itself the scratch
    /// folder. False when the name is refused.
    bool initScratchDir();
    const std::string& scratchDir() const { return FScratchDir; }

    /// Switches the fault injection of createFile (the controller reads the OEM's switch after
    /// this object is made).
    void setPretendScratchErrors(bool pretend) { FPretendScratchErrors = pretend; }

    /// The temporary folder whose volume comes first; the user's own unless set.
    void setTemporaryFolder(std::string folder);
    /// A volume with less free space than this receives no work file (1 GiB unless set).
    void setMinimumFreeSpace(uint64_t bytes) { FMinimumFreeSpace = bytes; }

    /// Builds the volume list from the owner's logical devices, every volume enabled.
    void initVolumeList(const std::vector<Device>& devices);
    void rebuildVolumeByPriority();

    std::string getState() const;
    /// Applies a text of the setting's format (see the source for what it can change).
    void setState(const std::string& state);

    size_t getVolumeCount() const { return FVolumes.size(); }
    const Volume& getVolume(size_t index) const { return FVolumes.at(index); }
    /// For a volume on the device being scanned: no work file goes there, and the clean-up
    /// does not touch it for the rest of the run.
    void disableVolume(size_t index);

    /// This object's work folder on a volume (computed, not looked at).
    std::string scratchFolderOf(const Volume& volume) const;

    /// Creates the scratch folder on every enabled volume; failures show in createFile.
    void createWorkFolders();

    /// A new work file of the size, open for writing, with its room reserved; null with the
    /// reason in result (resOutOfSpace, resAccessDenied; resOK when no volume is enabled,
    /// resInvalidConfiguration when initScratchDir has not taken a name).
    std::unique_ptr<Files::File> createFile(uint64_t size, ErrorCodes::EResult& result);
    /// Held by the scan thread around createFile.
    Threads::Mutex& lock() { return FLock; }

    /// Deletes every work file in the scratch folders (also those of earlier runs).
    void deleteOldWorkFiles();
    /// deleteOldWorkFiles, then removes the scratch folders that are empty.
    void removeWorkFolders();
    /// At the end of a run: renames every work folder that may be cleaned aside, so that no
    /// work file keeps its name, and deletes its work files until the budget is spent, then
    /// the folder once empty, and lets go of them. The rest is deleted by the next run's clean-up.
    void discardWorkFolders(std::chrono::steady_clock::duration budget);

    /// Where deleteLeftovers looks: beside the temporary folder's scratch folder and every
    /// volume's that may be cleaned (none on the device being scanned).
    std::vector<std::string> leftoverPlaces() const;
    /// Deletes the work files that earlier runs left at those places, in the folders that no
    /// program holds (this object's own are held), until stop is set; never touches this
    /// object's work folders, so it may run beside a scan.
    static void deleteLeftovers(const std::vector<std::string>& places, const std::atomic<bool>& stop);

    /// True for "KN" followed by 16 upper-case hexadecimal digits.
    static bool isWorkFileName(const std::string& name);

    static constexpr uint64_t DefaultMinimumFreeSpace = uint64_t(1) << 30;

    void dumpMembers(Log::ObjectDumper& dumper) const;

private:
    /// The mount point of the temporary folder, as volumes' roots are written.
    std::string temporaryRoot() const;
    /// WorkDir/<name>: where the work folders lie beside (computed).
    std::string scratchPlaceOf(const Volume& volume) const;
    /// Creates or checks this object's work folder and holds it; false when it is not a usable
    /// folder.
    bool ensureScratchFolder(const std::string& folder);
    /// False (with a warning) once the volume's work folder lies on another file system than
    /// when listed, or is gone: the volume was unmounted.
    bool stillMounted(const Volume& volume) const;
    /// True when this object's work folder there may be listed and cleaned: ours, not a link.
    bool mayClean(const Volume& volume) const;
    /// The work files that no running program holds beside the volume's scratch folder, and
    /// this object's own.
    void deleteWorkFilesOf(const Volume& volume);
    /// The folders of ours beside the scratch folder at the place, held or not.
    static std::vector<std::string> asideFoldersAt(const std::string& place);
    /// Deletes the folder's work files until the deadline or the stop; true when none is left.
    static bool deleteWorkFilesIn(const std::string& folder, std::chrono::steady_clock::time_point deadline,
        const std::atomic<bool>* stop = nullptr);
    /// Lets go of the work folders held.
    void releaseWorkFolders();
    void logVolume(const Volume& volume) const;

    Threads::Mutex FLock;
    const OEM::Group& FOEM;
    std::string FScratchDir;
    bool FScratchDirRefused = false;
    bool FPretendScratchErrors = false;
    std::string FTemporaryFolder;
    uint64_t FMinimumFreeSpace = DefaultMinimumFreeSpace;
    std::vector<Volume> FVolumes;
    std::map<int32_t, std::vector<size_t>> FVolumesByPriority;
    /// This object's 16 hexadecimal digits, which name its work folders.
    std::string FInstance;
    /// The work folders held, by path.
    std::map<std::string, int> FHeld;
};

} // namespace KNApp
