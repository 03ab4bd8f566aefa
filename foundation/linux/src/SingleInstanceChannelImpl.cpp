// Utils::Linux::SingleInstanceChannelImpl and the folder it works in.
#include "foundation/linux/src/SingleInstanceChannelImpl.h"

#include "foundation/linux/src/ErrnoMapping.h"
#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Utils/SystemError.h"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Utils::Linux;

namespace {

// The description is looked up by the program's own error code, so the errno value is mapped
// through fromErrno first.
std::string errorText(int error)
{
    return Utils::systemErrorDescription(int32_t(ErrorCodes::Linux::fromErrno(error)));
}

// Answers the descriptor, or -1 with errno as openat left it. O_CLOEXEC matters most for the
// marker: a started child that inherited its descriptor would keep the lock held after this
// process has ended. O_NOFOLLOW refuses a link only in the last component of name. mode counts
// only when flags hold O_CREAT.
int openRetrying(int folder, const char* name, int flags, mode_t mode = 0)
{
    int descriptor;
    do
        descriptor = ::openat(folder, name, flags | O_CLOEXEC | O_NOFOLLOW, mode);
    while (descriptor < 0 && errno == EINTR);
    return descriptor;
}

// A folder of this user that nobody else may enter, opened without following a link.
// exactMode: the permission bits must be 0700 exactly (a folder we made ourselves).
int openPrivateFolder(const std::string& path, bool exactMode)
{
    const int folder = openRetrying(AT_FDCWD, path.c_str(), O_RDONLY | O_DIRECTORY);
    if (folder < 0)
        return -1;
    struct stat status { };
    // Judged on the open descriptor, so the folder checked is the one the caller goes on to use.
    // Mode 0750 fails both forms (0750 & 077 is 050); 02700 passes the loose one but not the exact
    // one, which also compares the set-id and sticky bits.
    const bool mine = ::fstat(folder, &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == ::geteuid()
        && (exactMode ? (status.st_mode & 07777) == 0700 : (status.st_mode & 077) == 0);
    if (!mine) {
        ::close(folder);
        // Set after close, which may change errno itself; callers put this value in their
        // warnings.
        errno = EACCES;
        return -1;
    }
    return folder;
}

} // namespace

std::string Utils::Linux::instanceFolder(const char* runtimeDir, const std::string& fallbackParent)
{
    // A null, empty or relative runtimeDir goes straight to the fallback, as does a folder that
    // fails the check.
    if (runtimeDir && runtimeDir[0] == '/') {
        const int folder = openPrivateFolder(runtimeDir, false);
        if (folder >= 0) {
            ::close(folder);
            return runtimeDir;
        }
    }
    const std::string fallback = fallbackParent + "/kn5-" + std::to_string(::geteuid());
    // EEXIST is the usual case after the first run. It says nothing about who made the folder or
    // what it is, so the check below decides.
    if (::mkdir(fallback.c_str(), 0700) != 0 && errno != EEXIST) {
        LOG_WARNING_GLOBAL() << "Cannot create " << fallback << ": " << errorText(errno);
        return {};
    }
    const int folder = openPrivateFolder(fallback, true);
    if (folder < 0) {
        LOG_WARNING_GLOBAL() << fallback << " is not a folder of this user with mode 0700";
        return {};
    }
    ::close(folder);
    return fallback;
}

std::unique_ptr<Utils::SingleInstanceChannel> Utils::createSingleInstanceChannel(
    const std::string& markerName, const std::string& signalName)
{
    // secure_getenv answers null when the process runs with raised privileges, such as
    // set-user-ID; the fallback folder is used then.
    return std::make_unique<SingleInstanceChannelImpl>(
        instanceFolder(::secure_getenv("XDG_RUNTIME_DIR"), "/tmp"), markerName, signalName);
}

SingleInstanceChannelImpl::SingleInstanceChannelImpl(
    const std::string& folder, const std::string& markerName, const std::string& signalName)
    : FFolder(folder)
    , FMarkerName(markerName)
    , FSignalName(signalName)
{
    // Returning early leaves both descriptors at -1 and FFirstInstance true, so takeSignals
    // answers false and signal does nothing.
    if (folder.empty()) {
        LOG_WARNING(this) << "No private folder for the instance marker; starting as the first instance";
        return;
    }
    // Checked again on the descriptor that the files are made in.
    const int descriptor = openPrivateFolder(folder, false);
    // The loose check accepts both kinds of folder that instanceFolder can return, since 0700 &
    // 077 is 0 as well.
    if (descriptor < 0) {
        LOG_WARNING(this) << "Cannot use " << folder << " for the instance marker: " << errorText(errno)
                          << "; starting as the first instance";
        return;
    }
    // The read end exists before the lock is tried: a later instance that finds the lock
    // taken can always write its signal.
    openSignal(descriptor);
    takeMarker(descriptor);
    ::close(descriptor);
}

// Closing the marker lets go of the lock. Both files stay in the folder: if the marker were
// removed, a new instance could lock a fresh file of that name while another still held the old
// one.
SingleInstanceChannelImpl::~SingleInstanceChannelImpl()
{
    if (FSignal >= 0)
        ::close(FSignal);
    if (FMarker >= 0)
        ::close(FMarker);
}

void SingleInstanceChannelImpl::openSignal(int folder)
{
    if (::mkfifoat(folder, FSignalName.c_str(), 0600) != 0 && errno != EEXIST) {
        LOG_WARNING(this) << "Cannot create the signal: " << errorText(errno);
        return;
    }
    // Without O_NONBLOCK this open would wait until some process opened the FIFO for writing, and
    // the reads in takeSignals would block too.
    FSignal = openRetrying(folder, FSignalName.c_str(), O_RDONLY | O_NONBLOCK);
    if (FSignal < 0) {
        LOG_WARNING(this) << "Cannot open the signal: " << errorText(errno);
        return;
    }
    struct stat status { };
    // mkfifoat accepts a name that already exists, so what was opened may be something other than
    // a FIFO.
    if (::fstat(FSignal, &status) != 0 || !S_ISFIFO(status.st_mode) || status.st_uid != ::geteuid()) {
        LOG_WARNING(this) << "The signal is not a FIFO of this user";
        ::close(FSignal);
        FSignal = -1;
    }
}

// Only a lock held elsewhere makes this a later instance; any other failure keeps FFirstInstance
// true, so the program still starts. FMarker stays open only when the lock was obtained, because
// the open descriptor is what holds it.
void SingleInstanceChannelImpl::takeMarker(int folder)
{
    FMarker = openRetrying(folder, FMarkerName.c_str(), O_RDWR | O_CREAT, 0600);
    struct stat status { };
    if (FMarker >= 0
        && (::fstat(FMarker, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid())) {
        ::close(FMarker);
        FMarker = -1;
        errno = EACCES;
    }
    if (FMarker < 0) {
        LOG_WARNING(this) << "Cannot create the instance marker: " << errorText(errno)
                          << "; starting as the first instance";
        return;
    }
    // LOCK_NB makes a later instance learn at once that the marker is taken instead of waiting for
    // the first one to end.
    int result;
    do
        result = ::flock(FMarker, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result == 0)
        return;
    if (errno == EWOULDBLOCK) {
        FFirstInstance = false;
    } else {
        LOG_WARNING(this) << "Cannot lock the instance marker: " << errorText(errno)
                          << "; starting as the first instance";
    }
    ::close(FMarker);
    FMarker = -1;
}

// Empties the pipe, so signals that have piled up count as one: after three signals a read returns
// 3 bytes, the next finds nothing, and the answer is true once, then false. All instances share
// the FIFO, so a call in a later instance would take a signal meant for the first.
bool SingleInstanceChannelImpl::takeSignals()
{
    if (FSignal < 0)
        return false;
    bool signalled = false;
    char buffer[256];
    for (;;) {
        const ssize_t count = ::read(FSignal, buffer, sizeof buffer);
        if (count > 0) {
            signalled = true;
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        // 0: no writer and nothing left; EAGAIN: nothing left.
        return signalled;
    }
}

// The folder is opened and checked anew because the constructor keeps no descriptor of it. A
// non-blocking open for writing fails with ENXIO when nobody has the FIFO open for reading; this
// object's own FSignal counts as such a reader.
void SingleInstanceChannelImpl::signal()
{
    if (FFolder.empty())
        return;
    const int folder = openPrivateFolder(FFolder, false);
    if (folder < 0)
        return;
    const int writer = openRetrying(folder, FSignalName.c_str(), O_WRONLY | O_NONBLOCK);
    ::close(folder);
    if (writer < 0) {
        LOG_WARNING(this) << "Cannot open the signal for writing: " << errorText(errno);
        return;
    }
    struct stat status { };
    if (::fstat(writer, &status) == 0 && S_ISFIFO(status.st_mode)) {
        // The value is of no importance, as takeSignals looks only at whether bytes arrived.
        const char wake = 1;
        ssize_t written;
        do
            written = ::write(writer, &wake, 1);
        while (written < 0 && errno == EINTR);
        // A full pipe already holds signals enough.
        if (written < 0 && errno != EAGAIN)
            LOG_WARNING(this) << "Cannot write the signal: " << errorText(errno);
    }
    ::close(writer);
}

void SingleInstanceChannelImpl::dumpMembers(Log::ObjectDumper& dumper) const
{
    dumper.member("FFolder", FFolder)
        .member("FMarkerName", FMarkerName)
        .member("FSignalName", FSignalName)
        .member("FFirstInstance", FFirstInstance);
}
