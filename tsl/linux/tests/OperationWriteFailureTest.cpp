// Writing a medium whose sectors cannot be written in one range (a loop device over a FUSE
// file that answers EIO to the writes there and reads everywhere): every write kind, the wipe
// and the restore end Failed with resIOError at the first request that touches the range,
// name it in the log, report exactly the blocks written before it and have written those and
// nothing else; a write kind whose block 0 fails stops before its steps; the queue goes on
// with the next operation.
#include "tsl/src/DeviceAccess.h"
#include "tsl/src/Operation/OperationFormat.h"
#include "tsl/src/Operation/OperationManager.h"
#include "tsl/src/Operation/OperationManagerEventHandler.h"
#include "tsl/src/Operation/OperationRestore.h"
#include "tsl/src/Operation/OperationWipe.h"
#include "tsl/src/Operation/PatternOperations.h"
#include "tsl/src/TSLLogicalDevice.h"
#include "tsl/src/TSLPhysicalDevice.h"
#include "tsl/tests/FakeDevices.h"

#include "devices/linux/tests/LoopDisks.h"
#include "devices/src/DeviceManager.h"
#include "devices/src/PhysicalDevice.h"
#include "foundation/tests/LogCapture.h"
#include "foundation/tests/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <thread>

using namespace TSL;

namespace {

#ifdef BAD_SECTOR_FS

// The medium holds 2097152 bytes, or four ticks of 1024 blocks.
constexpr uint64_t Blocks = 4096; // of 512 bytes
// 2056 is 257 * 8, so the range starts on a 4096-byte page. It is a multiple of 8 but not of 16,
// and it lies inside the third tick of 1024 blocks and not at its start; the expected stopping
// points below follow from this.
constexpr uint64_t BadBlock = 2056; // the first of the eight blocks of the unwritable page
constexpr uint64_t BadBlocks = 8;

// A file that cannot be opened gives an empty string, which is why a caller checks the size before
// it cuts blocks out of the result.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces the whole file. Used on the image it goes in behind the served mount, so the blocks
// that refuse writes through the loop device can still be reset here.
void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// Every byte at or above 128: written test data (below 128) and zeros tell themselves apart.
std::string originalBytes()
{
    std::string bytes(Blocks * 512, '\0');
    // The fixed seed gives the same bytes at each call, so a second copy made elsewhere equals
    // FOriginal.
    std::mt19937 random(9);
    for (char& byte : bytes)
        byte = char(random() | 0x80);
    return bytes;
}

// The byte offsets of the failed writes the lines name ("Write <offset>,<count>: 1117").
std::vector<uint64_t> failedWriteOffsets(const std::vector<std::string>& lines)
{
    std::vector<uint64_t> offsets;
    for (const std::string& line : lines) {
        // Takes the last "Write " of the line and reads the number six characters on; stoull stops
        // at the comma. "Write 1048576,<count>: 1117" thus gives 1048576. Lines without the error
        // number are passed over, and the order of the log is kept.
        const size_t at = line.rfind("Write ");
        if (at != std::string::npos && line.find(": 1117") != std::string::npos)
            offsets.push_back(std::stoull(line.substr(at + 6)));
    }
    return offsets;
}

// A test calls serve once to build the chain of image, served file, loop device and wrapper, then
// lets run or a manager work on it and compares the image with FOriginal.
class OperationWriteFailureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, but TearDown still follows and has to
        // cope with a fixture where nothing was set up.
        if (const std::string reason = LoopTest::unavailableReason(); !reason.empty())
            GTEST_SKIP() << reason;
        if (!std::filesystem::exists("/dev/fuse"))
            GTEST_SKIP() << "/dev/fuse is missing: the failing medium cannot be served";
        OperationPatternIO::setSettleMilliseconds(0);
    }
    void TearDown() override
    {
        // The loop device has to let go of the served file first, as a mount with a file in use
        // cannot be unmounted. The mount point is empty if serve was never reached.
        FLoop.reset();
        if (!FMountPoint.empty())
            LoopTest::run({ "/usr/bin/fusermount3", "-u", FMountPoint });
        OperationPatternIO::setSettleMilliseconds(100);
    }

    // The original bytes behind a loop device whose writes fail on blocks first to first + count.
    void serve(uint64_t first, uint64_t count)
    {
        // The assertions in here only leave this function, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE; otherwise a test would go on without a device.
        FImage = FScratch / "disk.img";
        writeFile(FImage, FOriginal);
        FMountPoint = FScratch / "fuse";
        std::filesystem::create_directory(FMountPoint);
        // The range is passed in bytes, from the first block to the byte after the last: blocks
        // 2056 to 2063 become "1052672-1056768".
        const LoopTest::Outcome served = LoopTest::run({ std::string(BAD_SECTOR_FS), "--fail-writes", FImage,
            std::to_string(first * 512) + "-" + std::to_string((first + count) * 512), FMountPoint });
        ASSERT_EQ(served.status, 0) << served.output;
        FLoop = std::make_unique<LoopTest::LoopDisk>(FMountPoint + "/disk");
        ASSERT_TRUE(FLoop->attached());
        FManager = Devices::DeviceManager::create();
        // Scanned only after the loop device is attached, as the list would not hold it otherwise.
        ASSERT_EQ(FManager->rescanDevices(), ErrorCodes::resOK);
        // Wraps the entry whose path is the loop device's and passes over the machine's other
        // disks. With no match the wrapper stays null and the assertion after the loop ends the
        // test.
        for (uint32_t i = 0; i < FManager->getPhysicalDeviceCount(); ++i)
            if (FLoop->path() == FManager->getPhysicalDevice(i)->getUniquePath())
                FWrapper = std::make_unique<TSLPhysicalDevice>(FManager->getPhysicalDevice(i));
        ASSERT_NE(FWrapper, nullptr);
        // Makes sure the size seen through mount and loop device is the one the block arithmetic
        // in the tests assumes.
        ASSERT_EQ(FWrapper->getBlockCount(), Blocks);
        FAccess = DeviceAccess::create();
        // Fills the identity that the tests hand to their operations and that run passes to open.
        ASSERT_EQ(FAccess->identify(FLoop->path(), FIdentity), ErrorCodes::resOK);
    }

    // As the operation thread runs it on the guarded node: the final status.
    OperationStatus run(Operation& operation)
    {
        const DeviceAccess::Outcome opened = FAccess->open(FLoop->path(), FIdentity, true);
        // EXPECT and an explicit return, because the ASSERT macros cannot be used in a function
        // that returns a value.
        EXPECT_EQ(opened.Result, ErrorCodes::resOK) << opened.Message;
        if (opened.Result != ErrorCodes::resOK)
            return {};
        // prepare comes before the first tick, finish after the last one and before the descriptor
        // is closed; the status is read at the very end, so it includes what finish may change.
        EXPECT_EQ(operation.prepare(FWrapper.get()), ErrorCodes::resOK);
        OperationStatus status = operation.getStatus();
        // Plays the worker's part. Nothing here turns a bad result into osFailed afterwards, so
        // the state returned is the one the operation left itself.
        status.FState = osRunning;
        operation.setStatus(status);
        // A tick returns true while there is more to do, so both the end and a failure leave the
        // loop.
        while (operation.tick(opened.Handle)) { }
        operation.finish();
        FAccess->close(opened.Handle);
        return operation.getStatus();
    }

    // substr throws for an index beyond the end, so the image's length has to be known to be right
    // first.
    std::string block(const std::string& bytes, uint64_t index) const
    {
        return bytes.substr(index * 512, 512);
    }
    // Tells a write by changed bytes. Test data lies below 128 and the original at or above it, so
    // written test data cannot pass for untouched.
    bool untouched(const std::string& after, uint64_t index) const
    {
        return block(after, index) == block(FOriginal, index);
    }

    ScratchFolder FScratch;
    const std::string FOriginal = originalBytes();
    std::string FImage;
    std::string FMountPoint;
    // The wrapper points into the device list of FManager, so it is declared after it and
    // destroyed before it.
    std::unique_ptr<LoopTest::LoopDisk> FLoop;
    std::unique_ptr<Devices::DeviceManager> FManager;
    std::unique_ptr<TSLPhysicalDevice> FWrapper;
    std::unique_ptr<DeviceAccess> FAccess;
    DeviceIdentity FIdentity;
};

TEST_F(OperationWriteFailureTest, EveryWriteKindStopsAtTheFirstUnwritableRequest)
{
    ASSERT_NO_FATAL_FAILURE(serve(BadBlock, BadBlocks));
    // With requests of 1 or 8 blocks a sequential run gets right up to 2056. With 16 the request
    // for 2048 to 2063 already covers the range, so the run stops at 2048. In the other orders the
    // count depends on when the range comes up, so only the general rules are checked.
    struct Row {
        EOperationKind kind;
        uint32_t blocksPer;
        uint64_t sector; // where a sequential run stops; 0 for the other orders
    };
    const Row rows[] = {
        { okDiagnosticSequentialWrite, 1, BadBlock },
        { okDiagnosticSequentialWrite, 16, 2048 },
        { okBenchmarkSequentialWrite, 8, BadBlock },
        { okDiagnosticRandomWrite, 8, 0 },
        { okBenchmarkRandomWrite, 8, 0 },
        { okDiagnosticButterflyWrite, 8, 0 },
        { okBenchmarkButterflyWrite, 8, 0 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(operationKindName(row.kind)) + ", " + std::to_string(row.blocksPer));
        // Undoes the previous row's writes, so that a changed block can only come from this row.
        writeFile(FImage, FOriginal);
        auto operation = createPatternOperation(row.kind, FWrapper->getIdentifier(), FIdentity);
        operation->FBlocksPerOperation = row.blocksPer;
        operation->FMaxMB = 2;
        operation->FMaxSeconds = 600;
        LogTest::LogCapture capture;
        const OperationStatus status = run(*operation);
        EXPECT_EQ(status.FState, osFailed);
        EXPECT_EQ(status.FResult, ErrorCodes::resIOError);
        // Only finished steps count: at sector 2056 this is 1052672 bytes. Neither the failed
        // request nor the write of block 0 ahead of the steps is included.
        EXPECT_EQ(status.FIOByteCount, status.FCurrentSector * 512);
        EXPECT_EQ(status.FCurrentSector % row.blocksPer, 0u);
        if (row.sector != 0) {
            EXPECT_EQ(status.FCurrentSector, row.sector);
        }
        const std::vector<uint64_t> offsets = failedWriteOffsets(capture.lines());
        ASSERT_EQ(offsets.size(), 1u) << "one failed request, then the operation stops";
        EXPECT_EQ(offsets[0] % (row.blocksPer * 512), 0u);
        // Together with the check of the request's end below this is the overlap test for two
        // ranges: it begins before block 2064 and ends after block 2056. For 16 blocks at 2048 the
        // end is 2064, so it passes.
        EXPECT_LT(offsets[0], (BadBlock + BadBlocks) * 512);
        // The user is shown the request that failed, not only the log.
        EXPECT_EQ(status.FFailedBlock * 512, offsets[0]);
        EXPECT_EQ(status.FFailedBlockCount, row.blocksPer);
        EXPECT_GT(offsets[0] + row.blocksPer * 512, BadBlock * 512) << "the failed request touches the range";

        // Exactly the steps reported were written, with the one buffer; nothing else changed.
        const std::string after = readFile(FImage);
        ASSERT_EQ(after.size(), FOriginal.size());
        // Taken from the operation's own buffer, which is still there after finish because the
        // operation is alive.
        const std::string pattern(reinterpret_cast<const char*>(operation->getBuffer()), row.blocksPer * 512);
        uint64_t written = 0;
        for (uint64_t index = 0; index < Blocks; ++index) {
            if (untouched(after, index))
                continue;
            // The remainder is taken before the multiplication: with 8 blocks a request, block
            // 2049 is compared with bytes 512 to 1023 of the buffer.
            ASSERT_EQ(block(after, index), pattern.substr(index % row.blocksPer * 512, 512))
                << "block " << index;
            ASSERT_FALSE(index >= BadBlock && index < BadBlock + BadBlocks) << "block " << index;
            ++written;
        }
        // Block 0 is written once before the steps; the step that covers it may not have come.
        const bool firstStepDone = row.blocksPer == 1 || !untouched(after, 1); // one a request: sequential
        // If three requests of 8 blocks succeeded and none covered block 0, the status says 24 and
        // 25 blocks have changed. Equality also shows that no block was counted twice.
        EXPECT_EQ(written, status.FCurrentSector + (firstStepDone ? 0 : 1));
    }
}

TEST_F(OperationWriteFailureTest, AnUnwritableBlockZeroStopsBeforeAnyStep)
{
    ASSERT_NO_FATAL_FAILURE(serve(0, 1));
    for (const EOperationKind kind : { okDiagnosticButterflyWrite, okBenchmarkSequentialWrite }) {
        SCOPED_TRACE(operationKindName(kind));
        auto operation = createPatternOperation(kind, FWrapper->getIdentifier(), FIdentity);
        operation->FBlocksPerOperation = 8;
        operation->FMaxMB = 1;
        operation->FStartPosition = 0.5f;
        LogTest::LogCapture capture;
        const OperationStatus status = run(*operation);
        EXPECT_EQ(status.FState, osFailed);
        EXPECT_EQ(status.FResult, ErrorCodes::resIOError);
        EXPECT_EQ(status.FCurrentSector, 0u);
        EXPECT_EQ(status.FIOByteCount, 0u);
        // One failed write, at offset 0, and no other: with the counters at 0 and the image
        // unchanged, the run ended before its first step.
        EXPECT_EQ(failedWriteOffsets(capture.lines()), std::vector<uint64_t> { 0 });
        EXPECT_TRUE(readFile(FImage) == FOriginal) << "a step ran after block 0 failed";
    }
}

TEST_F(OperationWriteFailureTest, WipesAndRestoresStopAtTheFailingTickWithWhatCameBefore)
{
    ASSERT_NO_FATAL_FAILURE(serve(BadBlock, BadBlocks));
    // Each block is filled with one value from 1 to 100: block 2056 holds 2056 % 100 + 1 = 57. The
    // values are never 0 and stay below 128, so they differ from a zeroed block and from the
    // original.
    std::string source(Blocks * 512, '\0');
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = char(i / 512 % 100 + 1);
    writeFile(FScratch / "source.img", source);
    struct Row {
        const char* name;
        // A function and not an operation, so that each row is built only when its turn comes,
        // after the image has been reset.
        std::function<std::unique_ptr<Operation>()> make;
        // Decides from a block's bytes and its index whether this row's operation wrote it, as
        // each one leaves different data.
        std::function<bool(const std::string& block, uint64_t index)> written;
    };
    const auto identifier = FWrapper->getIdentifier();
    const Row rows[] = {
        { "zero wipe", [&] { return std::make_unique<OperationWipe>(identifier, FIdentity); },
            [](const std::string& bytes, uint64_t) { return bytes == std::string(512, '\0'); } },
        { "two-pass random wipe",
            [&] {
                auto wipe = std::make_unique<OperationWipe>(identifier, FIdentity);
                // The failure falls into the first pass, so the second must never begin;
                // FPassIndex staying 0 shows it.
                wipe->FWipeMethod = wmTwoPassRandom;
                return wipe;
            },
            // Random bytes take every value: a written block is one that is not the original.
            [original = originalBytes()](const std::string& bytes, uint64_t index) {
                return bytes != original.substr(size_t(index) * 512, 512);
            } },
        { "restore",
            [&] {
                auto restore = std::make_unique<OperationRestore>(identifier, FIdentity);
                restore->FFileName = FScratch / "source.img";
                return restore;
            },
            [&](const std::string& bytes, uint64_t index) { return bytes == block(source, index); } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        writeFile(FImage, FOriginal);
        std::unique_ptr<Operation> operation = row.make();
        LogTest::LogCapture capture;
        const OperationStatus status = run(*operation);
        // The thread makes it Failed by the result (the queue's test below).
        EXPECT_EQ(status.FState, osRunning);
        EXPECT_EQ(status.FResult, ErrorCodes::resIOError);
        // Two ticks of 1024 blocks written, the third failed and counts nothing.
        EXPECT_EQ(status.FCurrentSector, 2048u);
        EXPECT_EQ(status.FIOByteCount, 2048u * 512);
        // The write error ends the operation in its first pass, whatever the number of passes.
        EXPECT_EQ(status.FPassIndex, 0);
        // Half of the first pass; of all passes, divided by the pass count once.
        EXPECT_FLOAT_EQ(status.FProgress, 0.5f);
        // 2048 of 4096 blocks is 0.5 of a pass. With one pass the overall figure is 0.5 too, with
        // two it is 0.25; dividing twice would give 0.125.
        EXPECT_FLOAT_EQ(operation->getOverallProgress(status), 0.5f / float(operation->getPassCount()));
        // The third tick goes out as a single request of 1024 blocks, so the log names its start,
        // byte 1048576, and not the first bad block, 2056.
        EXPECT_EQ(failedWriteOffsets(capture.lines()), std::vector<uint64_t> { 2048 * 512 });
        EXPECT_EQ(status.FFailedBlock, 2048u);
        EXPECT_EQ(status.FFailedBlockCount, 1024u);
        const std::string after = readFile(FImage);
        for (uint64_t index = 0; index < Blocks; ++index) {
            const std::string bytes = block(after, index);
            // Blocks below 2048 must be written, and those from 3072 on, as well as the eight bad
            // ones, must be untouched. The rest of the failed request is left unchecked, since
            // parts of it may have reached the medium before the error.
            if (index < 2048) {
                ASSERT_TRUE(row.written(bytes, index)) << "block " << index << " not written";
            } else if (index >= 3072 || (index >= BadBlock && index < BadBlock + BadBlocks)) {
                ASSERT_TRUE(untouched(after, index)) << "block " << index << " written";
            }
        }
    }
}

TEST_F(OperationWriteFailureTest, AFormatThatCannotWriteItsFirstSectorFails)
{
    ASSERT_NO_FATAL_FAILURE(serve(0, 1));
    const OperationFormat::Programs programs = OperationFormat::installedPrograms();
    // Each file system is checked only where its program is installed; the other one is still
    // tried.
    for (const EFormatFileSystem fileSystem : { ffsFAT, ffsNTFS }) {
        SCOPED_TRACE(fileSystemName(fileSystem));
        if ((fileSystem == ffsFAT ? programs.FFAT : programs.FNTFS).empty())
            continue; // dosfstools or ntfs-3g not installed
        // The loop device stands in for a volume, as the operation sees it.
        FakeDevices::Volume volume;
        volume.FUniquePath = FLoop->path();
        volume.FBlockSize = 512;
        volume.FBlockCount = Blocks;
        // Keeps a pointer to the volume above, which therefore has to be declared first.
        TSLLogicalDevice wrapper(&volume);
        OperationFormat operation("V1", FIdentity);
        operation.FFileSystem = fileSystem;
        LogTest::LogCapture capture;
        ASSERT_EQ(operation.prepare(&wrapper), ErrorCodes::resOK);
        OperationStatus status = operation.getStatus();
        status.FState = osRunning;
        operation.setStatus(status);
        // No descriptor is passed, as this operation does its work through an installed program
        // and not through a handle the worker opened.
        while (operation.tick(-1)) { }
        operation.finish();
        status = operation.getStatus();
        // The program's exit code reaches the caller as resIOError; the code itself is found only
        // in the log line looked for below.
        EXPECT_EQ(status.FResult, ErrorCodes::resIOError);
        bool logged = false;
        for (const std::string& line : capture.lines())
            logged = logged || line.find("failed with exit code") != std::string::npos;
        EXPECT_TRUE(logged);
    }
}

// Answers yes to everything and keeps the order of the starts and ends it heard.
class Listener : public OperationManagerEventHandler {
public:
    // Left empty because the test compares only starts, ends and the closing event; "added" lines
    // would have to be filtered out again.
    void onOperationAdded(const std::string&) override { }
    void onOperationRemoved(const std::string&) override { }
    void onOperationStatusChanged(const std::string&) override { }
    // The yes is what lets the queue go on: a no to the end of the failed wipe would leave the two
    // operations behind it not run.
    bool onOperationFinished(const std::string& id) override
    {
        FHeard.push_back("finished " + id);
        return true;
    }
    bool onOperationStarting(const std::string& id) override
    {
        FHeard.push_back("starting " + id);
        return true;
    }
    void onAllOperationsFinished() override { FHeard.push_back("all finished"); }

    std::vector<std::string> FHeard;
};

TEST_F(OperationWriteFailureTest, TheQueueGoesOnAfterAFailedWrite)
{
    ASSERT_NO_FATAL_FAILURE(serve(BadBlock, BadBlocks));
    OperationManager manager;
    // Knows just the loop device. No access factory is set, so the run opens the node the way the
    // manager does by default.
    manager.setDeviceLookup([this](const std::string& identifier) -> TSLDevice* {
        return identifier == FWrapper->getIdentifier() ? FWrapper.get() : nullptr;
    });
    Listener listener;
    manager.addEventHandler(&listener);
    const std::string identifier = FWrapper->getIdentifier();
    // Keeps the queue order for the comparisons below; the manager owns the operations themselves.
    std::vector<Operation*> queued;
    const auto add = [&](std::unique_ptr<Operation> operation) {
        queued.push_back(operation.get());
        manager.addOperation(std::move(operation));
    };
    // The wipe fails on the way, the read then passes over the same range because only writes fail
    // there, and the butterfly write fails again. The read in between shows that the device stays
    // usable after a failure.
    add(std::make_unique<OperationWipe>(identifier, FIdentity));
    auto read = createPatternOperation(okDiagnosticSequentialRead, identifier, FIdentity);
    read->FBlocksPerOperation = 64;
    add(std::move(read));
    auto write = createPatternOperation(okDiagnosticButterflyWrite, identifier, FIdentity);
    write->FBlocksPerOperation = 64;
    add(std::move(write));

    manager.start();
    // A run that never ends becomes a failed assertion after five minutes and does not hang the
    // test program. The steady clock is not moved by changes to the system time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while (manager.isThreadActive() && std::chrono::steady_clock::now() < deadline) {
        manager.poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(manager.isThreadActive());
    // Here the wipe does end osFailed: the run turns its result into the state, which the
    // fixture's own run function leaves out.
    const std::vector<std::pair<EOperationState, ErrorCodes::EResult>> expected {
        { osFailed, ErrorCodes::resIOError }, { osCompleted, ErrorCodes::resOK },
        { osFailed, ErrorCodes::resIOError }
    };
    for (size_t i = 0; i < queued.size(); ++i) {
        EXPECT_EQ(queued[i]->getStatus().FState, expected[i].first) << i;
        EXPECT_EQ(queued[i]->getStatus().FResult, expected[i].second) << i;
    }
    // A failed operation has its start and end reported once each, just like the completed one,
    // and the closing event comes once, after the last end.
    std::vector<std::string> heard;
    for (Operation* operation : queued) {
        heard.push_back("starting " + operation->getID());
        heard.push_back("finished " + operation->getID());
    }
    heard.push_back("all finished");
    EXPECT_EQ(listener.FHeard, heard);
}

#endif

} // namespace
