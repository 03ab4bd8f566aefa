// One disc on its own thread: the result it leaves for each way a disc can end, when it ejects,
// the reports it queues for the controller, and a cancel that arrives from the controller's
// thread while the image is being built.
#include "discrec/src/BurnThread.h"
#include "discrec/src/DiscRec/Manager.h"
#include "discrec/tests/BurnTesting.h"
#include "discrec/tests/FakeDrives.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

using namespace DiscRecTest;

namespace {

// The threads work directly on FFiles and set FWritten in it, so a test reads the marks only after
// wait has returned.
class BurnThreadTest : public testing::Test {
protected:
    void addFiles(int count, uint64_t bytes)
    {
        for (int index = 0; index < count; ++index)
            FFiles.push_back(pendingFile(FScratch, "f" + std::to_string(index), bytes));
    }
    ErrorCodes::EResult run(BurnThread& thread)
    {
        // EXPECT is used because ASSERT would return without a value, which a function with a
        // result cannot do. The wait has to come before getResult, as the result is set on the
        // other thread.
        EXPECT_TRUE(thread.start());
        thread.wait();
        return thread.getResult();
    }

    ScratchFolder FScratch;
    std::shared_ptr<FakeDrives> FDrives = std::make_shared<FakeDrives>();
    std::deque<BurnController::PendingFile> FFiles;
};

TEST_F(BurnThreadTest, WrittenDiscQueuesItsReportsAndIsEjected)
{
    // Each file of 5000 bytes takes 3 sectors, 9 together, so the 1000 free sectors leave ample
    // room for the image's own blocks.
    addFiles(3, 5000);
    FDrives->insert(blankDisc(1000));
    BurnThread thread(FFiles, "rec0", FDrives);
    EXPECT_EQ(run(thread), ErrorCodes::resOK);
    for (const auto& file : FFiles)
        EXPECT_TRUE(file.FWritten);
    EXPECT_EQ(FDrives->writtenBlocks().size(), 1u);
    EXPECT_EQ(FDrives->ejects(), 1);
    std::vector<DiscRec::ERecordingState> states;
    DiscRec::RecordingState report;
    // The reports outlive the thread's run and can be collected afterwards, in the order they were
    // sent. Both Writing reports are kept; merging repeated states is left to the controller.
    while (thread.popMessage(report))
        states.push_back(report.state);
    EXPECT_EQ(states,
        (std::vector<DiscRec::ERecordingState> {
            DiscRec::Initializing, DiscRec::Writing, DiscRec::Writing, DiscRec::Completed }));
}

TEST_F(BurnThreadTest, RecorderGoneIsNotFoundWithoutEject)
{
    addFiles(1, 10);
    // Only the list of drives is emptied, so the thread fails on looking up its recorder, before
    // it has a drive it could eject.
    FDrives->setDrives({});
    BurnThread thread(FFiles, "rec0", FDrives);
    EXPECT_EQ(run(thread), ErrorCodes::resNotFound);
    EXPECT_EQ(FDrives->ejects(), 0);
}

TEST_F(BurnThreadTest, AnotherDriveAtTheAddressIsNotWritten)
{
    addFiles(1, 10);
    FDrives->insert(blankDisc(1000));
    // A second set of drives describes the recorder as it was when the user chose it, while the
    // thread burns through FDrives. Address, vendor and product agree and the revision differs,
    // which is enough to refuse the drive.
    auto chosenDrives = std::make_shared<FakeDrives>();
    DiscRec::DriveIdentity chosen { "rec0", "DVD WRITER", "FAKE", "1.01", "", {}, { 0x11 }, true };
    chosenDrives->setDrives({ chosen });
    DiscRec::Manager chosenManager(chosenDrives);
    chosenManager.rescanDevices();
    BurnThread thread(FFiles, "rec0", FDrives);
    thread.setExpectedIdentity(chosenManager.getDeviceAt(0)); // revision 1.01, the drive says 1.00
    EXPECT_EQ(run(thread), ErrorCodes::resNotFound);
    // The drive is not the chosen one, so its tray is left alone and the blank disc stays in for
    // the second attempt below.
    EXPECT_EQ(FDrives->ejects(), 0);
    EXPECT_TRUE(FDrives->writtenBlocks().empty());

    chosen.FProductRevision = "1.00";
    chosenDrives->setDrives({ chosen });
    chosenManager.rescanDevices();
    // With equal revisions the drive is accepted, although the profiles given above are not those
    // of the fake recorder.
    BurnThread same(FFiles, "rec0", FDrives);
    same.setExpectedIdentity(chosenManager.getDeviceAt(0));
    EXPECT_EQ(run(same), ErrorCodes::resOK);
}

TEST_F(BurnThreadTest, MediumNoLongerBlankIsEjected)
{
    addFiles(1, 10);
    DiscRec::MediaStatus written = blankDisc(1000);
    written.FStatus = DiscRec::dsAppendable;
    FDrives->insert(written);
    BurnThread thread(FFiles, "rec0", FDrives);
    // The thread checks the medium again itself and does not rely on an earlier check by the
    // controller, as the disc may have been changed in between.
    EXPECT_EQ(run(thread), ErrorCodes::resNotEmpty);
    EXPECT_EQ(FDrives->ejects(), 1);
    EXPECT_FALSE(FFiles[0].FWritten);
    EXPECT_TRUE(FDrives->writtenBlocks().empty());
}

TEST_F(BurnThreadTest, NoFileFitsTheImage)
{
    addFiles(2, 100 * Sector);
    // Each file alone needs all 100 sectors, which leaves nothing for the image's own structures,
    // so both are refused.
    FDrives->insert(blankDisc(100));
    BurnThread thread(FFiles, "rec0", FDrives);
    EXPECT_EQ(run(thread), ErrorCodes::resOutOfSpace);
    EXPECT_EQ(FDrives->ejects(), 1);
    EXPECT_TRUE(FDrives->writtenBlocks().empty());
}

TEST_F(BurnThreadTest, UnreadableFileAbortsTheDisc)
{
    addFiles(3, 10);
    FFiles[1].FPath += ".gone";
    FDrives->insert(blankDisc(1000));
    BurnThread thread(FFiles, "rec0", FDrives);
    EXPECT_EQ(run(thread), ErrorCodes::resUnhandledOSError);
    // FWritten means the file was added to the image, not that it is on a disc. Here it is set
    // although nothing was written, so it counts only together with resOK.
    EXPECT_TRUE(FFiles[0].FWritten);
    EXPECT_FALSE(FFiles[1].FWritten);
    EXPECT_EQ(FDrives->ejects(), 1);
    EXPECT_TRUE(FDrives->writtenBlocks().empty());
}

// Holds the thread before its second file until the test has cancelled from its own thread.
class CancelledThread : public BurnThread {
public:
    using BurnThread::BurnThread;
    void addingFile(size_t index) override
    {
        // The index counts from zero, so 1 is the second file; the others pass without stopping.
        if (index != 1)
            return;
        std::unique_lock lock(FLock);
        FAtSecond = true;
        FChanged.notify_all();
        // Waiting releases the lock, which lets the test thread take it in waitForSecond and
        // cancelled. The flags remember what has happened, so a notification sent before the other
        // side waits is not lost.
        FChanged.wait(lock, [&] { return FCancelled; });
    }
    void waitForSecond()
    {
        std::unique_lock lock(FLock);
        FChanged.wait(lock, [&] { return FAtSecond; });
    }
    void cancelled()
    {
        std::lock_guard lock(FLock);
        FCancelled = true;
        FChanged.notify_all();
    }

private:
    std::mutex FLock;
    std::condition_variable FChanged;
    bool FAtSecond = false;
    bool FCancelled = false;
};

TEST_F(BurnThreadTest, CancelWhileAddingTheSecondOfFiveFiles)
{
    addFiles(5, 10);
    for (size_t index = 2; index < 5; ++index)
        FFiles[index].FWritten = true; // left as they were
    FDrives->insert(blankDisc(1000));
    CancelledThread thread(FFiles, "rec0", FDrives);
    ASSERT_TRUE(thread.start());
    // The order matters: the thread is stopped at the second file, then cancelled, and only then
    // let go. Releasing it first would let it add further files before the cancel arrives.
    thread.waitForSecond();
    thread.cancel();
    thread.cancelled();
    thread.wait();
    EXPECT_EQ(thread.getResult(), ErrorCodes::resCancelled);
    EXPECT_TRUE(FFiles[0].FWritten);
    EXPECT_TRUE(FFiles[1].FWritten); // the file being added is completed
    EXPECT_EQ(FDrives->ejects(), 1);
    EXPECT_TRUE(FDrives->writtenBlocks().empty());
    DiscRec::RecordingState report;
    // Reports come from the recorder, and the cancel stopped the disc before any write began.
    EXPECT_FALSE(thread.popMessage(report));
}

} // namespace
