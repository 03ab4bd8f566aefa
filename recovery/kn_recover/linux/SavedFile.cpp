#include "recovery/kn_recover/SavedFile.h"

#include "fileinf/src/FileInfo.h"
#include "fileinf/src/Identification.h"
#include "foundation/linux/src/DescriptorIO.h"
#include "foundation/linux/src/InvokingUser.h"
#include "foundation/src/Files/File.h"
#include "foundation/src/Files/SafeFileName.h"
#include "recovery/kn_recover/ReservedNames.h"
#include "recovery/kn_recover/SaveFolder.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int KMaxAttempts = 10000;

// Where a file system cannot rename without replacing, the check and the rename of this
// process's writers take turns.
std::mutex renameLock;

} // namespace

SavedFile::SavedFile(int folder, int handle, std::string temporary, std::string wanted, std::string folderPath)
    : FFolder(folder)
    , FHandle(handle)
    , FTemporary(std::move(temporary))
    , FWanted(std::move(wanted))
    , FFolderPath(std::move(folderPath))
{
}

SavedFile::~SavedFile()
{
    discard();
    if (FHandle >= 0)
        Utils::Linux::closeHandle(FHandle);
    if (FFolder >= 0)
        Utils::Linux::closeHandle(FFolder);
}

bool SavedFile::write(const uint8_t* bytes, uint32_t length)
{
    if (FHandle < 0)
        return false;
    uint64_t done = 0;
    const int error = Utils::Linux::writeFully(FHandle, FWritten, length, bytes, done);
    if (error != 0 || done != length) {
        // A target that takes nothing more without an error is full all the same.
        if (FWriteError.empty())
            FWriteError = std::strerror(error != 0 ? error : ENOSPC);
        return false;
    }
    FWritten += length;
    return true;
}

void SavedFile::finish()
{
    if (FHandle < 0)
        return;
    // Written private; saved, it is the user's, with the ordinary mode (best effort: a file
    // system without owners keeps its own).
    (void)Utils::Linux::InvokingUser::instance().handOver(FHandle, false);
    if (FNamer) {
        const std::string name = FNamer(*this);
        if (!name.empty())
            FWanted = Files::safeFileName(name);
    }
    // Synced before it takes its name: after a crash a file under its final name is whole.
    bool finished = ::fdatasync(FHandle) == 0 && publish();
    if (!finished)
        FError = std::strerror(errno);
    // The line follows the name at once: a kill between the two is the only way to a file
    // without its line. Should the close still fail, the file goes and a later line says so.
    if (finished && FPublished)
        FPublished(FRelativePath);
    const int handle = FHandle;
    FHandle = -1;
    // close reports what a full or failing disk did with the last writes.
    if (::close(handle) != 0 && finished) {
        FError = std::strerror(errno);
        finished = false;
    }
    if (!finished && !FRelativePath.empty()) {
        (void)::unlinkat(FFolder, FRelativePath.substr(FFolderPath.size()).c_str(), 0);
        FRelativePath.clear();
    }
    FFinished = finished;
}

std::unique_ptr<FileInf::FileInfo> SavedFile::identifyWritten() const
{
    // The file is written through a descriptor of its own, which may have no name yet: it is
    // read back through the process's link to it.
    Files::File written("/proc/self/fd/" + std::to_string(FHandle));
    if (FHandle < 0 || !written.open(false))
        return std::make_unique<FileInf::FileInfo>();
    return FileInf::identifyStream(written);
}

bool SavedFile::publish()
{
    for (int n = 0; n < KMaxAttempts; ++n) {
        const std::string name = SaveFolder::candidateName(FWanted, n);
        // A present file's name is its own, wherever its copy finishes among the others'.
        if (FReserved && !(n == 0 && FOwnName) && FReserved->reserved(FFolderKey, name, FPortable))
            continue;
        int result;
        if (FTemporary.empty()) {
            // An unnamed file gets its first link; linkat never replaces.
            const std::string self = "/proc/self/fd/" + std::to_string(FHandle);
            result = ::linkat(AT_FDCWD, self.c_str(), FFolder, name.c_str(), AT_SYMLINK_FOLLOW);
        } else {
            result = ::renameat2(FFolder, FTemporary.c_str(), FFolder, name.c_str(), RENAME_NOREPLACE);
            if (result != 0 && errno == EINVAL) {
                const std::lock_guard lock(renameLock);
                struct stat status { };
                if (::fstatat(FFolder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
                    errno = EEXIST;
                } else if (errno == ENOENT) {
                    result = ::renameat(FFolder, FTemporary.c_str(), FFolder, name.c_str());
                }
            }
            if (result == 0)
                FTemporary.clear();
        }
        if (result == 0) {
            FRelativePath = FFolderPath + name;
            return true;
        }
        if (SaveFolder::nameRefused(errno) && SaveFolder::portableName(FWanted) != FWanted) {
            FWanted = SaveFolder::portableName(FWanted);
            FPortable = true;
            n = -1;
            continue;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
}

void SavedFile::discard()
{
    if (FFinished || FDiscarded)
        return;
    FDiscarded = true;
    if (FHandle >= 0) {
        Utils::Linux::closeHandle(FHandle);
        FHandle = -1;
    }
    if (!FTemporary.empty())
        (void)::unlinkat(FFolder, FTemporary.c_str(), 0);
}
