// Files::Folder on Linux: an O_DIRECTORY descriptor; entries through the *at calls, a move
// through renameat2 with RENAME_NOREPLACE (plain rename would replace an existing file).
#include "foundation/src/Files/Folder.h"

#include "foundation/linux/src/DescriptorIO.h"
#include "foundation/linux/src/ErrnoMapping.h"
#include "foundation/linux/src/FileSystemCalls.h"
#include "foundation/linux/src/InvokingUser.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Files;

// Both names exist between the two calls, so an interruption leaves the file with two names rather
// than none. A relative source is resolved from the current directory, while name is looked up in
// folder.
int Linux::moveByLink(int folder, const char* source, const char* name)
{
    if (::linkat(AT_FDCWD, source, folder, name, 0) != 0)
        return errno;
    if (::unlink(source) != 0) {
        // Saved first, because the unlinkat below may overwrite errno.
        const int error = errno;
        // Two names for one file is no move: the new one goes again.
        (void)::unlinkat(folder, name, 0);
        return error;
    }
    return 0;
}

Folder::Folder(std::string path)
    : FPath(std::move(path))
{
}

Folder::~Folder()
{
    if (isOpen())
        (void)close();
}

void Folder::succeed()
{
    FLastError = 0;
    FLastErrno = 0;
}

// Takes an errno value and keeps it beside its mapped code, so both always describe the same
// failure.
void Folder::fail(int error)
{
    FLastErrno = error;
    FLastError = ErrorCodes::Linux::fromErrno(error);
}

// Keeps the *at calls inside the open folder: a slash or ".." would lead out of it. An embedded
// NUL is refused because c_str() would end there, and "a\0b" would act on the entry "a".
bool Folder::isComponent(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos
        && name.find('\0') == std::string::npos;
}

bool Folder::open()
{
    // A second open would overwrite FHandle and leak the descriptor it holds.
    if (isOpen()) {
        fail(EINVAL);
        return false;
    }
    int descriptor;
    do
        descriptor = ::open(FPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        fail(errno);
        return false;
    }
    FHandle = descriptor;
    succeed();
    return true;
}

bool Folder::close()
{
    if (!isOpen()) {
        fail(ENOENT);
        return false;
    }
    Utils::Linux::closeHandle(FHandle);
    FHandle = -1;
    succeed();
    return true;
}

// Answers false only when the entry is known to be absent; EACCES, for example, answers true with
// the error recorded. A dangling symbolic link counts as an entry, since links are not followed.
bool Folder::hasEntry(const std::string& name)
{
    if (!isOpen() || !isComponent(name)) {
        fail(EINVAL);
        return true; // cannot tell
    }
    struct stat status { };
    if (::fstatat(FHandle, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        succeed();
        return true;
    }
    const int error = errno;
    // An absent entry is recorded as a failure too, so false comes with ENOENT or ENOTDIR set.
    fail(error);
    return error != ENOENT && error != ENOTDIR;
}

Folder::EMoveResult Folder::moveHere(const std::string& source, const std::string& name)
{
    if (!isOpen() || !isComponent(name)) {
        fail(EINVAL);
        return mrFailed;
    }
    int error = 0;
    if (::renameat2(AT_FDCWD, source.c_str(), FHandle, name.c_str(), RENAME_NOREPLACE) != 0) {
        error = errno;
        // File systems that do not know the flag refuse it as such; a link cannot replace.
        if (error == EINVAL || error == ENOSYS || error == EOPNOTSUPP)
            error = Linux::moveByLink(FHandle, source.c_str(), name.c_str());
    }
    // The error may come from either way of moving: EEXIST from the rename or from the link both
    // end as mrTargetExists.
    if (error == 0) {
        succeed();
        return mrMoved;
    }
    fail(error);
    if (error == EEXIST)
        return mrTargetExists;
    // Neither a rename nor a hard link can cross file systems, so EXDEV gets its own answer.
    return error == EXDEV ? mrOtherVolume : mrFailed;
}

bool Folder::handOverToUser(const std::string& name, bool isFolder)
{
    if (!isOpen() || !isComponent(name)) {
        fail(EINVAL);
        return false;
    }
    if (const int error = Utils::Linux::InvokingUser::instance().handOver(FHandle, name.c_str(), isFolder); error != 0) {
        fail(error);
        return false;
    }
    succeed();
    return true;
}

bool Folder::removeFile(const std::string& name)
{
    if (!isOpen() || !isComponent(name)) {
        fail(EINVAL);
        return false;
    }
    struct stat status { };
    if (::fstatat(FHandle, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        fail(errno);
        return false;
    }
    // Without this check unlinkat would also remove symbolic links, sockets and device nodes; only
    // regular files may go.
    if (!S_ISREG(status.st_mode)) {
        fail(S_ISDIR(status.st_mode) ? EISDIR : EPERM);
        return false;
    }
    if (::unlinkat(FHandle, name.c_str(), 0) != 0) {
        fail(errno);
        return false;
    }
    succeed();
    return true;
}

// Makes created, moved or removed names durable; syncing a file does not by itself cover its entry
// in the folder.
bool Folder::sync()
{
    if (!isOpen()) {
        fail(EINVAL);
        return false;
    }
    // Some file systems cannot sync a folder at all (EINVAL): there is nothing to wait for.
    if (::fsync(FHandle) != 0 && errno != EINVAL) {
        fail(errno);
        return false;
    }
    succeed();
    return true;
}
