// The burn controller: which files go onto each disc, the order of what is left, the counters,
// the states it walks through and what it does when a disc, its thread or the user stops it.
// Distribution is checked with a thread that only records the files it was given; whole discs
// with the real burn thread, the real image and a recorder that exists only in memory.
#include "discrec/src/BurnController.h"
#include "discrec/src/BurnThread.h"
#include "discrec/tests/BurnTesting.h"
#include "discrec/tests/FakeDrives.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>

using namespace DiscRecTest;
using State = BurnController::EState;

namespace {

// Reduces the queue to bare file names in queue order, so the tests can compare both content and
// order without knowing the scratch folder.
std::vector<std::string> names(const std::deque<BurnController::PendingFile>& files)
{
    std::vector<std::string> result;
    for (const auto& file : files)
        result.push_back(std::filesystem::path(file.FPath).filename().string());
    return result;
}

// Takes every file it is given except those named as refused, as the image would.
class RecordedThread : public BurnThread {
public:
    RecordedThread(std::deque<BurnController::PendingFile>& files, std::set<std::string> refused,
        ErrorCodes::EResult result, std::vector<std::vector<std::string>>& discs)
        : BurnThread(files, "rec0")
        , FRefused(std::move(refused))
        , FResultToGive(result)
        , FDiscs(discs)
    {
        // The list is logged while the thread is being constructed, before it can run. Each entry
        // is therefore what the controller chose for that disc, whatever result the thread gives
        // later.
        FDiscs.push_back(names(files));
    }
    int32_t execute() override
    {
        // The marks are set even when the result to give is a failure. That lets a test check that
        // a failing result outweighs them and the files still go back to the queue.
        for (auto& file : files())
            file.FWritten = !FRefused.count(std::filesystem::path(file.FPath).filename().string());
        setResult(FResultToGive);
        return 0;
    }

private:
    std::set<std::string> FRefused;
    ErrorCodes::EResult FResultToGive;
    std::vector<std::vector<std::string>>& FDiscs;
};

// Stands for a thread the system would not create: start reports failure, so execute never runs
// and the files are left as the controller handed them over.
class UnstartableThread : public BurnThread {
public:
    using BurnThread::BurnThread;
    bool start() override { return false; }
};

class TestController : public BurnController {
public:
    using BurnController::BurnController;
    std::unique_ptr<BurnThread> createThread(std::deque<PendingFile>& files, const std::string& id) override
    {
        // Checked first because FRecorded is true by default; a test that only sets FUnstartable
        // still gets the thread that cannot start.
        if (FUnstartable)
            return std::make_unique<UnstartableThread>(files, id);
        if (FRecorded)
            return std::make_unique<RecordedThread>(files, FRefused, FThreadResult, FDiscs);
        // Reached only with FRecorded false. The base class then builds the real burn thread,
        // which goes through the real image and the fake recorder.
        return BurnController::createThread(files, id);
    }

    bool FRecorded = true;
    bool FUnstartable = false;
    // Each recorded thread copies this set when it is created, so changing it between discs
    // affects the next disc and not the one before.
    std::set<std::string> FRefused;
    ErrorCodes::EResult FThreadResult = ErrorCodes::resOK;
    std::vector<std::vector<std::string>> FDiscs;
};

class BurnControllerTest : public testing::Test {
protected:
    // Every controller of a test shares the fixture's recorder and recording window, so eject
    // counts, written discs and recorded states add up over all of them.
    std::unique_ptr<TestController> controller(std::deque<BurnController::PendingFile> files)
    {
        return std::make_unique<TestController>(FUI, std::move(files), FDrives);
    }
    BurnController::PendingFile file(
        const std::string& name, uint64_t bytes, const std::string& folder = "Pictures")
    {
        return pendingFile(FScratch, name, bytes, folder);
    }
    // Starts and runs until the first disc is done (or nothing fits).
    void startWithDisc(TestController& burner, uint64_t freeSectors, int32_t profile = 0x11)
    {
        // The disc goes in before start, so the run finds it straight away and does not have to
        // wait for a medium.
        FDrives->insert(blankDisc(freeSectors, profile));
        ASSERT_EQ(burner.start("rec0"), ErrorCodes::resOK);
        // This only waits while the state is CheckingMedia. A controller still in WaitingForMedia
        // would satisfy it without a single tick, so the helper depends on start having already
        // noticed the inserted disc. The second half ends the wait when no file fits, because the
        // state then stays CheckingMedia.
        ASSERT_TRUE(tickUntil(
            burner, [&] { return burner.getState() != State::CheckingMedia || !FUI.FTooSmall.empty(); }));
        ASSERT_TRUE(tickUntilIdle(burner));
    }
    // The bookkeeping rule between discs: every file is either completed or pending, in number and
    // in bytes, and the pending totals match the queue itself. The tests call it only while no
    // disc is in progress.
    void expectCountersHold(const BurnController& burner)
    {
        uint64_t pendingSize = 0;
        for (const auto& pending : burner.pendingFiles())
            pendingSize += pending.FSize;
        EXPECT_EQ(burner.getPendingSize(), pendingSize);
        EXPECT_EQ(burner.getPendingCount(), burner.pendingFiles().size());
        EXPECT_EQ(burner.getCompletedCount() + burner.getPendingCount(), burner.getTotalCount());
        EXPECT_EQ(burner.getCompletedSize() + burner.getPendingSize(), burner.getTotalSize());
    }

    ScratchFolder FScratch;
    std::shared_ptr<FakeDrives> FDrives = std::make_shared<FakeDrives>();
    RecordingUI FUI;
};

TEST(BurnControllerNamesTest, StateNames)
{
    const char* expected[] = { "Idle", "WaitingForMedia", "CheckingMedia", "BuildingImage",
        "InitializingWrite", "Writing", "FinalizingWrite", "CompletedOK", "Failed" };
    // The numeric order matters beyond the names: tickUntilIdle compares states with < and >, and
    // takes everything from BuildingImage to FinalizingWrite as a disc in progress.
    for (int32_t state = 0; state <= 8; ++state)
        EXPECT_STREQ(BurnController::stateName(State(state)), expected[state]);
    // 9 and -1 lie just outside the two ends of the range, so both bounds of the lookup are
    // exercised.
    EXPECT_STREQ(BurnController::stateName(State(9)), "<Unknown>");
    EXPECT_STREQ(BurnController::stateName(State(-1)), "<Unknown>");
}

TEST_F(BurnControllerTest, FirstFitInListOrder)
{
    auto burner
        = controller({ file("800", 800 * Sector), file("300", 300 * Sector), file("150", 150 * Sector) });
    // Of 1000 free sectors, 800 leaves 200. The 300 does not fit and is passed over rather than
    // ending the search, and 150 then fits with 50 to spare. That gives 950 completed of 1250, and
    // the run waits for another disc.
    startWithDisc(*burner, 1000);
    ASSERT_EQ(burner->FDiscs.size(), 1u);
    EXPECT_EQ(burner->FDiscs[0], (std::vector<std::string> { "800", "150" }));
    EXPECT_EQ(names(burner->pendingFiles()), std::vector<std::string> { "300" });
    EXPECT_EQ(burner->getState(), State::WaitingForMedia);
    EXPECT_EQ(burner->getCompletedSize(), 950 * Sector);
    EXPECT_EQ(burner->getCompletedCount(), 2u);
    EXPECT_EQ(burner->getTotalSize(), 1250 * Sector);
    expectCountersHold(*burner);
}

TEST_F(BurnControllerTest, SectorsAreRoundedUpAndEqualToFreeDoesNotFit)
{
    // 3 free: 2048 bytes take 1, 2049 bytes would take 2 of the 2 left (no), an empty file 0.
    auto burner = controller({ file("a", 2048), file("b", 2049), file("c", 0) });
    startWithDisc(*burner, 3);
    ASSERT_EQ(burner->FDiscs.size(), 1u);
    EXPECT_EQ(burner->FDiscs[0], (std::vector<std::string> { "a", "c" }));
    EXPECT_EQ(names(burner->pendingFiles()), std::vector<std::string> { "b" });

    // The next disc has exactly the 2 sectors the file needs: nothing fits.
    const int ejects = FDrives->ejects();
    FDrives->insert(blankDisc(2));
    ASSERT_TRUE(tickUntil(*burner, [&] { return !FUI.FTooSmall.empty(); }));
    // The window is told the file's size in bytes, 2049, and not the 4096 bytes its two sectors
    // occupy.
    EXPECT_EQ(FUI.FTooSmall, std::vector<uint64_t> { 2049 });
    EXPECT_EQ(FDrives->ejects(), ejects + 1);
    // Nothing fitting does not fail the run. The state stays CheckingMedia right after the eject,
    // and it takes one more tick to see the empty tray and go back to waiting.
    EXPECT_EQ(burner->getState(), State::CheckingMedia);
    burner->tick(); // the tray is empty now
    EXPECT_EQ(burner->getState(), State::WaitingForMedia);
    expectCountersHold(*burner);
}

TEST_F(BurnControllerTest, RefusedFilesGoBackToTheFrontInOrder)
{
    auto burner = controller({ file("a", 10 * Sector), file("b", 10 * Sector), file("c", 10 * Sector),
        file("d", 200 * Sector), file("e", 10 * Sector) });
    burner->FRefused = { "a", "c" };
    // With 35 sectors, a, b and c take 30 and leave 5, too few for d (200) or e (10). The image
    // then refuses a and c, so only b is completed, and the two return ahead of d and e in their
    // old order.
    startWithDisc(*burner, 35);
    EXPECT_EQ(burner->FDiscs[0], (std::vector<std::string> { "a", "b", "c" }));
    EXPECT_EQ(names(burner->pendingFiles()), (std::vector<std::string> { "a", "c", "d", "e" }));
    EXPECT_EQ(burner->getCompletedCount(), 1u);
    // The disc counts as consumed although two of its three files were refused, because one file
    // was written to it.
    EXPECT_EQ(burner->getConsumedDVD(), 1u);
    expectCountersHold(*burner);

    // Next disc: a and c first, then e (d never fits on 35 sectors).
    burner->FRefused.clear();
    FDrives->insert(blankDisc(35));
    // Waiting for the second recorded list comes first because WaitingForMedia already counts as
    // idle: tickUntilIdle alone would return before the new disc had been noticed.
    ASSERT_TRUE(tickUntil(*burner, [&] { return burner->FDiscs.size() == 2; }));
    ASSERT_TRUE(tickUntilIdle(*burner));
    // From 35 sectors a and c leave 15, d is passed over again and e fits into what remains.
    EXPECT_EQ(burner->FDiscs[1], (std::vector<std::string> { "a", "c", "e" }));
    EXPECT_EQ(names(burner->pendingFiles()), std::vector<std::string> { "d" });

    // A disc big enough for the rest completes the run.
    FDrives->insert(blankDisc(1000));
    ASSERT_TRUE(tickUntil(*burner, [&] { return burner->getState() == State::CompletedOK; }));
    EXPECT_EQ(burner->getConsumedDVD(), 3u);
    EXPECT_EQ(burner->getCompletedSize(), burner->getTotalSize());
    EXPECT_EQ(burner->getErrorCode(), ErrorCodes::resOK);
    EXPECT_EQ(FUI.FStates.back(), State::CompletedOK);
    expectCountersHold(*burner);
}

TEST_F(BurnControllerTest, OnlyCDRAndCDRWCountAsCD)
{
    // clang-format off
    const std::pair<int32_t, bool> profiles[] = {
        {0x09, true}, {0x0A, true}, {0x08, false}, {0x11, false}, {0x12, false}, {0x1B, false},
        {0x2B, false}, {0x41, false}, {0x43, false}, {0x51, false}, {0xFFFF, false},
    };
    // clang-format on
    for (const auto& [profile, isCD] : profiles) {
        // A fresh controller is needed for each profile, since one that has been started refuses
        // another start. The 10 bytes take one sector of the 100, so a single disc completes each
        // run and exactly one counter moves.
        auto burner = controller({ file("x", 10) });
        startWithDisc(*burner, 100, profile);
        EXPECT_EQ(burner->getState(), State::CompletedOK) << profile;
        EXPECT_EQ(burner->getConsumedCD(), isCD ? 1u : 0u) << profile;
        // Whatever is not one of the two CD profiles is booked as a DVD, including 0xFFFF.
        EXPECT_EQ(burner->getConsumedDVD(), isCD ? 0u : 1u) << profile;
    }
}

TEST_F(BurnControllerTest, StartRefusals)
{
    // An empty queue is refused before anything changes, so the controller stays Idle.
    auto empty = controller({});
    EXPECT_EQ(empty->start("rec0"), ErrorCodes::resInvalidRequestType);
    EXPECT_EQ(empty->getState(), State::Idle);

    auto burner = controller({ file("x", 10) });
    EXPECT_EQ(burner->start("rec1"), ErrorCodes::resNotFound);
    // The recorder id has to match as a whole; a mere prefix of "rec0" is not found. After both
    // refusals the state is still Idle, which is why the start with the right id can succeed.
    EXPECT_EQ(burner->start("rec"), ErrorCodes::resNotFound);
    EXPECT_EQ(burner->getState(), State::Idle);
    EXPECT_EQ(burner->start("rec0"), ErrorCodes::resOK);
    EXPECT_EQ(burner->getState(), State::WaitingForMedia);
    EXPECT_EQ(burner->start("rec0"), ErrorCodes::resActive);
    burner->cancel();
    // Cancelling does not make the controller reusable: a Failed run answers resActive just like a
    // running one, so another attempt needs a new controller.
    EXPECT_EQ(burner->start("rec0"), ErrorCodes::resActive);
    EXPECT_TRUE(FUI.FTooSmall.empty());
}

TEST_F(BurnControllerTest, CancelWithoutThreadFailsTheRunInAnyState)
{
    {
        auto idle = controller({ file("x", 10) });
        idle->cancel();
        EXPECT_EQ(idle->getState(), State::Failed);
        EXPECT_EQ(idle->getErrorCode(), ErrorCodes::resCancelled);
    }
    {
        auto waiting = controller({ file("x", 10) });
        ASSERT_EQ(waiting->start("rec0"), ErrorCodes::resOK);
        waiting->cancel();
        EXPECT_EQ(waiting->getState(), State::Failed);
        // Failed is final. A tick after the cancel neither looks for a medium nor resumes the
        // waiting.
        waiting->tick();
        EXPECT_EQ(waiting->getState(), State::Failed);
    }
    {
        auto done = controller({ file("x", 10) });
        startWithDisc(*done, 100);
        ASSERT_EQ(done->getState(), State::CompletedOK);
        // Even a finished run turns into Failed with resCancelled when it is cancelled, although
        // the completed files stay counted. Code that ends a burn must therefore not call cancel
        // after CompletedOK if it still wants to read the outcome.
        done->cancel();
        EXPECT_EQ(done->getState(), State::Failed);
        EXPECT_EQ(done->getErrorCode(), ErrorCodes::resCancelled);
        EXPECT_EQ(done->getCompletedCount(), 1u);
    }
}

TEST_F(BurnControllerTest, UnusableMediumIsEjectedAndWaitedFor)
{
    auto burner = controller({ file("x", 10) });
    ASSERT_EQ(burner->start("rec0"), ErrorCodes::resOK);
    DiscRec::MediaStatus written = blankDisc(100);
    written.FStatus = DiscRec::dsAppendable;
    FDrives->insert(written);
    // The walk takes two ticks: the first notices a medium and moves to CheckingMedia, the second
    // judges it, ejects it and goes back to waiting.
    burner->tick();
    EXPECT_EQ(burner->getState(), State::CheckingMedia);
    burner->tick();
    EXPECT_EQ(burner->getState(), State::WaitingForMedia);
    EXPECT_EQ(FDrives->ejects(), 1);
    DiscRec::MediaStatus spinning = blankDisc(100);
    // A medium that is not ready yet is treated differently from an unusable one. It is kept and
    // asked again on later ticks, as ejecting it would throw out a disc that is still spinning up.
    spinning.FStatus = DiscRec::dsUnready;
    FDrives->insert(spinning);
    burner->tick();
    burner->tick();
    EXPECT_EQ(burner->getState(), State::CheckingMedia); // becoming ready: stays
    EXPECT_EQ(FDrives->ejects(), 1);
}

TEST_F(BurnControllerTest, ThreadThatCannotStartFailsTheRun)
{
    // c needs 10000 sectors and never fits on 100, so only a and b are taken for the disc. They
    // have to return in front of c for the queue to read a, b, c again.
    auto burner = controller({ file("a", 10), file("b", 20), file("c", 10 * 1000 * Sector) });
    burner->FUnstartable = true;
    FDrives->insert(blankDisc(100));
    ASSERT_EQ(burner->start("rec0"), ErrorCodes::resOK);
    // One tick is enough here because the disc was in before start; the failure to start the
    // thread is seen in the same tick that picks the files.
    burner->tick();
    EXPECT_EQ(burner->getState(), State::Failed);
    EXPECT_EQ(burner->getErrorCode(), ErrorCodes::resInternalError);
    EXPECT_EQ(names(burner->pendingFiles()), (std::vector<std::string> { "a", "b", "c" }));
    EXPECT_EQ(burner->getConsumedDVD() + burner->getConsumedCD(), 0u);
    EXPECT_EQ(burner->getCompletedCount(), 0u);
    expectCountersHold(*burner);
    burner->tick();
    EXPECT_EQ(burner->getState(), State::Failed);
}

TEST_F(BurnControllerTest, FailedDiscPutsItsFilesBackAndFailsTheRun)
{
    auto burner = controller({ file("a", 10 * Sector), file("b", 10 * Sector), file("c", 50 * Sector) });
    // a and b use 20 of the 40 sectors, and c with 50 is left for the second disc.
    startWithDisc(*burner, 40);
    ASSERT_EQ(burner->getCompletedCount(), 2u);
    burner->FThreadResult = ErrorCodes::resNotEmpty;
    FDrives->insert(blankDisc(100));
    ASSERT_TRUE(tickUntil(*burner, [&] { return burner->getState() == State::Failed; }));
    EXPECT_EQ(burner->getErrorCode(), ErrorCodes::resNotEmpty);
    // The recorded thread marked c as written, yet c is pending again: with a failing result the
    // marks of that disc do not count, and the disc is not counted as consumed either.
    EXPECT_EQ(names(burner->pendingFiles()), std::vector<std::string> { "c" });
    EXPECT_EQ(burner->getCompletedCount(), 2u); // earlier discs stay booked
    EXPECT_EQ(burner->getConsumedDVD(), 1u);
    expectCountersHold(*burner);
}

// With the real thread and image: the image's own room check, the reports and the ejects.
TEST_F(BurnControllerTest, WholeDiscThroughTheImage)
{
    auto burner
        = controller({ file("800", 800 * Sector), file("300", 300 * Sector), file("150", 150 * Sector) });
    burner->FRecorded = false;
    startWithDisc(*burner, 1000);
    EXPECT_EQ(burner->getState(), State::WaitingForMedia);
    EXPECT_EQ(names(burner->pendingFiles()), std::vector<std::string> { "300" });
    EXPECT_EQ(burner->getCompletedSize(), 950 * Sector);
    ASSERT_EQ(FDrives->writtenBlocks().size(), 1u);
    // Only a lower bound can be checked, as the image adds its own file system blocks to the 950
    // blocks of data.
    EXPECT_GE(FDrives->writtenBlocks()[0], 950u);
    EXPECT_EQ(FDrives->ejects(), 1);
    // stateChanged once per state, writeProgress for every Writing report (0.999 is 99).
    const std::vector<State> states { State::WaitingForMedia, State::CheckingMedia, State::BuildingImage,
        State::InitializingWrite, State::Writing, State::FinalizingWrite, State::WaitingForMedia };
    // Comparing the whole list also rules out repeats: the recorder reports Writing twice, but the
    // state appears once. The run ends in WaitingForMedia because the 300 is still pending.
    EXPECT_EQ(FUI.FStates, states);
    EXPECT_EQ(FUI.FPercents, (std::vector<int32_t> { 50, 99 }));
}

TEST_F(BurnControllerTest, CancelDuringTheWriteChangesNothing)
{
    auto burner = controller({ file("a", 10), file("b", 10) });
    burner->FRecorded = false;
    // The hold is set before the run starts; otherwise the write could be over before the test
    // gets to cancel it.
    FDrives->holdWrites();
    FDrives->insert(blankDisc(1000));
    ASSERT_EQ(burner->start("rec0"), ErrorCodes::resOK);
    // Cancelling has to wait until the recorder is writing, since a cancel during the image
    // building does stop the disc.
    ASSERT_TRUE(tickUntil(*burner, [&] { return FDrives->writing(); }));
    burner->cancel();
    // The state follows the reports of the recorder, and the held write has not sent one yet, so
    // the controller still shows BuildingImage.
    EXPECT_EQ(burner->getState(), State::BuildingImage);
    FDrives->releaseWrite();
    ASSERT_TRUE(tickUntilIdle(*burner));
    EXPECT_EQ(burner->getState(), State::CompletedOK);
    EXPECT_EQ(burner->getErrorCode(), ErrorCodes::resOK);
    EXPECT_EQ(burner->getCompletedCount(), 2u);
}

TEST_F(BurnControllerTest, ImageRefusingSomeFilesStillWritesTheDisc)
{
    // Both fit the controller's count; the image, keeping room for its folder and entries, takes
    // only the first.
    auto burner = controller({ file("960", 960 * Sector), file("30", 30 * Sector) });
    burner->FRecorded = false;
    // By the controller's count 960 leaves 40 of the 1000 sectors, so 30 fits as well. The refused
    // file simply goes back to the queue and the disc is still written and counted.
    startWithDisc(*burner, 1000);
    EXPECT_EQ(burner->getState(), State::WaitingForMedia);
    EXPECT_EQ(names(burner->pendingFiles()), std::vector<std::string> { "30" });
    EXPECT_EQ(burner->getConsumedDVD(), 1u);
    expectCountersHold(*burner);
}

TEST_F(BurnControllerTest, ImageRefusingEveryFileFailsTheRun)
{
    auto burner = controller({ file("990", 990 * Sector) });
    burner->FRecorded = false;
    // 990 is below 1000, so the controller starts the disc and it is the image that finds no room.
    // Unlike the case where nothing fits the controller's own count, which only asks for another
    // disc, this ends the run.
    startWithDisc(*burner, 1000);
    EXPECT_EQ(burner->getState(), State::Failed);
    EXPECT_EQ(burner->getErrorCode(), ErrorCodes::resOutOfSpace);
    EXPECT_TRUE(FDrives->writtenBlocks().empty());
    EXPECT_EQ(FDrives->ejects(), 1);
    EXPECT_EQ(burner->getConsumedDVD(), 0u);
    expectCountersHold(*burner);
}

TEST_F(BurnControllerTest, FailedWriteFailsTheRun)
{
    auto burner = controller({ file("a", 10) });
    burner->FRecorded = false;
    // The file does get into the image and only the write fails, so this checks that it returns to
    // the queue even though the image accepted it.
    FDrives->failWrites(true);
    startWithDisc(*burner, 100);
    EXPECT_EQ(burner->getState(), State::Failed);
    EXPECT_EQ(burner->getErrorCode(), ErrorCodes::resUnhandledOSError);
    EXPECT_EQ(FDrives->ejects(), 1); // ejected whether the write went well or not
    EXPECT_EQ(names(burner->pendingFiles()), std::vector<std::string> { "a" });
}

} // namespace
