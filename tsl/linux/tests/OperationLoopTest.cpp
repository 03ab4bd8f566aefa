// The twelve diagnostics and benchmarks on loop devices of 512- and 4096-byte sectors, opened
// through the guard as the operation thread opens them: every kind completes; reads leave the
// device as it was; writes leave block 0 and every written block holding the one buffer,
// bytes below 128, and nothing outside a benchmark's region changed. Over a medium with an
// unreadable range every read kind fails there and names where.
#include "tsl/src/DeviceAccess.h"
#include "tsl/src/Operation/PatternOperations.h"
#include "tsl/src/TSLPhysicalDevice.h"

#include "devices/linux/tests/LoopDisks.h"
#include "devices/src/DeviceManager.h"
#include "devices/src/PhysicalDevice.h"
#include "foundation/tests/LogCapture.h"
#include "foundation/tests/ScratchFolder.h"
#include "foundation/tests/ShellCommand.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

using namespace TSL;

namespace {

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty string, which the
// size check after each run would then catch.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The node is a loop device over exactly this file, so that writing it writes only the file.
bool isLoopOver(const std::string& node, const std::string& image)
{
    // The first five characters are "/dev/", so "/dev/loop3" becomes
    // "/sys/block/loop3/loop/backing_file". If that entry cannot be opened, backing stays empty
    // and the comparison below fails.
    std::ifstream in("/sys/block/" + node.substr(5) + "/loop/backing_file");
    std::string backing;
    std::getline(in, backing);
    return backing == std::filesystem::canonical(image).string();
}

TEST(OperationLoopTest, EveryKindCompletesOnLoopDevices)
{
    if (const std::string reason = LoopTest::unavailableReason(); !reason.empty())
        GTEST_SKIP() << reason;
    // A static setting that outlives this test, so the last statement puts it back to 100.
    OperationPatternIO::setSettleMilliseconds(0);
    for (const uint32_t sectorSize : { 512u, 4096u }) {
        ScratchFolder scratch;
        const std::string image = scratch / "disk.img";
        // 2 MiB is 4096 blocks of 512 bytes or 512 blocks of 4096 bytes.
        const uint64_t bytes = 2 * 1048576;
        std::string original(bytes, '\0');
        // Seeded with the sector size, so a failing pass can be repeated with the same bytes.
        std::mt19937 random(sectorSize);
        for (char& byte : original)
            byte = char(random() | 0x80); // every byte at or above 128, unlike written data
        // The temporary stream is flushed and closed at the end of the statement, so the image has
        // its full length before the loop device is attached to it.
        std::ofstream(image, std::ios::binary).write(original.data(), std::streamsize(bytes));
        LoopTest::LoopDisk loop(image, { "--sector-size", std::to_string(sectorSize) });
        ASSERT_TRUE(loop.attached());
        // Six of the kinds overwrite the node, so the test stops here unless the node is proven to
        // sit on the scratch image.
        ASSERT_TRUE(isLoopOver(loop.path(), image));

        auto manager = Devices::DeviceManager::create();
        ASSERT_EQ(manager->rescanDevices(), ErrorCodes::resOK);
        // Stays null if the rescan did not list the loop device; the assertion then ends the test
        // before the wrapper is built on it.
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

        // Kinds 0 to 11 are the diagnostics and benchmarks; the repairs begin at 12.
        for (int32_t k = 0; k < 12; ++k) {
            const auto kind = EOperationKind(k);
            SCOPED_TRACE(std::string(operationKindName(kind)) + " on " + std::to_string(sectorSize));
            // Restores the starting bytes before each kind. The in flag keeps the stream from
            // truncating: without it the file would shrink to nothing underneath the attached loop
            // device.
            std::ofstream(image, std::ios::binary | std::ios::in)
                .write(original.data(), std::streamsize(bytes));
            auto operation = createPatternOperation(kind, wrapper.getIdentifier(), identity);
            operation->FBlocksPerOperation = 64;
            operation->FMaxMB = 1;
            operation->FMaxSeconds = 60;
            // For a sequential or butterfly benchmark on 512-byte sectors this puts the 1 MiB
            // region at blocks 1024 to 3071, so there are blocks on both sides that must stay
            // unchanged.
            operation->FStartPosition = 0.25f;
            const DeviceAccess::Outcome opened = access->open(loop.path(), identity, isWriteOperation(kind));
            ASSERT_EQ(opened.Result, ErrorCodes::resOK) << opened.Message;
            ASSERT_EQ(operation->prepare(&wrapper), ErrorCodes::resOK);
            // The status is a copy, so the change to Running takes effect only through setStatus.
            // It has to come after prepare and before the first tick.
            OperationStatus status = operation->getStatus();
            status.FState = osRunning;
            operation->setStatus(status);
            while (operation->tick(opened.Handle)) { }
            operation->finish();
            access->close(opened.Handle);
            status = operation->getStatus();
            // A run that succeeds ends in Finalizing, not in a further state, and finish leaves
            // that as it is.
            EXPECT_EQ(status.FState, osFinalizing);
            EXPECT_EQ(status.FResult, ErrorCodes::resOK);
            // Only the region counts: the write to block 0 is not in the total, even where the
            // region starts beyond it.
            EXPECT_EQ(status.FIOByteCount, operation->getBlockCount() * sectorSize);

            const std::string after = readFile(image);
            ASSERT_EQ(after.size(), bytes);
            if (!isWriteOperation(kind)) {
                // Compared inside EXPECT_TRUE because EXPECT_EQ would print both 2 MiB strings on
                // a failure.
                EXPECT_TRUE(after == original) << "a read test changed the device";
                continue;
            }
            // One request's worth of data, which each request of the run writes again. It is read
            // after finish, so the operation must still hold its buffer then.
            const std::string pattern(reinterpret_cast<const char*>(operation->getBuffer()), 64 * sectorSize);
            const uint64_t start = operation->getRegionStart();
            const uint64_t length = operation->getBlockCount();
            // Checked apart from the loop because the region need not contain block 0. Where it
            // does start there, the buffer's first block is expected either way.
            EXPECT_EQ(after.compare(0, sectorSize, pattern, 0, sectorSize), 0) << "block 0";
            for (uint64_t block = 1; block < blocks; ++block) {
                const bool written = block >= start && block < start + length;
                // Every request starts at the beginning of the buffer, so a block's place in it is
                // its distance from the region start modulo 64: with start 1024, block 1100 holds
                // the buffer's block 12. Original bytes are at or above 128 and buffer bytes
                // below, so a missed write and a stray one both show.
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

#ifdef BAD_SECTOR_FS
// Runs one read kind over the loop and answers its final status; the log lines land in capture.
OperationStatus runRead(EOperationKind kind, uint32_t blocksPer, TSLPhysicalDevice& wrapper,
    DeviceAccess& access, const std::string& node, const DeviceIdentity& identity)
{
    auto operation = createPatternOperation(kind, wrapper.getIdentifier(), identity);
    operation->FBlocksPerOperation = blocksPer;
    // Covers the whole 2 MiB medium. With 1 MiB from the start a benchmark would end at block 2047
    // and never reach the unreadable blocks.
    operation->FMaxMB = 2;
    operation->FMaxSeconds = 60;
    const DeviceAccess::Outcome opened = access.open(node, identity, false);
    EXPECT_EQ(opened.Result, ErrorCodes::resOK) << opened.Message;
    // The ASSERT macros return without a value and cannot be used in a function that returns one,
    // so a failed open leaves here by hand with a default status.
    if (opened.Result != ErrorCodes::resOK)
        return {};
    EXPECT_EQ(operation->prepare(&wrapper), ErrorCodes::resOK);
    OperationStatus status = operation->getStatus();
    status.FState = osRunning;
    operation->setStatus(status);
    while (operation->tick(opened.Handle)) { }
    operation->finish();
    access.close(opened.Handle);
    return operation->getStatus();
}

// The byte offsets of the failed reads the lines name ("Read <offset>,<count>: 1117").
std::vector<uint64_t> failedReadOffsets(const std::vector<std::string>& lines)
{
    std::vector<uint64_t> offsets;
    for (const std::string& line : lines) {
        // Searches from the end, so an earlier "Read " in the same line is not taken for the
        // request. The number begins five characters on and stoull stops at the comma: "Read
        // 1052672,4096: 1117" gives 1052672.
        const size_t at = line.rfind("Read ");
        if (at != std::string::npos && line.find(": 1117") != std::string::npos)
            offsets.push_back(std::stoull(line.substr(at + 5)));
    }
    return offsets;
}

TEST(OperationLoopTest, UnreadableSectorsFailEveryReadKindWhereTheyLie)
{
    if (const std::string reason = LoopTest::unavailableReason(); !reason.empty())
        GTEST_SKIP() << reason;
    if (!std::filesystem::exists("/dev/fuse"))
        GTEST_SKIP() << "/dev/fuse is missing: the failing medium cannot be served";
    OperationPatternIO::setSettleMilliseconds(0);
    ScratchFolder scratch;
    const std::string image = scratch / "card.img";
    std::ofstream(image, std::ios::binary).write(std::string(4096 * 512, '\x33').data(), 4096 * 512);
    // One 4 KiB page unreadable: blocks 2056 to 2063.
    const uint64_t badBegin = 2056 * 512;
    // The end is exclusive: the range runs from byte 1052672 up to, not including, 1056768.
    const uint64_t badEnd = badBegin + 4096;
    const std::string mountPoint = scratch / "fuse";
    std::filesystem::create_directory(mountPoint);
    const std::string output = ShellTest::runCommand(std::string(BAD_SECTOR_FS) + " '" + image + "' "
        + std::to_string(badBegin) + "-" + std::to_string(badEnd) + " '" + mountPoint + "' 2>&1");
    ASSERT_TRUE(std::filesystem::exists(mountPoint + "/disk")) << output;
    // Unmounts on every way out of the test, a failed assertion included. Locals are destroyed in
    // reverse order, so the loop device declared below goes first, then the mount, then the
    // scratch folder that holds it.
    struct Unmount {
        std::string point;
        ~Unmount()
        {
            // If the ordinary unmount fails, the lazy one detaches the mount point even while
            // something still uses it.
            ShellTest::runCommand("fusermount3 -u '" + point + "' 2>&1 || umount -l '" + point + "'");
        }
    } unmount { mountPoint };

    LoopTest::LoopDisk loop(mountPoint + "/disk", { "-r" });
    ASSERT_TRUE(loop.attached());
    auto manager = Devices::DeviceManager::create();
    ASSERT_EQ(manager->rescanDevices(), ErrorCodes::resOK);
    Devices::PhysicalDevice* device = nullptr;
    for (uint32_t i = 0; i < manager->getPhysicalDeviceCount(); ++i)
        if (loop.path() == manager->getPhysicalDevice(i)->getUniquePath())
            device = manager->getPhysicalDevice(i);
    ASSERT_NE(device, nullptr);
    TSLPhysicalDevice wrapper(device);
    auto access = DeviceAccess::create();
    DeviceIdentity identity;
    ASSERT_EQ(access->identify(loop.path(), identity), ErrorCodes::resOK);

    for (const EOperationKind kind :
        { okDiagnosticSequentialRead, okDiagnosticRandomRead, okDiagnosticButterflyRead,
            okBenchmarkSequentialRead, okBenchmarkRandomRead, okBenchmarkButterflyRead }) {
        SCOPED_TRACE(operationKindName(kind));
        LogTest::LogCapture capture;
        // Eight blocks are 4096 bytes and 2056 is a multiple of 8, so in any order exactly one
        // request covers the unreadable page.
        const OperationStatus status = runRead(kind, 8, wrapper, *access, loop.path(), identity);
        EXPECT_EQ(status.FState, osFailed);
        EXPECT_EQ(status.FResult, ErrorCodes::resIOError);
        const std::vector<uint64_t> offsets = failedReadOffsets(capture.lines());
        // One failed read and no more: the run stops at the first failure.
        ASSERT_EQ(offsets.size(), 1u);
        // Together the two checks say that the request overlaps the range. The request before it,
        // at 1048576, ends exactly at badBegin and would fail the first one.
        EXPECT_GE(offsets[0] + 8 * 512, badBegin + 1);
        EXPECT_LT(offsets[0], badEnd) << "the failed request touches the unreadable range";
    }

    // Sequential, one block a request: the first bad block is where it stops; 16 a request:
    // the request that holds it.
    for (const auto& [blocksPer, sector] : { std::pair<uint32_t, uint64_t> { 1, 2056 }, { 16, 2048 } }) {
        SCOPED_TRACE(blocksPer);
        LogTest::LogCapture capture;
        const OperationStatus status
            = runRead(okDiagnosticSequentialRead, blocksPer, wrapper, *access, loop.path(), identity);
        EXPECT_EQ(status.FResult, ErrorCodes::resIOError);
        // The status names the start of the failed request, not the bad block itself: with 16
        // blocks a request, block 2056 lies in the one that begins at 128 * 16 = 2048.
        EXPECT_EQ(status.FCurrentSector, sector);
        EXPECT_EQ(failedReadOffsets(capture.lines()), std::vector<uint64_t> { sector * 512 });
    }
    OperationPatternIO::setSettleMilliseconds(100);
}
#endif

} // namespace
