// A FUSE file system for the bad-sector tests: it serves one read-only file, "/disk", with
// the bytes of an image file, and answers EIO to every read that touches one of the given
// byte ranges, as a medium with unreadable sectors does. With --fail-writes the file can be
// written too (into the image), every read succeeds, and it is the writes touching a range
// that fail, as on a medium whose sectors can no longer be written; what such a write
// carries is not stored. With --read-log FILE every failed read is appended to FILE as
// "OFFSET SIZE", one line each, so that a test can count how often a bad sector was read.
// With --gone-at OFFSET:HOW the source goes away at the first read that reaches byte OFFSET,
// as a pulled card or a reset bridge does: HOW "exit" ends the server there without an answer
// (that read and every later one fail with ENOTCONN); "ENODEV", "ENXIO" or "ENOMEDIUM" answers
// that error to that read and every later one; "EIO0" answers EIO and gives the file the size 0
// from then on. Failed reads after that point are logged too.
// With --hold-at OFFSET:FIFO the first read (or write, with --fail-writes) that touches byte
// OFFSET waits until the test lets it go, so that a test acts while a run is held at a known
// place whatever the machine's speed: the server opens FIFO (made by the test with mkfifo) for
// reading and serves the request once every writer has closed it. A test sees the request held
// when its non-blocking open of FIFO for writing succeeds, and lets it go by closing that
// descriptor. Nothing else is served while a request is held.
//
//   bad_sector_fs [--fail-writes] [--read-log FILE] [--gone-at OFFSET:HOW] [--hold-at OFFSET:FIFO] IMAGE
//   BEGIN-END[,BEGIN-END...] MOUNTPOINT
//
// It returns once the file system is mounted and keeps serving in the background until it is
// unmounted (fusermount3 -u MOUNTPOINT).
#define FUSE_USE_VERSION 31

#include <fuse.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

int imageHandle = -1;
off_t imageSize = 0;
std::vector<std::pair<uint64_t, uint64_t>> badRanges;
bool failWrites = false;
int readLog = -1;
// --gone-at: where the source goes, how (an errno to answer, 0 for the server's end), and
// whether it went.
uint64_t goneAt = UINT64_MAX;
int goneError = 0;
bool gone = false;
bool goneEmpties = false;
// --hold-at: the byte whose first request waits, and the FIFO that lets it go.
uint64_t holdAt = UINT64_MAX;
std::string holdFifo;

// Whether the request touches the held byte; it is held once.
bool holds(off_t offset, size_t size)
{
    if (uint64_t(offset) > holdAt || uint64_t(offset) + size <= holdAt)
        return false;
    holdAt = UINT64_MAX;
    return true;
}

void holdRequest()
{
    const int fifo = ::open(holdFifo.c_str(), O_RDONLY | O_CLOEXEC);
    if (fifo < 0) {
        std::perror(holdFifo.c_str());
        return;
    }
    char ignored[64];
    for (ssize_t got; (got = ::read(fifo, ignored, sizeof ignored)) != 0;)
        if (got < 0 && errno != EINTR)
            break;
    ::close(fifo);
}

void logFailedRead(uint64_t offset, uint64_t size)
{
    if (readLog < 0)
        return;
    // One write per line on an O_APPEND descriptor: a reader never sees half a line.
    const std::string line = std::to_string(offset) + " " + std::to_string(size) + "\n";
    if (::write(readLog, line.data(), line.size()) < 0)
        std::perror("read log");
}

bool touchesBadRange(uint64_t offset, uint64_t size)
{
    for (const auto& [begin, end] : badRanges)
        if (begin < offset + size && end > offset)
            return true;
    return false;
}

constexpr const char* DiskPath = "/disk";

int getAttributes(const char* path, struct stat* status, fuse_file_info*)
{
    std::memset(status, 0, sizeof(*status));
    if (std::strcmp(path, "/") == 0) {
        status->st_mode = S_IFDIR | 0555;
        status->st_nlink = 2;
        return 0;
    }
    if (std::strcmp(path, DiskPath) == 0) {
        status->st_mode = S_IFREG | (failWrites ? 0644 : 0444);
        status->st_nlink = 1;
        status->st_size = gone && goneEmpties ? 0 : imageSize;
        return 0;
    }
    return -ENOENT;
}

int readDirectory(
    const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags)
{
    if (std::strcmp(path, "/") != 0)
        return -ENOENT;
    fill(buffer, ".", nullptr, 0, fuse_fill_dir_flags(0));
    fill(buffer, "..", nullptr, 0, fuse_fill_dir_flags(0));
    fill(buffer, DiskPath + 1, nullptr, 0, fuse_fill_dir_flags(0));
    return 0;
}

int openFile(const char* path, fuse_file_info* info)
{
    if (std::strcmp(path, DiskPath) != 0)
        return -ENOENT;
    if ((info->flags & O_ACCMODE) != O_RDONLY && !failWrites)
        return -EACCES;
    // Reads reach this process with the caller's offsets and sizes, not in page-cache pages.
    info->direct_io = 1;
    return 0;
}

int readFile(const char* path, char* buffer, size_t size, off_t offset, fuse_file_info*)
{
    if (std::strcmp(path, DiskPath) != 0)
        return -ENOENT;
    if (holds(offset, size))
        holdRequest();
    if (!gone && uint64_t(offset) + size > goneAt) {
        gone = true;
        if (goneError == 0)
            ::_exit(0); // the kernel fails this read and every later one: not connected
    }
    if (gone) {
        logFailedRead(uint64_t(offset), size);
        return -goneError;
    }
    if (offset >= imageSize)
        return 0;
    size = std::min<uint64_t>(size, uint64_t(imageSize - offset));
    if (!failWrites && touchesBadRange(uint64_t(offset), size)) {
        logFailedRead(uint64_t(offset), size);
        return -EIO;
    }
    size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(imageHandle, buffer + done, size - done, offset + off_t(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return -EIO;
        done += size_t(got);
    }
    return int(done);
}

// Writes stay inside the image: the medium does not grow.
int writeFile(const char* path, const char* buffer, size_t size, off_t offset, fuse_file_info*)
{
    if (std::strcmp(path, DiskPath) != 0)
        return -ENOENT;
    if (holds(offset, size))
        holdRequest();
    if (offset >= imageSize)
        return -ENOSPC;
    size = std::min<uint64_t>(size, uint64_t(imageSize - offset));
    if (touchesBadRange(uint64_t(offset), size))
        return -EIO;
    size_t done = 0;
    while (done < size) {
        const ssize_t put = ::pwrite(imageHandle, buffer + done, size - done, offset + off_t(done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return -EIO;
        done += size_t(put);
    }
    return int(done);
}

int syncFile(const char* path, int, fuse_file_info*)
{
    if (std::strcmp(path, DiskPath) != 0)
        return -ENOENT;
    return ::fdatasync(imageHandle) == 0 ? 0 : -EIO;
}

bool parseGone(const std::string& text)
{
    const size_t colon = text.find(':');
    if (colon == std::string::npos)
        return false;
    const std::string how = text.substr(colon + 1);
    goneAt = std::stoull(text.substr(0, colon));
    if (how == "exit")
        goneError = 0;
    else if (how == "ENODEV")
        goneError = ENODEV;
    else if (how == "ENXIO")
        goneError = ENXIO;
    else if (how == "ENOMEDIUM")
        goneError = ENOMEDIUM;
    else if (how == "EIO0") {
        goneError = EIO;
        goneEmpties = true;
    } else {
        return false;
    }
    return true;
}

// With --gone-at the size is asked for again at every look: a source that went away shows it
// at once.
void* initialize(fuse_conn_info*, fuse_config* config)
{
    if (goneAt != UINT64_MAX) {
        config->attr_timeout = 0;
        config->entry_timeout = 0;
    }
    return nullptr;
}

bool parseRanges(const char* text)
{
    std::string all(text);
    size_t at = 0;
    while (at < all.size()) {
        size_t comma = all.find(',', at);
        if (comma == std::string::npos)
            comma = all.size();
        const std::string item = all.substr(at, comma - at);
        const size_t dash = item.find('-');
        if (dash == std::string::npos)
            return false;
        badRanges.emplace_back(std::stoull(item.substr(0, dash)), std::stoull(item.substr(dash + 1)));
        at = comma + 1;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    char* const program = argv[0];
    for (;;) {
        if (argc >= 5 && std::strcmp(argv[1], "--fail-writes") == 0) {
            failWrites = true;
            --argc;
            ++argv;
        } else if (argc >= 6 && std::strcmp(argv[1], "--read-log") == 0) {
            readLog = ::open(argv[2], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            if (readLog < 0) {
                std::perror(argv[2]);
                return 1;
            }
            argc -= 2;
            argv += 2;
        } else if (argc >= 6 && std::strcmp(argv[1], "--gone-at") == 0) {
            if (!parseGone(argv[2])) {
                std::fprintf(stderr, "bad --gone-at: %s\n", argv[2]);
                return 2;
            }
            argc -= 2;
            argv += 2;
        } else if (argc >= 6 && std::strcmp(argv[1], "--hold-at") == 0) {
            const std::string text = argv[2];
            const size_t colon = text.find(':');
            if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) {
                std::fprintf(stderr, "bad --hold-at: %s\n", argv[2]);
                return 2;
            }
            holdAt = std::stoull(text.substr(0, colon));
            holdFifo = text.substr(colon + 1);
            argc -= 2;
            argv += 2;
        } else {
            break;
        }
    }
    if (argc != 4) {
        std::fprintf(stderr,
            "usage: %s [--fail-writes] [--read-log FILE] [--gone-at OFFSET:HOW] [--hold-at OFFSET:FIFO] IMAGE "
            "BEGIN-END[,BEGIN-END...] "
            "MOUNTPOINT\n",
            program);
        return 2;
    }
    imageHandle = ::open(argv[1], (failWrites ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    struct stat status { };
    if (imageHandle < 0 || ::fstat(imageHandle, &status) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    imageSize = status.st_size;
    if (!parseRanges(argv[2])) {
        std::fprintf(stderr, "bad range list: %s\n", argv[2]);
        return 2;
    }

    fuse_operations operations {};
    operations.getattr = getAttributes;
    operations.readdir = readDirectory;
    operations.open = openFile;
    operations.read = readFile;
    operations.init = initialize;
    if (failWrites) {
        operations.write = writeFile;
        operations.fsync = syncFile;
    }

    // Single-threaded; without -f fuse_main returns to the caller only once mounted.
    char* arguments[] = { program, argv[3], const_cast<char*>("-s"), const_cast<char*>("-o"),
        const_cast<char*>(
            failWrites ? "rw,fsname=badsector,subtype=badsector" : "ro,fsname=badsector,subtype=badsector"),
        nullptr };
    return fuse_main(5, arguments, &operations, nullptr);
}
