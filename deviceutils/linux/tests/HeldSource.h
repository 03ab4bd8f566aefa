// An image served through the FUSE file of bad_sector_fs (--hold-at) whose first read (or write,
// where it is writable) of one byte waits until the test lets it go: a copy or a scan of it stops
// there whatever the machine's speed, so that a test acts "while it runs" knowing where the run
// is. The served file, or a loop device over it, is the source; unmounted when the object goes,
// the held request let go first.
#pragma once

#include "devices/linux/tests/LoopDisks.h"

#include <cstdint>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace HeldSourceTest {

/// Why a held source cannot be served here; empty when it can.
inline std::string unavailableReason(const char* server)
{
    if (!server || ::access(server, X_OK) != 0)
        return "bad_sector_fs was not built";
    if (::access("/dev/fuse", F_OK) != 0 || ::geteuid() != 0)
        return "serving the held source needs /dev/fuse and root";
    return {};
}

class HeldSource {
public:
    /// Serves image as folder + "/disk", its first request of byte heldAt held; folder is made
    /// and the FIFO is folder + ".hold". A writable source writes into image.
    HeldSource(const std::string& server, const std::string& image, uint64_t heldAt, const std::string& folder,
        bool writable = false)
        : FFolder(folder)
        , FFifo(folder + ".hold")
        , FWritable(writable)
    {
        if (::mkdir(folder.c_str(), 0755) != 0 || ::mkfifo(FFifo.c_str(), 0600) != 0)
            return;
        std::vector<std::string> arguments { server, "--hold-at", std::to_string(heldAt) + ":" + FFifo };
        if (writable)
            arguments.insert(arguments.begin() + 1, "--fail-writes");
        arguments.insert(arguments.end(), { image, "0-0", folder });
        FMounted = LoopTest::run(arguments).status == 0;
    }
    ~HeldSource()
    {
        release();
        FLoop.reset();
        if (FMounted && LoopTest::run({ "/usr/bin/fusermount3", "-u", FFolder }).status != 0)
            LoopTest::run({ "/bin/umount", "-l", FFolder });
    }
    HeldSource(const HeldSource&) = delete;
    HeldSource& operator=(const HeldSource&) = delete;

    bool mounted() const { return FMounted; }
    std::string path() const { return FFolder + "/disk"; }

    /// A loop device over the served file (read-only unless the source is writable), detached
    /// before the file goes.
    const LoopTest::LoopDisk& attachLoop()
    {
        FLoop = std::make_unique<LoopTest::LoopDisk>(
            path(), FWritable ? std::vector<std::string> {} : std::vector<std::string> { "-r" });
        return *FLoop;
    }

    /// Whether the request is held now (it stays held until release); for a poll loop.
    bool held()
    {
        if (FRelease < 0)
            FRelease = ::open(FFifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        return FRelease >= 0;
    }

    /// Lets the held request go (the server goes on once the FIFO has no writer).
    void release()
    {
        if (FRelease >= 0)
            ::close(FRelease);
        FRelease = -1;
    }

private:
    std::string FFolder;
    std::string FFifo;
    bool FWritable = false;
    bool FMounted = false;
    int FRelease = -1;
    std::unique_ptr<LoopTest::LoopDisk> FLoop;
};

} // namespace HeldSourceTest
