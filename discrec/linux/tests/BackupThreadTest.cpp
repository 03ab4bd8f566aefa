// Device backups: image files and loop devices copied block by block, compared with the
// source byte for byte; the targets that would overwrite the source or go through a link are
// refused before anything is written; unreadable blocks become zeros, are listed, and the copy
// goes on to the end, as dd conv=noerror,sync copies.
#include "discrec/src/BackupThread.h"

#include "devices/linux/tests/LoopDisks.h"
#include "foundation/tests/FileBytes.h"
#include "foundation/tests/ScratchFolder.h"
#include "foundation/tests/ShellCommand.h"
#include "recovery/src/DeviceRef.h"
#include "recovery/src/Korvane.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

std::string randomBytes(size_t size, uint32_t seed)
{
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = char(generator());
    return bytes;
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// The engine's entry for an image file, as the device page hands it over.
class ImageSource {
public:
    explicit ImageSource(const std::string& path)
    {
        EXPECT_EQ(FEngine.addVirtualDevice(path, 512, 0, 0), ErrorCodes::resOK);
        EXPECT_EQ(FEngine.rescanDevices(), ErrorCodes::resOK);
        for (uint32_t index = 0; index < FEngine.getVirtualDeviceCount(); ++index)
            FDevice = FEngine.getVirtualDevice(index);
    }
    KN::DeviceRef* device() const { return FDevice; }
    KN::Korvane& engine() { return FEngine; }

private:
    KN::Korvane FEngine;
    KN::DeviceRef* FDevice = nullptr;
};

// The engine's entry for a block device (the disk of a loop device).
KN::DeviceRef* findDisk(KN::Korvane& engine, const std::string& node)
{
    EXPECT_EQ(engine.rescanDevices(), ErrorCodes::resOK);
    for (uint32_t index = 0; index < engine.getPhysicalDeviceCount(); ++index) {
        KN::DeviceRef* device = engine.getPhysicalDevice(index);
        if (device->getUniquePath() == node)
            return device;
    }
    return nullptr;
}

ErrorCodes::EResult runBackup(KN::DeviceRef* device, const std::string& target, int* progress = nullptr)
{
    BackupThread thread(device, target);
    EXPECT_TRUE(thread.start());
    thread.wait();
    if (progress)
        *progress = thread.getProgress();
    const ErrorCodes::EResult result = thread.getResult();
    EXPECT_EQ(thread.getResult(), result) << "the result must stay the same";
    return result;
}

TEST(BackupThreadTest, ImageFilesAreCopiedWhole)
{
    // No blocks, fewer than one step, whole steps and a last short step.
    for (const uint64_t blocks : { 0u, 7u, 2048u, 2500u }) {
        SCOPED_TRACE(blocks);
        ScratchFolder scratch;
        const std::string image = (scratch / "card.img");
        const std::string bytes = randomBytes(blocks * 512, uint32_t(blocks));
        writeFile(image, bytes);
        ImageSource source(image);
        ASSERT_NE(source.device(), nullptr);
        ASSERT_EQ(source.device()->getBlockCount(), blocks);

        int progress = -1;
        EXPECT_EQ(runBackup(source.device(), (scratch / "Backup.IMG"), &progress), ErrorCodes::resOK);
        EXPECT_EQ(progress, 100);
        EXPECT_EQ(fileBytes((scratch / "Backup.IMG")), bytes);
        EXPECT_EQ(fileBytes(image), bytes) << "the source changed";
    }
}

TEST(BackupThreadTest, AnExistingTargetIsReplacedOnlyOnceTheSourceOpened)
{
    ScratchFolder scratch;
    const std::string image = (scratch / "card.img");
    const std::string bytes = randomBytes(3 * 512, 1);
    writeFile(image, bytes);
    ImageSource source(image);
    ASSERT_NE(source.device(), nullptr);

    // A longer file of the same name is truncated to the image.
    const std::string target = (scratch / "Backup.IMG");
    writeFile(target, std::string(100000, 'x'));
    EXPECT_EQ(runBackup(source.device(), target), ErrorCodes::resOK);
    EXPECT_EQ(fileBytes(target), bytes);

    // A source that cannot be opened leaves the old file as it was.
    writeFile(target, "keep me");
    std::filesystem::remove(image);
    EXPECT_EQ(runBackup(source.device(), target), ErrorCodes::resNotFound);
    EXPECT_EQ(fileBytes(target), "keep me");
}

TEST(BackupThreadTest, TargetsThatWouldNotBeAPlainNewFileAreRefused)
{
    ScratchFolder scratch;
    const std::string image = (scratch / "card.img");
    const std::string bytes = randomBytes(16 * 512, 2);
    writeFile(image, bytes);
    ImageSource source(image);
    ASSERT_NE(source.device(), nullptr);
    const std::string outside = (scratch / "outside.txt");
    writeFile(outside, "outside");
    std::filesystem::create_symlink(outside, (scratch / "link.IMG"));
    ASSERT_EQ(::mkfifo((scratch / "fifo.IMG").c_str(), 0600), 0);
    std::filesystem::create_directory((scratch / "folder.IMG"));

    EXPECT_EQ(runBackup(source.device(), image), ErrorCodes::resInvalidParameter);
    for (const std::string& target : { scratch / "link.IMG", scratch / "fifo.IMG", scratch / "folder.IMG",
             scratch / "missing/Backup.IMG" }) {
        SCOPED_TRACE(target);
        EXPECT_NE(runBackup(source.device(), target), ErrorCodes::resOK);
    }
    EXPECT_EQ(fileBytes(image), bytes);
    EXPECT_EQ(fileBytes(outside), "outside");
    EXPECT_TRUE(std::filesystem::is_fifo((scratch / "fifo.IMG")));
}

TEST(BackupThreadTest, AStopEndsTheCopyAfterTheStepsWritten)
{
    ScratchFolder scratch;
    const std::string image = (scratch / "card.img");
    writeFile(image, randomBytes(2500 * 512, 3));
    ImageSource source(image);
    ASSERT_NE(source.device(), nullptr);

    // The body run on the test's own thread after a stop request: the first step is read,
    // then the request is seen before anything is written.
    BackupThread thread(source.device(), (scratch / "Backup.IMG"));
    thread.requestStop();
    EXPECT_EQ(thread.execute(), 0);
    EXPECT_EQ(thread.getResult(), ErrorCodes::resCancelled);
    EXPECT_EQ(thread.getProgress(), 0);
    EXPECT_EQ(std::filesystem::file_size((scratch / "Backup.IMG")), 0u);
}

TEST(BackupThreadTest, ANeverStartedThreadAnswersOK)
{
    BackupThread thread(nullptr, "unused");
    EXPECT_EQ(thread.getResult(), ErrorCodes::resOK);
    EXPECT_EQ(thread.getProgress(), 0);
}

TEST(BackupThreadTest, LoopDisksAreCopiedAndNeverTheirOwnBackingFile)
{
    if (const std::string reason = LoopTest::unavailableReason(); !reason.empty())
        GTEST_SKIP() << reason;
    // 4096-byte sectors, a count that is not a multiple of the step.
    ScratchFolder scratch;
    const std::string image = (scratch / "disk.img");
    const std::string bytes = randomBytes(1500 * 4096, 4);
    writeFile(image, bytes);
    LoopTest::LoopDisk loop(image, { "-r", "--sector-size", "4096" });
    ASSERT_TRUE(loop.attached());
    KN::Korvane engine;
    KN::DeviceRef* disk = findDisk(engine, loop.path());
    ASSERT_NE(disk, nullptr);
    ASSERT_EQ(disk->getBlockSize(), 4096u);
    ASSERT_EQ(disk->getBlockCount(), 1500u);

    int progress = 0;
    EXPECT_EQ(runBackup(disk, (scratch / "Backup.IMG"), &progress), ErrorCodes::resOK);
    EXPECT_EQ(progress, 100);
    EXPECT_EQ(fileBytes((scratch / "Backup.IMG")), bytes);

    // The file behind the loop device and the device node itself: nothing written.
    EXPECT_EQ(runBackup(disk, image), ErrorCodes::resInvalidParameter);
    EXPECT_NE(runBackup(disk, loop.path()), ErrorCodes::resOK);
    EXPECT_EQ(fileBytes(image), bytes);
}

TEST(BackupThreadTest, TheFileBehindAnotherLoopDeviceIsNeverReplaced)
{
    if (const std::string reason = LoopTest::unavailableReason(); !reason.empty())
        GTEST_SKIP() << reason;
    ScratchFolder scratch;
    const std::string card = (scratch / "card.img");
    writeFile(card, randomBytes(64 * 512, 5));
    const std::string other = (scratch / "other.img");
    const std::string held = randomBytes(32 * 512, 6);
    writeFile(other, held);
    LoopTest::LoopDisk loop(other);
    ASSERT_TRUE(loop.attached());

    ImageSource source(card);
    ASSERT_NE(source.device(), nullptr);
    EXPECT_EQ(runBackup(source.device(), other), ErrorCodes::resInvalidParameter);
    EXPECT_EQ(fileBytes(other), held) << "the loop device's medium was written";
    EXPECT_EQ(runBackup(source.device(), (scratch / "Backup.IMG")), ErrorCodes::resOK);
}

TEST(BackupThreadTest, ATargetOnAVolumeOfTheSourceIsRefused)
{
    if (const std::string reason = LoopTest::unavailableReason(); !reason.empty())
        GTEST_SKIP() << reason;
    ScratchFolder scratch;
    const std::string image = (scratch / "card.img");
    writeFile(image, std::string(8 * 1048576, '\0'));
    ASSERT_EQ(LoopTest::run({ "/sbin/mkfs.fat", image }).status, 0);
    LoopTest::LoopDisk loop(image);
    ASSERT_TRUE(loop.attached());
    const std::string mountPoint = (scratch / "card");
    std::filesystem::create_directory(mountPoint);
    if (LoopTest::run({ "/bin/mount", "-t", "vfat", loop.path(), mountPoint }).status != 0)
        GTEST_SKIP() << "this machine cannot mount a FAT file system";
    struct Unmount {
        std::string point;
        ~Unmount() { LoopTest::run({ "/bin/umount", point }); }
    } unmount { mountPoint };

    KN::Korvane engine;
    KN::DeviceRef* disk = findDisk(engine, loop.path());
    ASSERT_NE(disk, nullptr);
    EXPECT_EQ(runBackup(disk, mountPoint + "/Backup.IMG"), ErrorCodes::resInvalidParameter);
    EXPECT_FALSE(std::filesystem::exists(mountPoint + "/Backup.IMG"));
}

#ifdef BAD_SECTOR_FS
// The FUSE file of the read-cache tests, answering EIO on the given byte ranges.
class BadSectorMount {
public:
    BadSectorMount(const std::string& image, const std::vector<std::pair<uint64_t, uint64_t>>& ranges,
        const std::string& mountPoint)
        : FMountPoint(mountPoint)
    {
        std::string list;
        for (const auto& [begin, end] : ranges)
            list += (list.empty() ? "" : ",") + std::to_string(begin) + "-" + std::to_string(end);
        std::filesystem::create_directory(mountPoint);
        FOutput = ShellTest::runCommand(
            std::string(BAD_SECTOR_FS) + " '" + image + "' " + list + " '" + mountPoint + "' 2>&1");
    }
    ~BadSectorMount()
    {
        ShellTest::runCommand("fusermount3 -u '" + FMountPoint + "' 2>&1 || umount -l '" + FMountPoint + "'");
    }
    BadSectorMount(const BadSectorMount&) = delete;
    BadSectorMount& operator=(const BadSectorMount&) = delete;
    std::string disk() const { return FMountPoint + "/disk"; }
    bool mounted() const { return std::filesystem::exists(disk()); }
    const std::string& output() const { return FOutput; }

private:
    std::string FMountPoint;
    std::string FOutput;
};

struct UnreadableCase {
    const char* name;
    uint64_t firstBlock;
    uint64_t blocks;
};

// One sector inside step 2, 16 sectors across the border of steps 1 and 2, a 4 MiB area.
const UnreadableCase UnreadableCases[] = {
    { "one sector", 2 * 1024 + 300, 1 },
    { "16 sectors", 2 * 1024 - 8, 16 },
    { "4 MiB area", 5000, 8192 },
};

TEST(BackupThreadTest, UnreadableBlocksBecomeZerosAndTheCopyGoesOnAsDdDoes)
{
    if (!std::filesystem::exists("/dev/fuse") || ::geteuid() != 0)
        GTEST_SKIP() << "serving the failing image needs /dev/fuse and root";
    const uint64_t blocks = 16000;
    const std::string card = randomBytes(blocks * 512, 5);
    for (const UnreadableCase& test : UnreadableCases) {
        SCOPED_TRACE(test.name);
        ScratchFolder scratch;
        const std::string image = (scratch / "card.img");
        writeFile(image, card);
        const uint64_t begin = test.firstBlock * 512;
        BadSectorMount mount(image, { { begin, begin + test.blocks * 512 } }, scratch / "fuse");
        ASSERT_TRUE(mount.mounted()) << mount.output();
        // The oracle: dd going on past errors, padding each unreadable 512-byte block with zeros; its
        // count bounds it where a dead FUSE server never reports the end.
        const std::string expected = (scratch / "dd.img");
        ShellTest::runCommand("dd if='" + mount.disk() + "' of='" + expected + "' bs=512 count="
            + std::to_string(blocks) + " conv=noerror,sync status=none 2>/dev/null");
        ASSERT_EQ(std::filesystem::file_size(expected), blocks * 512);

        // The old image stays until the device is open; then it is replaced by the whole copy.
        writeFile(scratch / "Backup.IMG", "old image");
        ImageSource source(mount.disk());
        ASSERT_NE(source.device(), nullptr);
        BackupThread thread(source.device(), (scratch / "Backup.IMG"));
        ASSERT_TRUE(thread.start());
        thread.wait();
        EXPECT_EQ(thread.getResult(), ErrorCodes::resIOError);
        EXPECT_TRUE(thread.completedWithErrors());
        EXPECT_EQ(thread.getProgress(), 100);
        EXPECT_EQ(thread.unreadableRanges(),
            (std::vector<std::pair<uint64_t, uint64_t>> { { test.firstBlock, test.blocks } }));
        EXPECT_EQ(thread.unreadableBlockCount(), test.blocks);
        EXPECT_TRUE(fileBytes(scratch / "Backup.IMG") == fileBytes(expected)) << "the image differs from dd's";
    }
}
#endif

} // namespace
