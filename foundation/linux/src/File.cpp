// Files::File on Linux: one descriptor, opened O_CLOEXEC; sharing through flock.
#include "foundation/src/Files/File.h"

#include "foundation/linux/src/DescriptorIO.h"
#include "foundation/linux/src/ErrnoMapping.h"
#include "foundation/src/Files/Folder.h"
#include "foundation/src/Log/ObjectDumper.h"
#include "foundation/src/Utils/UTFConversion.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

using namespace Files;

namespace {

// A signal can interrupt an open that has to wait, so EINTR means try again, not failure.
int openRetrying(const char* path, int flags, mode_t mode = 0)
{
    int descriptor;
    do
        descriptor = ::open(path, flags, mode);
    while (descriptor < 0 && errno == EINTR);
    return descriptor;
}

// Takes the sharing lock; EBUSY when another opener holds a conflicting one.
int lockSharing(int descriptor, bool exclusive)
{
    // LOCK_NB makes a conflict answer at once instead of waiting. The lock belongs to the open
    // file, so closing the descriptor releases it; no unlock call is needed.
    int result;
    do
        result = ::flock(descriptor, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result == 0)
        return 0;
    // EBUSY has a row in the errno table (code 32), EWOULDBLOCK has none.
    return errno == EWOULDBLOCK ? EBUSY : errno;
}

// The system refuses writes through a read-only descriptor with EBADF (or EINVAL for
// ftruncate); callers expect "access denied" for that.
int writeRefusal(int error, bool writable)
{
    // On a writable file EBADF and EINVAL keep their own meaning.
    return !writable && (error == EBADF || error == EINVAL) ? EACCES : error;
}

} // namespace

File::File(std::string path)
    : FName(std::move(path))
{
}

File::File(std::u16string_view path)
    : FName(Utils::toUTF8(path))
{
}

// The result of this close is dropped. A caller that must know whether written data arrived has to
// call close itself.
File::~File()
{
    if (isOpen())
        (void)close();
}

void File::succeed()
{
    FLastError = 0;
    FLastErrno = 0;
}

// Keeps both forms of the error in step: the raw errno and its Windows code.
void File::fail(int error)
{
    FLastErrno = error;
    FLastError = ErrorCodes::Linux::fromErrno(error);
}

// Answers false so that callers can return it directly. Misuse is reported as EINVAL, code 87.
bool File::failWrongState()
{
    fail(EINVAL);
    return false;
}

// FHandle is set only after the checks and the lock have passed, so a failed open leaves the
// object closed and ready for another try.
bool File::open(bool writable)
{
    if (isOpen())
        return failWrongState();
    const int descriptor = openRetrying(FName.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0) {
        fail(errno);
        return false;
    }
    // Examines the descriptor rather than the path, so the checks apply to what was really opened.
    // Regular files get a shared lock even when writable: several openers can coexist, and only an
    // exclusive holder conflicts. Devices can be opened for reading and take no lock.
    struct stat status { };
    int error = 0;
    if (::fstat(descriptor, &status) != 0)
        error = errno;
    else if (S_ISDIR(status.st_mode))
        error = EISDIR;
    else if (writable && !S_ISREG(status.st_mode))
        error = EPERM;
    else if (S_ISREG(status.st_mode))
        error = lockSharing(descriptor, false);
    // The error sits in its own variable because close may overwrite errno.
    if (error != 0) {
        ::close(descriptor);
        fail(error);
        return false;
    }
    FHandle = descriptor;
    FWritable = writable;
    succeed();
    return true;
}

bool File::create(bool exclusive) { return createFile(exclusive, false, false); }

bool File::createNew(bool exclusive) { return createFile(exclusive, true, false); }

bool File::createPrivate(bool exclusive) { return createFile(exclusive, true, true); }

// Shared body of the three create calls. mustBeNew refuses an existing name; without it an
// existing regular file is emptied. ownerOnly sets the rights to 0600 whatever the umask is.
bool File::createFile(bool exclusive, bool mustBeNew, bool ownerOnly)
{
    if (isOpen())
        return failWrongState();
    // Look before opening: opening a device node or a FIFO can have effects of its own.
    struct stat status { };
    // With mustBeNew the look is not needed: O_EXCL refuses any existing name, a symbolic link
    // included.
    if (!mustBeNew && ::lstat(FName.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
        fail(S_ISDIR(status.st_mode) ? EISDIR : S_ISLNK(status.st_mode) ? ELOOP : EPERM);
        return false;
    }
    // O_TRUNC is left out on purpose: the old content may be cleared only once the lock is held,
    // or a file in use by another opener would be emptied before the conflict showed.
    const int flags = O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | (mustBeNew ? O_EXCL : 0);
    const int descriptor = openRetrying(FName.c_str(), flags, ownerOnly ? 0600 : 0666);
    if (descriptor < 0) {
        fail(errno);
        return false;
    }
    // The chain works through its conditions: a step that succeeds makes its condition false and
    // control falls to the next one. So the order is type check, rights, lock, truncation, and the
    // first failure skips the rest.
    int error = 0;
    if (::fstat(descriptor, &status) != 0)
        error = errno;
    else if (!S_ISREG(status.st_mode))
        error = EPERM; // replaced between the look and the open
    else if (ownerOnly && (status.st_mode & 07777) != 0600 && ::fchmod(descriptor, 0600) != 0)
        error = errno; // a umask that takes the owner's own rights away
    else if ((error = lockSharing(descriptor, exclusive)) == 0 && !mustBeNew
        && ::ftruncate(descriptor, 0) != 0)
        error = errno;
    if (error != 0) {
        ::close(descriptor);
        // A file this call made is no one else's: it does not stay behind half made.
        if (ownerOnly)
            ::unlink(FName.c_str());
        fail(error);
        return false;
    }
    FHandle = descriptor;
    FWritable = true;
    succeed();
    return true;
}

// Creates the file relative to the folder's descriptor, so renaming the folder or swapping a part
// of its path meanwhile cannot redirect it. FName takes no part in this. O_EXCL guarantees that
// the file is new, which is why the failure path may unlink it.
bool File::createPrivateIn(const Folder& folder, const std::string& name, bool exclusive)
{
    if (isOpen() || !folder.isOpen() || !Folder::isComponent(name))
        return failWrongState();
    int descriptor;
    do
        descriptor = ::openat(folder.handle(), name.c_str(),
            O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        fail(errno);
        return false;
    }
    struct stat status { };
    int error = 0;
    if (::fstat(descriptor, &status) != 0)
        error = errno;
    else if ((status.st_mode & 07777) != 0600 && ::fchmod(descriptor, 0600) != 0)
        error = errno;
    else
        error = lockSharing(descriptor, exclusive);
    if (error != 0) {
        ::close(descriptor);
        (void)::unlinkat(folder.handle(), name.c_str(), 0);
        fail(error);
        return false;
    }
    FHandle = descriptor;
    FWritable = true;
    succeed();
    return true;
}

bool File::remove()
{
    if (isOpen())
        return failWrongState();
    // lstat does not follow links, so a symbolic link is refused with EPERM instead of being
    // judged by its target.
    struct stat status { };
    if (::lstat(FName.c_str(), &status) != 0) {
        fail(errno);
        return false;
    }
    // Only regular files are ever deleted.
    if (!S_ISREG(status.st_mode)) {
        fail(S_ISDIR(status.st_mode) ? EISDIR : EPERM);
        return false;
    }
    if (::unlink(FName.c_str()) != 0) {
        fail(errno);
        return false;
    }
    succeed();
    return true;
}

bool File::close()
{
    if (!isOpen()) {
        fail(ENOENT);
        return false;
    }
    // The fields are reset whatever close answers. The number may already belong to a file another
    // thread has opened, so a second close could hit that one.
    const int result = ::close(FHandle);
    FHandle = -1;
    FWritable = false;
    // After EINTR the descriptor is gone all the same; any other error (EIO on a network
    // file system) may mean written data was lost.
    if (result != 0 && errno != EINTR) {
        fail(errno);
        return false;
    }
    succeed();
    return true;
}

bool File::flush()
{
    if (!isOpen())
        return false;
    // EINVAL means that the descriptor's kind, such as some special files, does not support
    // syncing; that counts as done.
    if (::fdatasync(FHandle) != 0 && errno != EINVAL) {
        fail(errno);
        return false;
    }
    return true;
}

// Reads until size bytes are in or the file ends. With 60 bytes left, a request for 100 returns 60
// and error 0. After a real error the count so far is returned too, so only the recorded error
// tells the two apart.
uint32_t File::read(void* buffer, uint32_t size)
{
    if (!isOpen()) {
        failWrongState();
        return 0;
    }
    uint32_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(FHandle, static_cast<uint8_t*>(buffer) + done, size - done);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            fail(errno);
            return done;
        }
        if (got == 0)
            break;
        done += uint32_t(got);
    }
    succeed();
    return done;
}

uint32_t File::write(const void* buffer, uint32_t size)
{
    if (!isOpen()) {
        failWrongState();
        return 0;
    }
    uint32_t done = 0;
    while (done < size) {
        const ssize_t put = ::write(FHandle, static_cast<const uint8_t*>(buffer) + done, size - done);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            fail(writeRefusal(errno, FWritable));
            return done;
        }
        // Without this a write that takes nothing would repeat forever; it is reported as a full
        // disk.
        if (put == 0) {
            fail(ENOSPC);
            return done;
        }
        done += uint32_t(put);
    }
    succeed();
    return done;
}

uint64_t File::position()
{
    if (!isOpen()) {
        failWrongState();
        return Utils::InvalidPosition;
    }
    const off_t current = ::lseek(FHandle, 0, SEEK_CUR);
    if (current < 0) {
        fail(errno);
        return Utils::InvalidPosition;
    }
    succeed();
    return uint64_t(current);
}

uint64_t File::size()
{
    if (!isOpen()) {
        failWrongState();
        return Utils::InvalidPosition;
    }
    // sizeOf also covers block devices, which open admits for reading.
    uint64_t bytes = 0;
    if (const int error = Utils::Linux::sizeOf(FHandle, bytes); error != 0) {
        fail(error);
        return Utils::InvalidPosition;
    }
    succeed();
    return bytes;
}

uint64_t File::seek(int64_t offset, uint32_t origin)
{
    if (!isOpen() || origin > Utils::soEnd) {
        failWrongState();
        return Utils::InvalidPosition;
    }
    // Indexed by origin, so the order must match the Utils::so constants; the check against soEnd
    // above bounds the index.
    static const int Whence[] = { SEEK_SET, SEEK_CUR, SEEK_END };
    const off_t target = ::lseek(FHandle, off_t(offset), Whence[origin]);
    if (target < 0) {
        fail(errno);
        return Utils::InvalidPosition;
    }
    succeed();
    return uint64_t(target);
}

bool File::setSize(uint64_t size)
{
    if (!isOpen())
        return failWrongState();
    // off_t is signed: a larger value would turn negative in the casts below.
    if (size > uint64_t(INT64_MAX))
        return failWrongState();
    // The position is moved first and so ends at the new size, whether the file grows or shrinks.
    // It stays there even if ftruncate then fails.
    if (seek(int64_t(size), Utils::soBegin) != size)
        return false;
    int result;
    do
        result = ::ftruncate(FHandle, off_t(size));
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        fail(writeRefusal(errno, FWritable));
        return false;
    }
    succeed();
    return true;
}

// Allocates the disk blocks up front, so that a full disk shows here and not in a later write. As
// setSize finishes the job, the file is exactly size bytes long and the position is at its end.
bool File::reserve(uint64_t size)
{
    if (!isOpen())
        return failWrongState();
    if (size > uint64_t(INT64_MAX))
        return failWrongState();
    // posix_fallocate refuses a length of 0 with EINVAL, so that case goes straight to setSize.
    if (size > 0) {
        int error;
        // posix_fallocate returns its error and does not set errno.
        do
            error = ::posix_fallocate(FHandle, 0, off_t(size));
        while (error == EINTR);
        if (error != 0) {
            fail(writeRefusal(error, FWritable));
            return false;
        }
    }
    // posix_fallocate never shrinks a longer file.
    return setSize(size);
}

void File::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.member("FLastError", FLastError)
        .member("FLastErrno", FLastErrno)
        .member("FWritable", FWritable)
        .member("FName", FName)
        .member("FHandle", FHandle);
}
