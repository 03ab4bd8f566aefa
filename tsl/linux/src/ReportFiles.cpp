// The report's files on Linux: a temporary file made exclusively beside the target (never
// through a link), written, synced, then renamed over a regular file or, for a picture, renamed
// only where nothing has the name (linked where the file system cannot rename that way).
#include "tsl/src/ReportFiles.h"

#include "foundation/linux/src/ErrnoMapping.h"
#include "foundation/src/Log/LogMacros.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

using namespace TSL;

namespace {

// Goes through the Win32 code that fromErrno yields, since fromWin32Error takes that and not an
// errno.
ErrorCodes::EResult resultOf(int error)
{
    return ErrorCodes::fromWin32Error(ErrorCodes::Linux::fromErrno(error));
}

// Works on the text alone: "a.html" gives ".", "/a.html" gives "/", and "/srv/out/a.html" gives
// "/srv/out".
std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// A written temporary file beside the target; removed again unless kept.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::string& target)
    {
        std::random_device random;
        // Only a name already taken is worth another try; any other errno ends the loop at once.
        // After 16 taken names FError is EEXIST, and write() hands that back.
        for (int attempt = 0; attempt < 16; ++attempt) {
            char suffix[32];
            std::snprintf(suffix, sizeof suffix, ".tmp-%08x", unsigned(random()));
            const std::string candidate = target + suffix;
            // 0666 before the umask, as any new document of the user's.
            const int handle
                = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (handle >= 0) {
                FHandle = handle;
                FPath = candidate;
                return;
            }
            if (errno != EEXIST) {
                FError = errno;
                return;
            }
        }
        FError = EEXIST;
    }
    // Each early return after construction relies on this: the descriptor is closed and the name
    // removed unless keep() was called. An empty FPath means that no file was made, so there is
    // nothing to unlink.
    ~TemporaryFile()
    {
        if (FHandle >= 0)
            ::close(FHandle);
        if (!FKept && !FPath.empty())
            ::unlink(FPath.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    /// 0 or the errno of the step that failed.
    int write(std::string_view data)
    {
        if (FHandle < 0)
            return FError;
        // A write may take only part of the data, so the loop goes on from what is done. Empty
        // data skips it and still gets synced and closed.
        for (size_t done = 0; done < data.size();) {
            const ssize_t written = ::write(FHandle, data.data() + done, data.size() - done);
            if (written < 0 && errno == EINTR)
                continue;
            // A result of 0 sets no errno and would repeat for ever, so it is reported as a full
            // disk.
            if (written <= 0)
                return written == 0 ? ENOSPC : errno;
            done += size_t(written);
        }
        // The data must be on the disk before the rename, or a crash could leave the final name on
        // an incomplete file.
        if (::fsync(FHandle) != 0)
            return errno;
        // The member is cleared first because Linux releases the descriptor even when close
        // reports an error; the destructor must not close that number again.
        const int handle = FHandle;
        FHandle = -1;
        return ::close(handle) == 0 ? 0 : errno;
    }

    const std::string& path() const { return FPath; }
    void keep() { FKept = true; }

private:
    int FHandle = -1;
    int FError = 0;
    std::string FPath;
    bool FKept = false;
};

// A rename or link is an entry in the folder, so the folder needs an fsync of its own to make the
// new name last.
int syncFolder(const std::string& folder)
{
    const int handle = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0)
        return errno;
    const int error = ::fsync(handle) == 0 ? 0 : errno;
    ::close(handle);
    return error;
}

} // namespace

ErrorCodes::EResult TSL::replaceReportFile(const std::string& path, std::string_view data)
{
    const auto fail = [&](const char* what, int error) {
        LOG_ERROR_GLOBAL() << "Cannot " << what << " " << path << ": " << std::strerror(error);
        return resultOf(error);
    };
    struct stat status { };
    // lstat looks at the name itself, so a link is refused even when it leads to a regular file. A
    // missing target fails here and goes on to be created.
    if (::lstat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
        LOG_ERROR_GLOBAL() << "Not a regular file, left alone: " << path;
        return ErrorCodes::resInvalidParameter;
    }
    TemporaryFile temporary(path);
    if (const int error = temporary.write(data))
        return fail("write a new file beside", error);
    if (::rename(temporary.path().c_str(), path.c_str()) != 0)
        return fail("rename a new file to", errno);
    // The temporary name is gone after the rename, so the destructor has nothing to remove.
    temporary.keep();
    // A failure here is reported although the new file already stands under its name.
    if (const int error = syncFolder(folderOf(path)))
        return fail("sync the folder of", error);
    return ErrorCodes::resOK;
}

ErrorCodes::EResult TSL::createReportFile(const std::string& path, std::string_view data)
{
    const auto fail = [&](const char* what, int error) {
        LOG_ERROR_GLOBAL() << "Cannot " << what << " " << path << ": " << std::strerror(error);
        return resultOf(error);
    };
    TemporaryFile temporary(path);
    if (const int error = temporary.write(data))
        return fail("write a new file beside", error);
    if (::renameat2(AT_FDCWD, temporary.path().c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
        // A taken name is an expected answer, so it is returned without a log entry; the
        // destructor removes the temporary file.
        if (errno == EEXIST)
            return ErrorCodes::resAlreadyExists;
        if (errno != EINVAL && errno != ENOSYS)
            return fail("rename a new file to", errno);
        // A file system that cannot rename without replacing: a link fails on an existing name.
        if (::link(temporary.path().c_str(), path.c_str()) != 0)
            return errno == EEXIST ? ErrorCodes::resAlreadyExists : fail("link a new file to", errno);
    } else {
        // Only the rename uses the name up. After a link the file has two names, and the
        // destructor takes the temporary one away.
        temporary.keep();
    }
    if (const int error = syncFolder(folderOf(path)))
        return fail("sync the folder of", error);
    return ErrorCodes::resOK;
}
