// The device backup dialog under the tests' Xvfb: a loop device copied into an image equal to
// its backing file (cmp), Cancel and the close box while the copy runs, a device of no blocks,
// a copy that cannot start and a device gone since it was chosen, each ending in its message;
// its texts whole and readable.
#include "discrec/src/DialogSave.h"

#include "devices/linux/tests/LoopDisks.h"
#include "discrec/src/BackupThread.h"
#include "gui/linux/tests/KN5ProgramFixture.h"
#include "gui/linux/tests/ShownWindowTesting.h"
#include "gui/linux/tests/TestKNController.h"
#include "gui/linux/tests/WindowsTesting.h"
#include "gui/src/PageDevice.h"
#include "gui/wxutils/src/TransparentText.h"
#include "foundation/linux/tests/SmallTmpfs.h"
#include "foundation/tests/ShellCommand.h"
#include "recovery/linux/tests/KNControllerTesting.h"
#include "recovery/src/DeviceRef.h"
#include "recovery/src/Korvane.h"

#include <wx/bmpbuttn.h>
#include <wx/gauge.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>

using namespace KNControllerTesting;

namespace {

// A copy that begins only once the test opens its gate, so that it is seen running.
class GatedBackupThread : public BackupThread {
public:
    using BackupThread::BackupThread;
    int32_t execute() override
    {
        {
            std::unique_lock lock(FMutex);
            FChanged.wait(lock, [this] { return FOpen; });
        }
        return BackupThread::execute();
    }
    void open()
    {
        std::lock_guard lock(FMutex);
        FOpen = true;
        FChanged.notify_all();
    }

private:
    std::mutex FMutex;
    std::condition_variable FChanged;
    bool FOpen = false;
};

class UnstartableBackupThread : public BackupThread {
public:
    using BackupThread::BackupThread;
    bool start() override { return false; }
};

class TestDialogSave : public DialogSave {
public:
    enum Kind { Plain, Gated, Unstartable };
    TestDialogSave(wxWindow* parent, Kind kind)
        : DialogSave(parent, wxID_ANY, "DialogSave", wxDefaultPosition, wxSize(400, 300), 0)
        , FKind(kind)
    {
    }
    std::unique_ptr<BackupThread> createThread(KN::DeviceRef* device, const std::string& target) override
    {
        if (FKind == Unstartable)
            return std::make_unique<UnstartableBackupThread>(device, target);
        if (FKind == Gated) {
            auto thread = std::make_unique<GatedBackupThread>(device, target);
            FGate = thread.get();
            return thread;
        }
        return DialogSave::createThread(device, target);
    }
    Kind FKind;
    GatedBackupThread* FGate = nullptr;
};

class DialogSaveTest : public ControllerTest {
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        if (IsSkipped())
            return;
        std::string missing;
        if (!WXTesting::havePrograms({ "xdotool", "cmp" }, missing))
            GTEST_SKIP() << missing << " is not installed (packages xdotool, diffutils)";
    }

    /// A file of random bytes, not a whole number of copy steps long.
    std::string backingFile(size_t bytes)
    {
        const std::string path = FScratch / "source.img";
        std::mt19937 generator(7);
        std::string data(bytes, '\0');
        for (char& byte : data)
            byte = char(generator());
        std::ofstream(path, std::ios::binary) << data;
        return path;
    }

    /// Selects the engine's entry of the node; false when the controller does not list it.
    static bool selectNode(TestKNController& controller, const std::string& node)
    {
        controller.rebuildDeviceList();
        KN::Korvane* engine = controller.engine();
        for (uint32_t i = 0; engine && i < engine->getPhysicalDeviceCount(); ++i) {
            KN::DeviceRef* device = engine->getPhysicalDevice(i);
            if (device->getUniquePath() == node && device->getIdentifier()
                && controller.findDevice(device->getIdentifier())) {
                KNApp::KNBaseController::setSelectedDevice(device->getIdentifier());
                return true;
            }
        }
        return false;
    }

    /// Runs the dialog; once it is on screen, act gets it on the GUI thread inside its loop.
    bool runDialog(
        TestDialogSave& dialog, const std::string& target, const std::function<void(TestDialogSave&)>& act)
    {
        dialog.CallAfter([&] {
            if (!WXTesting::pumpUntil([&] { return dialog.IsShownOnScreen(); })) {
                ADD_FAILURE() << "the dialog did not come up";
                if (dialog.FGate)
                    dialog.FGate->open();
                return;
            }
            act(dialog);
        });
        return dialog.run(target);
    }
};

TEST_F(DialogSaveTest, ALoopDeviceIsCopiedIntoAnImageEqualToItsBackingFile)
{
    if (const std::string reason = LoopTest::unavailableReason(); !reason.empty())
        GTEST_SKIP() << reason;
    const std::string source = backingFile(3 * 1024 * 1024 + 100 * 512);
    LoopTest::LoopDisk loop(source, { "-r" });
    ASSERT_TRUE(loop.attached());
    TestKNController controller(changedBase([](OEM::Group&) {}));
    ASSERT_TRUE(selectNode(controller, loop.path()));
    const std::string target = FScratch / "Backup.IMG";

    TestDialogSave dialog(controller.mainWindow(), TestDialogSave::Plain);
    controller.FAnswers = { wxOK };
    int gaugeAtMessage = -1;
    controller.FWhileAsked = [&](const wxString&) {
        gaugeAtMessage = dialog.gauge()->GetValue();
        EXPECT_TRUE(dialog.IsModal()) << "the outcome is told before the dialog closes";
    };
    EXPECT_TRUE(runDialog(dialog, target, [](TestDialogSave&) {}));
    EXPECT_FALSE(dialog.IsShown());
    EXPECT_EQ(gaugeAtMessage, 100);
    ASSERT_EQ(controller.FAsked.size(), 1u);
    EXPECT_EQ(controller.FAsked[0],
        "The image of " + loop.path() + " is complete and saved as " + target
            + ". KN5 will scan it in place of the device.");
    EXPECT_EQ(dialog.headerText()->GetLabel(), "Copying " + loop.path() + " into an image file...");
    EXPECT_EQ(std::system(("cmp -s '" + source + "' '" + target + "'").c_str()), 0);
}

// A target that fills up: the loop device of a 3 MiB card copied into a 1 MiB tmpfs. The
// message says the target is full and how much more the image needs (what the file lacks),
// not that the device failed; the part copied stays.
TEST_F(DialogSaveTest, AFullTargetIsToldAsFullWithTheSpaceStillNeeded)
{
    if (const std::string reason = LoopTest::unavailableReason(); !reason.empty())
        GTEST_SKIP() << reason;
    SmallTmpfs small(FScratch / "small", "1m");
    if (!small.mounted())
        GTEST_SKIP() << "cannot mount a tmpfs: " << small.error();
    const uint64_t size = 3 * 1024 * 1024;
    const std::string source = backingFile(size);
    LoopTest::LoopDisk loop(source, { "-r" });
    ASSERT_TRUE(loop.attached());
    TestKNController controller(changedBase([](OEM::Group&) {}));
    ASSERT_TRUE(selectNode(controller, loop.path()));
    const std::string target = small / "Backup.IMG";

    TestDialogSave dialog(controller.mainWindow(), TestDialogSave::Plain);
    controller.FAnswers = { wxOK };
    EXPECT_FALSE(runDialog(dialog, target, [](TestDialogSave&) {}));
    ASSERT_EQ(controller.FAsked.size(), 1u);
    const uint64_t kept = std::filesystem::file_size(target);
    ASSERT_GT(kept, 0u);
    ASSERT_LT(kept, size);
    EXPECT_EQ(std::system(("cmp -s -n " + std::to_string(kept) + " '" + source + "' '" + target + "'").c_str()), 0)
        << "the part copied is the device's";
    char needed[32];
    std::snprintf(needed, sizeof needed, "%.1f MB", double(size - kept) / (1024.0 * 1024.0));
    EXPECT_EQ(controller.FAsked[0],
        "The image of " + loop.path() + " could not be completed. The drive you chose for the image file is full: it "
            "needs " + needed + " more free space. The part copied so far stays in " + target + "; it is incomplete.");
}

// A failing disk: a loop device over a file that answers EIO on 16 sectors. The copy goes on to
// the end with zeros in their place, as dd conv=noerror,sync copies, and the message says it is
// complete with those blocks unreadable and names them.
TEST_F(DialogSaveTest, UnreadableBlocksAreZerosInACompleteImageAndTheMessageNamesThem)
{
#ifndef BAD_SECTOR_FS
    GTEST_SKIP() << "built without libfuse3 (Debian packages libfuse3-dev and fuse3)";
#else
    if (!std::filesystem::exists("/dev/fuse"))
        GTEST_SKIP() << "/dev/fuse is missing: this machine cannot serve FUSE file systems";
    if (const std::string reason = LoopTest::unavailableReason(); !reason.empty())
        GTEST_SKIP() << reason;
    constexpr uint64_t Size = 3 * 1024 * 1024 + 100 * 512;
    const std::string source = backingFile(Size);
    constexpr uint64_t First = 3000, Count = 16;
    const std::string mountPoint = FScratch / "fuse";
    std::filesystem::create_directories(mountPoint);
    const std::string mounted = ShellTest::runCommand(std::string(BAD_SECTOR_FS) + " '" + source + "' "
        + std::to_string(First * 512) + "-" + std::to_string((First + Count) * 512) + " '" + mountPoint + "' 2>&1");
    ASSERT_TRUE(std::filesystem::exists(mountPoint + "/disk")) << mounted;
    struct Unmount {
        std::string FPath;
        ~Unmount() { ShellTest::runCommand("fusermount3 -u '" + FPath + "' 2>&1 || umount -l '" + FPath + "'"); }
    } unmount { mountPoint };
    const std::string expected = FScratch / "dd.img";
    // Its count bounds dd where a dead FUSE server never reports the end.
    ShellTest::runCommand("dd if='" + mountPoint + "/disk' of='" + expected + "' bs=512 count="
        + std::to_string(Size / 512) + " conv=noerror,sync status=none 2>&1");
    {
        LoopTest::LoopDisk loop(mountPoint + "/disk", { "-r" });
        ASSERT_TRUE(loop.attached());
        TestKNController controller(changedBase([](OEM::Group&) {}));
        ASSERT_TRUE(selectNode(controller, loop.path()));
        const std::string target = FScratch / "Backup.IMG";
        TestDialogSave dialog(controller.mainWindow(), TestDialogSave::Plain);
        controller.FAnswers = { wxOK };
        EXPECT_TRUE(runDialog(dialog, target, [](TestDialogSave&) {})) << "the image is whole: it is scanned";
        ASSERT_EQ(controller.FAsked.size(), 1u);
        EXPECT_EQ(controller.FAsked[0],
            "The image of " + loop.path() + " is complete and saved as " + target
                + ", but 16 blocks could not be read and are zeros in the image (blocks 3000-3015). KN5 will scan it in place of the device.");
        EXPECT_EQ(std::system(("cmp -s '" + expected + "' '" + target + "'").c_str()), 0) << "not dd's image";
    }
#endif
}

// While the copy runs every close is refused; Cancel switches itself off at once and the copy
// ends in the failure message naming the cancel, leaving no cut image behind.
TEST_F(DialogSaveTest, CancelEndsTheCopyWithTheFailureMessageAndTheCloseBoxDoesNothing)
{
    if (const std::string reason = LoopTest::unavailableReason(); !reason.empty())
        GTEST_SKIP() << reason;
    const std::string source = backingFile(2 * 1024 * 1024);
    LoopTest::LoopDisk loop(source, { "-r" });
    ASSERT_TRUE(loop.attached());
    TestKNController controller(changedBase([](OEM::Group&) {}));
    ASSERT_TRUE(selectNode(controller, loop.path()));

    TestDialogSave dialog(controller.mainWindow(), TestDialogSave::Gated);
    controller.FAnswers = { wxOK };
    bool cancelOff = false, stillOpen = false;
    const bool saved = runDialog(dialog, FScratch / "Backup.IMG", [&](TestDialogSave& d) {
        // Its texts, Cancel under its picture among them, whole and readable.
        EXPECT_TRUE(KN5Testing::dialogHolds(FScratch / "dump.txt", DialogSave::WindowId));
        EXPECT_TRUE(ShownWindowTesting::whole(d, "save"));
        EXPECT_TRUE(d.cancelButton()->IsEnabled());
        EXPECT_FALSE(d.Close(false));
        WindowsTesting::runLoopFor(250); // ticks go by with the copy held
        stillOpen = d.IsModal() && d.IsShown() && controller.FAsked.empty();
        EXPECT_TRUE(AppGUITesting::run(
            "xdotool mousemove " + WindowsTesting::centreOf(d.cancelButton()) + " click 1"));
        cancelOff = WXTesting::pumpUntil([&] { return !d.cancelButton()->IsEnabled(); });
        d.FGate->open();
    });
    EXPECT_FALSE(saved);
    EXPECT_TRUE(stillOpen);
    EXPECT_TRUE(cancelOff);
    ASSERT_EQ(controller.FAsked.size(), 1u);
    EXPECT_NE(controller.FAsked[0].find("The operation was cancelled."), std::string::npos) << controller.FAsked[0];
    EXPECT_EQ(controller.FAsked[0].find("resCancelled"), std::string::npos) << controller.FAsked[0];
}

// A device without blocks is done at the first tick; a copy that cannot start, a device gone
// since the page chose it and an image file that cannot be created end in the failure message
// instead of waiting forever or reporting success, none of them speaking of a part copied.
TEST_F(DialogSaveTest, NoBlocksAnUnstartableCopyAndAVanishedDeviceEachGetTheirMessage)
{
    const std::string empty = FScratch / "empty.img";
    std::ofstream(empty, std::ios::binary).flush();
    const std::string some = backingFile(64 * 1024);
    struct Case {
        const char* name;
        std::string selected;
        TestDialogSave::Kind kind;
        bool saved;
        std::string message;
        std::string target = std::string(); // a file of the scratch folder when empty
    };
    const Case cases[] = {
        { "no blocks", empty, TestDialogSave::Plain, true, "is complete" },
        { "thread cannot start", some, TestDialogSave::Unstartable, false, "An internal error occurred." },
        { "device gone", "", TestDialogSave::Plain, false, "The file or device was not found." },
        { "image cannot be created", some, TestDialogSave::Plain, false,
            "/no-such-folder/Backup.IMG could not be created: No such file or directory.",
            "/no-such-folder/Backup.IMG" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestKNController controller(changedBase([](OEM::Group&) {}));
        if (c.selected.empty()) {
            KNApp::KNBaseController::setSelectedDevice("PD:no-such-device");
        } else {
            KN::DeviceRef* device = KNApp::KNBaseController::findDeviceRescan(c.selected);
            ASSERT_NE(device, nullptr);
            KNApp::KNBaseController::setSelectedDevice(c.selected);
        }
        const std::string target = c.target.empty() ? FScratch / (std::string(c.name) + ".IMG") : c.target;
        TestDialogSave dialog(controller.mainWindow(), c.kind);
        controller.FAnswers = { wxOK };
        int gauge = -1;
        controller.FWhileAsked = [&](const wxString&) { gauge = dialog.gauge()->GetValue(); };
        EXPECT_EQ(runDialog(dialog, target, [](TestDialogSave&) {}), c.saved);
        ASSERT_EQ(controller.FAsked.size(), 1u);
        EXPECT_NE(controller.FAsked[0].find(c.message), std::string::npos) << controller.FAsked[0];
        EXPECT_EQ(controller.FAsked[0].find("copied so far"), std::string::npos) << controller.FAsked[0];
        EXPECT_EQ(gauge, c.saved ? 100 : 0);
        if (c.saved)
            EXPECT_EQ(std::filesystem::file_size(target), 0u);
        else
            EXPECT_FALSE(std::filesystem::exists(target));
    }
}

// The device page's save button with the product file's settings: the selected image copied
// through the dialog into the chosen file, which then becomes the selected device.
TEST_F(DialogSaveTest, TheDevicePagesSaveRunsTheBackupAndSelectsTheImage)
{
    class BackupController : public TestKNController {
    public:
        using TestKNController::TestKNController;
        bool runDeviceBackup(const std::string& path) override { return KNController::runDeviceBackup(path); }
    };
    BackupController controller(changedBase([](OEM::Group&) {}));
    controller.showPage(2);
    controller.processIdle();
    auto* page = dynamic_cast<PageDevice*>(controller.page());
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->saveFileButton()->IsShown());
    const std::string source = backingFile(300 * 1024);
    ASSERT_NE(KNApp::KNBaseController::findDeviceRescan(source), nullptr);
    KNApp::KNBaseController::setSelectedDevice(source);

    const std::string target = FScratch / "Backup.IMG";
    controller.FFileAnswers = { target };
    controller.FAnswers = { wxOK };
    wxCommandEvent click(wxEVT_BUTTON, PageDevice::ButtonSaveFileId);
    page->GetEventHandler()->ProcessEvent(click);
    ASSERT_EQ(controller.FAsked.size(), 1u);
    EXPECT_NE(controller.FAsked[0].find("is complete"), std::string::npos) << controller.FAsked[0];
    EXPECT_EQ(std::system(("cmp -s '" + source + "' '" + target + "'").c_str()), 0);
    EXPECT_TRUE(controller.settleDevices());
    EXPECT_EQ(controller.getSelectedDeviceName(), target);
}

} // namespace
