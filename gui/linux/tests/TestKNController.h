// The recovery program's controller in the test process: the main window without its
// recording warning, scan threads that may start paused, and message boxes answered from a
// script (each question is recorded with the answer given).
#pragma once

#include "gui/src/KNController.h"
#include "gui/src/WindowMain.h"
#include "gui/wxutils/tests/WXTesting.h"
#include "recovery/src/KNApp/ScanThread.h"

#include <deque>
#include <functional>
#include <memory>
#include <string>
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
        if (FWhileAsked)
            FWhileAsked(message);
        const int answer = FAnswers.front();
        FAnswers.pop_front();
        return answer;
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
