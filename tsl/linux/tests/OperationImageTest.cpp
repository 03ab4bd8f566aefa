// Backup, restore and wipe: over a file standing in for the device (read and written through a
// descriptor, as a node the guard opened) and, as root, on loop devices opened through the guard.
// Images are byte-exact copies in ticks of 1024 blocks; a restore file of the wrong size, an
// image that is no regular file or lies on the device itself are refused before anything is
// written; wipes leave zeros or new pseudo-random bytes below 128 every tick, in one or two passes.
#include "tsl/src/DeviceAccess.h"
#include "tsl/src/Operation/OperationBackup.h"
#include "tsl/src/Operation/OperationRestore.h"
#include "tsl/src/Operation/OperationWipe.h"
#include "tsl/src/TSLPhysicalDevice.h"
#include "tsl/tests/FakeDevices.h"

#include "application/src/VariableSet.h"
#include "devices/linux/tests/LoopDisks.h"
#include "devices/src/DeviceManager.h"
#include "devices/src/PhysicalDevice.h"
#include "foundation/tests/FileBytes.h"
#include "foundation/tests/LogCapture.h"
#include "foundation/tests/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

using namespace TSL;

namespace {

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), std::streamsize(bytes.size()));
}

std::string randomBytes(size_t size, uint32_t seed)
{
    // libc's generator, four bytes a call: std::mt19937 in the unoptimised test code took
    // seconds for a few MiB.
    unsigned short state[3] = { uint16_t(seed), uint16_t(seed >> 16), 0x330E };
    std::string bytes(size, '\0');
    for (size_t at = 0; at < size; at += 4) {
        // every byte at or above 128, unlike the wipe's bytes
        const uint32_t word = uint32_t(::jrand48(state)) | 0x80808080u;
        std::memcpy(bytes.data() + at, &word, std::min<size_t>(4, size - at));
    }
    return bytes;
}

// A fake disk of the given geometry behind the program's wrapper; its node is the file that
// stands in for it.
struct FakeDisk {
    FakeDisk(const std::string& node, uint64_t blocks, uint32_t blockSize = 512)
    {
        FDisk.FIdentifier = "disk";
        FDisk.FUniquePath = node;
        FDisk.FBlockCount = blocks;
        FDisk.FBlockSize = blockSize;
    }
    FakeDevices::Disk FDisk;
    TSLPhysicalDevice FWrapper { &FDisk };
};

class DeviceFile {
public:
    DeviceFile(const std::string& path, const std::string& bytes)
    {
        writeFile(path, bytes);
        FHandle = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    }
    ~DeviceFile()
    {
        if (FHandle >= 0)
            ::close(FHandle);
    }
    int handle() const { return FHandle; }

private:
    int FHandle = -1;
};

// Runs the operation as the thread does, Running and ticks until it wants no more; answers the
// status after every tick.
std::vector<OperationStatus> run(Operation& operation, int handle)
{
    OperationStatus status = operation.getStatus();
    status.FState = osRunning;
    operation.setStatus(status);
    std::vector<OperationStatus> ticks;
    bool more = true;
    while (more) {
        more = operation.tick(handle);
        ticks.push_back(operation.getStatus());
    }
    return ticks;
}

TEST(ImageOperationTest, BackupCopiesEveryBlockInTicksOf1024)
{
    struct Row {
        uint64_t blocks;
        uint32_t blockSize;
        std::vector<uint64_t> sectors; // after each tick
    };
    const Row rows[] = {
        { 0, 512, { 0 } },
        { 2500, 512, { 1024, 2048, 2500 } },
        { 1500, 4096, { 1024, 1500 } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.blocks) + " blocks of " + std::to_string(row.blockSize));
        ScratchFolder scratch;
        const std::string original = randomBytes(row.blocks * row.blockSize, uint32_t(row.blocks));
        DeviceFile device(scratch / "disk", original);
        FakeDisk disk(scratch / "disk", row.blocks, row.blockSize);
        // An existing longer file is replaced, not overwritten at its start.
        writeFile(scratch / "image", std::string(3 * original.size() + 100, 'x'));

        OperationBackup backup("disk");
        backup.FFileName = scratch / "image";
        ASSERT_EQ(backup.prepare(&disk.FWrapper), ErrorCodes::resOK);
        const std::vector<OperationStatus> ticks = run(backup, device.handle());
        // Complete on the medium and closed by the last tick, before finish.
        EXPECT_TRUE(fileBytes(scratch / "image") == original);
        backup.finish();

        ASSERT_EQ(ticks.size(), row.sectors.size());
        for (size_t i = 0; i < ticks.size(); ++i) {
            EXPECT_EQ(ticks[i].FCurrentSector, row.sectors[i]) << "tick " << i;
            EXPECT_EQ(ticks[i].FIOByteCount, row.sectors[i] * row.blockSize) << "tick " << i;
            EXPECT_EQ(ticks[i].FResult, ErrorCodes::resOK) << "tick " << i;
        }
        EXPECT_EQ(ticks.back().FProgress, row.blocks ? 1.0f : 0.0f);
        EXPECT_TRUE(fileBytes(scratch / "disk") == original) << "the backup changed its device";

        Translation::VariableSet variables;
        backup.describe(variables);
        EXPECT_EQ(variables.get("OperationFileName"), scratch / "image");
        EXPECT_EQ(variables.get("OperationName"), "RepairBackup");
    }
}

// A backup ended before its last block (Cancel, the session's end) keeps what it copied, and its
// status says the image is incomplete and how much it holds.
TEST(ImageOperationTest, ACutBackupSaysHowMuchItsImageHolds)
{
    ScratchFolder scratch;
    const uint64_t blocks = 4096; // 2.0 MB in ticks of 1024 blocks
    const std::string original = randomBytes(blocks * 512, 11);
    DeviceFile device(scratch / "disk", original);
    FakeDisk disk(scratch / "disk", blocks);
    OperationBackup backup("disk");
    backup.FFileName = scratch / "image";
    ASSERT_EQ(backup.prepare(&disk.FWrapper), ErrorCodes::resOK);
    ASSERT_TRUE(backup.tick(device.handle()));
    ASSERT_TRUE(backup.tick(device.handle()));
    LogTest::LogCapture log;
    backup.finish();
    EXPECT_EQ(fileBytes(scratch / "image"), original.substr(0, 2048 * 512)) << "the part copied stays";
    EXPECT_EQ(backup.getStatus().FReason, "the image holds the first 1.0 MB of 2.0 MB");
    EXPECT_NE(backup.getStatus().FAdvice.find("incomplete"), std::string::npos) << backup.getStatus().FAdvice;

    // A whole image says nothing of the kind.
    OperationBackup whole("disk");
    whole.FFileName = scratch / "whole";
    ASSERT_EQ(whole.prepare(&disk.FWrapper), ErrorCodes::resOK);
    (void)run(whole, device.handle());
    whole.finish();
    EXPECT_EQ(whole.getStatus().FReason, "");
}

TEST(ImageOperationTest, AFailingDeviceReadEndsTheBackupAndTheImageStays)
{
    // A new image stays as the empty file it was made; an existing one keeps its old bytes when
    // the run fails before anything was read, whether the device cannot be opened (the thread
    // then only finishes the prepared operation) or its first read fails.
    const std::string old = randomBytes(5000, 7);
    struct Row {
        const char* name;
        bool existing;
        bool ticks;
    };
    const Row rows[] = {
        { "new image, read fails", false, true },
        { "existing image, read fails", true, true },
        { "existing image, device never opened", true, false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScratchFolder scratch;
        writeFile(scratch / "disk", randomBytes(3000 * 512, 1));
        if (row.existing)
            writeFile(scratch / "image", old);
        FakeDisk disk(scratch / "disk", 3000);
        // A descriptor that cannot be read stands in for a device that fails at once.
        const int handle = ::open((scratch / "disk").c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(handle, 0);
        LogTest::LogCapture log;
        OperationBackup backup("disk");
        backup.FFileName = scratch / "image";
        ASSERT_EQ(backup.prepare(&disk.FWrapper), ErrorCodes::resOK);
        if (row.ticks) {
            const std::vector<OperationStatus> ticks = run(backup, handle);
            ASSERT_EQ(ticks.size(), 1u);
            EXPECT_NE(ticks.back().FResult, ErrorCodes::resOK);
        }
        backup.finish();
        ::close(handle);
        struct stat status { };
        ASSERT_EQ(::stat((scratch / "image").c_str(), &status), 0) << "the image was removed";
        EXPECT_TRUE(fileBytes(scratch / "image") == (row.existing ? old : std::string()));
    }
}

#ifdef BAD_SECTOR_FS
TEST(ImageOperationTest, UnreadableBlocksBecomeZerosListedAndTheBackupGoesOnAsDdDoes)
{
    if (::access("/dev/fuse", F_OK) != 0 || ::geteuid() != 0)
        GTEST_SKIP() << "serving the failing device needs /dev/fuse and root";
    const uint64_t blocks = 5000;
    struct Row {
        const char* name;
        uint64_t first;
        uint64_t count;
        const char* ranges;
    };
    const Row rows[] = {
        { "one block in the first step", 700, 1, "700" },
        { "one block in step 3", 3 * 1024 + 700, 1, "3772" },
        { "16 blocks across steps 1 and 2", 2048 - 8, 16, "2040-2055" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScratchFolder scratch;
        const std::string original = randomBytes(blocks * 512, 5);
        writeFile(scratch / "disk.img", original);
        const uint64_t bad = row.first * 512;
        const std::string mountPoint = scratch / "fuse";
        std::filesystem::create_directory(mountPoint);
        ASSERT_EQ(
            LoopTest::run({ std::string(BAD_SECTOR_FS), scratch / "disk.img",
                              std::to_string(bad) + "-" + std::to_string(bad + row.count * 512), mountPoint })
                .status,
            0);
        struct Unmount {
            std::string point;
            ~Unmount() { LoopTest::run({ "/usr/bin/fusermount3", "-u", point }); }
        } unmount { mountPoint };
        // The oracle: dd going on past errors, each unreadable 512-byte block padded with zeros. Its
        // count bounds it where the served file ends early (a dead FUSE server never reports the end).
        ASSERT_EQ(
            LoopTest::run({ "/bin/dd", "if=" + mountPoint + "/disk", "of=" + std::string(scratch / "dd.img"),
                              "bs=512", "count=" + std::to_string(blocks), "conv=noerror,sync", "status=none" })
                .status,
            0);
        const int handle = ::open((mountPoint + "/disk").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(handle, 0);

        FakeDisk disk(mountPoint + "/disk", blocks);
        LogTest::LogCapture log;
        OperationBackup backup("disk");
        backup.FFileName = scratch / "image";
        ASSERT_EQ(backup.prepare(&disk.FWrapper), ErrorCodes::resOK);
        const std::vector<OperationStatus> ticks = run(backup, handle);
        backup.finish();
        ::close(handle);
        ASSERT_EQ(ticks.size(), (blocks + 1023) / 1024);
        const OperationStatus& last = ticks.back();
        EXPECT_EQ(last.FCurrentSector, blocks);
        EXPECT_EQ(last.FUnreadableBlocks, row.count);
        EXPECT_EQ(last.FUnreadableRanges, row.ranges);
        EXPECT_EQ(last.FFailedBlockCount, 0u);
        EXPECT_TRUE(fileBytes(scratch / "image") == fileBytes(scratch / "dd.img"))
            << "the image differs from dd's";
        Translation::VariableSet variables;
        last.exportVariables(variables);
        EXPECT_EQ(variables.get("OperationStatusUnreadableRanges"), row.ranges);
    }
}
#endif

TEST(ImageOperationTest, RestoreTakesOnlyAFileOfTheDevicesSize)
{
    const uint64_t blocks = 2500;
    struct Row {
        const char* name;
        int64_t imageBlocks; // -1: no file
        ErrorCodes::EResult result;
    };
    const Row rows[] = {
        { "one block short", int64_t(blocks) - 1, ErrorCodes::resEndOfFile },
        { "one block long", int64_t(blocks) + 1, ErrorCodes::resOutOfSpace },
        { "missing", -1, ErrorCodes::resNotFound },
        { "exact", int64_t(blocks), ErrorCodes::resOK },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ScratchFolder scratch;
        const std::string original = randomBytes(blocks * 512, 7);
        DeviceFile device(scratch / "disk", original);
        FakeDisk disk(scratch / "disk", blocks);
        std::string image;
        if (row.imageBlocks >= 0) {
            image = randomBytes(uint64_t(row.imageBlocks) * 512, 8);
            writeFile(scratch / "image", image);
        }
        LogTest::LogCapture log;
        OperationRestore restore("disk");
        restore.FFileName = scratch / "image";
        ASSERT_EQ(restore.prepare(&disk.FWrapper), row.result);
        if (row.result != ErrorCodes::resOK) {
            restore.finish();
            EXPECT_TRUE(fileBytes(scratch / "disk") == original) << "written before the checks";
            // A file of the wrong size says so by the sizes, before anything is written.
            if (row.imageBlocks >= 0) {
                EXPECT_NE(restore.getStatus().FReason.find("the image holds "), std::string::npos)
                    << restore.getStatus().FReason;
                EXPECT_NE(restore.getStatus().FReason.find("nothing was written"), std::string::npos);
                EXPECT_FALSE(restore.getStatus().FAdvice.empty());
            }
            continue;
        }
        const std::vector<OperationStatus> ticks = run(restore, device.handle());
        restore.finish();
        ASSERT_EQ(ticks.size(), 3u);
        EXPECT_EQ(ticks.back().FResult, ErrorCodes::resOK);
        EXPECT_EQ(ticks.back().FProgress, 1.0f);
        EXPECT_EQ(ticks.back().FIOByteCount, blocks * 512);
        EXPECT_TRUE(fileBytes(scratch / "disk") == image) << "not restored byte-exact";
        EXPECT_TRUE(fileBytes(scratch / "image") == image) << "the restore changed its image";
    }

    // A device of no blocks takes only an empty file.
    ScratchFolder scratch;
    writeFile(scratch / "disk", "");
    FakeDisk empty(scratch / "disk", 0);
    for (const size_t size : { size_t(0), size_t(512) }) {
        writeFile(scratch / "image", std::string(size, 'i'));
        OperationRestore restore("disk");
        restore.FFileName = scratch / "image";
        LogTest::LogCapture log;
        ASSERT_EQ(restore.prepare(&empty.FWrapper), size ? ErrorCodes::resOutOfSpace : ErrorCodes::resOK);
        if (size == 0) {
            EXPECT_EQ(run(restore, -1).size(), 1u);
        }
        restore.finish();
    }
}

TEST(ImageOperationTest, ImagesThatAreNoRegularFileOrLieOnTheDeviceAreRefused)
{
    ScratchFolder scratch;
    const std::string original = randomBytes(2048 * 512, 3);
    writeFile(scratch / "disk", original);
    FakeDisk disk(scratch / "disk", 2048);
    const std::string other = randomBytes(2048 * 512, 4);
    writeFile(scratch / "other", other);
    ASSERT_EQ(::symlink((scratch / "other").c_str(), (scratch / "link").c_str()), 0);
    ASSERT_EQ(::mkfifo((scratch / "fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(scratch / "folder");

    struct Row {
        const char* name;
        std::string path;
    };
    const Row rows[] = {
        { "symbolic link", scratch / "link" },
        { "FIFO", scratch / "fifo" }, // opening it would wait for a writer
        { "device node", "/dev/null" },
        { "folder", scratch / "folder" },
        { "the device's own file", scratch / "disk" },
        { "the device's own file by another name", scratch / "folder/../disk" },
    };
    for (const Row& row : rows) {
        for (const bool backup : { true, false }) {
            SCOPED_TRACE(std::string(row.name) + (backup ? ", backup" : ", restore"));
            std::unique_ptr<OperationBackupRestore> operation;
            if (backup)
                operation = std::make_unique<OperationBackup>("disk");
            else
                operation = std::make_unique<OperationRestore>("disk");
            operation->FFileName = row.path;
            LogTest::LogCapture log;
            EXPECT_EQ(operation->prepare(&disk.FWrapper), ErrorCodes::resInvalidParameter);
            operation->finish();
        }
    }
    EXPECT_TRUE(fileBytes(scratch / "disk") == original) << "the device was written";
    EXPECT_TRUE(fileBytes(scratch / "other") == other) << "the link's target was written";
    struct stat status { };
    ASSERT_EQ(::lstat((scratch / "link").c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
}

TEST(ImageOperationTest, WipesWriteZerosOrNewRandomBytesInEveryPass)
{
    struct Row {
        EWipeMethod method;
        int32_t passes;
    };
    const uint64_t blocks = 3000;
    for (const Row& row : { Row { wmZero, 1 }, Row { wmRandom, 1 }, Row { wmTwoPassRandom, 2 } }) {
        SCOPED_TRACE(row.method);
        ScratchFolder scratch;
        DeviceFile device(scratch / "disk", std::string(blocks * 512, '\xFF'));
        FakeDisk disk(scratch / "disk", blocks);
        OperationWipe wipe("disk");
        wipe.FWipeMethod = row.method;
        ASSERT_EQ(wipe.prepare(&disk.FWrapper), ErrorCodes::resOK);
        Translation::VariableSet variables;
        wipe.describe(variables);
        EXPECT_EQ(variables.get("OperationPassCount"), std::to_string(row.passes));

        const std::vector<OperationStatus> ticks = run(wipe, device.handle());
        wipe.finish();
        ASSERT_EQ(ticks.size(), size_t(3 * row.passes));
        EXPECT_EQ(ticks.back().FResult, ErrorCodes::resOK);
        EXPECT_EQ(ticks.back().FProgress, 1.0f);
        EXPECT_EQ(wipe.getOverallProgress(ticks.back()), 1.0f);
        EXPECT_EQ(ticks.back().FPassIndex, row.passes - 1);
        EXPECT_EQ(ticks.back().FIOByteCount, uint64_t(row.passes) * blocks * 512);
        if (row.passes == 2) {
            EXPECT_EQ(ticks[2].FPassIndex, 1);
            EXPECT_EQ(ticks[2].FCurrentSector, 0u);
            // The status counts the current pass; the pass count divides once, for the whole.
            EXPECT_EQ(ticks[2].FProgress, 0.0f);
            EXPECT_EQ(wipe.getOverallProgress(ticks[2]), 0.5f);
            EXPECT_EQ(ticks[3].FCurrentSector, 1024u);
            EXPECT_EQ(ticks[3].FProgress, float(1024.0 / 3000));
            EXPECT_FLOAT_EQ(wipe.getOverallProgress(ticks[3]), float(0.5 + 1024.0 / 3000 / 2));
        }

        const std::string after = fileBytes(scratch / "disk");
        ASSERT_EQ(after.size(), blocks * 512);
        if (row.method == wmZero) {
            EXPECT_TRUE(after == std::string(blocks * 512, '\0')) << "not all zero";
            continue;
        }
        // Every byte value, the upper half as often as the lower.
        std::set<uint8_t> values(after.begin(), after.end());
        EXPECT_EQ(values.size(), 256u);
        const auto high = std::count_if(after.begin(), after.end(), [](char c) { return uint8_t(c) >= 128; });
        EXPECT_NEAR(double(high) / double(after.size()), 0.5, 0.02);
        // Each tick's 1024 blocks are new bytes, not the first tick's again.
        EXPECT_NE(after.compare(0, 1024 * 512, after, 1024 * 512, 1024 * 512), 0);
        EXPECT_NE(after.compare(0, 952 * 512, after, 2048 * 512, 952 * 512), 0);
    }

    // A device of no blocks: nothing written, both (empty) passes run.
    OperationWipe wipe("disk");
    wipe.FWipeMethod = wmTwoPassRandom;
    FakeDisk empty("/dev/null", 0);
    ASSERT_EQ(wipe.prepare(&empty.FWrapper), ErrorCodes::resOK);
    const std::vector<OperationStatus> ticks = run(wipe, -1);
    ASSERT_EQ(ticks.size(), 2u);
    EXPECT_EQ(ticks.back().FPassIndex, 1);
    EXPECT_EQ(ticks.back().FResult, ErrorCodes::resOK);
}

// One loop device through the device manager and the guard, as the operation thread opens it.
class LoopDevice {
public:
    LoopDevice(const std::string& image, uint32_t sectorSize)
        : FLoop(image, { "--sector-size", std::to_string(sectorSize) })
    {
        if (!FLoop.attached() || FManager->rescanDevices() != ErrorCodes::resOK)
            return;
        for (uint32_t i = 0; i < FManager->getPhysicalDeviceCount(); ++i)
            if (FLoop.path() == FManager->getPhysicalDevice(i)->getUniquePath())
                FWrapper = std::make_unique<TSLPhysicalDevice>(FManager->getPhysicalDevice(i));
        if (FWrapper && FAccess->identify(FLoop.path(), FIdentity) != ErrorCodes::resOK)
            FWrapper.reset();
    }
    TSLPhysicalDevice* wrapper() const { return FWrapper.get(); }
    const std::string& path() const { return FLoop.path(); }

    // Prepares, opens and runs the operation to its end; the result of the first step that
    // fails.
    ErrorCodes::EResult runThrough(Operation& operation, bool write)
    {
        ErrorCodes::EResult result = operation.prepare(FWrapper.get());
        if (result == ErrorCodes::resOK) {
            const DeviceAccess::Outcome opened = FAccess->open(FLoop.path(), FIdentity, write);
            result = opened.Result;
            if (result == ErrorCodes::resOK) {
                result = run(operation, opened.Handle).back().FResult;
                FAccess->close(opened.Handle);
            }
        }
        operation.finish();
        return result;
    }

private:
    LoopTest::LoopDisk FLoop;
    std::unique_ptr<Devices::DeviceManager> FManager = Devices::DeviceManager::create();
    std::unique_ptr<DeviceAccess> FAccess = DeviceAccess::create();
    DeviceIdentity FIdentity;
    std::unique_ptr<TSLPhysicalDevice> FWrapper;
};

bool sameBytes(const std::string& a, const std::string& b)
{
    return LoopTest::run({ "/usr/bin/cmp", "-s", a, b }).status == 0;
}

TEST(ImageLoopTest, BackupRestoreAndWipeOnLoopDevices)
{
    if (const std::string reason = LoopTest::unavailableReason(); !reason.empty())
        GTEST_SKIP() << reason;
    struct Row {
        uint32_t sectorSize;
        uint64_t blocks; // not a multiple of 1024
    };
    for (const Row& row : { Row { 512, 2500 }, Row { 4096, 1500 } }) {
        SCOPED_TRACE(row.sectorSize);
        ScratchFolder scratch;
        const std::string backing = scratch / "disk.img";
        const uint64_t bytes = row.blocks * row.sectorSize;
        writeFile(backing, randomBytes(bytes, row.sectorSize));
        LoopDevice loop(backing, row.sectorSize);
        ASSERT_NE(loop.wrapper(), nullptr);
        ASSERT_EQ(loop.wrapper()->getBlockCount(), row.blocks);
        LogTest::LogCapture log;

        OperationBackup backup("loop");
        backup.FFileName = scratch / "backup.img";
        ASSERT_EQ(loop.runThrough(backup, false), ErrorCodes::resOK);
        EXPECT_TRUE(sameBytes(backing, scratch / "backup.img")) << "the backup differs from the device";

        // Targets that would write the device read: its node, the file behind it, a link.
        const std::string before = fileBytes(backing);
        ASSERT_EQ(::symlink(backing.c_str(), (scratch / "link").c_str()), 0);
        for (const std::string& target : { loop.path(), backing, scratch / "link" }) {
            OperationBackup refused("loop");
            refused.FFileName = target;
            EXPECT_EQ(loop.runThrough(refused, false), ErrorCodes::resInvalidParameter) << target;
        }
        EXPECT_TRUE(fileBytes(backing) == before) << "a refused backup wrote its target";

        // A restore file one block short or long is refused before anything is written.
        const std::string image = randomBytes(bytes, row.sectorSize + 1);
        for (const int64_t delta : { -1, 1 }) {
            writeFile(scratch / "restore.img", image.substr(0, size_t(bytes - row.sectorSize)));
            if (delta > 0)
                writeFile(scratch / "restore.img", image + std::string(row.sectorSize, 'x'));
            OperationRestore restore("loop");
            restore.FFileName = scratch / "restore.img";
            EXPECT_EQ(loop.runThrough(restore, true),
                delta < 0 ? ErrorCodes::resEndOfFile : ErrorCodes::resOutOfSpace);
            EXPECT_TRUE(fileBytes(backing) == before) << "written before the size check";
        }
        writeFile(scratch / "restore.img", image);
        OperationRestore restore("loop");
        restore.FFileName = scratch / "restore.img";
        ASSERT_EQ(loop.runThrough(restore, true), ErrorCodes::resOK);
        EXPECT_TRUE(sameBytes(backing, scratch / "restore.img")) << "not restored byte-exact";
        // Restoring the device from the file behind it would read what it overwrites.
        OperationRestore fromItself("loop");
        fromItself.FFileName = backing;
        EXPECT_EQ(loop.runThrough(fromItself, true), ErrorCodes::resInvalidParameter);

        OperationWipe wipe("loop");
        ASSERT_EQ(loop.runThrough(wipe, true), ErrorCodes::resOK);
        EXPECT_EQ(
            LoopTest::run({ "/usr/bin/cmp", "-n", std::to_string(bytes), backing, "/dev/zero" }).status, 0)
            << "the zero wipe left other bytes";
    }
}

TEST(ImageLoopTest, ImagesOnAFileSystemOfTheSourceOrAFullOne)
{
    if (const std::string reason = LoopTest::unavailableReason(); !reason.empty())
        GTEST_SKIP() << reason;
    if (::access("/sbin/mkfs.ext4", X_OK) != 0)
        GTEST_SKIP() << "making the file system needs mkfs.ext4 (e2fsprogs)";
    ScratchFolder scratch;
    const std::string backing = scratch / "disk.img";
    writeFile(backing, std::string(8 * 1048576, '\0'));
    ASSERT_EQ(LoopTest::run({ "/sbin/mkfs.ext4", "-q", "-F", backing }).status, 0);
    LoopDevice loop(backing, 512);
    ASSERT_NE(loop.wrapper(), nullptr);
    std::filesystem::create_directory(scratch / "mnt");
    LoopTest::Mount mount(loop.path(), scratch / "mnt", "ext4");
    ASSERT_TRUE(mount.mounted());
    LogTest::LogCapture log;

    // The backup of the loop would grow its image on the loop.
    for (const std::string& target : { scratch / "mnt/new.img", scratch / "mnt/lost+found/x.img" }) {
        OperationBackup backup("loop");
        backup.FFileName = target;
        EXPECT_EQ(backup.prepare(loop.wrapper()), ErrorCodes::resInvalidParameter) << target;
        backup.finish();
        EXPECT_FALSE(std::filesystem::exists(target)) << "a refused target was made";
    }

    // Another device's image fills the file system: the run fails with the full disk's error,
    // and the image keeps what fitted.
    const uint64_t blocks = 20000;
    DeviceFile device(scratch / "other", randomBytes(blocks * 512, 9));
    FakeDisk other(scratch / "other", blocks);
    OperationBackup backup("disk");
    backup.FFileName = scratch / "mnt/other.img";
    ASSERT_EQ(backup.prepare(&other.FWrapper), ErrorCodes::resOK);
    const std::vector<OperationStatus> ticks = run(backup, device.handle());
    backup.finish();
    EXPECT_EQ(ticks.back().FResult, ErrorCodes::resOutOfSpace);
    EXPECT_LT(ticks.back().FCurrentSector, blocks);
    const std::string kept = fileBytes(scratch / "mnt/other.img");
    EXPECT_GT(kept.size(), 0u) << "the incomplete image was removed";
    EXPECT_TRUE(fileBytes(scratch / "other").compare(0, kept.size(), kept) == 0);
}

} // namespace
