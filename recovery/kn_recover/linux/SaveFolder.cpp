#include "recovery/kn_recover/SaveFolder.h"

#include "foundation/linux/src/DescriptorIO.h"
#include "foundation/linux/src/InvokingUser.h"
#include "foundation/src/Files/SafeFileName.h"
#include "recovery/kn_recover/ReservedNames.h"
#include "recovery/kn_recover/SavedFile.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int KMaxAttempts = 10000;

constexpr size_t KMaxNameBytes = 255;
constexpr size_t KMaxKeptExtensionBytes = 32;

/// "name (n).ext" for the nth clash, itself a safe component. Long names are cut in their stem,
/// never in the number or the extension: two names equal after the cut still get names of
/// their own.
std::string numbered(const std::string& name, int n, bool keepExtension)
{
    const size_t dot = keepExtension ? name.rfind('.') : std::string::npos;
    const bool split = dot != std::string::npos && dot != 0 && name.size() - dot <= KMaxKeptExtensionBytes;
    std::string base = split ? name.substr(0, dot) : name;
    const std::string suffix = " (" + std::to_string(n) + ")" + (split ? name.substr(dot) : "");
    size_t room = KMaxNameBytes - suffix.size();
    if (base.size() > room) {
        // The name is valid UTF-8 (a safe name): cut on a character boundary.
        while (room > 0 && (uint8_t(base[room]) & 0xC0) == 0x80)
            --room;
        base.resize(room);
    }
    return Files::safeFileName(base + suffix);
}

/// The name without the characters that FAT, exFAT and NTFS refuse, for a save folder on such
/// a volume (the kernel's drivers answer EINVAL, exfat-fuse ENOENT).
std::string portable(std::string name)
{
    for (char& c : name)
        if (c == ':' || c == '?' || c == '*' || c == '"' || c == '<' || c == '>' || c == '|')
            c = '_';
    return name;
}

/// Whether making a name inside an open folder failed for the name itself.
bool refused(int error) { return error == EINVAL || error == ENOENT; }

/// Opens (making it when missing) the folder part inside parent, never following a link;
/// -1 with errno when every candidate name is taken by something else or the system refuses.
int enterFolder(int parent, std::string part, std::string& used)
{
    for (int n = 0; n < KMaxAttempts; ++n) {
        used = n == 0 ? part : numbered(part, n, false);
        if (::mkdirat(parent, used.c_str(), 0777) == 0) {
            (void)Utils::Linux::InvokingUser::instance().handOver(parent, used.c_str(), true);
        } else if (errno != EEXIST) {
            if (!refused(errno) || portable(part) == part)
                return -1;
            part = portable(part);
            n = -1;
            continue;
        }
        const int handle = ::openat(parent, used.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (handle >= 0)
            return handle;
        // A file, a link or a device of that name: pass it by.
        if (errno != ENOTDIR && errno != ELOOP)
            return -1;
    }
    errno = EEXIST;
    return -1;
}

constexpr char KTemporaryStart[] = ".kn_recover-";
constexpr char KTemporaryEnd[] = ".part";

/// The process that made a temporary file of ours (".kn_recover-PID-N.part"), 0 for any
/// other name.
pid_t temporaryOwner(const std::string& name)
{
    const size_t start = sizeof KTemporaryStart - 1;
    const size_t end = sizeof KTemporaryEnd - 1;
    if (name.size() <= start + end || name.compare(0, start, KTemporaryStart) != 0
        || name.compare(name.size() - end, end, KTemporaryEnd) != 0)
        return 0;
    const std::string token = name.substr(start, name.size() - start - end);
    const size_t dash = token.find('-');
    const auto digits = [](const std::string& text) {
        return !text.empty() && text.size() <= 9 && text.find_first_not_of("0123456789") == std::string::npos;
    };
    if (dash == std::string::npos || !digits(token.substr(0, dash)) || !digits(token.substr(dash + 1)))
        return 0;
    return pid_t(std::stol(token.substr(0, dash)));
}

/// Deletes the temporary files an earlier run left in the folder when it was killed: those of
/// ours whose process is gone. A file of a running process (this one, or another run into the
/// same folder) and every other file stay.
void removeLeftTemporaries(int folder)
{
    const int handle = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0)
        return;
    DIR* listing = ::fdopendir(handle);
    if (!listing) {
        Utils::Linux::closeHandle(handle);
        return;
    }
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(listing)) {
        const pid_t owner = temporaryOwner(entry->d_name);
        if (owner <= 0 || owner == ::getpid() || ::kill(owner, 0) == 0 || errno != ESRCH)
            continue;
        struct stat status { };
        if (::fstatat(folder, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(status.st_mode))
            stale.emplace_back(entry->d_name);
    }
    ::closedir(listing);
    for (const std::string& name : stale)
        (void)::unlinkat(folder, name.c_str(), 0);
}

/// A private file in the folder that no other file's name can take: unnamed where the file
/// system allows (it vanishes with the process), else a hidden name of this process. -1 with
/// errno when the system refuses.
int createTemporary(int folder, std::string& name)
{
    name.clear();
    int handle = ::openat(folder, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, 0600);
    if (handle >= 0)
        return handle;
    static std::atomic<uint64_t> counter { 0 };
    for (int n = 0; n < KMaxAttempts; ++n) {
        name = KTemporaryStart + std::to_string(::getpid()) + "-" + std::to_string(counter++) + KTemporaryEnd;
        handle = ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (handle >= 0 || errno != EEXIST)
            return handle;
    }
    return -1;
}

/// The key of the folder below the save folder that folders ask for, as ReservedNames keys it.
std::string folderKey(const std::vector<std::string>& folders)
{
    std::string key;
    for (const std::string& folder : folders)
        key += Files::safeFileName(folder) + "/";
    return key;
}

} // namespace

SaveFolder::SaveFolder()
    : FReserved(std::make_shared<ReservedNames>())
{
}

SaveFolder::~SaveFolder()
{
    if (FHandle >= 0)
        Utils::Linux::closeHandle(FHandle);
}

bool SaveFolder::open(const std::string& path)
{
    if (FHandle >= 0)
        Utils::Linux::closeHandle(FHandle);
    // The user's own path may pass through links; only names from the medium are kept from them.
    FHandle = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return FHandle >= 0;
}

void SaveFolder::reserve(const std::vector<std::string>& folders, const std::string& name)
{
    FReserved->reserve(folderKey(folders), Files::safeFileName(name));
}

void SaveFolder::release(const std::vector<std::string>& folders, const std::string& name)
{
    FReserved->release(folderKey(folders), Files::safeFileName(name));
}

std::unique_ptr<SavedFile> SaveFolder::create(
    const std::vector<std::string>& folders, const std::string& name, std::string& error, bool ownName)
{
    if (FHandle < 0) {
        error = "the folder is not open";
        return nullptr;
    }
    int parent = ::dup(FHandle);
    std::string relative;
    for (const std::string& folder : folders) {
        std::string used;
        const int inner = parent >= 0 ? enterFolder(parent, Files::safeFileName(folder), used) : -1;
        const int saved = errno;
        if (parent >= 0)
            Utils::Linux::closeHandle(parent);
        if (inner < 0) {
            error = std::strerror(saved);
            return nullptr;
        }
        parent = inner;
        relative += used + "/";
    }
    if (parent < 0) {
        error = std::strerror(errno);
        return nullptr;
    }
    std::string temporary;
    const int handle = createTemporary(parent, temporary);
    if (handle >= 0 && !temporary.empty())
        sweepOnce(parent);
    if (handle >= 0) {
        auto file
            = std::make_unique<SavedFile>(parent, handle, temporary, Files::safeFileName(name), relative);
        file->setReservedNames(FReserved, folderKey(folders), ownName);
        return file;
    }
    error = std::strerror(errno);
    Utils::Linux::closeHandle(parent);
    return nullptr;
}

void SaveFolder::sweepOnce(int folder)
{
    struct stat status { };
    if (::fstat(folder, &status) != 0)
        return;
    {
        const std::lock_guard lock(FSweptLock);
        if (!FSwept.insert({ uint64_t(status.st_dev), uint64_t(status.st_ino) }).second)
            return;
    }
    removeLeftTemporaries(folder);
}

std::string SaveFolder::candidateName(const std::string& wanted, int n)
{
    return n == 0 ? wanted : numbered(wanted, n, true);
}

std::string SaveFolder::portableName(const std::string& name) { return portable(name); }

bool SaveFolder::nameRefused(int error) { return refused(error); }

int SaveFolder::writeError(const std::string& path)
{
    // The rights of the effective user, as the files will be made with them; a read-only file
    // system answers EROFS.
    return ::faccessat(AT_FDCWD, path.c_str(), W_OK | X_OK, AT_EACCESS) == 0 ? 0 : errno;
}
