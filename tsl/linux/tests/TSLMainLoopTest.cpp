// The main window on real loop disks (root) with the system's device list: a sequential write
// test queued by the wizard's controller asks before Start, Return on the question leaves it
// Pending, Yes runs it with its bar in both colours and then the finished row, and od finds the
// same pattern in every chunk; a backup into a full tmpfs fails and the wipe queued after it
// ends as not run; wipes of a mounted and of a swap disk end in a message that names both
// reasons; a read test of a disk detached before Start ends saying why while the others of the
// run go on; after a wipe the list shows the disk without its former file system; a labelled
// volume and a whole disk are named by their paths first in every text of a write.
#include "tsl/linux/tests/WizardTesting.h"

#include "deviceutils/linux/tests/HeldSource.h"
#include "devices/linux/tests/LoopDisks.h"
#include "application/src/Configuration/ConfigNode.h"
#include "application/src/Configuration/ConfigValue.h"
#include "tsl/src/DeviceAccess.h"
#include "tsl/src/GridCellRendererOperation.h"
#include "tsl/src/Operation/Operation.h"
#include "tsl/src/Operation/OperationBackup.h"
#include "tsl/src/Operation/OperationManager.h"
#include "tsl/src/Operation/OperationPatternIO.h"
#include "tsl/src/Operation/OperationWipe.h"
#include "tsl/src/Operation/PatternOperations.h"
#include "tsl/src/ReportDocument.h"
#include "tsl/src/TSLLogicalDevice.h"
#include "tsl/src/TSLMain.h"
#include "tsl/src/TSLMessageWindow.h"
#include "tsl/src/TSLPhysicalDevice.h"
#include "tsl/src/Wizard/TSLWizardPageOperationList.h"
#include "tsl/src/Wizard/WizardControllerDiagnostics.h"
#include "tsl/src/Wizard/WizardControllerRepair.h"

#include <wx/bmpbuttn.h>
#include <wx/checkbox.h>
#include <wx/dcmemory.h>
#include <wx/grid.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>

using namespace TSL;
using WizardTesting::WizardTest;

namespace {

void makeImage(const std::string& path, size_t bytes)
{
    std::ofstream(path, std::ios::binary) << std::string(bytes, '\0');
}

// The sequential write test of a new diagnostics wizard on the device, chosen and committed.
Operation* queueWriteTest(TSLDevice* device, wxWindow* parent)
{
    WizardControllerDiagnostics wizard(device);
    std::unique_ptr<TSLWizardPage> page(wizard.createPage(0, parent));
    for (size_t slot = 0; slot < wizard.listPage()->entries().size(); ++slot)
        wizard.listPage()->entries()[slot].FCheckBox->SetValue(slot == 3);
    wizard.leavePage(0);
    Operation* operation = wizard.getOperation(3);
    wizard.commit();
    return operation;
}

// Answers the program's message window with a key once it is on the screen: the pointer over it
// (no window manager: the window under the pointer has the keyboard), then the key.
class KeyAnswer : public wxTimer {
public:
    explicit KeyAnswer(std::string key)
        : FKey(std::move(key))
    {
        Start(50);
    }
    bool FDone = false;
    std::string FText;

    void Notify() override
    {
        if (FDone)
            return;
        for (wxWindow* window : wxTopLevelWindows) {
            auto* message = dynamic_cast<TSLMessageWindow*>(window);
            if (!message || !message->IsShownOnScreen() || !message->IsModal())
                continue;
            FDone = true;
            FText = message->text()->GetLabel().utf8_string();
            const wxRect rect = message->GetScreenRect();
            const std::string at
                = std::to_string(rect.x + rect.width / 2) + " " + std::to_string(rect.y + 10);
            if (!WXTesting::runQuietly("timeout 10 xdotool mousemove " + at + " sleep 0.2 key " + FKey))
                message->EndModal(-1);
            return;
        }
    }

private:
    std::string FKey;
};

class TSLMainLoopTest : public WizardTest {
protected:
    TSLMain* FMain = nullptr;

    void SetUp() override
    {
        WizardTest::SetUp();
        if (IsSkipped())
            return;
        if (const std::string reason = LoopTest::unavailableReason(); !reason.empty())
            GTEST_SKIP() << reason;
        std::string missing;
        if (!WXTesting::havePrograms({ "xdotool", "od" }, missing))
            GTEST_SKIP() << missing << " is not installed";
        OperationPatternIO::setSettleMilliseconds(0);
    }

    void TearDown() override
    {
        if (FMain)
            FMain->Destroy();
        FMain = nullptr;
        WizardTest::TearDown();
    }

    /// The controller on the system's devices and the shown main window with node selected.
    TSLDevice* openOn(const std::string& node)
    {
        FController = std::make_unique<WizardTesting::TestController>(programDir());
        FMain = new TSLMain("TSLMain", wxSize(800, 560));
        FMain->Show();
        FMain->refreshDeviceList();
        for (int32_t i = 0; i < FController->getPhysicalDeviceCount(); ++i)
            if (FController->getPhysicalDevice(i)->getUniquePath() == node) {
                FMain->selectDevice(FController->getPhysicalDevice(i)->getIdentifier());
                return FController->getPhysicalDevice(i);
            }
        return nullptr;
    }

    /// The listed disk of the node, after openOn.
    TSLDevice* diskOf(const std::string& node) const
    {
        for (int32_t i = 0; i < FController->getPhysicalDeviceCount(); ++i)
            if (FController->getPhysicalDevice(i)->getUniquePath() == node)
                return FController->getPhysicalDevice(i);
        return nullptr;
    }

    /// The listed volume of the node, or null.
    TSLDevice* volumeOf(const std::string& node) const
    {
        for (int32_t i = 0; i < FController->getLogicalDeviceCount(); ++i)
            if (FController->getLogicalDevice(i)->getUniquePath() == node)
                return FController->getLogicalDevice(i);
        return nullptr;
    }

    /// A sequential read test of the device queued with the identity the wizard would record.
    Operation* queueReadTest(TSLDevice* device)
    {
        DeviceIdentity identity;
        EXPECT_EQ(DeviceAccess::create()->identify(device->getUniquePath(), identity), ErrorCodes::resOK);
        auto made = createPatternOperation(okDiagnosticSequentialRead, device->getIdentifier(), identity);
        made->FBlocksPerOperation = 64;
        Operation* test = made.get();
        FController->getOperationManager().addOperation(std::move(made));
        return test;
    }

    /// A wipe of the disk queued with the identity the wizard would record.
    Operation* queueWipe(TSLDevice* disk)
    {
        DeviceIdentity identity;
        EXPECT_EQ(DeviceAccess::create()->identify(disk->getUniquePath(), identity), ErrorCodes::resOK);
        auto made = std::make_unique<OperationWipe>(disk->getIdentifier(), identity);
        Operation* wipe = made.get();
        FController->getOperationManager().addOperation(std::move(made));
        return wipe;
    }

    /// The image of a backup whose end was not told yet, as the settings hold it.
    std::string incompleteImageRecord() const
    {
        const Configuration::ConfigValue* record
            = FController->getConfiguration() ? FController->getConfiguration()->findNode(TSLMain::IncompleteImageKey)
                                              : nullptr;
        return record ? record->getString() : std::string();
    }

    /// The settings file as stored now.
    std::string storedSettings() const
    {
        std::string text;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(FScratch / "config"))
            if (entry.is_regular_file()) {
                std::ifstream in(entry.path(), std::ios::binary);
                text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            }
        return text;
    }

    void pollToEnd(const std::function<void()>& each = {})
    {
        OperationManager& manager = FController->getOperationManager();
        ASSERT_TRUE(WXTesting::pumpUntil(
            [&] {
                manager.poll();
                if (each)
                    each();
                return !manager.isThreadActive();
            },
            120));
    }
};

std::string od(const std::string& path, uint64_t offset, size_t count)
{
    std::string text;
    const std::string command
        = "od -An -v -tx1 -j " + std::to_string(offset) + " -N " + std::to_string(count) + " '" + path + "'";
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            text.append(buffer, got);
        ::pclose(pipe);
    }
    return text;
}

} // namespace

TEST_F(TSLMainLoopTest, AWriteTestAsksRunsWithItsBarAndWritesThePattern)
{
#ifndef BAD_SECTOR_FS
    GTEST_SKIP() << "bad_sector_fs was not built";
#else
    if (const std::string reason = HeldSourceTest::unavailableReason(BAD_SECTOR_FS); !reason.empty())
        GTEST_SKIP() << reason;
    constexpr size_t Bytes = 64 << 20;
    const std::string image = FScratch / "disk.img";
    makeImage(image, Bytes);
    // The write of the disk's middle waits for the test: the bar is drawn while it runs however
    // fast the writes are.
    HeldSourceTest::HeldSource source(BAD_SECTOR_FS, image, Bytes / 2 + 4096, FScratch / "held", true);
    ASSERT_TRUE(source.mounted());
    const LoopTest::LoopDisk& loop = source.attachLoop();
    ASSERT_TRUE(loop.attached());
    TSLDevice* disk = openOn(loop.path());
    ASSERT_NE(disk, nullptr) << loop.path() << " is not listed";
    Operation* test = queueWriteTest(disk, FMain);
    ASSERT_NE(test, nullptr);
    ASSERT_EQ(FMain->operationGrid()->GetNumberRows(), 1);
    ASSERT_TRUE(FMain->button(TSLMain::bStart)->IsEnabled());
    wxCommandEvent click;

    // Return on the question is No: nothing runs.
    {
        KeyAnswer answer("Return");
        FMain->OnButtonstartClick(click);
        EXPECT_TRUE(answer.FDone);
        EXPECT_NE(answer.FText.find("Write test, sequential"), std::string::npos) << answer.FText;
    }
    EXPECT_FALSE(FController->isOperationThreadActive());
    EXPECT_EQ(test->getStatus().FState, osPending);
    EXPECT_EQ(od(image, 0, 16), od(image, 1 << 20, 16)) << "nothing written";

    // Yes runs it; the row is drawn while it runs.
    FController->FAnswers = { wxYES };
    FMain->OnButtonstartClick(click);
    EXPECT_TRUE(FController->isOperationThreadActive());
    EXPECT_TRUE(FMain->button(TSLMain::bCancel)->IsEnabled());
    wxObjectDataPtr<GridCellRendererOperation> drawer(new GridCellRendererOperation());
    drawer->setItemHeight(52);
    drawer->setIconWidth(48);
    drawer->setVerticalSpace(6);
    drawer->setHorizontalSpace(4);
    const wxColour done = FController->getBackgroundColor("ProgressBarLeft");
    const wxColour todo = FController->getBackgroundColor("ProgressBarRight");
    bool sawBoth = false, drawn = false;
    pollToEnd([&] {
        if (drawn || !source.held())
            return;
        drawn = true;
        const OperationStatus status = test->getStatus();
        EXPECT_EQ(status.FState, osRunning);
        EXPECT_GT(status.FProgress, 0.1f);
        EXPECT_LT(status.FProgress, 0.9f);
        constexpr int Width = 400;
        // As high as the list makes the row: the device's name may take two lines at this width.
        wxBitmap probe(1, 1, 24);
        wxMemoryDC measuring(probe);
        const int height = drawer->rowHeight(measuring, *test, Width);
        measuring.SelectObject(wxNullBitmap);
        wxBitmap bitmap(Width, height, 24);
        wxMemoryDC dc(bitmap);
        wxGridCellAttr* attr = FMain->operationGrid()->GetOrCreateCellAttr(0, 0);
        drawer->Draw(*FMain->operationGrid(), *attr, dc, wxRect(0, 0, Width, height), 0, 0, false);
        attr->DecRef();
        dc.SelectObject(wxNullBitmap);
        const wxImage row = bitmap.ConvertToImage();
        const int x = 48 + 8;
        const int w = Width - x - 4;
        const int y = height - 6 - 5;
        sawBoth = WXTesting::near(WXTesting::pixel(row, x + 3, y), done, 8)
            && WXTesting::near(WXTesting::pixel(row, x + w - 3, y), todo, 8);
        (void)row.SaveFile("tslmain-running-row.png", wxBITMAP_TYPE_PNG);
        source.release();
    });
    EXPECT_TRUE(drawn) << "the write never reached the disk's middle";
    EXPECT_TRUE(sawBoth) << "the bar was not drawn in both colours";
    EXPECT_EQ(test->getStatus().FState, osCompleted);
    EXPECT_EQ(test->getStatus().FResult, ErrorCodes::resOK);
    FMain->updateButtons();
    EXPECT_FALSE(FMain->button(TSLMain::bStart)->IsEnabled());
    EXPECT_FALSE(FMain->button(TSLMain::bCancel)->IsEnabled());
    FMain->operationGrid()->Refresh();
    WXTesting::pump();
    (void)WXTesting::screenshot().SaveFile("tslmain-finished.png", wxBITMAP_TYPE_PNG);

    // The same random chunk throughout (the test writes 64 blocks a request), block 0 included.
    const std::string first = od(image, 0, 512);
    EXPECT_NE(first.find_first_not_of(" 0\n"), std::string::npos) << "block 0 is written";
    for (uint64_t chunk : { 1u, 17u, 2047u })
        EXPECT_EQ(od(image, chunk * 32768, 512), first) << chunk;
#endif
}

TEST_F(TSLMainLoopTest, AFailedBackupEndsTheWipeAfterItAsNotRun)
{
    constexpr size_t Bytes = 4 << 20;
    const std::string image = FScratch / "disk.img";
    makeImage(image, Bytes);
    LoopTest::LoopDisk loop(image);
    ASSERT_TRUE(loop.attached());
    const std::string full = FScratch / "full";
    std::filesystem::create_directories(full);
    ASSERT_EQ(LoopTest::run({ "/bin/mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", full }).status, 0);
    struct Unmount {
        std::string FFolder;
        ~Unmount() { LoopTest::run({ "/bin/umount", FFolder }); }
    } unmount { full };

    TSLDevice* disk = openOn(loop.path());
    ASSERT_NE(disk, nullptr) << loop.path() << " is not listed";
    // The identity the wizard would record when the disk is chosen.
    DeviceIdentity identity;
    ASSERT_EQ(DeviceAccess::create()->identify(disk->getUniquePath(), identity), ErrorCodes::resOK);
    auto backup = std::make_unique<OperationBackup>(disk->getIdentifier(), identity);
    backup->FFileName = full + "/disk.img";
    Operation* backupRaw = backup.get();
    FController->getOperationManager().addOperation(std::move(backup));
    Operation* wipe = nullptr;
    {
        auto made = std::make_unique<OperationWipe>(disk->getIdentifier(), identity);
        wipe = made.get();
        FController->getOperationManager().addOperation(std::move(made));
    }
    ASSERT_EQ(FMain->operationGrid()->GetNumberRows(), 2);

    FController->FAnswers = { wxYES, wxOK }; // the Start question, the message after the run
    wxCommandEvent click;
    FMain->OnButtonstartClick(click);
    ASSERT_EQ(FController->FAsked.size(), 1u);
    pollToEnd();
    EXPECT_EQ(backupRaw->getStatus().FState, osFailed);
    EXPECT_EQ(backupRaw->getStatus().FResult, ErrorCodes::resOutOfSpace);
    // The part copied stays, and the row and the message say it is only a part.
    EXPECT_EQ(backupRaw->getStatus().FReason.rfind("the image holds the first ", 0), 0u)
        << backupRaw->getStatus().FReason;
    EXPECT_NE(backupRaw->getStatus().FReason.find(" of 4.0 MB"), std::string::npos)
        << backupRaw->getStatus().FReason;
    const std::string row = FMain->operationRowText(0).utf8_string();
    EXPECT_NE(row.find("is incomplete"), std::string::npos) << row;
    ASSERT_TRUE(WXTesting::pumpUntil([&] { return FController->FAsked.size() == 2u; }, 30));
    EXPECT_NE(FController->FAsked[1].find(backupRaw->getStatus().FReason), std::string::npos)
        << FController->FAsked[1];
    EXPECT_EQ(incompleteImageRecord(), "") << "the message told the cut image: the next start says nothing";
    // Not run, and said so: no "Waiting for Start" for a run that has ended.
    EXPECT_EQ(wipe->getStatus().FState, osFailed);
    EXPECT_EQ(wipe->getStatus().FResult, ErrorCodes::resCancelled);
    EXPECT_EQ(wipe->getStatus().FReason, "not run");
    EXPECT_EQ(od(image, 0, 16), od(image, 2 << 20, 16)) << "the disk is not wiped";
    FMain->updateButtons();
    EXPECT_FALSE(FMain->button(TSLMain::bStart)->IsEnabled());
    EXPECT_FALSE(FMain->button(TSLMain::bCancel)->IsEnabled());
}

// The program ended during a backup, as a termination signal ends it (a close that cannot be
// refused): the image was recorded before its copy began, so that even a kill leaves the record,
// and the next start names it incomplete, once. A backup that ends whole leaves no record.
TEST_F(TSLMainLoopTest, ABackupCutByTheProgramsEndIsNamedIncompleteAtTheNextStart)
{
#ifndef BAD_SECTOR_FS
    GTEST_SKIP() << "bad_sector_fs was not built";
#else
    if (const std::string reason = HeldSourceTest::unavailableReason(BAD_SECTOR_FS); !reason.empty())
        GTEST_SKIP() << reason;
    // The disk's read of its middle waits for the test: the close lands mid-copy however fast
    // the copy is.
    constexpr uintmax_t Bytes = uintmax_t(32) << 20;
    const std::string image = FScratch / "disk.img";
    { std::ofstream(image, std::ios::binary); }
    std::filesystem::resize_file(image, Bytes);
    HeldSourceTest::HeldSource source(BAD_SECTOR_FS, image, Bytes / 2 + 4096, FScratch / "held");
    ASSERT_TRUE(source.mounted());
    const LoopTest::LoopDisk& loop = source.attachLoop();
    ASSERT_TRUE(loop.attached());
    TSLDevice* disk = openOn(loop.path());
    ASSERT_NE(disk, nullptr) << loop.path() << " is not listed";
    DeviceIdentity identity;
    ASSERT_EQ(DeviceAccess::create()->identify(disk->getUniquePath(), identity), ErrorCodes::resOK);
    const auto queueBackup = [&](const std::string& target) {
        auto backup = std::make_unique<OperationBackup>(disk->getIdentifier(), identity);
        backup->FFileName = target;
        Operation* made = backup.get();
        FController->getOperationManager().addOperation(std::move(backup));
        return made;
    };
    const std::string cut = FScratch / "cut.img";
    Operation* backup = queueBackup(cut);
    wxCommandEvent click;
    FMain->OnButtonstartClick(click);
    std::string storedWhileCopying;
    bool closed = false, gone = false;
    TSLMain* closing = FMain;
    closing->Bind(wxEVT_DESTROY, [&](wxWindowDestroyEvent& event) {
        gone = gone || event.GetEventObject() == closing;
        event.Skip();
    });
    pollToEnd([&] {
        if (closed || backup->getStatus().FState != osRunning || !source.held())
            return;
        storedWhileCopying = storedSettings();
        closed = true;
        // The close waits for the worker, which the held read keeps: the cancel is asked for
        // first and the read let go, so the worker stops at the next block it would copy.
        FController->getOperationManager().requestCancel();
        source.release();
        FMain->Close(true);
    });
    ASSERT_TRUE(closed) << "the backup never ran";
    FMain = nullptr; // closed: the toolkit deletes it
    ASSERT_TRUE(WXTesting::pumpUntil([&] { return gone; }, 30));
    EXPECT_NE(storedWhileCopying.find(cut), std::string::npos) << storedWhileCopying;
    EXPECT_EQ(backup->getStatus().FResult, ErrorCodes::resCancelled);
    ASSERT_TRUE(std::filesystem::exists(cut));
    ASSERT_LT(std::filesystem::file_size(cut), Bytes) << "the copy ended before the close: nothing was cut";
    EXPECT_EQ(incompleteImageRecord(), cut);
    // What the report of that run said of the cancelled backup: its disk, what the image holds
    // of it, the time and the rate.
    const auto reportOf = [&] {
        ReportDocument report(*FController);
        report.setClock([] { return uint64_t(0); });
        return report.buildHTML(FScratch / "report", [](int32_t) { return true; });
    };
    const std::string cancelled = reportOf();
    const std::string holds = "the image holds the first ";
    ASSERT_NE(cancelled.find(holds), std::string::npos) << cancelled;
    ASSERT_NE(cancelled.find(" of 32.0 MB"), std::string::npos) << cancelled;

    // The next start: the message names the image, once, and the list and the report hold the
    // backup as that run's report did.
    FController.reset();
    disk = openOn(loop.path());
    ASSERT_NE(disk, nullptr);
    FController->FAnswers = { wxOK };
    FMain->tellIncompleteImage();
    ASSERT_EQ(FController->getOperationManager().getOperationCount(), 1);
    EXPECT_EQ(FMain->operationGrid()->GetNumberRows(), 1);
    EXPECT_NE(FMain->operationRowText(0).find("Cancelled: " + holds), std::string::npos)
        << FMain->operationRowText(0);
    EXPECT_EQ(reportOf(), cancelled);
    ASSERT_TRUE(WXTesting::pumpUntil([&] { return FController->FAsked.size() == 1u; }, 30));
    EXPECT_NE(FController->FAsked[0].find(cut + " is incomplete"), std::string::npos) << FController->FAsked[0];
    EXPECT_EQ(incompleteImageRecord(), "");

    // A backup that ends whole is not recorded past its end.
    const std::string whole = FScratch / "whole.img";
    ASSERT_EQ(DeviceAccess::create()->identify(disk->getUniquePath(), identity), ErrorCodes::resOK);
    Operation* second = queueBackup(whole);
    FMain->OnButtonstartClick(click);
    pollToEnd();
    EXPECT_EQ(second->getStatus().FResult, ErrorCodes::resOK);
    EXPECT_EQ(std::filesystem::file_size(whole), Bytes);
    EXPECT_EQ(incompleteImageRecord(), "");
#endif
}

// Writes refused by the guard end with a message window that says why, not only in the list.
TEST_F(TSLMainLoopTest, RefusedWritesEndWithAMessageThatSaysWhy)
{
    if (::access("/sbin/mkfs.ext4", X_OK) != 0 || ::access("/sbin/mkswap", X_OK) != 0)
        GTEST_SKIP() << "needs mkfs.ext4 (e2fsprogs) and mkswap (util-linux)";
    const std::string volumeImage = FScratch / "volume.img";
    const std::string swapImage = FScratch / "swap.img";
    makeImage(volumeImage, 8 << 20);
    makeImage(swapImage, 8 << 20);
    std::filesystem::permissions(swapImage,
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
        std::filesystem::perm_options::replace);
    ASSERT_EQ(LoopTest::run({ "/sbin/mkfs.ext4", "-q", "-F", volumeImage }).status, 0);
    ASSERT_EQ(LoopTest::run({ "/sbin/mkswap", swapImage }).status, 0);
    LoopTest::LoopDisk volume(volumeImage);
    LoopTest::LoopDisk swap(swapImage);
    ASSERT_TRUE(volume.attached() && swap.attached());
    const std::string folder = FScratch / "mnt";
    std::filesystem::create_directories(folder);
    LoopTest::Mount mount(volume.path(), folder, "ext4");
    ASSERT_TRUE(mount.mounted());
    ASSERT_EQ(LoopTest::run({ "/sbin/swapon", swap.path() }).status, 0);
    struct SwapOff {
        std::string FNode;
        ~SwapOff() { LoopTest::run({ "/sbin/swapoff", FNode }); }
    } swapOff { swap.path() };

    ASSERT_NE(openOn(volume.path()), nullptr) << volume.path() << " is not listed";
    TSLDevice* swapDisk = diskOf(swap.path());
    ASSERT_NE(swapDisk, nullptr) << swap.path() << " is not listed";
    Operation* mounted = queueWipe(diskOf(volume.path()));
    Operation* swapping = queueWipe(swapDisk);

    // Start's question answered by the script, the message after the run by the real window.
    FController->FAnswers = { wxYES };
    KeyAnswer answer("Return");
    wxCommandEvent click;
    FMain->OnButtonstartClick(click);
    pollToEnd();
    EXPECT_EQ(mounted->getStatus().FResult, ErrorCodes::resLockFailed);
    EXPECT_EQ(swapping->getStatus().FResult, ErrorCodes::resLockFailed);
    ASSERT_TRUE(WXTesting::pumpUntil([&] { return answer.FDone; }, 60));
    const std::string& text = answer.FText;
    EXPECT_NE(text.find(volume.name() + " is mounted at " + folder), std::string::npos) << text;
    EXPECT_NE(text.find(swap.name() + " is active swap"), std::string::npos) << text;
    EXPECT_EQ(text.find("could not be locked"), std::string::npos) << text;
    // Advice that fits each refusal, and the swap said once.
    EXPECT_NE(text.find("Unmount it (umount '" + folder + "') and try again."), std::string::npos) << text;
    EXPECT_NE(text.find("Turn its swap off (swapoff) and try again."), std::string::npos) << text;
    EXPECT_EQ(text.find("the disk behind swap"), std::string::npos) << text;
    // Each device by its path first.
    EXPECT_NE(text.find(": /dev/" + volume.name()), std::string::npos) << text;
    EXPECT_NE(text.find(": /dev/" + swap.name()), std::string::npos) << text;
    // Said once: the next run without refusals ends quietly.
    EXPECT_TRUE(FMain->refusalMessage().empty());
}

// A disk detached after its test was queued: the test ends saying why, with the same Start as the
// others, which run; once the list was read again, as "not run" because the device was removed.
TEST_F(TSLMainLoopTest, AReadTestOfADetachedDiskEndsSayingWhyAndTheOthersRun)
{
    const std::string keptImage = FScratch / "kept.img";
    const std::string goneImage = FScratch / "gone.img";
    makeImage(keptImage, 4 << 20);
    makeImage(goneImage, 4 << 20);
    LoopTest::LoopDisk kept(keptImage);
    // On a number of its own: losetup -f of a test running beside this one would take a freed
    // low number at once, and the list read again would rightly show a disk there.
    LoopTest::UnattachedLoop reserved;
    ASSERT_TRUE(reserved.made());
    const std::string goneNode = "/dev/" + reserved.name();
    ASSERT_EQ(LoopTest::run({ "/sbin/losetup", goneNode, goneImage }).status, 0);
    struct Detached {
        std::string FNode;
        ~Detached() { LoopTest::run({ "/sbin/losetup", "-d", FNode }); }
    } detachedAtTheEnd { goneNode };
    ASSERT_TRUE(kept.attached());
    ASSERT_NE(openOn(kept.path()), nullptr) << kept.path() << " is not listed";
    TSLDevice* goneDisk = diskOf(goneNode);
    ASSERT_NE(goneDisk, nullptr) << goneNode << " is not listed";
    const std::string goneIdentifier = goneDisk->getIdentifier();

    // Detached while the list still shows it: the guarded open finds another device.
    Operation* first = queueReadTest(goneDisk);
    Operation* second = queueReadTest(diskOf(kept.path()));
    ASSERT_EQ(LoopTest::run({ "/sbin/losetup", "-d", goneNode }).status, 0);
    FController->FAnswers = { wxOK }; // the message after the run, which names the reason
    wxCommandEvent click;
    FMain->OnButtonstartClick(click);
    pollToEnd();
    EXPECT_EQ(first->getStatus().FState, osFailed);
    EXPECT_EQ(first->getStatus().FResult, ErrorCodes::resNotReady);
    EXPECT_EQ(first->getStatus().FReason, "not run: the device was removed");
    EXPECT_EQ(second->getStatus().FState, osCompleted);
    EXPECT_EQ(second->getStatus().FResult, ErrorCodes::resOK);
    ASSERT_TRUE(WXTesting::pumpUntil([&] { return !FController->FAsked.empty(); }, 30));
    EXPECT_NE(FController->FAsked.back().find(first->getStatus().FReason), std::string::npos)
        << FController->FAsked.back();
    // The row, the message and the report name the removed disk by its path, whether the list
    // still shows it or was read again meanwhile.
    const std::string row = FMain->operationRowText(0).utf8_string();
    EXPECT_NE(row.find(goneNode), std::string::npos) << row;
    EXPECT_NE(row.find("not run: the device was removed"), std::string::npos) << row;
    EXPECT_NE(FController->FAsked.back().find(goneNode), std::string::npos) << FController->FAsked.back();
    {
        const std::string report
            = ReportDocument(*FController).buildHTML(FScratch / "report", [](int32_t) { return true; });
        EXPECT_NE(report.find(goneNode), std::string::npos) << report;
        EXPECT_NE(report.find("not run: the device was removed"), std::string::npos) << report;
        EXPECT_EQ(report.find("<img src=\"\""), std::string::npos) << report;
    }
    // The run read the list again: the detached disk is no longer shown.
    EXPECT_TRUE(WXTesting::pumpUntil(
        [&] {
            FMain->refreshDeviceList();
            return diskOf(goneNode) == nullptr;
        },
        30));
    const std::string rowAfter = FMain->operationRowText(0).utf8_string();
    EXPECT_NE(rowAfter.find(goneNode), std::string::npos) << rowAfter;
    EXPECT_NE(rowAfter.find("removed"), std::string::npos) << rowAfter;

    // Read again, the list no longer has it: the operations queued for it then end as not run.
    FController->FAsked.clear();
    // A rescan of another test that holds the node open defers the detach to its close.
    EXPECT_TRUE(WXTesting::pumpUntil(
        [&] {
            return !std::filesystem::exists("/sys/class/block/" + reserved.name() + "/loop/backing_file");
        },
        30));
    FMain->refreshDeviceList();
    EXPECT_EQ(diskOf(goneNode), nullptr);
    ASSERT_EQ(FController->findDevice(goneIdentifier), nullptr);
    auto again
        = createPatternOperation(okDiagnosticSequentialRead, goneIdentifier, first->getDeviceIdentity());
    Operation* third = again.get();
    FController->getOperationManager().addOperation(std::move(again));
    Operation* fourth = queueReadTest(diskOf(kept.path()));
    FController->FAnswers = { wxOK };
    ASSERT_TRUE(FMain->button(TSLMain::bStart)->IsEnabled());
    FMain->OnButtonstartClick(click);
    pollToEnd();
    EXPECT_EQ(third->getStatus().FState, osFailed);
    EXPECT_EQ(third->getStatus().FResult, ErrorCodes::resNotReady);
    EXPECT_EQ(third->getStatus().FReason, "not run: the device was removed");
    EXPECT_EQ(fourth->getStatus().FState, osCompleted) << "run with the same Start";
    EXPECT_FALSE(FController->getOperationManager().hasPendingOperations());
    ASSERT_TRUE(WXTesting::pumpUntil([&] { return !FController->FAsked.empty(); }, 30));
    EXPECT_NE(FController->FAsked.back().find("not run: the device was removed"), std::string::npos)
        << FController->FAsked.back();
    FMain->updateButtons();
    EXPECT_FALSE(FMain->button(TSLMain::bStart)->IsEnabled());
}

// A wipe changes what the disk holds: when the run ends the list is read again, and the volume's
// label is gone without a Rescan.
TEST_F(TSLMainLoopTest, AfterAWipeTheListShowsTheDiskWithoutItsFileSystem)
{
    if (::access("/sbin/mkfs.fat", X_OK) != 0 || ::access("/sbin/blkid", X_OK) != 0)
        GTEST_SKIP() << "needs mkfs.fat (dosfstools) and blkid (util-linux)";
    const std::string image = FScratch / "fat.img";
    makeImage(image, 8 << 20);
    ASSERT_EQ(LoopTest::run({ "/sbin/mkfs.fat", "-n", "BEFORE", image }).status, 0);
    LoopTest::LoopDisk loop(image);
    ASSERT_TRUE(loop.attached());
    TSLDevice* disk = openOn(loop.path());
    ASSERT_NE(disk, nullptr) << loop.path() << " is not listed";
    TSLDevice* volume = volumeOf(loop.path());
    ASSERT_NE(volume, nullptr) << "the disk's file system is listed as a volume";
    {
        Translation::VariableSet variables;
        volume->exportVariables(variables);
        ASSERT_EQ(variables.get("VolumeLabel"), "BEFORE");
    }
    Operation* wipe = queueWipe(disk);
    FController->FAnswers = { wxYES };
    wxCommandEvent click;
    FMain->OnButtonstartClick(click);
    pollToEnd();
    ASSERT_EQ(wipe->getStatus().FState, osCompleted);
    EXPECT_EQ(LoopTest::firstLine(
                  LoopTest::run({ "/sbin/blkid", "-p", "-o", "value", "-s", "LABEL", loop.path() }).output),
        "")
        << "blkid still finds the label";
    // Read again on an idle event after the run, without a Rescan.
    ASSERT_TRUE(WXTesting::pumpUntil([&] { return !FMain->refreshPending(); }, 30));
    volume = volumeOf(loop.path());
    if (volume) {
        Translation::VariableSet variables;
        volume->exportVariables(variables);
        EXPECT_EQ(variables.get("VolumeLabel"), "");
        EXPECT_EQ(variables.get("Formatted"), "false");
    }
    EXPECT_EQ(FMain->getSelectedDeviceIdentifier(), disk->getIdentifier()) << "the disk stays selected";
}

// Two sticks may carry one label. A FAT volume labelled STICK on a partition and a whole disk
// whose exFAT volume is labelled STICK too are followed from the wizard's warning through the
// queue's rows and the Start question to the report: each text names each device by its path
// first, then its label, serial and size.
TEST_F(TSLMainLoopTest, EveryTextOfAWriteNamesTheDeviceByItsPathFirst)
{
    for (const char* tool :
        { "/sbin/sfdisk", "/usr/bin/partx", "/sbin/mkfs.fat", "/sbin/mkfs.exfat", "/sbin/blkid" })
        if (::access(tool, X_OK) != 0)
            GTEST_SKIP() << "needs " << tool;
    const std::string partitioned = FScratch / "stick.img";
    const std::string whole = FScratch / "disk.img";
    makeImage(partitioned, 16 << 20);
    makeImage(whole, 16 << 20);
    std::ofstream(FScratch / "layout") << "label: dos\n1MiB,\n";
    ASSERT_EQ(LoopTest::run({ "/sbin/sfdisk", "-q", partitioned }, FScratch / "layout").status, 0);
    ASSERT_EQ(LoopTest::run({ "/sbin/mkfs.exfat", "-L", "STICK", whole }).status, 0);
    LoopTest::LoopDisk stick(partitioned, {}, true);
    LoopTest::LoopDisk disk(whole);
    ASSERT_TRUE(stick.partitioned() && disk.attached());
    const std::string volumePath = stick.partition(1);
    ASSERT_EQ(LoopTest::run({ "/sbin/mkfs.fat", "-n", "STICK", volumePath }).status, 0);
    const std::string serial = LoopTest::firstLine(
        LoopTest::run({ "/sbin/blkid", "-p", "-o", "value", "-s", "UUID", volumePath }).output);
    ASSERT_EQ(serial.size(), 9u) << "a FAT serial as blkid shows it: " << serial;

    ASSERT_NE(openOn(disk.path()), nullptr) << disk.path() << " is not listed";
    TSLDevice* volume = volumeOf(volumePath);
    ASSERT_NE(volume, nullptr) << volumePath << " is not listed";
    TSLDevice* wholeDisk = diskOf(disk.path());
    const std::string volumeName = volumePath + ", label \"STICK\", serial " + serial + ", 15.0 MB";
    const std::string diskName = disk.path() + ", 16.0 MB";
    // The name whole, and the label only behind the volume's path: a text that names a device
    // by its label alone, or puts anything before its path, fails here.
    const auto expectNames = [](const std::string& what, const std::string& text, const std::string& name) {
        SCOPED_TRACE(what + ": " + text);
        const size_t at = text.find(name);
        ASSERT_NE(at, std::string::npos) << "no " << name;
        EXPECT_TRUE(at == 0 || std::string(" \t\n:(>\"").find(text[at - 1]) != std::string::npos)
            << "the path does not lead: " << text.substr(at > 20 ? at - 20 : 0, 60);
    };
    // Nor does the label stand anywhere outside the volume's whole name.
    const auto expectLabelOnlyIn
        = [](const std::string& what, const std::string& text, const std::string& name) {
              const size_t offset = name.find("STICK");
              for (size_t at = text.find("STICK"); at != std::string::npos; at = text.find("STICK", at + 1))
                  EXPECT_TRUE(at >= offset && text.compare(at - offset, name.size(), name) == 0)
                      << what << ": the label without the path: " << text.substr(at > 40 ? at - 40 : 0, 80);
          };

    // The wizard's warning, asked when the write is ticked.
    const auto tickAndCommit = [&](WizardControllerSlots& wizard, const std::set<int>& slots) {
        std::unique_ptr<TSLWizardPage> page(wizard.createPage(0, FMain));
        TSLWizardPageOperationList* list = wizard.listPage();
        for (size_t slot = 0; slot < list->entries().size(); ++slot)
            if (list->isEntryChecked(slot) != (slots.count(int(slot)) != 0)) {
                FController->FAnswers = { wxYES };
                WizardTesting::click(list->entries()[slot].FCheckBox);
            }
        for (int slot : slots)
            EXPECT_TRUE(list->isEntryChecked(size_t(slot))) << slot;
        wizard.leavePage(0);
        wizard.commit();
    };
    FController->FAsked.clear();
    {
        WizardControllerDiagnostics wizard(volume);
        tickAndCommit(wizard, { 3 });
    }
    ASSERT_EQ(FController->FAsked.size(), 1u);
    expectNames("the warning for the volume", FController->FAsked[0], "the volume " + volumePath);
    expectNames("the warning for the volume", FController->FAsked[0], volumeName);
    expectLabelOnlyIn("the warning for the volume", FController->FAsked[0], volumeName);
    {
        WizardControllerRepair wizard(wholeDisk);
        tickAndCommit(wizard, { WizardControllerRepair::rsWipe });
    }
    ASSERT_EQ(FController->FAsked.size(), 2u);
    expectNames("the warning for the disk", FController->FAsked[1], "the disk " + diskName);
    const OperationManager& queue = FController->getOperationManager();
    ASSERT_EQ(queue.getOperationCount(), 2);
    Operation* test = queue.getOperation(0);
    Operation* wipe = queue.getOperation(1);
    ASSERT_EQ(test->getDeviceIdentifier(), volume->getIdentifier());
    ASSERT_EQ(wipe->getDeviceIdentifier(), wholeDisk->getIdentifier());

    // The rows and the Start question before the run.
    expectNames("the volume's row", FMain->operationRowText(0).utf8_string(), volumeName);
    expectNames("the disk's row", FMain->operationRowText(1).utf8_string(), diskName);
    FController->FAsked.clear();
    FController->FAnswers = { wxYES, wxOK }; // the Start question; a message after the run
    wxCommandEvent click;
    FMain->OnButtonstartClick(click);
    ASSERT_FALSE(FController->FAsked.empty());
    const std::string question = FController->FAsked[0];
    expectNames("the Start question", question, volumeName);
    expectNames("the Start question", question, diskName);
    expectLabelOnlyIn("the Start question", question, volumeName);
    pollToEnd();
    EXPECT_EQ(test->getStatus().FState, osCompleted) << test->getStatus().FReason;
    EXPECT_EQ(wipe->getStatus().FState, osCompleted) << wipe->getStatus().FReason;

    // The rows and the report after it: the names of when the run started, whatever the list
    // shows now that both file systems are gone.
    expectNames("the volume's row after the run", FMain->operationRowText(0).utf8_string(), volumeName);
    expectNames("the disk's row after the run", FMain->operationRowText(1).utf8_string(), diskName);
    const std::string report
        = ReportDocument(*FController).buildHTML(FScratch / "report", [](int32_t) { return true; });
    expectNames("the report", report, volumeName);
    expectNames("the report", report, diskName);
    expectLabelOnlyIn("the report", report, volumeName);
}

// More disks than the device list shows, as a desktop with snap packages or a busy machine has:
// the test's disk, chosen by its identifier, is scrolled into view and the lines below the list
// tell its size (which no other disk of the test has); a click where the list shows its row
// chooses it.
TEST_F(TSLMainLoopTest, ADiskChosenWhereTheListHoldsMoreThanItShowsIsBroughtIntoView)
{
    if (::access("/sbin/mkfs.fat", X_OK) != 0)
        GTEST_SKIP() << "needs /sbin/mkfs.fat";
    std::vector<std::unique_ptr<LoopTest::LoopDisk>> crowd;
    for (int i = 0; i < 12; ++i) {
        const std::string image = FScratch / ("crowd" + std::to_string(i) + ".img");
        std::ofstream { image };
        std::filesystem::resize_file(image, 16 << 20);
        // Every other one with a volume, which the list shows as a row of its own.
        if (i % 2 == 0) {
            ASSERT_EQ(LoopTest::run({ "/sbin/mkfs.fat", "-n", "CROWD" + std::to_string(i), image }).status, 0);
        }
        crowd.push_back(std::make_unique<LoopTest::LoopDisk>(image));
        ASSERT_TRUE(crowd.back()->attached());
    }
    const std::string image = FScratch / "disk.img";
    makeImage(image, 4 << 20);
    LoopTest::LoopDisk loop(image);
    ASSERT_TRUE(loop.attached());
    TSLDevice* disk = openOn(loop.path());
    ASSERT_NE(disk, nullptr) << loop.path() << " is not listed";
    const std::string identifier = disk->getIdentifier();
    wxGrid* grid = FMain->deviceGrid();
    int row = -1;
    for (int i = 0; i < grid->GetNumberRows(); ++i)
        if (grid->GetCellValue(i, 0).utf8_string() == identifier)
            row = i;
    ASSERT_GE(row, 0);

    // Shown whole once the window is on the screen, chosen, its lines naming it.
    EXPECT_TRUE(WXTesting::pumpUntil([&] { return FMain->IsShownOnScreen() && grid->IsVisible(row, 0, true); }))
        << "row " << row << " of " << grid->GetNumberRows() << " is out of view";
    int inView = 0;
    for (int i = 0; i < grid->GetNumberRows(); ++i)
        inView += grid->IsVisible(i, 0, true) ? 1 : 0;
    EXPECT_GT(inView, 0);
    EXPECT_LT(inView, grid->GetNumberRows()) << "the list shows every disk";
    EXPECT_EQ(FMain->getSelectedDeviceIdentifier(), identifier);
    const wxString blocks = "Blocks: 8192 of 512 bytes";
    EXPECT_EQ(FMain->infoLine(2)->GetLabel(), blocks);

    // A click at the row's place on the screen chooses it.
    grid->ClearSelection();
    FMain->updateDeviceInfo();
    ASSERT_TRUE(FMain->getSelectedDeviceIdentifier().empty());
    ASSERT_EQ(FMain->infoLine(2)->GetLabel(), "");
    const wxRect cell = grid->CellToRect(row, 0);
    const wxPoint centre = grid->GetGridWindow()->ClientToScreen(grid->CalcScrolledPosition(
        wxPoint(cell.x + std::min(cell.width, grid->GetGridWindow()->GetClientSize().GetWidth()) / 2,
            cell.y + cell.height / 2)));
    ASSERT_TRUE(WXTesting::runQuietly(
        "xdotool mousemove " + std::to_string(centre.x) + " " + std::to_string(centre.y) + " click 1"));
    EXPECT_TRUE(WXTesting::pumpUntil([&] { return FMain->getSelectedDeviceIdentifier() == identifier; }))
        << "chosen: " << FMain->getSelectedDeviceIdentifier();
    EXPECT_TRUE(WXTesting::pumpUntil([&] { return FMain->infoLine(2)->GetLabel() == blocks; }))
        << FMain->infoLine(2)->GetLabel();
}
