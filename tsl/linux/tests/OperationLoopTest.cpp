// The twelve diagnostics and benchmarks on loop devices of 512- and 4096-byte sectors, opened
// through the guard as the operation thread opens them: every kind completes; reads leave the
// device as it was; writes leave block 0 and every written block holding the one buffer,
// bytes below 128, and nothing outside a benchmark's region changed.
#include "tsl/src/DeviceAccess.h"
#include "tsl/src/Operation/PatternOperations.h"
#include "tsl/src/TSLPhysicalDevice.h"

#include "devices/linux/tests/LoopDisks.h"
#include "devices/src/DeviceManager.h"
#include "devices/src/PhysicalDevice.h"
#include "foundation/tests/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

using namespace TSL;

namespace {

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The node is a loop device over exactly this file, so that writing it writes only the file.
bool isLoopOver(const std::string& node, const std::string& image)
{
    std::ifstream in("/sys/block/" + node.substr(5) + "/loop/backing_file");
    std::string backing;
    std::getline(in, backing);
    return backing == std::filesystem::canonical(image).string();
}

TEST(OperationLoopTest, EveryKindCompletesOnLoopDevices)
{
    if (const std::string reason = LoopTest::unavailableReason(); !reason.empty())
        GTEST_SKIP() << reason;
    OperationPatternIO::setSettleMilliseconds(0);
    for (const uint32_t sectorSize : { 512u, 4096u }) {
        ScratchFolder scratch;
        const std::string image = scratch / "disk.img";
        const uint64_t bytes = 2 * 1048576;
        std::string original(bytes, '\0');
        std::mt19937 random(sectorSize);
        for (char& byte : original)
            byte = char(random() | 0x80); // every byte at or above 128, unlike written data
        std::ofstream(image, std::ios::binary).write(original.data(), std::streamsize(bytes));
        LoopTest::LoopDisk loop(image, { "--sector-size", std::to_string(sectorSize) });
        ASSERT_TRUE(loop.attached());
        ASSERT_TRUE(isLoopOver(loop.path(), image));

        auto manager = Devices::DeviceManager::create();
        ASSERT_EQ(manager->rescanDevices(), ErrorCodes::resOK);
        Devices::PhysicalDevice* device = nullptr;
        for (uint32_t i = 0; i < manager->getPhysicalDeviceCount(); ++i)
            if (loop.path() == manager->getPhysicalDevice(i)->getUniquePath())
                device = manager->getPhysicalDevice(i);
        ASSERT_NE(device, nullptr);
        TSLPhysicalDevice wrapper(device);
        ASSERT_EQ(wrapper.getBlockSize(), sectorSize);
        const uint64_t blocks = wrapper.getBlockCount();

        auto access = DeviceAccess::create();
        DeviceIdentity identity;
        ASSERT_EQ(access->identify(loop.path(), identity), ErrorCodes::resOK);

        for (int32_t k = 0; k < 12; ++k) {
            const auto kind = EOperationKind(k);
            SCOPED_TRACE(std::string(operationKindName(kind)) + " on " + std::to_string(sectorSize));
            std::ofstream(image, std::ios::binary | std::ios::in)
                .write(original.data(), std::streamsize(bytes));
            auto operation = createPatternOperation(kind, wrapper.getIdentifier(), identity);
            operation->FBlocksPerOperation = 64;
            operation->FMaxMB = 1;
            operation->FMaxSeconds = 60;
            operation->FStartPosition = 0.25f;
            const DeviceAccess::Outcome opened = access->open(loop.path(), identity, isWriteOperation(kind));
            ASSERT_EQ(opened.Result, ErrorCodes::resOK) << opened.Message;
            ASSERT_EQ(operation->prepare(&wrapper), ErrorCodes::resOK);
            OperationStatus status = operation->getStatus();
            status.FState = osRunning;
            operation->setStatus(status);
            while (operation->tick(opened.Handle)) { }
            operation->finish();
            access->close(opened.Handle);
            status = operation->getStatus();
            EXPECT_EQ(status.FState, osFinalizing);
            EXPECT_EQ(status.FResult, ErrorCodes::resOK);
            EXPECT_EQ(status.FIOByteCount, operation->getBlockCount() * sectorSize);

            const std::string after = readFile(image);
            ASSERT_EQ(after.size(), bytes);
            if (!isWriteOperation(kind)) {
                EXPECT_TRUE(after == original) << "a read test changed the device";
                continue;
            }
            const std::string pattern(reinterpret_cast<const char*>(operation->getBuffer()), 64 * sectorSize);
            const uint64_t start = operation->getRegionStart();
            const uint64_t length = operation->getBlockCount();
            EXPECT_EQ(after.compare(0, sectorSize, pattern, 0, sectorSize), 0) << "block 0";
            for (uint64_t block = 1; block < blocks; ++block) {
                const bool written = block >= start && block < start + length;
                const int differs = written
                    ? after.compare(block * sectorSize, sectorSize, pattern,
                        (block - start) % 64 * sectorSize, sectorSize)
                    : after.compare(block * sectorSize, sectorSize, original, block * sectorSize, sectorSize);
                ASSERT_EQ(differs, 0) << "block " << block << (written ? " (written)" : " (outside)");
            }
        }
    }
    OperationPatternIO::setSettleMilliseconds(100);
}

} // namespace
