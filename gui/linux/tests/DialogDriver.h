// Test helper: xdotool steps on a thread of their own while a dialog's modal loop runs on the
// test's thread.
#pragma once

#include "gui/wxutils/tests/WXTesting.h"

#include <wx/dialog.h>
#include <wx/gdicmn.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

// Runs xdotool steps on a thread of its own while the window's modal loop runs on the test's
// thread; a step can wait for the window to have seen a key. The server takes a move and the
// click or key after it in order, so a move need not be waited for.
class Driver {
public:
    ~Driver() { join(); }
    /// The window that a failed step ends (with -1), so that the test does not wait forever.
    void setWindow(wxDialog* window) { FWindow = window; }
    void start(std::function<void(Driver&)> script)
    {
        {
            std::lock_guard lock(FMutex);
            FKeySeen = false;
        }
        FThread = std::thread([this, script] { script(*this); });
    }
    void join()
    {
        if (FThread.joinable())
            FThread.join();
    }
    bool run(const std::string& arguments)
    {
        const auto begin = std::chrono::steady_clock::now();
        const bool ok = WXTesting::runQuietly("timeout 10 xdotool " + arguments);
        FSeconds = FSeconds + std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        if (!ok) {
            FFailed = true;
            // Posting an event is safe from this thread.
            if (wxDialog* window = FWindow)
                window->CallAfter([window] { window->EndModal(-1); });
        }
        return ok;
    }
    void keySeen()
    {
        std::lock_guard lock(FMutex);
        FKeySeen = true;
        FCondition.notify_all();
    }
    bool waitForKey()
    {
        std::unique_lock lock(FMutex);
        return FCondition.wait_for(lock, std::chrono::seconds(30), [this] { return FKeySeen; });
    }
    std::atomic<bool> FFailed = false;
    std::atomic<double> FSeconds = 0.0;

private:
    std::atomic<wxDialog*> FWindow = nullptr;
    std::thread FThread;
    std::mutex FMutex;
    std::condition_variable FCondition;
    bool FKeySeen = false;
};

/// "x y" of a screen point, for xdotool.
inline std::string at(const wxPoint& point)
{
    return std::to_string(point.x) + " " + std::to_string(point.y);
}
