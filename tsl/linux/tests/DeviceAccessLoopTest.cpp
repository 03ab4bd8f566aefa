// The guarded device access on real loop devices (root): a mounted ext4 volume may be read
// but neither it nor its disk written, the refusal naming the mount point and coming before
// any open (watched under strace, as for the disk that holds "/"); a loop attached again at
// its node to another file is another device; a disk claimed for writing covers its
// volumes; nodes that are no devices, or another device, are refused. Every test that opens
// a node for writing first makes sure the node is a loop over a file of its own, and checks
// with md5sum that refused or merely opened devices keep their bytes.
#include "tsl/linux/src/DeviceAccessImpl.h"

#include "devices/linux/tests/LoopDisks.h"
#include "foundation/tests/LogCapture.h"
#include "foundation/tests/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using Linux::DeviceAccessImpl;
using LoopTest::run;

namespace {

constexpr uint64_t MiB = 1048576;

// The same seed gives the same bytes on every run, while different seeds make images of equal size
// that md5 can tell apart.
void makeImage(const std::string& path, uint64_t bytes, unsigned seed)
{
    std::mt19937 random(seed);
    std::string data(bytes, '\0');
    for (auto& byte : data)
        byte = char(random());
    std::ofstream(path, std::ios::binary) << data;
}

// md5sum prints 32 hex digits and then the file name; only the digits are kept, so sums of
// different paths can be compared.
std::string md5(const std::string& file) { return run({ "/usr/bin/md5sum", file }).output.substr(0, 32); }

// The first line a tool prints, without the blanks it pads columns with.
std::string firstLine(const std::vector<std::string>& arguments)
{
    std::string line = LoopTest::firstLine(run(arguments).output);
    // For a blank or empty line both searches return npos: the first erase clears the string, and
    // npos + 1 wraps to 0 for the second, which is harmless.
    line.erase(0, line.find_first_not_of(' '));
    line.erase(line.find_last_not_of(' ') + 1);
    return line;
}

// The node is a loop device attached to exactly this file.
::testing::AssertionResult isLoopOver(const std::string& node, const std::string& image)
{
    const std::string name = node.substr(node.rfind('/') + 1);
    std::ifstream in("/sys/block/" + name + "/loop/backing_file");
    std::string backing;
    std::getline(in, backing);
    // The kernel reports the resolved path of the backing file, so the expected path is resolved
    // too; a scratch folder reached through a link would otherwise never match.
    const std::string expected = std::filesystem::canonical(image).string();
    if (backing != expected)
        return ::testing::AssertionFailure() << node << " reads '" << backing << "', not " << expected;
    return ::testing::AssertionSuccess();
}

// The status flags of an open descriptor, from /proc/self/fdinfo (octal).
int statusFlags(int handle)
{
    std::ifstream in("/proc/self/fdinfo/" + std::to_string(handle));
    std::string line;
    // The value follows the six characters of "flags:", and strtol skips the blanks before it.
    // Without such a line the result is -1.
    while (std::getline(in, line))
        if (line.rfind("flags:", 0) == 0)
            return int(std::strtol(line.c_str() + 6, nullptr, 8));
    return -1;
}

// The errno of an exclusive open as another program would try it; 0 when it succeeds.
int exclusiveOpenError(const std::string& node)
{
    // O_EXCL without O_CREAT on a block device asks for an exclusive claim, and the kernel answers
    // EBUSY while the device is mounted or claimed. The claim taken here ends with the close.
    const int handle = ::open(node.c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
    if (handle < 0)
        return errno;
    ::close(handle);
    return 0;
}

// A disk image with two partitions: 1 MiB to 11 MiB and the rest.
std::string partitionedImage(const ScratchFolder& folder, unsigned seed)
{
    const std::string image = folder / "disk.img";
    makeImage(image, 24 * MiB, seed);
    // The second line of the layout leaves start and size to sfdisk, which puts the partition
    // after the first one and gives it the remaining space, about 13 MiB of the 24.
    std::ofstream(folder / "layout") << "label: dos\n1MiB,10MiB\n,\n";
    EXPECT_EQ(run({ "/sbin/sfdisk", "-q", image }, folder / "layout").status, 0);
    return image;
}

// What a program opened, as strace saw it.
struct Trace {
    // Callers must look at this first: when it is set, output and opened are empty and prove
    // nothing about the guard.
    std::string skip; // why it could not be watched; empty when it was
    std::string output;
    std::vector<std::string> opened;
};

// Runs the GUARD_PROBE program as a child under strace and collects its output and the paths it
// tried to open. A separate process is needed because the test's own opens of the node would blur
// the picture.
Trace traceProbe(const std::string& mode, const std::string& node)
{
    Trace trace;
    if (::access("/usr/bin/strace", X_OK) != 0) {
        trace.skip = "strace is not installed";
        return trace;
    }
    // Being installed is not enough, as containers often forbid ptrace. A trial run on /bin/true
    // tells that apart from a failing probe.
    if (run({ "/usr/bin/strace", "-qq", "-o", "/dev/null", "/bin/true" }).status != 0) {
        trace.skip = "strace cannot trace here (ptrace refused)";
        return trace;
    }
    const ScratchFolder folder;
    // The leak checker of a sanitized build cannot work under ptrace and would only say so.
    const LoopTest::Outcome probe = run({ "/usr/bin/strace", "-f", "-qq", "-e", "trace=open,openat,openat2",
        "-E", "ASAN_OPTIONS=detect_leaks=0", "-o", folder / "trace", GUARD_PROBE, mode, node });
    trace.output = probe.output;
    std::ifstream in(folder / "trace");
    std::string line;
    while (std::getline(in, line)) {
        // The path is the first quoted string of a trace line: openat(AT_FDCWD, "/dev/loop7",
        // O_RDONLY) gives /dev/loop7. The result of the call is not looked at, so a failed open
        // counts as well. Lines without two quotes are passed over.
        const size_t open = line.find('"');
        const size_t close = open == std::string::npos ? open : line.find('"', open + 1);
        if (close != std::string::npos)
            trace.opened.push_back(line.substr(open + 1, close - open - 1));
    }
    return trace;
}

// Must stand directly in a test body, since GTEST_SKIP returns from the function it is used in.
#define SKIP_WITHOUT_LOOPS()                                                                                 \
    if (const std::string reason = LoopTest::unavailableReason(); !reason.empty())                           \
    GTEST_SKIP() << reason

// Detaches a loop device attached at a chosen node when the test ends.
struct Detach {
    std::string node;
    // Runs on an early return from a failed ASSERT too, so the node does not stay attached to a
    // file in a scratch folder.
    ~Detach() { run({ "/sbin/losetup", "-d", node }); }
};

} // namespace

// Takes one partitioned loop disk with its first partition mounted and goes through the three
// answers: reading the volume is allowed, writing the volume or its disk is refused, and writing
// the unmounted sibling is allowed.
TEST(DeviceAccessLoopTest, MountedVolumeReadsButNeitherItNorItsDiskIsWritten)
{
    SKIP_WITHOUT_LOOPS();
    const ScratchFolder folder;
    const std::string image = partitionedImage(folder, 1);
    LoopTest::LoopDisk disk(image, {}, true);
    ASSERT_TRUE(disk.attached() && disk.partitioned());
    // Comes before mkfs, which would overwrite whatever the node really is.
    ASSERT_TRUE(isLoopOver(disk.path(), image));
    ASSERT_EQ(run({ "/sbin/mkfs.ext4", "-q", "-F", disk.partition(1) }).status, 0);
    // The blank in the name is deliberate: mountinfo writes it as \040, and the checks below
    // expect it unescaped.
    const std::string mountPoint = folder / "mounted volume";
    std::filesystem::create_directory(mountPoint);
    // Declared after the disk and the folder, so it is destroyed before either of them.
    LoopTest::Mount mount(disk.partition(1), mountPoint, "ext4");
    ASSERT_TRUE(mount.mounted());

    DeviceAccessImpl access;
    DeviceIdentity diskIdentity, volume, sibling;
    ASSERT_EQ(access.identify(disk.path(), diskIdentity), ErrorCodes::resOK);
    ASSERT_EQ(access.identify(disk.partition(1), volume), ErrorCodes::resOK);
    ASSERT_EQ(access.identify(disk.partition(2), sibling), ErrorCodes::resOK);

    // Reading a mounted volume is allowed, unbuffered.
    auto reading = access.open(disk.partition(1), volume, false);
    ASSERT_EQ(reading.Result, ErrorCodes::resOK) << reading.Message;
    void* buffer = nullptr;
    // O_DIRECT needs an aligned buffer, length and offset. Here the buffer is aligned to 4096, the
    // length is 4096, and the offset of 1 MiB is a multiple of it.
    ASSERT_EQ(::posix_memalign(&buffer, 4096, 4096), 0);
    EXPECT_EQ(::pread(reading.Handle, buffer, 4096, 1024 * 1024), 4096);
    std::free(buffer);
    access.close(reading.Handle);

    for (const auto& [node, identity] :
        { std::pair { disk.partition(1), volume }, std::pair { disk.path(), diskIdentity } }) {
        const auto writing = access.open(node, identity, true);
        EXPECT_EQ(writing.Result, ErrorCodes::resLockFailed) << node;
        EXPECT_EQ(writing.Handle, -1);
        EXPECT_NE(writing.Message.find("is mounted at " + mountPoint), std::string::npos) << writing.Message;
        // The whole list is compared, so the mount point must be named exactly once, for the disk
        // as for the volume.
        EXPECT_EQ(writing.MountPoints, std::vector<std::string> { mountPoint }) << node;
        const Trace trace = traceProbe("write", node);
        // Only a note and not a skip, because the refusal itself has been checked above and the
        // rest of the test can still run.
        if (!trace.skip.empty()) {
            std::cout << "[   NOTE   ] not watched under strace: " << trace.skip << "\n";
            continue;
        }
        // rfind with position 0 matches only at the start, so the probe's output must begin with
        // the result name.
        EXPECT_EQ(trace.output.rfind("resLockFailed", 0), 0u) << trace.output;
        EXPECT_EQ(std::count(trace.opened.begin(), trace.opened.end(), node), 0) << node << " was opened";
    }
    // The other partition of that disk is free.
    ASSERT_TRUE(isLoopOver(disk.path(), image));
    // The sum is taken before the open and again after the close, so it shows that claiming a
    // volume for writing changes none of its bytes.
    const std::string before = md5(disk.partition(2));
    const auto writing = access.open(disk.partition(2), sibling, true);
    EXPECT_EQ(writing.Result, ErrorCodes::resOK) << writing.Message;
    access.close(writing.Handle);
    EXPECT_EQ(md5(disk.partition(2)), before);
}

TEST(DeviceAccessLoopTest, TheDiskHoldingTheSystemIsRefusedBeforeAnyOpen)
{
    // Whatever the machine names it: the disks under the source of "/", as lsblk follows
    // them down through mappings and arrays.
    const std::string source = firstLine({ "/usr/bin/findmnt", "-n", "-v", "-o", "SOURCE", "/" });
    // An overlay, tmpfs or network root has a source that is no device path, so there is no disk
    // to test.
    if (source.rfind("/dev/", 0) != 0)
        GTEST_SKIP() << "the root file system lies on no block device here (" << source << ")";
    std::vector<std::string> disks;
    // With -s lsblk lists the source and then what it rests on, one raw row each. Partitions and
    // mappings appear too, and only the rows of type disk or loop are kept.
    std::istringstream rows(run({ "/usr/bin/lsblk", "-s", "-n", "-r", "-o", "NAME,TYPE", source }).output);
    std::string name, type;
    while (rows >> name >> type)
        if (type == "disk" || type == "loop")
            disks.push_back("/dev/" + name);
    ASSERT_FALSE(disks.empty()) << "lsblk names no disk under " << source;
    for (const auto& disk : disks) {
        // The real system disk is tried only through the probe. The node is not opened for writing
        // in this process.
        const Trace trace = traceProbe("write", disk);
        if (!trace.skip.empty())
            GTEST_SKIP() << trace.skip;
        EXPECT_EQ(trace.output.rfind("resLockFailed", 0), 0u) << disk << ": " << trace.output;
        EXPECT_NE(trace.output.find("the disk behind /"), std::string::npos) << trace.output;
        EXPECT_EQ(std::count(trace.opened.begin(), trace.opened.end(), disk), 0) << disk << " was opened";
        // Any program opens some files while it starts, so an empty list means that the tracing
        // failed. Without this check the count of 0 above would pass for the wrong reason.
        EXPECT_FALSE(trace.opened.empty()) << "the trace shows no open at all: it did not watch";
    }
}

// Records the identity of a loop once, then attaches the same node to other things and opens it
// with that old identity. The node's name and number stay the same throughout, so only the backing
// file and its window can give the change away.
TEST(DeviceAccessLoopTest, LoopAttachedAgainToAnotherFileIsAnotherDevice)
{
    SKIP_WITHOUT_LOOPS();
    const ScratchFolder folder;
    const std::string first = folder / "first.img", second = folder / "second.img";
    makeImage(first, 2 * MiB, 1);
    makeImage(second, 2 * MiB, 2);
    const std::string firstSum = md5(first), secondSum = md5(second);
    LoopTest::UnattachedLoop loop;
    ASSERT_TRUE(loop.made());
    const std::string node = "/dev/" + loop.name();
    // Declared after loop, so the file is detached before the loop's own cleanup runs.
    Detach detach { node };
    ASSERT_EQ(run({ "/sbin/losetup", node, first }).status, 0);
    ASSERT_TRUE(isLoopOver(node, first));
    DeviceAccessImpl access;
    DeviceIdentity recorded;
    ASSERT_EQ(access.identify(node, recorded), ErrorCodes::resOK);

    struct Row {
        const char* what;
        std::string file;
        std::vector<std::string> options;
        ErrorCodes::EResult result;
    };
    // Order matters for the last row: going back to the first file must succeed again, which shows
    // that the identity follows the file and window and not the act of attaching.
    const Row rows[] = {
        { "another file of the same size", second, {}, ErrorCodes::resNotReady },
        { "the same file at another offset", first,
            { "--offset", "4096", "--sizelimit", std::to_string(MiB) }, ErrorCodes::resNotReady },
        { "the same file again", first, {}, ErrorCodes::resOK },
    };
    for (const auto& row : rows) {
        // Each row starts with the node attached, by the losetup above or by the row before, and a
        // busy node cannot be attached anew.
        ASSERT_EQ(run({ "/sbin/losetup", "-d", node }).status, 0);
        std::vector<std::string> attach { "/sbin/losetup" };
        attach.insert(attach.end(), row.options.begin(), row.options.end());
        attach.push_back(node);
        attach.push_back(row.file);
        ASSERT_EQ(run(attach).status, 0) << row.what;
        ASSERT_TRUE(isLoopOver(node, row.file)) << row.what;
        DeviceIdentity now;
        // The identity the node has now, needed for the log check; it is not the one passed to
        // open.
        ASSERT_EQ(access.identify(node, now), ErrorCodes::resOK);
        for (const bool write : { false, true }) {
            // A new capture for each open, so that the count of one line below belongs to this
            // attempt alone.
            LogTest::LogCapture log;
            const auto outcome = access.open(node, recorded, write);
            EXPECT_EQ(outcome.Result, row.result) << row.what << (write ? ", writing" : ", reading");
            if (outcome.Result == ErrorCodes::resOK) {
                EXPECT_GE(outcome.Handle, 0);
                access.close(outcome.Handle);
                continue;
            }
            EXPECT_EQ(outcome.Handle, -1);
            const auto lines = log.messages();
            ASSERT_EQ(lines.size(), 1u) << row.what;
            EXPECT_NE(lines[0].find("recorded " + recorded.describe()), std::string::npos) << lines[0];
            EXPECT_NE(lines[0].find("found " + now.describe()), std::string::npos) << lines[0];
        }
    }
    // The last row opened the first file for writing, and the second was attached in between;
    // neither may have changed.
    EXPECT_EQ(md5(first), firstSum);
    EXPECT_EQ(md5(second), secondSum);
}

// Follows claims in both directions: the disk first with its volumes under it, then a volume first
// with the disk refused, and at last a foreign claim on a volume. Each claim is dropped before the
// next part, which would otherwise fail for the wrong reason.
TEST(DeviceAccessLoopTest, ClaimedDiskCoversItsVolumesAndKeepsOthersOff)
{
    SKIP_WITHOUT_LOOPS();
    const ScratchFolder folder;
    const std::string image = partitionedImage(folder, 3);
    LoopTest::LoopDisk disk(image, {}, true);
    ASSERT_TRUE(disk.attached() && disk.partitioned());
    ASSERT_TRUE(isLoopOver(disk.path(), image));
    const std::string sum = md5(image);
    DeviceAccessImpl access;
    DeviceIdentity whole, first, second;
    ASSERT_EQ(access.identify(disk.path(), whole), ErrorCodes::resOK);
    ASSERT_EQ(access.identify(disk.partition(1), first), ErrorCodes::resOK);
    ASSERT_EQ(access.identify(disk.partition(2), second), ErrorCodes::resOK);

    const auto diskWrite = access.open(disk.path(), whole, true);
    ASSERT_EQ(diskWrite.Result, ErrorCodes::resOK) << diskWrite.Message;
    const int flags = statusFlags(diskWrite.Handle);
    // The access mode is a small number and not a set of flags (O_RDONLY is 0), so it has to be
    // masked out and compared.
    EXPECT_EQ(flags & O_ACCMODE, O_RDWR);
    // Synchronous by the flush after each write, not by O_DSYNC, which would flush twice.
    EXPECT_EQ(flags & (O_DIRECT | O_DSYNC | O_CLOEXEC), O_DIRECT | O_CLOEXEC);
    // The claim keeps every other program off the disk and its volumes.
    EXPECT_EQ(exclusiveOpenError(disk.path()), EBUSY);
    // The kernel counts a claim on a whole disk against its partitions too, though this one was
    // never opened exclusively itself.
    EXPECT_EQ(exclusiveOpenError(disk.partition(1)), EBUSY);
    // Our own volume opens go under the disk's claim.
    const auto volumeWrite = access.open(disk.partition(1), first, true);
    ASSERT_EQ(volumeWrite.Result, ErrorCodes::resOK) << volumeWrite.Message;
    const auto volumeRead = access.open(disk.partition(2), second, false);
    ASSERT_EQ(volumeRead.Result, ErrorCodes::resOK) << volumeRead.Message;
    const int readFlags = statusFlags(volumeRead.Handle);
    EXPECT_EQ(readFlags & O_ACCMODE, O_RDONLY);
    EXPECT_EQ(readFlags & (O_DIRECT | O_DSYNC | O_CLOEXEC), O_DIRECT | O_CLOEXEC);
    // The volumes go first and the disk that covers them last.
    access.close(volumeRead.Handle);
    access.close(volumeWrite.Handle);
    access.close(diskWrite.Handle);
    EXPECT_EQ(exclusiveOpenError(disk.path()), 0) << "the claim outlived its handle";

    // A volume claimed on its own keeps the disk from being claimed, by us too, with a word.
    const auto alone = access.open(disk.partition(1), first, true);
    ASSERT_EQ(alone.Result, ErrorCodes::resOK) << alone.Message;
    EXPECT_EQ(exclusiveOpenError(disk.partition(1)), EBUSY);
    // The refusal has to come from the record of our own opens, as its message says, and not from
    // the EBUSY that the kernel would also give.
    const auto refused = access.open(disk.path(), whole, true);
    EXPECT_EQ(refused.Result, ErrorCodes::resLockFailed);
    EXPECT_NE(refused.Message.find("is open for writing here"), std::string::npos) << refused.Message;
    access.close(alone.Handle);

    // Another program's claim: EBUSY at the open is resLockFailed.
    const int other = ::open(disk.partition(2).c_str(), O_RDONLY | O_EXCL | O_CLOEXEC);
    // Opened directly and not through access, which therefore knows nothing of it and must treat
    // it as another program's.
    ASSERT_GE(other, 0);
    const auto busy = access.open(disk.path(), whole, true);
    EXPECT_EQ(busy.Result, ErrorCodes::resLockFailed);
    EXPECT_NE(busy.Message.find("another program holds it"), std::string::npos) << busy.Message;
    ::close(other);
    // Succeeds only if the two refused attempts left no claim behind.
    const auto again = access.open(disk.path(), whole, true);
    EXPECT_EQ(again.Result, ErrorCodes::resOK) << again.Message;
    access.close(again.Handle);
    EXPECT_EQ(md5(image), sum);
}

// Tries three wrong nodes with a valid recorded identity: a plain file, a link to the very device
// recorded, and the real node of another device.
TEST(DeviceAccessLoopTest, NodesThatAreNotTheRecordedDeviceAreRefused)
{
    SKIP_WITHOUT_LOOPS();
    if (::access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no writable folder below /dev for a stand-in node";
    const ScratchFolder folder;
    const std::string image = folder / "disk.img";
    makeImage(image, 2 * MiB, 4);
    LoopTest::LoopDisk disk(image);
    ASSERT_TRUE(disk.attached());
    ASSERT_TRUE(isLoopOver(disk.path(), image));
    const std::string sum = md5(image);
    DeviceAccessImpl access;
    DeviceIdentity identity;
    ASSERT_EQ(access.identify(disk.path(), identity), ErrorCodes::resOK);

    const std::string stem = "/dev/shm/kn_guard_" + std::to_string(::getpid());
    const std::string file = stem + "_file", link = stem + "_link";
    std::ofstream(file) << "not a disk";
    std::filesystem::create_symlink(disk.path(), link);
    // remove works on the link itself, so the device node it leads to stays.
    struct Remove {
        std::vector<std::string> paths;
        ~Remove()
        {
            for (const auto& path : paths)
                std::filesystem::remove(path);
        }
    } remove { { file, link } };

    // identify and open answer differently for the same path: resInvalidParameter when there is
    // nothing to identify, resNotReady when a recorded device is not found there.
    for (const auto& path : { file, link }) {
        DeviceIdentity none;
        EXPECT_EQ(access.identify(path, none), ErrorCodes::resInvalidParameter) << path;
        for (const bool write : { false, true }) {
            const auto outcome = access.open(path, identity, write);
            EXPECT_EQ(outcome.Result, ErrorCodes::resNotReady) << path;
            EXPECT_EQ(outcome.Handle, -1);
            EXPECT_NE(outcome.Message.find("no device node"), std::string::npos) << outcome.Message;
        }
    }
    // Another device's node, recorded for this one.
    const std::string otherImage = folder / "other.img";
    // The same size as the first image, so the size cannot be what tells the two devices apart.
    makeImage(otherImage, 2 * MiB, 5);
    LoopTest::LoopDisk other(otherImage);
    ASSERT_TRUE(other.attached());
    ASSERT_TRUE(isLoopOver(other.path(), otherImage));
    const std::string otherSum = md5(otherImage);
    DeviceIdentity otherIdentity;
    ASSERT_EQ(access.identify(other.path(), otherIdentity), ErrorCodes::resOK);
    for (const bool write : { false, true }) {
        LogTest::LogCapture log;
        const auto outcome = access.open(other.path(), identity, write);
        EXPECT_EQ(outcome.Result, ErrorCodes::resNotReady);
        const auto lines = log.messages();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("found " + otherIdentity.describe()), std::string::npos) << lines[0];
        // The user reads why; the identities go into the log.
        EXPECT_EQ(outcome.Message, "changed since it was chosen: it is device " + otherIdentity.deviceNumber() + " now");
    }
    EXPECT_EQ(md5(image), sum);
    EXPECT_EQ(md5(otherImage), otherSum);
}

// Compares each identity field with what a system tool prints for the same node, so that the
// expected values do not come from the code under test.
TEST(DeviceAccessLoopTest, IdentityAgreesWithTheSystemTools)
{
    SKIP_WITHOUT_LOOPS();
    const ScratchFolder folder;
    const std::string image = partitionedImage(folder, 5);
    LoopTest::LoopDisk disk(image, {}, true);
    ASSERT_TRUE(disk.attached() && disk.partitioned());
    // Three loops share one image: the whole disk, a 4 MiB window that starts at byte 8192, and
    // one with 4096-byte sectors. They differ in size, offset or block size while the backing file
    // is the same.
    LoopTest::LoopDisk window(image, { "--offset", "8192", "--sizelimit", std::to_string(4 * MiB) });
    ASSERT_TRUE(window.attached());
    LoopTest::LoopDisk large(image, { "--sector-size", "4096" });
    ASSERT_TRUE(large.attached());
    DeviceAccessImpl access;
    // Device and inode number in decimal, the form in which the two identity fields are joined
    // below.
    const std::string inode = firstLine({ "/usr/bin/stat", "-c", "%d %i", image });
    for (const auto& node : { disk.path(), disk.partition(2), window.path(), large.path() }) {
        DeviceIdentity identity;
        ASSERT_EQ(access.identify(node, identity), ErrorCodes::resOK) << node;
        EXPECT_EQ(
            identity.deviceNumber(), firstLine({ "/usr/bin/lsblk", "-d", "-n", "-o", "MAJ:MIN", node }));
        EXPECT_EQ(std::to_string(identity.FSize), firstLine({ "/sbin/blockdev", "--getsize64", node }))
            << node;
        EXPECT_EQ(
            std::to_string(identity.FLogicalBlockSize), firstLine({ "/sbin/blockdev", "--getss", node }))
            << node;
        // Holds for the partition as well: it carries the loop details of the disk it lies on.
        EXPECT_TRUE(identity.FLoop);
        EXPECT_EQ(
            std::to_string(identity.FLoopBackingDevice) + " " + std::to_string(identity.FLoopBackingInode),
            inode);
    }
    DeviceIdentity identity;
    ASSERT_EQ(access.identify(window.path(), identity), ErrorCodes::resOK);
    EXPECT_EQ(identity.FLoopOffset, 8192u);
    EXPECT_EQ(identity.FLoopSizeLimit, 4 * MiB);
    EXPECT_FALSE(identity.FPartition);
    ASSERT_EQ(access.identify(disk.partition(2), identity), ErrorCodes::resOK);
    EXPECT_TRUE(identity.FPartition);
    // partx counts in sectors of 512 bytes, as the identity does, so a start at 11 MiB reads
    // 22528.
    EXPECT_EQ(std::to_string(identity.FPartitionStart),
        firstLine({ "/usr/bin/partx", "-g", "-n", "2", "-o", "START", disk.path() }));
    // The partition size is in 512-byte sectors and FSize in bytes; 13 MiB would be 26624 sectors
    // and 13631488 bytes.
    EXPECT_EQ(identity.FPartitionSize * 512, identity.FSize);
}
