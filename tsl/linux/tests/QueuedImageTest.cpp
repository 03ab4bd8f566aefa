// Image files of queued backups and restores against the other operations of the queue, on
// loop devices through the guard, as the queue runs them: a write to the loop device over a
// queued image (before or after the operation that uses it, in this run or an earlier one) or
// to the file system it lies on is refused and the image stays; a backup into the file behind
// a loop device is refused, so that it never rewrites a device behind the guard's back.
#include "tsl/src/DeviceAccess.h"
#include "tsl/src/Operation/OperationBackup.h"
#include "tsl/src/Operation/OperationManager.h"
#include "tsl/src/Operation/OperationManagerEventHandler.h"
#include "tsl/src/Operation/OperationRestore.h"
#include "tsl/src/Operation/OperationWipe.h"
#include "tsl/src/TSLPhysicalDevice.h"

#include "devices/linux/tests/LoopDisks.h"
#include "devices/src/DeviceManager.h"
#include "devices/src/PhysicalDevice.h"
#include "foundation/tests/LogCapture.h"
#include "foundation/tests/ScratchFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <thread>

using namespace TSL;

namespace {

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), std::streamsize(bytes.size()));
}

std::string randomBytes(size_t size, uint32_t seed)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = char(random() | 0x80);
    return bytes;
}

// Loop devices behind the program's wrappers, and the queue that runs operations on them through
// the system's guard.
class QueuedImageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const std::string reason = LoopTest::unavailableReason(); !reason.empty())
            GTEST_SKIP() << reason;
        FQueue.setDeviceLookup([this](const std::string& identifier) -> TSLDevice* {
            const auto found = FWrappers.find(identifier);
            return found == FWrappers.end() ? nullptr : found->second.get();
        });
    }

    // A loop device over the file; answers its wrapper's identifier.
    std::string attach(const std::string& file)
    {
        FLoops.push_back(std::make_unique<LoopTest::LoopDisk>(file));
        const std::string node = FLoops.back()->path();
        EXPECT_FALSE(node.empty());
        EXPECT_EQ(FDevices->rescanDevices(), ErrorCodes::resOK);
        // The rescan replaced the device objects: every wrapper is made again.
        std::map<std::string, DeviceIdentity> identities;
        FWrappers.clear();
        std::string identifier;
        for (uint32_t i = 0; i < FDevices->getPhysicalDeviceCount(); ++i) {
            Devices::PhysicalDevice* device = FDevices->getPhysicalDevice(i);
            for (const auto& loop : FLoops)
                if (loop->path() == device->getUniquePath()) {
                    auto wrapper = std::make_unique<TSLPhysicalDevice>(device);
                    if (loop->path() == node)
                        identifier = wrapper->getIdentifier();
                    FWrappers[wrapper->getIdentifier()] = std::move(wrapper);
                }
        }
        EXPECT_FALSE(identifier.empty());
        EXPECT_EQ(FAccess->identify(node, FIdentities[identifier]), ErrorCodes::resOK);
        return identifier;
    }

    template <typename Kind> Operation* add(const std::string& device, const std::string& file = "")
    {
        auto operation = std::make_unique<Kind>(device, FIdentities[device]);
        if constexpr (std::is_base_of_v<OperationBackupRestore, Kind>)
            operation->FFileName = file;
        Operation* raw = operation.get();
        FQueue.addOperation(std::move(operation));
        return raw;
    }

    void runQueue()
    {
        FQueue.start();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        while (FQueue.isThreadActive() && std::chrono::steady_clock::now() < deadline) {
            FQueue.poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_FALSE(FQueue.isThreadActive());
    }

    static void expectEnded(Operation* operation, EOperationState state, ErrorCodes::EResult result)
    {
        EXPECT_EQ(operation->getStatus().FState, state) << operationKindName(operation->getKind());
        EXPECT_EQ(operation->getStatus().FResult, result) << operationKindName(operation->getKind());
    }

    ScratchFolder FScratch;
    std::vector<std::unique_ptr<LoopTest::LoopDisk>> FLoops;
    std::unique_ptr<Devices::DeviceManager> FDevices = Devices::DeviceManager::create();
    std::unique_ptr<DeviceAccess> FAccess = DeviceAccess::create();
    std::map<std::string, std::unique_ptr<TSLPhysicalDevice>> FWrappers;
    std::map<std::string, DeviceIdentity> FIdentities;
    OperationManager FQueue;
};

TEST_F(QueuedImageTest, TheDeviceBehindAQueuedImageIsNotWritten)
{
    const size_t bytes = 3000 * 512;
    const std::string source = randomBytes(bytes, 1);
    const std::string image = randomBytes(bytes, 2);
    writeFile(FScratch / "source", source);
    writeFile(FScratch / "image", image);
    const std::string disk = attach(FScratch / "source");
    const std::string imageDevice = attach(FScratch / "image"); // the image is that device's medium
    LogTest::LogCapture log;

    // Wiping the image's device before the restore that reads it, or after it.
    Operation* wipeBefore = add<OperationWipe>(imageDevice);
    Operation* restore = add<OperationRestore>(disk, FScratch / "image");
    Operation* wipeAfter = add<OperationWipe>(imageDevice);
    ASSERT_NO_FATAL_FAILURE(runQueue());
    expectEnded(wipeBefore, osFailed, ErrorCodes::resInvalidParameter);
    EXPECT_EQ(wipeBefore->getStatus().FReason, "it would change the image " + FScratch / "image");
    expectEnded(restore, osCompleted, ErrorCodes::resOK);
    expectEnded(wipeAfter, osFailed, ErrorCodes::resInvalidParameter);
    EXPECT_TRUE(readFile(FScratch / "image") == image) << "the image was written";
    EXPECT_TRUE(readFile(FScratch / "source") == image) << "the restore did not copy the image";

    // A later run: the image made earlier still counts; a backup into the file behind the loop
    // device would rewrite that device.
    writeFile(FScratch / "source", source);
    Operation* backupOver = add<OperationBackup>(disk, FScratch / "image");
    Operation* wipeLater = add<OperationWipe>(imageDevice);
    Operation* backup = add<OperationBackup>(disk, FScratch / "copy");
    ASSERT_NO_FATAL_FAILURE(runQueue());
    expectEnded(backupOver, osFailed, ErrorCodes::resInvalidParameter);
    expectEnded(wipeLater, osFailed, ErrorCodes::resInvalidParameter);
    expectEnded(backup, osCompleted, ErrorCodes::resOK);
    EXPECT_TRUE(readFile(FScratch / "image") == image) << "the image was written";
    EXPECT_TRUE(readFile(FScratch / "copy") == source);
}

TEST_F(QueuedImageTest, TheFileSystemAQueuedImageLiesOnIsNotWritten)
{
    if (::access("/sbin/mkfs.ext4", X_OK) != 0)
        GTEST_SKIP() << "making the file system needs mkfs.ext4 (e2fsprogs)";
    writeFile(FScratch / "volume", std::string(8 * 1048576, '\0'));
    ASSERT_EQ(LoopTest::run({ "/sbin/mkfs.ext4", "-q", "-F", FScratch / "volume" }).status, 0);
    const std::string source = randomBytes(2500 * 512, 3);
    writeFile(FScratch / "source", source);
    const std::string disk = attach(FScratch / "source");
    const std::string volume = attach(FScratch / "volume");
    std::filesystem::create_directory(FScratch / "mnt");
    LoopTest::Mount mount(FLoops.back()->path(), FScratch / "mnt", "ext4");
    ASSERT_TRUE(mount.mounted());
    LogTest::LogCapture log;

    Operation* backup = add<OperationBackup>(disk, FScratch / "mnt/disk.img");
    Operation* wipe = add<OperationWipe>(volume);
    ASSERT_NO_FATAL_FAILURE(runQueue());
    expectEnded(backup, osCompleted, ErrorCodes::resOK);
    // Refused before the guard would find the volume mounted.
    expectEnded(wipe, osFailed, ErrorCodes::resInvalidParameter);
    EXPECT_TRUE(readFile(FScratch / "mnt/disk.img") == source);
}

// The status says what the guard found, not only that the device could not be locked.
TEST_F(QueuedImageTest, RefusedWritesSayWhy)
{
    if (::access("/sbin/mkfs.ext4", X_OK) != 0 || ::access("/sbin/mkswap", X_OK) != 0)
        GTEST_SKIP() << "needs mkfs.ext4 (e2fsprogs) and mkswap (util-linux)";
    writeFile(FScratch / "volume", std::string(8 * 1048576, '\0'));
    writeFile(FScratch / "swap", std::string(8 * 1048576, '\0'));
    ASSERT_EQ(LoopTest::run({ "/sbin/mkfs.ext4", "-q", "-F", FScratch / "volume" }).status, 0);
    ASSERT_EQ(LoopTest::run({ "/sbin/mkswap", FScratch / "swap" }).status, 0);
    const std::string volume = attach(FScratch / "volume");
    const std::string volumeNode = FLoops.back()->path();
    const std::string swap = attach(FScratch / "swap");
    const std::string swapNode = FLoops.back()->path();
    std::filesystem::create_directory(FScratch / "mnt");
    LoopTest::Mount mount(volumeNode, FScratch / "mnt", "ext4");
    ASSERT_TRUE(mount.mounted());
    ASSERT_EQ(LoopTest::run({ "/sbin/swapon", swapNode }).status, 0);
    struct SwapOff {
        std::string FNode;
        ~SwapOff() { LoopTest::run({ "/sbin/swapoff", FNode }); }
    } swapOff { swapNode };
    LogTest::LogCapture log;

    Operation* mounted = add<OperationWipe>(volume);
    Operation* swapping = add<OperationWipe>(swap);
    ASSERT_NO_FATAL_FAILURE(runQueue());
    expectEnded(mounted, osFailed, ErrorCodes::resLockFailed);
    expectEnded(swapping, osFailed, ErrorCodes::resLockFailed);
    const std::string name = volumeNode.substr(volumeNode.rfind('/') + 1);
    EXPECT_NE(mounted->getStatus().FReason.find(name + " is mounted at " + FScratch / "mnt"), std::string::npos)
        << mounted->getStatus().FReason;
    const std::string swapName = swapNode.substr(swapNode.rfind('/') + 1);
    EXPECT_NE(swapping->getStatus().FReason.find(swapName + " is active swap"), std::string::npos)
        << swapping->getStatus().FReason;
}

} // namespace
