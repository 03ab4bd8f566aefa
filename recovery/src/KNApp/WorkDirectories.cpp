/*
 * Chooses where work files go and cleans them up again. initVolumeList picks one root per fixed
 * disk, the priority index orders them, and createFile walks that order until a volume yields a
 * file. Each instance works in a scratch folder of its own and keeps a hold on it in FHeld, which
 * tells other instances' clean-up that the folder is in use. initScratchDir must have succeeded
 * before createFile, which only reads the name. The methods take no lock themselves: callers on
 * several threads share lock().
 */
#include "recovery/src/KNApp/WorkDirectories.h"

#include "application/src/OEM/Group.h"
#include "application/src/OEM/Value.h"
#include "foundation/src/Files/DirectoryEntry.h"
#include "foundation/src/Files/File.h"
#include "foundation/src/Files/FileSystem.h"
#include "foundation/src/Files/PathText.h"
#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Log/ObjectDumper.h"
#include "foundation/src/Utils/StringUtils.h"
#include "foundation/src/Utils/TextFormat.h"
#include "recovery/src/KNApp/WorkVolumeCalls.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

using namespace KNApp;

namespace {

// A clash of two 64-bit random names this often in a row means the folder is not usable.
constexpr int MaxNameAttempts = 100;
// Another start's clean-up may take an empty work folder between its making and its hold; it
// lets go at once, so a few tries outlast it.
constexpr int MaxHoldAttempts = 100;

// Sixteen upper-case digits, zero padded; isWorkFileName accepts no lower-case ones, so the two
// must stay in step. The buffer has room for them and the closing zero.
std::string randomHex16()
{
    char text[20];
    std::snprintf(text, sizeof text, "%016llX", static_cast<unsigned long long>(Utils::random64()));
    return text;
}

/// One trailing separator off; the root keeps its "/".
std::string withoutTrailingSeparator(std::string path)
{
    if (path.size() > 1 && path.back() == Files::Separator)
        path.pop_back();
    return path;
}

std::string normalized(std::string path)
{
    Files::normalizeSeparators(path);
    return path;
}

/// A base-0 integer (decimal, 0x hexadecimal, 0 octal, optional blanks and sign) that uses up
/// the whole text and fits 32 bits; the empty text reads as 0.
bool parsePriority(const std::string& text, int32_t& value)
{
    if (text.empty()) {
        value = 0;
        return true;
    }
    // strtoll sets errno on overflow but never clears it, so an old ERANGE would otherwise refuse
    // a good number. "0x10" reads as 16, "010" as 8, and "12a" is refused because the "a" is left
    // over.
    errno = 0;
    char* end = nullptr;
    const long long parsed = std::strtoll(text.c_str(), &end, 0);
    if (end != text.c_str() + text.size() || end == text.c_str() || errno == ERANGE || parsed < INT32_MIN
        || parsed > INT32_MAX)
        return false;
    value = int32_t(parsed);
    return true;
}

} // namespace

void WorkDirectories::Volume::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.member("Root", Root).member("WorkDir", WorkDir).member("Enabled", Enabled).member("Priority", Priority);
}

WorkDirectories::WorkDirectories(const OEM::Group& oem, bool pretendScratchErrors)
    : FOEM(oem)
    , FPretendScratchErrors(pretendScratchErrors)
    , FTemporaryFolder(userTemporaryFolder())
    , FInstance(randomHex16())
{
}

WorkDirectories::~WorkDirectories() { releaseWorkFolders(); }

// Lets go of the folders without deleting anything; from then on another instance's clean-up may
// take them.
void WorkDirectories::releaseWorkFolders()
{
    for (const auto& [folder, held] : FHeld)
        releaseFolder(held);
    FHeld.clear();
}

// Reads the configured name once and remembers either outcome, so a refused name is logged a
// single time.
bool WorkDirectories::initScratchDir()
{
    if (!FScratchDir.empty())
        return true;
    if (FScratchDirRefused)
        return false;
    const std::string name = FOEM.value("Settings/ScratchDir").content().asString();
    // The name is appended to a volume's work folder and the result is later emptied and removed,
    // so it must not lead elsewhere. Separators are refused, and so is ".." anywhere, even in
    // "a..b".
    if (name.empty() || name == "." || name.find("..") != std::string::npos
        || name.find_first_of("/\\") != std::string::npos) {
        FScratchDirRefused = true;
        LOG_ERROR(this) << "Refusing the scratch folder name \"" << name << "\": a single folder name is needed";
        return false;
    }
    FScratchDir = name;
    return true;
}

void WorkDirectories::setTemporaryFolder(std::string folder)
{
    FTemporaryFolder = withoutTrailingSeparator(normalized(std::move(folder)));
}

std::string WorkDirectories::temporaryRoot() const
{
    return withoutTrailingSeparator(normalized(Files::volumePathOf(FTemporaryFolder + "/")));
}

// Builds the list anew with default values, which also clears every Enabled and OnScannedDevice
// change made before. Disks that are not fixed are left out, as are devices without a usable mount
// point.
void WorkDirectories::initVolumeList(const std::vector<Device>& devices)
{
    FVolumes.clear();
    const std::string root = temporaryRoot();
    std::map<std::string, Volume> byRoot;
    for (const Device& device : devices) {
        if (!device.FixedDisk)
            continue;
        std::string taken;
        std::map<size_t, std::string> byLength;
        for (size_t i = 0; i < device.MountPoints.size(); ++i) {
            LOG_DEBUG(this) << "MP " << uint32_t(i) << ": " << device.MountPoints[i];
            std::string mountPoint = withoutTrailingSeparator(device.MountPoints[i]);
            if (mountPoint.empty())
                continue;
            // The mount point that holds the temporary folder wins at once, whatever its length,
            // because work files can then go into that folder.
            if (mountPoint == root) {
                taken = mountPoint;
                break;
            }
            // Keyed by length so that the shortest path comes first: of "/mnt/data" and "/data"
            // the second is taken. Of two equally long ones the later replaces the earlier.
            byLength[mountPoint.size()] = mountPoint;
        }
        if (taken.empty()) {
            if (byLength.empty())
                continue;
            taken = byLength.begin()->second;
        }
        Volume volume;
        volume.Root = taken;
        volume.Enabled = true;
        if (taken == root) {
            volume.WorkDir = FTemporaryFolder;
            // Lower numbers are tried first: the temporary folder's volume is 1, all others 2.
            volume.Priority = 1;
        } else {
            volume.WorkDir = taken;
            volume.Priority = 2;
        }
        // Remembered so that stillMounted can later tell whether the same file system is still
        // there.
        volume.FileSystem = fileSystemOf(volume.WorkDir);
        // When two devices share a root, the first one stays and the second is dropped.
        if (byRoot.emplace(volume.Root, volume).second)
            logVolume(volume);
    }
    // The map hands the volumes over sorted by root, so their indexes do not depend on the order
    // of the devices.
    for (auto& [key, volume] : byRoot)
        FVolumes.push_back(std::move(volume));
    rebuildVolumeByPriority();
}

void WorkDirectories::logVolume(const Volume& volume) const
{
    LOG_DEBUG(this) << volume.Root << " [" << volume.Priority << "," << (volume.Enabled ? "E" : "D")
                    << "]=" << volume.WorkDir;
}

// The index stores positions in FVolumes, so it must be rebuilt whenever that list or a priority
// changes. Enabled is not part of it: createFile checks that flag as it goes.
void WorkDirectories::rebuildVolumeByPriority()
{
    FVolumesByPriority.clear();
    for (size_t i = 0; i < FVolumes.size(); ++i) {
        FVolumesByPriority[FVolumes[i].Priority].push_back(i);
        logVolume(FVolumes[i]);
    }
}

std::string WorkDirectories::getState() const
{
    std::string state;
    for (const Volume& volume : FVolumes) {
        if (!state.empty())
            state += ';';
        // A volume on "/data" with the defaults gives "/data|/data|true|2"; pieces are joined with
        // ";".
        state += volume.Root + "|" + volume.WorkDir + "|" + (volume.Enabled ? "true" : "false") + "|"
            + std::to_string(volume.Priority);
    }
    return state;
}

void WorkDirectories::setState(const std::string& state)
{
    // A volume named by a well-formed piece keeps its values; every other one gets the
    // defaults. The list is built with the defaults, so the stored text changes nothing about
    // them, and a volume disabled in an earlier run is enabled again.
    std::vector<std::string> named;
    for (const std::string& piece : Utils::split(state, ";")) {
        const std::vector<std::string> fields = Utils::split(piece, "|");
        int32_t priority = 0;
        // Only the root of a well-formed piece is used. "/data|/data|yes|2" is ignored for its
        // third field, and an empty priority passes as 0.
        if (fields.size() == 4 && (fields[2] == "true" || fields[2] == "false") && parsePriority(fields[3], priority))
            named.push_back(fields[0]);
    }
    const std::string root = temporaryRoot();
    for (Volume& volume : FVolumes) {
        if (std::find(named.begin(), named.end(), volume.Root) != named.end())
            continue;
        volume.Enabled = true;
        if (volume.Root == root) {
            volume.WorkDir = FTemporaryFolder;
            volume.Priority = 1;
        } else {
            volume.WorkDir = volume.Root;
            volume.Priority = 2;
        }
    }
    rebuildVolumeByPriority();
}

// Excludes a volume from new work files and from every later clean-up. Call it after setState,
// which enables each volume its text does not name.
void WorkDirectories::disableVolume(size_t index)
{
    if (index >= FVolumes.size())
        return;
    FVolumes[index].Enabled = false;
    FVolumes[index].OnScannedDevice = true;
}

// The folder name shared by all instances of this user, without the instance suffix; clean-up
// looks for leftovers from here.
std::string WorkDirectories::scratchPlaceOf(const Volume& volume) const
{
    std::string name = FScratchDir;
    // Where others may create names, one of them could make ours first.
    if (isSharedFolder(volume.WorkDir))
        name += "-" + userIdText();
    return normalized(volume.WorkDir + "/" + name);
}

// With a scratch name "Scratch" and user id text "1000", a shared "/tmp" gives
// "/tmp/Scratch-1000." followed by this instance's 16 digits. A folder that is not shared leaves
// out "-1000".
std::string WorkDirectories::scratchFolderOf(const Volume& volume) const
{
    return scratchPlaceOf(volume) + "." + FInstance;
}

// Makes the folder and takes a hold on it, or confirms the hold already there. On true the folder
// is entered in FHeld under its path; on false it is not.
bool WorkDirectories::ensureScratchFolder(const std::string& folder)
{
    if (const auto held = FHeld.find(folder); held != FHeld.end()) {
        // Still the folder held, and closed again should someone have opened it.
        if (isFolderAt(held->second, folder) && checkScratchFolder(folder) == sfsOurs)
            return true;
        // The path no longer leads to the folder held, or that folder fails its check: the old
        // hold is given up before a new folder is made.
        releaseFolder(held->second);
        FHeld.erase(held);
    }
    const std::string parent = Files::directoryOf(folder);
    if (!parent.empty() && !Files::isDirectory(parent))
        (void)Files::createDirectories(parent);
    for (int attempt = 0; attempt < MaxHoldAttempts; ++attempt) {
        if (!makeScratchFolder(folder))
            return false;
        const int held = holdFolder(folder);
        // Someone else may hold the folder for a moment or have removed it; the next turn makes it
        // again if needed.
        if (held < 0)
            continue;
        // Between making and holding, the path may have come to name another folder. A hold on the
        // wrong one would protect nothing, so it is dropped and the try repeated.
        if (isFolderAt(held, folder)) {
            FHeld[folder] = held;
            return true;
        }
        releaseFolder(held);
    }
    return false;
}

// Failures are ignored here, because createFile checks and makes the folder again for each file.
void WorkDirectories::createWorkFolders()
{
    if (!initScratchDir())
        return;
    for (const Volume& volume : FVolumes)
        if (volume.Enabled && stillMounted(volume))
            (void)ensureScratchFolder(scratchFolderOf(volume));
}

// After an unmount the mount point is often still there as a plain folder of the parent file
// system. Comparing file systems keeps work files from landing on that other volume.
bool WorkDirectories::stillMounted(const Volume& volume) const
{
    // The temporary folder may be made anew; a mount point never is.
    if (volume.Priority == 1 && volume.FileSystem == 0)
        return true;
    const uint64_t now = fileSystemOf(volume.WorkDir);
    if (now != 0 && now == volume.FileSystem)
        return true;
    LOG_WARNING(this) << "No longer mounted, no work files there: " << volume.Root;
    return false;
}

// Returns an open file with its size reserved, or null with the reason in result. Volumes are
// tried by rising priority, and a failure on one only moves on to the next.
std::unique_ptr<Files::File> WorkDirectories::createFile(uint64_t size, ErrorCodes::EResult& result)
{
    result = ErrorCodes::resOK;
    // The owner took the name before the scan (initScratchDir); the scan thread never reads
    // the configuration, whose lookup may throw.
    if (FScratchDir.empty()) {
        result = ErrorCodes::resInvalidConfiguration;
        return nullptr;
    }
    bool fakeOutOfSpace = false, fakeAccessDenied = false;
    if (FPretendScratchErrors) {
        // One draw per call: 0 and 1 of 100 each fake an error, about 1% apiece, and the fake
        // applies to every volume this call tries.
        const uint64_t draw = Utils::random64() % 100;
        if (draw == 0) {
            fakeOutOfSpace = true;
            LOG_ERROR(this) << "Faking out of space";
        } else if (draw == 1) {
            fakeAccessDenied = true;
            LOG_ERROR(this) << "Faking access denied";
        }
    }
    for (const auto& [priority, indexes] : FVolumesByPriority) {
        // A random start spreads the files over volumes of equal priority: with three and a start
        // of 2 the order is 2, 0, 1. The group is never empty, since rebuildVolumeByPriority
        // creates it together with its first index, so the remainder is defined.
        const size_t start = size_t(Utils::random64() % indexes.size());
        for (size_t step = 0; step < indexes.size(); ++step) {
            Volume& volume = FVolumes[indexes[(start + step) % indexes.size()]];
            if (!volume.Enabled)
                continue;
            const std::string folder = scratchFolderOf(volume);
            if (!stillMounted(volume)) {
                result = ErrorCodes::resAccessDenied;
                // The volume stays out for later files too, until setState or initVolumeList
                // enables it again.
                volume.Enabled = false;
                continue;
            }
            if (!ensureScratchFolder(folder)) {
                LOG_DEBUG(this) << "Does not exist: " << folder;
                result = ErrorCodes::resAccessDenied;
                volume.Enabled = false;
                continue;
            }
            // A full volume is skipped but stays enabled, so a later call finds it again once
            // space has been freed.
            if (availableBytesOf(volume.WorkDir) < FMinimumFreeSpace) {
                result = ErrorCodes::resOutOfSpace;
                continue;
            }
            if (fakeAccessDenied) {
                result = ErrorCodes::resAccessDenied;
                continue;
            }
            std::unique_ptr<Files::File> file;
            for (int attempt = 0; attempt < MaxNameAttempts; ++attempt) {
                char name[24];
                std::snprintf(name, sizeof name, "/KN%016llX", static_cast<unsigned long long>(Utils::random64()));
                auto candidate = std::make_unique<Files::File>(normalized(folder + name));
                if (candidate->createPrivate(false)) {
                    file = std::move(candidate);
                    break;
                }
                // Only a name already taken is worth another random name; any other error would
                // come back and ends the tries on this volume.
                if (candidate->lastErrno() != EEXIST) {
                    LOG_ERROR(this) << "Could not create " << candidate->fileName() << ": " << candidate->lastError();
                    break;
                }
            }
            if (!file) {
                result = ErrorCodes::resAccessDenied;
                continue;
            }
            // The whole size is claimed now, so a lack of space shows before the engine starts
            // writing.
            if (fakeOutOfSpace || !file->reserve(size)) {
                if (!fakeOutOfSpace)
                    LOG_ERROR(this) << "Could not resize " << file->fileName() << ": " << file->lastError();
                // The file just created must go again, or each failed volume would keep a useless
                // one.
                result = ErrorCodes::resOutOfSpace;
                (void)file->close();
                (void)file->remove();
                continue;
            }
            // Clears the reason that an earlier volume in this call may have left.
            result = ErrorCodes::resOK;
            return file;
        }
    }
    // The last volume that failed decides the reason: one full and then one denied gives
    // resAccessDenied.
    return nullptr;
}

// Clean-up deletes by this test alone, so it must match exactly what createFile makes: "KN" and 16
// upper-case hexadecimal digits, 18 characters in all.
bool WorkDirectories::isWorkFileName(const std::string& name)
{
    if (name.size() != 18 || name.compare(0, 2, "KN") != 0)
        return false;
    for (size_t i = 2; i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

bool WorkDirectories::mayClean(const Volume& volume) const
{
    // A volume on the device just scanned is not written, not even to clean up.
    return !volume.OnScannedDevice && checkScratchFolder(scratchFolderOf(volume)) == sfsOurs;
}

// Returns false when the deadline or the stop request cut it short; callers then leave the folder
// in place for a later clean-up. Files with other names are not touched.
bool WorkDirectories::deleteWorkFilesIn(const std::string& folder, std::chrono::steady_clock::time_point deadline,
    const std::atomic<bool>* stop)
{
    // Listed by name alone: looking at each entry first would cost a busy disk as much again.
    std::vector<std::string> doomed;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error))
        if (const std::string name = entry->path().filename().string(); isWorkFileName(name))
            doomed.push_back(folder + "/" + name);
    // Files::deleteFile deletes regular files only, never a folder or what a link points to.
    for (const std::string& path : doomed) {
        if (std::chrono::steady_clock::now() >= deadline || (stop && stop->load(std::memory_order_relaxed)))
            return false;
        (void)Files::deleteFile(path);
    }
    return true;
}

// Finds the instance folders beside a place, both those still in use and those set aside by
// discardWorkFolders: the two have the same form of name.
std::vector<std::string> WorkDirectories::asideFoldersAt(const std::string& place)
{
    std::vector<std::string> folders;
    const std::string prefix = Files::fileNameOf(place) + ".";
    // Ends with its separator ("/" for the root).
    const std::string parent = place.substr(0, place.size() - prefix.size() + 1);
    for (Files::DirectoryEntry entry(parent); !entry.name().empty(); entry.next()) {
        const std::string& name = entry.name();
        // The 16 digits after the prefix are tested by putting "KN" before them and reusing the
        // work file check.
        if (name.size() != prefix.size() + 16 || name.compare(0, prefix.size(), prefix) != 0
            || !isWorkFileName("KN" + name.substr(prefix.size())))
            continue;
        const std::string path = parent + name;
        if (checkScratchFolder(path) == sfsOurs)
            folders.push_back(path);
    }
    return folders;
}

// Gives plain paths, so that deleteLeftovers needs neither FVolumes nor FHeld. The temporary
// folder is included even when no listed volume uses it.
std::vector<std::string> WorkDirectories::leftoverPlaces() const
{
    std::vector<std::string> places;
    if (FScratchDir.empty())
        return places;
    Volume temporary;
    temporary.WorkDir = FTemporaryFolder;
    // When the temporary folder lies on the scanned device it must not be written, so it is not
    // added here either.
    const bool temporaryScanned = std::any_of(FVolumes.begin(), FVolumes.end(),
        [&](const Volume& volume) { return volume.OnScannedDevice && volume.WorkDir == FTemporaryFolder; });
    if (!temporaryScanned)
        places.push_back(scratchPlaceOf(temporary));
    for (const Volume& volume : FVolumes)
        if (!volume.OnScannedDevice)
            places.push_back(scratchPlaceOf(volume));
    // The temporary folder's own volume yields the same place a second time; unique removes only
    // neighbours, hence the sort.
    std::sort(places.begin(), places.end());
    places.erase(std::unique(places.begin(), places.end()), places.end());
    return places;
}

// Clears folders that no instance holds any more, then the place without a suffix. The stop
// request is looked at before each file and after each folder.
void WorkDirectories::deleteLeftovers(const std::vector<std::string>& places, const std::atomic<bool>& stop)
{
    constexpr auto never = std::chrono::steady_clock::time_point::max();
    for (const std::string& place : places) {
        for (const std::string& aside : asideFoldersAt(place)) {
            // Held: a running program's (this one's too), or another clean-up's.
            const int held = holdFolder(aside);
            if (held < 0)
                continue;
            // The folder may have been renamed or replaced before the hold was taken, so the path
            // is checked again before deleting through it. It is removed while still held, so no
            // other clean-up works on it at the same time.
            if (isFolderAt(held, aside) && deleteWorkFilesIn(aside, never, &stop))
                (void)Files::removeDirectory(aside);
            releaseFolder(held);
            if (stop.load(std::memory_order_relaxed))
                return;
        }
        if (checkScratchFolder(place) == sfsOurs && deleteWorkFilesIn(place, never, &stop))
            (void)Files::removeDirectory(place);
    }
}

void WorkDirectories::deleteWorkFilesOf(const Volume& volume)
{
    if (volume.OnScannedDevice)
        return;
    const std::atomic<bool> noStop { false };
    deleteLeftovers({ scratchPlaceOf(volume) }, noStop);
    // This instance's folder is held and so was passed over above. Its files are deleted here, but
    // the folder stays for further work files.
    if (mayClean(volume) && FHeld.count(scratchFolderOf(volume)))
        (void)deleteWorkFilesIn(scratchFolderOf(volume), std::chrono::steady_clock::time_point::max());
}

void WorkDirectories::deleteOldWorkFiles()
{
    if (!initScratchDir())
        return;
    for (const Volume& volume : FVolumes)
        deleteWorkFilesOf(volume);
}

// Empties the held folders first, then removes each one and ends its hold. Folders on the scanned
// device keep both.
void WorkDirectories::removeWorkFolders()
{
    if (!initScratchDir())
        return;
    deleteOldWorkFiles();
    for (const Volume& volume : FVolumes) {
        const auto held = FHeld.find(scratchFolderOf(volume));
        if (held == FHeld.end() || !mayClean(volume))
            continue;
        (void)Files::removeDirectory(held->first);
        releaseFolder(held->second);
        FHeld.erase(held);
    }
}

// Made for a quick end: folders are first renamed aside, then emptied as far as the budget allows.
// What is left keeps a name that asideFoldersAt recognizes, so a later deleteLeftovers can finish
// it.
void WorkDirectories::discardWorkFolders(std::chrono::steady_clock::duration budget)
{
    if (!initScratchDir())
        return;
    // One deadline for all folders together, not one for each.
    const auto deadline = std::chrono::steady_clock::now() + budget;
    std::vector<std::string> doomed;
    for (const Volume& volume : FVolumes) {
        const std::string scratch = scratchFolderOf(volume);
        if (!FHeld.count(scratch) || !mayClean(volume))
            continue;
        // A fresh random suffix keeps the new name apart from this instance's own folder.
        const std::string aside = scratchPlaceOf(volume) + "." + randomHex16();
        // Where the rename cannot be done the folder is emptied where it is, within the same budget.
        doomed.push_back(renameFolderAside(scratch, aside) ? aside : scratch);
    }
    // Still held: another start's clean-up leaves them to this one until they are let go.
    for (const std::string& folder : doomed)
        if (deleteWorkFilesIn(folder, deadline))
            (void)Files::removeDirectory(folder);
    // Comes last, because letting go earlier would open the folders to another clean-up while
    // files are still being deleted. It also ends the holds on folders skipped above.
    releaseWorkFolders();
}

void WorkDirectories::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.member("FScratchDir", FScratchDir).member("FVolumes", FVolumes);
}
