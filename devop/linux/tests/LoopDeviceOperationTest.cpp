/*
 * Runs the device operation manager against a real loop device and checks that a block device
 * which understands no drive commands is turned down without being written to. The test attaches a
 * temporary image, puts a recording layer between the manager and the kernel, and probes once
 * without and once with exclusive access. Two independent records are then examined: the open
 * flags and ioctl answers noted on the way through, and the inotify events the kernel reported for
 * the node. Where loop devices cannot be attached, the test is skipped.
 */
#include "devop/linux/src/DeviceOperationManagerLinux.h"
#include "devop/linux/src/SystemCalls.h"
#include "devop/src/ATACommandIdentifyDevice.h"
#include "devop/src/DeviceOperationManager.h"
#include "foundation/tests/LogCapture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/hdreg.h>
#include <linux/nvme_ioctl.h>
#include <scsi/sg.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

using namespace DevOp;

namespace {

// The exit status is dropped, so callers must judge success by the returned text. A failed popen
// gives an empty string.
std::string runCommand(const std::string& command)
{
    std::string output;
    // pclose waits for the shell, so the command has ended by the time the function returns.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    char buffer[512];
    size_t count;
    while (pipe && (count = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0)
        output.append(buffer, count);
    while (!output.empty() && (output.back() == '\n' || output.back() == ' '))
        output.pop_back();
    return output;
}

// A loop device over a sparse image in a folder of its own; detached and removed at the end.
class LoopDevice {
public:
    LoopDevice()
    {
        char folder[] = "/tmp/devop-loop-XXXXXX";
        // On failure all four strings stay empty, so the destructor does nothing and the test
        // reports a failure with no reason text.
        if (!::mkdtemp(folder))
            return;
        FFolder = folder;
        FImage = FFolder + "/disk.img";
        runCommand("truncate -s 8M '" + FImage + "'");
        // With stderr merged in, the output is either a node such as /dev/loop7 or the error
        // message; the prefix check below tells them apart.
        const std::string node = runCommand("losetup -f --show '" + FImage + "' 2>&1");
        if (node.rfind("/dev/loop", 0) == 0)
            FNode = node;
        else
            FError = node;
    }
    ~LoopDevice()
    {
        // Each step undoes only what the constructor reached. The order matters: detach before the
        // image goes, and unlink before rmdir, which removes only an empty folder.
        if (!FNode.empty())
            runCommand("losetup -d '" + FNode + "' 2>&1");
        if (!FImage.empty())
            ::unlink(FImage.c_str());
        if (!FFolder.empty())
            ::rmdir(FFolder.c_str());
    }
    // A copy would detach the same node and delete the same files a second time.
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;

    const std::string& node() const { return FNode; }
    const std::string& error() const { return FError; }

private:
    std::string FFolder, FImage, FNode, FError;
};

// The system's own calls, with every ioctl and its answer kept.
class WatchedCalls : public Linux::SystemCalls {
public:
    int openPath(const std::string& path, int flags) override
    {
        // Noted before the call, so refused opens are recorded too.
        openFlags.push_back(flags);
        return FSystem.openPath(path, flags);
    }
    void closeDescriptor(int descriptor) override { FSystem.closeDescriptor(descriptor); }
    int status(int descriptor, struct stat& result) override { return FSystem.status(descriptor, result); }
    int ioctl(int descriptor, unsigned long request, void* argument) override
    {
        const int answer = FSystem.ioctl(descriptor, request, argument);
        answers.push_back({ request, answer });
        return answer;
    }
    std::optional<std::string> readFile(const std::string& path) override { return FSystem.readFile(path); }

    std::vector<int> openFlags;
    std::vector<std::pair<unsigned long, int>> answers;

private:
    // Bound at construction, which the test does before installing the replacement, so calls are
    // forwarded to the layer in force until then.
    Linux::SystemCalls& FSystem = Linux::SystemCalls::current();
};

std::string whyLoopDevicesCannotBeUsed()
{
    if (::access("/dev/loop-control", F_OK) != 0)
        return "no /dev/loop-control on this machine: loop devices are not available";
    if (::geteuid() != 0)
        return "not running as root: attaching a loop device needs root (CI runs the tests as root)";
    if (std::system("command -v losetup > /dev/null 2>&1") != 0)
        return "losetup (Debian package mount) is not installed";
    return {};
}

// inotify events on the node: whether it was closed after an open for writing.
class NodeWatch {
public:
    explicit NodeWatch(const std::string& node)
        : FDescriptor(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        // IN_CLOSE_WRITE is reported for a descriptor opened for writing even if nothing was
        // written through it.
        if (FDescriptor >= 0)
            ::inotify_add_watch(FDescriptor, node.c_str(), IN_CLOSE_WRITE | IN_CLOSE_NOWRITE | IN_MODIFY);
    }
    ~NodeWatch()
    {
        if (FDescriptor >= 0)
            ::close(FDescriptor);
    }
    NodeWatch(const NodeWatch&) = delete;
    NodeWatch& operator=(const NodeWatch&) = delete;

    /// The event masks seen since the last call.
    std::vector<uint32_t> events()
    {
        std::vector<uint32_t> masks;
        alignas(inotify_event) char buffer[4096];
        ssize_t length;
        // The descriptor is non-blocking, so read returns -1 once the queue is drained and the
        // loop ends. It does the same if inotify could not be set up, giving an empty list.
        while ((length = ::read(FDescriptor, buffer, sizeof buffer)) > 0) {
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                masks.push_back(event->mask);
                // Records vary in length: len counts the name bytes after the fixed part.
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        return masks;
    }

private:
    int FDescriptor;
};

} // namespace

TEST(LoopDeviceOperationTest, LoopDeviceAnswersNoPassThroughAndIsNeverWritten)
{
    if (const std::string why = whyLoopDevicesCannotBeUsed(); !why.empty())
        GTEST_SKIP() << why;
    LoopDevice loop;
    ASSERT_FALSE(loop.node().empty()) << "losetup failed: " << loop.error();
    // Created after losetup has finished, so the opens made while attaching are not counted
    // against the manager.
    NodeWatch watch(loop.node());

    WatchedCalls calls;
    const Linux::SystemCalls::Replacement replacement(calls);
    LogTest::LogCapture capture;
    for (const bool wantExclusive : { false, true }) {
        DeviceOperationManager manager(loop.node(), wantExclusive, amNotProbed);
        // The probe found no way of commanding the drive: a clean failure with the refusal's code.
        const ErrorCodes::EResult result = manager.getPersistentResult();
        EXPECT_TRUE(result == ErrorCodes::resInvalidParameter || result == ErrorCodes::resInvalidRequestType)
            << ErrorCodes::resultName(result);
        EXPECT_EQ(manager.getDeviceType(), dtNone);
        EXPECT_EQ(manager.getHandle(), -1);
        ATACommandIdentifyDevice identify;
        // A failed probe must stick: a later operation returns the same code, and the command's
        // output status stays 0.
        EXPECT_EQ(manager.performOperation(identify), result);
        EXPECT_EQ(identify.getTFOutStatus(), 0);
    }

    // Every pass-through request was refused by the loop driver, none with another error.
    const std::set<unsigned long> Sent = { HDIO_DRIVE_CMD, SG_IO, NVME_IOCTL_ADMIN_CMD, HDIO_GET_IDENTITY };
    std::set<unsigned long> seen;
    for (const auto& [request, answer] : calls.answers) {
        EXPECT_TRUE(Sent.contains(request)) << std::hex << request;
        EXPECT_TRUE(answer == -EINVAL || answer == -ENOTTY) << std::hex << request << " answered " << std::dec << answer;
        seen.insert(request);
    }
    // The loop above rejects unexpected requests; equality also demands that each of the four was
    // tried at least once over the two rounds.
    EXPECT_EQ(seen, Sent);
    // The mask drops extras such as O_CLOEXEC. O_RDONLY is 0, so it can only be compared, not
    // tested as a bit.
    for (const int flags : calls.openFlags)
        EXPECT_EQ(flags & O_ACCMODE, O_RDONLY);

    // The node was opened and closed, never after an open for writing.
    const std::vector<uint32_t> events = watch.events();
    // Without at least one close seen, an empty event list would pass the loop below and prove
    // nothing.
    bool closedReadOnly = false;
    for (const uint32_t mask : events) {
        EXPECT_EQ(mask & (IN_CLOSE_WRITE | IN_MODIFY), 0u) << std::hex << mask;
        closedReadOnly |= (mask & IN_CLOSE_NOWRITE) != 0;
    }
    EXPECT_TRUE(closedReadOnly) << "the watch saw no close at all";
}
