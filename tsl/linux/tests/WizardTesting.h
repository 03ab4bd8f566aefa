// The operation wizards' tests: the diagnostics controller on the built TSL.OEM and its English
// under the tests' Xvfb, with a disk and a volume of a fake device manager. Its message box can
// answer from a script (the questions asked are kept), and its fatal error ends the test with an
// exception instead of the process, so that a broken product file can be tried in-process.
#pragma once

#include "application/src/OEM/File.h"
#include "application/src/OEM/Group.h"
#include "foundation/src/Files/File.h"
#include "foundation/tests/ScopedEnvironment.h"
#include "foundation/tests/ScratchFolder.h"
#include "gui/appgui/linux/tests/GUIControllerFixture.h"
#include "gui/wxutils/tests/WXTesting.h"
#include "tsl/src/TSLController.h"
#include "tsl/src/TSLMain.h"
#include "tsl/tests/FakeDevices.h"

#include <wx/checkbox.h>
#include <wx/frame.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace WizardTesting {

struct FatalErrorCalled : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class TestController : public TSL::TSLController {
public:
    using TSLController::TSLController;

    /// Scripted answers, taken in order; without one the real message window is shown.
    std::deque<int> FAnswers;
    /// The text of every question asked through the script.
    std::vector<std::string> FAsked;
    std::vector<long> FStyles;
    /// The next messages asked are shown for real whatever the script holds.
    int FShownForReal = 0;

    int showMessage(
        const std::string& text, const std::string& caption, long style, wxWindow* parent) override
    {
        if (FShownForReal > 0) {
            --FShownForReal;
            return TSLController::showMessage(text, caption, style, parent);
        }
        if (FAnswers.empty())
            return TSLController::showMessage(text, caption, style, parent);
        FAsked.push_back(text);
        FStyles.push_back(style);
        const int answer = FAnswers.front();
        FAnswers.pop_front();
        return answer;
    }

    [[noreturn]] void fatalError(
        const std::string& message, const std::string&, const Translation::VariableSet&) override
    {
        throw FatalErrorCalled(message);
    }
    using TSLController::fatalError;
};

// What a click on a check box does: the new state, then the toolkit's event.
inline void click(wxCheckBox* box)
{
    box->SetValue(!box->GetValue());
    wxCommandEvent event(wxEVT_CHECKBOX, box->GetId());
    event.SetEventObject(box);
    event.SetInt(box->GetValue() ? 1 : 0);
    box->GetEventHandler()->ProcessEvent(event);
}

class WizardTest : public WXTesting::WXTest {
protected:
    ScratchFolder FScratch;
    ScopedEnvironment FHome { "HOME", FScratch / "home" };
    ScopedEnvironment FConfig { "XDG_CONFIG_HOME", FScratch / "config" };
    ScopedEnvironment FData { "XDG_DATA_HOME", FScratch / "data" };
    ScopedEnvironment FRuntime { "XDG_RUNTIME_DIR", FScratch / "run" };
    FakeDevices::Manager* FManager = nullptr; // owned by the controller
    std::unique_ptr<TestController> FController;
    wxFrame* FFrame = nullptr; // parent of the pages of a test

    void SetUp() override
    {
        WXTesting::WXTest::SetUp();
        if (IsSkipped())
            return;
        std::filesystem::create_directories(FScratch / "run");
        // Private, or the single-instance check falls back to the folder all the user's programs share.
        std::filesystem::permissions(
            FScratch / "run", std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    }

    void TearDown() override
    {
        if (FFrame)
            FFrame->Destroy();
        FFrame = nullptr;
        WXTesting::pump();
        FController.reset();
    }

    static std::string programDir()
    {
        return std::filesystem::path(TSL_OEM_FILE).parent_path().string() + "/";
    }

    /// The controller on the program's folder (or base), listing a disk "PD:disk" (model
    /// "Disk", serial "S1") and a volume "LD:vol" of 2048 blocks of 512 bytes.
    TestController& start(const std::string& base = programDir())
    {
        FController = std::make_unique<TestController>(base, [this] {
            auto manager = std::make_unique<FakeDevices::Manager>();
            FManager = manager.get();
            manager->FNextDisks = { FakeDevices::disk("PD:disk") };
            manager->FNextVolumes = { FakeDevices::volume("LD:vol", Devices::ldtRemovableDisk) };
            return manager;
        });
        FController->updateDevices();
        return *FController;
    }

    TSL::TSLDevice* disk() const { return FController->findDevice("PD:disk"); }
    TSL::TSLDevice* volume() const { return FController->findDevice("LD:vol"); }

    /// A frame to put pages in; shown only when asked.
    wxWindow* parent(bool show = false)
    {
        if (!FFrame)
            FFrame = new wxFrame(nullptr, wxID_ANY, "pages", wxPoint(0, 0), wxSize(420, 340));
        if (show && !FFrame->IsShown()) {
            FFrame->Show();
            WXTesting::pumpUntil([this] { return FFrame->IsShownOnScreen(); });
        }
        return FFrame;
    }

    /// The program's OEM with a change, in a base folder that also has the translations.
    std::string changedBase(const std::function<void(OEM::Group&)>& change, const std::string& name = "base")
    {
        const std::string base = FScratch / name;
        std::filesystem::create_directories(base);
        std::filesystem::create_directory_symlink(
            std::filesystem::path(programDir()) / "lng-TSL", std::filesystem::path(base) / "lng-TSL");
        OEM::File oem;
        Files::File in(TSL_OEM_FILE);
        EXPECT_TRUE(in.open(false));
        EXPECT_TRUE(oem.read(in));
        change(oem.root());
        Files::File out(base + "/TSL.OEM");
        EXPECT_TRUE(out.create(false));
        EXPECT_TRUE(oem.write(out));
        return base + "/";
    }
};

// The main window on the controller of the test, closed with the test.
class MainWindowTest : public WizardTest {
protected:
    TSL::TSLMain* FMain = nullptr;

    void TearDown() override
    {
        if (FMain)
            FMain->Destroy();
        FMain = nullptr;
        WizardTest::TearDown();
    }

    TSL::TSLMain& openMain()
    {
        FMain = new TSL::TSLMain("TSLMain", wxSize(800, 560));
        FMain->refreshDeviceList();
        return *FMain;
    }
};

// A window test run on a 1280x1024 screen first (a run of the test program on a screen of that
// size), then at 1024x768 under openbox where the parameter says so, else without a manager.
template <class Base> class ScreensAndManagersTest : public Base, public testing::WithParamInterface<bool> {
protected:
    std::unique_ptr<AppGUITesting::WindowManager> FWindowManager;

    void SetUp() override
    {
        Base::SetUp();
        if (this->IsSkipped() || this->HasFatalFailure())
            return;
        if (!std::getenv("KN_TEST_SCREEN")) {
            const std::string log = this->FScratch / "large-screen.txt";
            const bool passed = AppGUITesting::passesOnALargeScreen(log);
            std::ifstream in(log, std::ios::binary);
            EXPECT_TRUE(passed) << "the run at 1280x1024 failed: "
                                << std::string(
                                       std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        if (const std::string reason = AppGUITesting::startWindowManager(this->GetParam(), FWindowManager);
            !reason.empty())
            GTEST_SKIP() << reason;
    }

    void TearDown() override
    {
        FWindowManager.reset();
        Base::TearDown();
    }
};

} // namespace WizardTesting
