// The recovery program's controller in the test process: the main window without its
// recording warning, scan threads that may start paused, and message boxes answered from a
// script (each question is recorded with the answer given).
#pragma once

#include "gui/src/KNController.h"
#include "gui/src/WindowMain.h"
#include "gui/wxutils/tests/WXTesting.h"
#include "recovery/src/KNApp/ScanThread.h"
#include "recovery/src/Korvane.h"

#include <wx/filedlg.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class TestKNController : public KNController {
public:
    /// Scan threads that start paused, so that a small image cannot be done first.
    bool FPausedScans = false;
    /// Answers of the next message boxes, in order; none left shows the real window.
    std::deque<int> FAnswers;
    /// Runs while a scripted message box is "open", before its answer is returned.
    std::function<void(const wxString& message)> FWhileAsked;
    /// The texts of the scripted message boxes, in order.
    std::vector<std::string> FAsked;
    /// The buttons (style) of each, in the same order.
    std::vector<long> FAskedStyles;

    std::unique_ptr<KNApp::ScanThread> createScanThread() override
    {
        auto thread = KNController::createScanThread();
        if (FPausedScans)
            thread->pause();
        return thread;
    }

    int showMessage(const wxString& message, const wxString& caption, long style, wxWindow* parent) override
    {
        if (FAnswers.empty())
            return KNController::showMessage(message, caption, style, parent);
        FAsked.push_back(message.utf8_string());
        FAskedStyles.push_back(style);
        if (FWhileAsked)
            FWhileAsked(message);
        const int answer = FAnswers.front();
        FAnswers.pop_front();
        return answer;
    }

    /// Paths the next file dialogs answer with, in order; an empty one cancels. None left
    /// shows the real dialog.
    std::deque<std::string> FFileAnswers;
    /// The folder choosers' answers in the same way.
    std::deque<std::string> FFolderAnswers;
    /// The folder each chooser started at.
    std::vector<std::string> FFolderStarts;
    /// Stands in for the backup dialog: the paths it was asked to write; it copies the selected
    /// image file there and answers true.
    std::vector<std::string> FBackups;

    int showFileDialog(wxFileDialog& dialog) override
    {
        if (FFileAnswers.empty())
            return KNController::showFileDialog(dialog);
        const std::string path = FFileAnswers.front();
        FFileAnswers.pop_front();
        if (path.empty())
            return wxID_CANCEL;
        const size_t slash = path.rfind('/');
        dialog.SetDirectory(wxString::FromUTF8(path.substr(0, slash)));
        dialog.SetFilename(wxString::FromUTF8(path.substr(slash + 1)));
        dialog.SetPath(wxString::FromUTF8(path));
        return wxID_OK;
    }

    wxString chooseFolder(const wxString& title, const wxString& folder, wxWindow* parent) override
    {
        if (FFolderAnswers.empty())
            return KNController::chooseFolder(title, folder, parent);
        FFolderStarts.push_back(folder.utf8_string());
        const std::string answer = FFolderAnswers.front();
        FFolderAnswers.pop_front();
        return wxString::FromUTF8(answer);
    }

    bool runDeviceBackup(const std::string& path) override
    {
        FBackups.push_back(path);
        std::error_code error;
        return std::filesystem::copy_file(
            getSelectedDeviceName(), path, std::filesystem::copy_options::overwrite_existing, error);
    }

    /// Ticks as the timer would until no device rescan runs or waits to be listed (one minute
    /// at most); false when one still does.
    bool settleDevices()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (isDeviceRescanRunning()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            tick();
            WXTesting::pump();
            std::this_thread::yield();
        }
        return true;
    }

    /// The engine over the manager (not owned) from now on; nothing is listed until the next
    /// rescan.
    void useDeviceManager(Devices::DeviceManager* manager)
    {
        finishDeviceRescan();
        FDevices.clear();
        FHiddenDevices.clear();
        FEngine = std::make_unique<KN::Korvane>(manager);
    }

    explicit TestKNController(const std::string& base)
        : KNController(Application::ControllerSetup { "KN5.OEM", base })
    {
        // The warning would open a modal window inside the tests' event pumping.
        mainWindow()->setRecordingQueried();
    }
    ~TestKNController() override
    {
        if (WindowMain* window = mainWindow()) {
            window->Close(true);
            WXTesting::pump();
        }
    }
};
