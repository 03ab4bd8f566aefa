// Files::Linux: stat, mkdir, rmdir, unlink, the temporary folder, exclusive creation and the
// mount table, with errno kept in the Windows code space (ErrorCodes::Linux::fromErrno).
#include "foundation/linux/src/FileSystemCalls.h"

#include "foundation/linux/src/ErrnoMapping.h"
#include "foundation/src/Files/FileSystem.h"
#include "foundation/src/Files/PathText.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace Files;

namespace {

constexpr uint64_t MicrosecondsPerSecond = 1000000;

FileAttributes attributesOf(const struct statx& status)
{
    FileAttributes attributes;
    attributes.isDirectory = S_ISDIR(status.stx_mode);
    attributes.isReparsePoint = S_ISLNK(status.stx_mode);
    // For a link the system reports the length of the target's path, which is no file size; 0 is
    // given instead.
    attributes.size = attributes.isReparsePoint ? 0 : status.stx_size;
    attributes.lastWriteTime
        = Utils::Time(Linux::microsecondsOf(status.stx_mtime.tv_sec, status.stx_mtime.tv_nsec));
    attributes.lastAccessTime
        = Utils::Time(Linux::microsecondsOf(status.stx_atime.tv_sec, status.stx_atime.tv_nsec));
    // Not every file system records a creation time; without the mask bit the field is not valid
    // and the default stays.
    if (status.stx_mask & STATX_BTIME)
        attributes.creationTime
            = Utils::Time(Linux::microsecondsOf(status.stx_btime.tv_sec, status.stx_btime.tv_nsec));
    return attributes;
}

// The same for the fallback call. struct stat carries no creation time, so that attribute keeps
// its default.
FileAttributes attributesOf(const struct stat& status)
{
    FileAttributes attributes;
    attributes.isDirectory = S_ISDIR(status.st_mode);
    attributes.isReparsePoint = S_ISLNK(status.st_mode);
    attributes.size = attributes.isReparsePoint ? 0 : static_cast<uint64_t>(status.st_size);
    attributes.lastWriteTime
        = Utils::Time(Linux::microsecondsOf(status.st_mtim.tv_sec, status.st_mtim.tv_nsec));
    attributes.lastAccessTime
        = Utils::Time(Linux::microsecondsOf(status.st_atim.tv_sec, status.st_atim.tv_nsec));
    return attributes;
}

// statx for the creation time; fstatat where the kernel has no statx.
uint32_t statusOf(int folder, const char* path, int flags, FileAttributes& attributes)
{
    struct statx status;
    if (::statx(folder, path, flags | AT_NO_AUTOMOUNT, STATX_BASIC_STATS | STATX_BTIME, &status) == 0) {
        attributes = attributesOf(status);
        return 0;
    }
    // Only ENOSYS says that the call itself is absent. Other errors concern the path, and asking
    // again with fstatat would not help.
    if (errno != ENOSYS)
        return ErrorCodes::Linux::lastError();
    struct stat fallback;
    if (::fstatat(folder, path, &fallback, flags | AT_NO_AUTOMOUNT) != 0)
        return ErrorCodes::Linux::lastError();
    attributes = attributesOf(fallback);
    return 0;
}

bool isFolder(const std::string& path)
{
    // stat follows links, so a link to a folder counts as a folder.
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool deviceOf(const std::string& path, dev_t& device)
{
    struct stat status;
    if (::stat(path.c_str(), &status) != 0)
        return false;
    device = status.st_dev;
    return true;
}

std::string currentFolder()
{
    // With a null buffer getcwd allocates the text itself, as long as needed; it has to go back
    // through free. A failure gives an empty string.
    std::unique_ptr<char, decltype(&std::free)> text(::getcwd(nullptr, 0), &std::free);
    return text ? std::string(text.get()) : std::string();
}

std::string resolved(const std::string& path)
{
    // realpath makes the path absolute and resolves links, but fails if a component does not
    // exist; empty means failure here.
    std::unique_ptr<char, decltype(&std::free)> text(::realpath(path.c_str(), nullptr), &std::free);
    return text ? std::string(text.get()) : std::string();
}

// The canonical form of the path, or of its nearest parent that can be resolved.
std::string nearestExisting(std::string path)
{
    // With only /a existing, /a/b/new is tried as /a/b/new, then /a/b, then /a.
    for (;;) {
        if (std::string real = resolved(path); !real.empty())
            return real;
        const size_t cut = path.rfind('/');
        if (cut == std::string::npos || path == "/")
            return {};
        // A cut at 0 keeps the slash, so the root is tried last and not an empty string.
        path.resize(cut == 0 ? 1 : cut);
    }
}

// A plain prefix test is not enough: /mnt/a holds /mnt/a and /mnt/a/x, but not /mnt/ab, so the
// prefix must be followed by the end or a slash. The root ends in a slash itself and would fail
// that test, hence its own case.
bool holds(const std::string& mountPoint, const std::string& path)
{
    if (mountPoint == "/")
        return true;
    return path.compare(0, mountPoint.size(), mountPoint) == 0
        && (path.size() == mountPoint.size() || path[mountPoint.size()] == '/');
}

// Through a close-on-exec descriptor: a child started meanwhile by another thread must not
// inherit it.
std::string readMountInfo()
{
    std::string text;
    const int descriptor = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return text;
    char buffer[8192];
    // Files in /proc do not announce their length, so this reads until nothing more comes. A read
    // error ends the text at what has arrived.
    for (;;) {
        const ssize_t length = ::read(descriptor, buffer, sizeof buffer);
        if (length < 0 && errno == EINTR)
            continue;
        if (length <= 0)
            break;
        text.append(buffer, static_cast<size_t>(length));
    }
    ::close(descriptor);
    return text;
}

} // namespace

uint64_t Linux::microsecondsOf(int64_t seconds, uint32_t nanoseconds)
{
    // Times before 1970 and times too large for the result give 0. The 999999 leaves room for the
    // fraction added below: 2 seconds and 1500 nanoseconds give 2000001.
    if (seconds < 0 || static_cast<uint64_t>(seconds) > (UINT64_MAX - 999999) / MicrosecondsPerSecond)
        return 0;
    return static_cast<uint64_t>(seconds) * MicrosecondsPerSecond + nanoseconds / 1000;
}

std::vector<std::string> Linux::mountPointsOf(const std::string& mountInfo)
{
    // Fields: mount id, parent id, major:minor, root, mount point, options, ...
    std::vector<std::string> result;
    std::istringstream lines(mountInfo);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string field;
        // Reads five fields and keeps the last, the mount point. A line with fewer leaves the
        // stream failed and is skipped.
        for (int i = 0; i < 5 && fields >> field; ++i) { }
        if (!fields)
            continue;
        std::string mountPoint;
        for (size_t i = 0; i < field.size(); ++i) {
            const auto isOctal
                = [&](size_t at) { return at < field.size() && field[at] >= '0' && field[at] <= '7'; };
            // The kernel writes blanks and similar characters in a path as a backslash and three
            // octal digits. \040 becomes 0 * 64 + 4 * 8 + 0 = 32, a space. Splitting at blanks
            // must therefore come before this decoding.
            if (field[i] == '\\' && isOctal(i + 1) && isOctal(i + 2) && isOctal(i + 3)) {
                mountPoint += static_cast<char>(
                    (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
                // Together with the loop's own step this passes over all four characters.
                i += 3;
            } else {
                mountPoint += field[i];
            }
        }
        result.push_back(std::move(mountPoint));
    }
    return result;
}

// The name is taken relative to the folder descriptor, so a listing needs no full paths. Nothing
// is written to attributes when an error is returned.
uint32_t Linux::entryAttributes(int folder, const char* name, FileAttributes& attributes)
{
    if (const uint32_t error = statusOf(folder, name, AT_SYMLINK_NOFOLLOW, attributes); error != 0)
        return error;
    if (attributes.isReparsePoint) {
        // As a listing shows a link to a folder: a folder that is a link. The walk of a tree
        // does not follow it.
        struct stat target;
        // Without AT_SYMLINK_NOFOLLOW this call looks at the target. A link that leads nowhere
        // gives false; the size and times stay those of the link entry.
        attributes.isDirectory
            = ::fstatat(folder, name, &target, AT_NO_AUTOMOUNT) == 0 && S_ISDIR(target.st_mode);
    }
    return 0;
}

uint32_t Files::queryAttributes(const std::string& path, FileAttributes& attributes)
{
    // Flags of 0 follow links, so a link is normally described by its target. The second look, at
    // the link itself, is made only after ENOENT.
    const uint32_t error = statusOf(AT_FDCWD, path.c_str(), 0, attributes);
    // A link that leads nowhere is still something of that name.
    if (error == ErrorCodes::Linux::fromErrno(ENOENT) && !path.empty()
        && statusOf(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, attributes) == 0)
        return 0;
    return error;
}

std::string Files::temporaryFolder()
{
    const char* variable = std::getenv("TMPDIR");
    // TMPDIR counts only if it is set, not empty and names an existing folder. The result ends
    // with a separator, so a file name can be appended directly.
    std::string folder = variable && *variable && isFolder(variable) ? variable : "/tmp";
    normalizeSeparators(folder);
    if (folder.back() != Separator)
        folder += Separator;
    return folder;
}

// O_EXCL makes the test for existence and the creation one step, so two callers cannot both get
// cnrCreated for one name. cnrExists is kept apart from other failures, so a caller can tell a
// taken name from a folder that cannot be written.
ECreateNewResult Files::createNewFile(const std::string& path)
{
    int descriptor;
    do
        descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0)
        return errno == EEXIST ? cnrExists : cnrFailed;
    ::close(descriptor);
    return cnrCreated;
}

bool Files::createDirectory(const std::string& path) { return ::mkdir(path.c_str(), 0777) == 0; }

bool Files::deleteFile(const std::string& path)
{
    // lstat sees a link as a link, so links are refused like folders and devices.
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    return ::unlink(path.c_str()) == 0;
}

// rmdir removes empty folders only; a folder with content gives false.
bool Files::removeDirectory(const std::string& path) { return ::rmdir(path.c_str()) == 0; }

// Makes the path absolute, resolves it as far as it exists, then looks for the mount point above
// it on the same device. With a volume mounted at /mnt/usb, /mnt/usb/new.txt gives /mnt/usb/ even
// before the file exists. Empty means that the path could not be placed.
std::string Files::volumePathOf(const std::string& path)
{
    std::string full = path;
    normalizeSeparators(full);
    if (full.empty())
        return {};
    if (full.front() != '/') {
        const std::string current = currentFolder();
        if (current.empty())
            return {};
        full = current + '/' + full;
    }
    const std::string real = nearestExisting(full);
    dev_t device;
    if (real.empty() || !deviceOf(real, device))
        return {};

    // The longest mount point above the path that is the same file system; comparing devices
    // passes over mount points hidden by a later mount on the same place.
    std::vector<std::string> mountPoints = Linux::mountPointsOf(readMountInfo());
    // Longest first, so the first match is the innermost mount: /mnt/usb is tried before /mnt and
    // the root.
    std::stable_sort(mountPoints.begin(), mountPoints.end(),
        [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    std::string found;
    for (const std::string& mountPoint : mountPoints) {
        dev_t mountDevice;
        if (holds(mountPoint, real) && deviceOf(mountPoint, mountDevice) && mountDevice == device) {
            found = mountPoint;
            break;
        }
    }
    if (found.empty()) {
        // No mount table to read: climb while the parent is on the same device.
        found = real;
        while (found != "/") {
            // realpath gave an absolute path, so a slash is always found; a cut at 0 means that
            // the parent is the root.
            const size_t cut = found.rfind('/');
            const std::string parent = cut == 0 ? "/" : found.substr(0, cut);
            dev_t parentDevice;
            if (!deviceOf(parent, parentDevice) || parentDevice != device)
                break;
            found = parent;
        }
    }
    // The root already ends in a slash and must not get a second one.
    if (found.back() != '/')
        found += '/';
    return found;
}
