// Image devices against the system: the source held read-only and out of child processes,
// sources that are no image refused without waiting, and a read-only loop device read
// through the device, compared with dd, and the paths on a file system mounted from it.
#include "devices/linux/src/DeviceManagerImpl.h"
#include "devices/src/VirtualDevice.h"
#include "foundation/src/Utils/BlockReader.h"

#include "devices/tests/DeviceTestFiles.h"
#include "foundation/linux/tests/RunProgram.h"
#include "foundation/tests/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace Devices;

namespace {

// The open flags of this process's descriptors for path, from /proc/self/fdinfo.
std::vector<long> openFlagsOf(const std::string& path)
{
    // Matches the links in /proc/self/fd against path as exact text, so path must be spelled as
    // the kernel reports it. A descriptor that closes during the walk gives a read error and an
    // empty link, which does not match.
    std::vector<long> flags;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path(), error) != path)
            continue;
        std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
        std::string key, value;
        // Each line of fdinfo is a name and a value, read here as a pair of words. The flags are
        // printed in octal, hence base 8: "0100000" is 32768.
        while (info >> key >> value)
            if (key == "flags:")
                flags.push_back(std::stol(value, nullptr, 8));
    }
    return flags;
}

// Program output ends in a newline, which would spoil the device path when it is passed on as an
// argument.
std::string trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// A loop device over an image, detached when the test ends. Loop devices need root and
// /dev/loop-control; where those exist, failing to attach one is a failure.
class LoopDevice {
public:
    // One option is passed in either case, so losetup never gets an empty argument. The output is
    // kept even when it is no device path, and the tests print it in their failure messages.
    LoopDevice(const std::string& image, bool readOnly)
    {
        FPath = trimmed(
            runProgram({ "/sbin/losetup", "-f", "--show", readOnly ? "-r" : "--direct-io=off", image }));
    }
    // Declare this object after the ScratchFolder that holds the image: locals are destroyed in
    // reverse order, so the device is detached before its backing file is deleted.
    ~LoopDevice()
    {
        if (attached())
            runProgram({ "/sbin/losetup", "-d", FPath });
    }
    // A copy would detach the same device a second time, when it might already belong to another
    // user.
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;

    bool attached() const { return FPath.rfind("/dev/loop", 0) == 0; }
    const std::string& path() const { return FPath; }

    static std::string unavailableReason()
    {
        if (::access("/dev/loop-control", F_OK) != 0)
            return "this machine has no /dev/loop-control (no loop device support)";
        if (::geteuid() != 0)
            return "attaching loop devices needs root";
        return {};
    }

private:
    std::string FPath;
};

TEST(VirtualDeviceLinuxTest, SourceIsHeldReadOnlyAndCloseOnExec)
{
    ScratchFolder folder;
    const std::string image = folder / "image.img";
    writeFile(image, randomBytes(8192, 20));
    Linux::DeviceManagerImpl manager;
    EXPECT_TRUE(manager.includeOpticalDrives());
    EXPECT_FALSE(manager.includeFloppyDrives());
    EXPECT_EQ(manager.filter(), nullptr);
    ASSERT_EQ(manager.addVirtualDevice(image.c_str(), 0, 0, 512), ErrorCodes::resOK);
    std::unique_ptr<Utils::BlockReader> reader;
    ASSERT_EQ(manager.getVirtualDevice(0)->openBlockReader(reader), ErrorCodes::resOK);

    const auto flags = openFlagsOf(image);
    // The exact count matters: with no descriptor found, the loop below would check nothing and
    // pass.
    ASSERT_EQ(flags.size(), 2u) << "the device's descriptor and the reader's";
    for (const long f : flags) {
        // O_RDONLY is zero on Linux, so it cannot be tested as a bit; the access mode has to be
        // masked out and compared.
        EXPECT_EQ(f & O_ACCMODE, O_RDONLY);
        EXPECT_NE(f & O_CLOEXEC, 0);
        // Non-blocking mode may help to open a source without waiting, but it must not remain on
        // the descriptors that are kept.
        EXPECT_EQ(f & O_NONBLOCK, 0);
    }
    // In the child, /proc/self is ls itself, so a descriptor that survived the exec would show up
    // in its listing with the image's path.
    const std::string listing = runProgram({ "/bin/ls", "-l", "/proc/self/fd" });
    EXPECT_EQ(listing.find(image), std::string::npos) << listing;

    manager.releaseBlockReader(std::move(reader));
    // Releasing the reader closes its own descriptor while the device keeps the other; removing
    // the device closes that one as well.
    EXPECT_EQ(openFlagsOf(image).size(), 1u);
    ASSERT_EQ(manager.removeVirtualDevice(image.c_str()), ErrorCodes::resOK);
    EXPECT_TRUE(openFlagsOf(image).empty());
}

TEST(VirtualDeviceLinuxTest, SourcesThatAreNoImageMakeDevicesThatAreNotReady)
{
    ScratchFolder folder;
    const std::string fifo = folder / "fifo", directory = folder / "directory";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(directory);
    Linux::DeviceManagerImpl manager;
    // A FIFO without a writer would block an ordinary open for ever.
    for (const std::string& path : { fifo, directory, std::string("/dev/null") }) {
        // Adding such a source succeeds; the refusal shows only in isReady and in openBlockReader.
        // Callers therefore cannot take resOK here as proof of a usable device.
        ASSERT_EQ(manager.addVirtualDevice(path.c_str(), 0, 0, 512), ErrorCodes::resOK) << path;
        // Devices from earlier rounds stay in the manager, so the new one is looked up by path and
        // not by index 0.
        VirtualDevice* device = manager.findVirtualDevice(path.c_str());
        ASSERT_NE(device, nullptr);
        EXPECT_FALSE(device->isReady()) << path;
        std::unique_ptr<Utils::BlockReader> reader;
        EXPECT_EQ(device->openBlockReader(reader), ErrorCodes::resNotReady) << path;
    }
}

// An image cut inside a sector holds fewer bytes than its padded blocks; one cut short under
// the reader is a source gone, never zeros passed off as its data.
TEST(VirtualDeviceLinuxTest, ImageCutShortSaysWhereItEndsAndOneShrinkingIsGone)
{
    ScratchFolder folder;
    const std::string image = folder / "cut.img";
    // 8292 bytes are 16 full blocks of 512 and 100 bytes more, which makes 17 blocks with the last
    // one padded. blockCount includes the padded block, while byteLength gives the true end.
    const std::vector<uint8_t> bytes = randomBytes(8192 + 100, 21);
    writeFile(image, bytes);
    Linux::DeviceManagerImpl manager;
    ASSERT_EQ(manager.addVirtualDevice(image.c_str(), 0, 0, 512), ErrorCodes::resOK);
    std::unique_ptr<Utils::BlockReader> reader;
    ASSERT_EQ(manager.getVirtualDevice(0)->openBlockReader(reader), ErrorCodes::resOK);
    EXPECT_EQ(reader->blockCount(), 17u);
    EXPECT_EQ(reader->byteLength(), 8292u);
    std::vector<uint8_t> block(512);
    // Block 16 starts at 8192, so only its first 100 bytes come from the image and only those are
    // compared.
    ASSERT_EQ(reader->read(16, 1, block.data()), ErrorCodes::resOK);
    EXPECT_TRUE(std::equal(block.begin(), block.begin() + 100, bytes.begin() + 8192));

    // The file shrinks while the reader holds it open. Blocks 0 to 7 remain: block 2, at offset
    // 1024, can still be read, but block 10, at 5120, lies past the new end.
    ASSERT_EQ(::truncate(image.c_str(), 4096), 0);
    EXPECT_EQ(reader->read(2, 1, block.data()), ErrorCodes::resOK);
    EXPECT_TRUE(std::equal(block.begin(), block.end(), bytes.begin() + 1024));
    EXPECT_EQ(reader->read(10, 1, block.data()), ErrorCodes::resNotReady);
    // Trying again must give the same answer as the first read.
    EXPECT_EQ(reader->reread(10, 1, block.data()), ErrorCodes::resNotReady);
    manager.releaseBlockReader(std::move(reader));
}

TEST(VirtualDeviceLinuxTest, ReadOnlyLoopDeviceReadsAsDdDoes)
{
    if (const std::string reason = LoopDevice::unavailableReason(); !reason.empty())
        GTEST_SKIP() << reason;
    ScratchFolder folder;
    const std::string image = folder / "image.img";
    // The seed is fixed, so a failure can be repeated with the same contents. 3 MiB in 512-byte
    // blocks gives the 6144 blocks expected below.
    const auto bytes = randomBytes(3 << 20, 21);
    writeFile(image, bytes);
    const LoopDevice loop(image, true);
    ASSERT_TRUE(loop.attached()) << "losetup -r failed: " << loop.path();

    Linux::DeviceManagerImpl manager;
    ASSERT_EQ(manager.addVirtualDevice(loop.path().c_str(), 0, 0, 512), ErrorCodes::resOK);
    VirtualDevice* device = manager.getVirtualDevice(0);
    ASSERT_TRUE(device->isReady());
    EXPECT_EQ(device->getEndOffset(), bytes.size()); // the size the kernel reports for the device
    ASSERT_EQ(device->getBlockCount(), 6144u);
    std::unique_ptr<Utils::BlockReader> reader;
    ASSERT_EQ(device->openBlockReader(reader), ErrorCodes::resOK);

    std::mt19937 generator(22);
    std::vector<uint8_t> buffer;
    for (int round = 0; round < 12; ++round) {
        // Round 0 reads the whole device and round 1 a run that ends at the last block: 100 blocks
        // would start at 6044. Later rounds read up to 300 blocks at random places inside the
        // device. Handling round 0 apart also avoids a remainder by zero, since 6144 - count is 0
        // there.
        const uint32_t count = round == 0 ? 6144 : 1 + generator() % 300;
        const uint64_t first = round == 0 ? 0 : round == 1 ? 6144 - count : generator() % (6144 - count);
        // The filler makes bytes that the reader reports as read but never wrote stand out in the
        // comparison.
        buffer.assign(uint64_t(count) * 512, 0xEE);
        ASSERT_EQ(reader->read(first, count, buffer.data()), ErrorCodes::resOK);
        const std::string dd = runProgram({ "/bin/dd", "if=" + loop.path(), "bs=512",
            "skip=" + std::to_string(first), "count=" + std::to_string(count), "status=none" });
        // The sizes must agree before the contents are compared, because std::equal reads as many
        // bytes from dd's output as the buffer holds.
        ASSERT_EQ(dd.size(), buffer.size()) << "blocks " << first << "+" << count;
        EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), reinterpret_cast<const uint8_t*>(dd.data())))
            << "blocks " << first << "+" << count;
    }

    // A byte range of the device in 4096-byte blocks.
    const std::string otherName = "/dev/../dev/" + loop.path().substr(5);
    // The other spelling names the same device, such as /dev/../dev/loop3, and is accepted as a
    // second entry at index 1. The range from 1 MiB to 2 MiB holds 1048576 / 4096 = 256 blocks.
    ASSERT_EQ(manager.addVirtualDevice(otherName.c_str(), 1 << 20, 2 << 20, 4096), ErrorCodes::resOK);
    VirtualDevice* range = manager.getVirtualDevice(1);
    std::unique_ptr<Utils::BlockReader> rangeReader;
    ASSERT_EQ(range->openBlockReader(rangeReader), ErrorCodes::resOK);
    EXPECT_EQ(rangeReader->blockCount(), 256u);
    buffer.assign(4096, 0);
    ASSERT_EQ(rangeReader->read(255, 1, buffer.data()), ErrorCodes::resOK);
    // Block 255 of the range starts at 1048576 + 255 * 4096 = 2093056, which is 4096 bytes before
    // the 2 MiB mark; an offset left out would return other bytes.
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), bytes.begin() + (2 << 20) - 4096));

    reader.reset();
    rangeReader.reset();
    // After all the reads the backing file still holds the bytes it was made with.
    EXPECT_TRUE(readFile(image) == bytes);
}

TEST(VirtualDeviceLinuxTest, BlockDeviceContainsPathsOnItsFileSystem)
{
    if (const std::string reason = LoopDevice::unavailableReason(); !reason.empty())
        GTEST_SKIP() << reason;
    if (::access("/sbin/mkfs.ext4", X_OK) != 0)
        GTEST_SKIP() << "mkfs.ext4 is not installed (package e2fsprogs)";
    ScratchFolder folder;
    const std::string image = folder / "ext4.img", mountPoint = folder / "mnt";
    std::filesystem::resize_file((std::ofstream(image), image), 8 << 20);
    const std::string made = runProgram({ "/sbin/mkfs.ext4", "-q", "-F", image });
    const LoopDevice loop(image, true);
    ASSERT_TRUE(loop.attached()) << "losetup -r failed: " << loop.path() << " " << made;
    std::filesystem::create_directory(mountPoint);
    // The loop device is read-only, so ext4 could not replay a journal on it; noload mounts
    // without loading the journal.
    const std::string mounted
        = runProgram({ "/bin/mount", "-t", "ext4", "-o", "ro,noload", loop.path(), mountPoint });
    // Declared after the loop device and the folder, so the unmount runs before the detach and the
    // deletion, also when an assertion ends the test early. The manager comes later still, so it
    // lets go of the device first.
    struct Unmount {
        std::string path;
        ~Unmount() { runProgram({ "/bin/umount", path }); }
    } unmount { mountPoint };
    struct stat onMount {
    }, onFolder {};
    ASSERT_EQ(::stat(mountPoint.c_str(), &onMount), 0);
    ASSERT_EQ(::stat(folder.path().c_str(), &onFolder), 0);
    // A mounted file system has its own device number. If the mount failed, mountPoint would be a
    // plain folder with the number of its parent, and the path checks below would mean nothing.
    ASSERT_NE(onMount.st_dev, onFolder.st_dev) << "mount failed: " << mounted;

    Linux::DeviceManagerImpl manager;
    ASSERT_EQ(manager.addVirtualDevice(loop.path().c_str(), 0, 0, 512), ErrorCodes::resOK);
    ASSERT_EQ(manager.addVirtualDevice(image.c_str(), 0, 0, 512), ErrorCodes::resOK);
    const VirtualDevice* device = manager.getVirtualDevice(0);
    const VirtualDevice* file = manager.getVirtualDevice(1);
    EXPECT_TRUE(device->containsPath(loop.path().c_str()));
    EXPECT_TRUE(device->containsPath(mountPoint.c_str()));
    EXPECT_TRUE(device->containsPath((mountPoint + "/lost+found").c_str()));
    // Nothing has created this path, and the read-only mount could not; a target that does not
    // exist yet must still be assigned to the file system it would land on.
    EXPECT_TRUE(device->containsPath((mountPoint + "/saved/not-made-yet").c_str()));
    // The image backs the loop device but lies on the outer file system, as does the scratch
    // folder, so neither is contained in the device.
    EXPECT_FALSE(device->containsPath(image.c_str()));
    EXPECT_FALSE(device->containsPath(folder.path().c_str()));
    // An image file is not the file system inside it.
    EXPECT_TRUE(file->containsPath(image.c_str()));
    EXPECT_FALSE(file->containsPath((mountPoint + "/lost+found").c_str()));
}

} // namespace
