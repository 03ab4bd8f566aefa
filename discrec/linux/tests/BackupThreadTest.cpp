// Device backups: image files and loop devices copied block by block, compared with the
// source byte for byte; the targets that would overwrite the source or go through a link are
// refused before anything is written; a source failing in one step leaves exactly the steps
// before it.
#include "discrec/src/BackupThread.h"

#include "devices/linux/tests/LoopDisks.h"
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

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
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
        EXPECT_EQ(readFile((scratch / "Backup.IMG")), bytes);
        EXPECT_EQ(readFile(image), bytes) << "the source changed";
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
    EXPECT_EQ(readFile(target), bytes);

    // A source that cannot be opened leaves the old file as it was.
    writeFile(target, "keep me");
    std::filesystem::remove(image);
    EXPECT_EQ(runBackup(source.device(), target), ErrorCodes::resNotFound);
    EXPECT_EQ(readFile(target), "keep me");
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
    EXPECT_EQ(readFile(image), bytes);
    EXPECT_EQ(readFile(outside), "outside");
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
    EXPECT_EQ(readFile((scratch / "Backup.IMG")), bytes);

    // The file behind the loop device and the device node itself: nothing written.
    EXPECT_EQ(runBackup(disk, image), ErrorCodes::resInvalidParameter);
    EXPECT_NE(runBackup(disk, loop.path()), ErrorCodes::resOK);
    EXPECT_EQ(readFile(image), bytes);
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
    EXPECT_EQ(readFile(other), held) << "the loop device's medium was written";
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
TEST(BackupThreadTest, AFailingReadLeavesTheStepsBeforeIt)
{
    if (!std::filesystem::exists("/dev/fuse") || ::geteuid() != 0)
        GTEST_SKIP() << "serving the failing image needs /dev/fuse and root";
    ScratchFolder scratch;
    const std::string image = (scratch / "card.img");
    const std::string bytes = randomBytes(3000 * 512, 5);
    writeFile(image, bytes);
    // One unreadable range inside step 2 (counted from 0).
    const uint64_t bad = 2 * 1024 * 512 + 300 * 512;
    const std::string mountPoint = (scratch / "fuse");
    std::filesystem::create_directory(mountPoint);
    const std::string output = ShellTest::runCommand(std::string(BAD_SECTOR_FS) + " '" + image + "' "
        + std::to_string(bad) + "-" + std::to_string(bad + 512) + " '" + mountPoint + "' 2>&1");
    ASSERT_TRUE(std::filesystem::exists(mountPoint + "/disk")) << output;
    struct Unmount {
        std::string point;
        ~Unmount()
        {
            ShellTest::runCommand("fusermount3 -u '" + point + "' 2>&1 || umount -l '" + point + "'");
        }
    } unmount { mountPoint };

    ImageSource source(mountPoint + "/disk");
    ASSERT_NE(source.device(), nullptr);
    int progress = 0;
    const ErrorCodes::EResult result = runBackup(source.device(), (scratch / "Backup.IMG"), &progress);
    EXPECT_NE(result, ErrorCodes::resOK);
    EXPECT_NE(result, ErrorCodes::resCancelled);
    EXPECT_EQ(readFile((scratch / "Backup.IMG")), bytes.substr(0, 2 * 1024 * 512));
    EXPECT_EQ(progress, int(2048 * 100 / 3000));
}
#endif

} // namespace
