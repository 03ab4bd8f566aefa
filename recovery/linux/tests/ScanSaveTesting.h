// Helpers of the scan-control and save-queue tests: a controller whose scan and save threads a
// test may make itself, a save listener that records what it hears and answers the questions
// as told, and ticks until a condition holds (within a deadline, so that a hang fails).
#pragma once

#include "recovery/linux/tests/KNControllerTesting.h"
#include "recovery/src/KNApp/SaveEventHandler.h"
#include "recovery/src/KNApp/SaveThread.h"
#include "recovery/src/KNApp/ScanThread.h"

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace ScanSaveTesting {

class RoadController : public KNControllerTesting::TestController {
public:
    using TestController::TestController;

    std::function<std::unique_ptr<KNApp::ScanThread>(KN::Korvane*, KNApp::WorkDirectories&)> FMakeScanThread;
    std::function<std::unique_ptr<KNApp::SaveThread>()> FMakeSaveThread;

    std::unique_ptr<KNApp::ScanThread> createScanThread() override
    {
        return FMakeScanThread ? FMakeScanThread(FEngine.get(), FWorkDirectories)
                               : KNBaseController::createScanThread();
    }
    std::unique_ptr<KNApp::SaveThread> createSaveThread() override
    {
        return FMakeSaveThread ? FMakeSaveThread() : KNBaseController::createSaveThread();
    }

    /// Every data category on, as the user would choose them before a scan.
    void enableAllCategories()
    {
        for (int32_t category = KNApp::dtcImage; category <= KNApp::dtcOther; ++category)
            setDataTypeCategoryEnabled(category, true);
        applyEnabledDataTypeCategories();
    }

    /// Ticks (as the timer would, without the toolkit's loop) until the condition holds; false
    /// when a minute passed first.
    bool tickUntil(const std::function<bool()>& condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
};

/// Records "<operation> <key or file name> <code>" for every call.
class RecordingSaveHandler : public KNApp::SaveEventHandler {
public:
    void fileSaveStarted(const std::string& key, const std::string&) override
    {
        FCalls.push_back("started " + name(key));
    }
    void fileSaveFailed(const std::string& key, const std::string&, ErrorCodes::EResult result) override
    {
        FCalls.push_back("failed " + name(key) + " " + std::to_string(int32_t(result)));
    }
    void fileSaveCompleted(const std::string& key, const std::string& target) override
    {
        FCalls.push_back("completed " + name(key));
        FTargets.push_back(target);
    }
    void fileSaveProgress(const std::string&, const std::string&, uint64_t, uint64_t) override { }
    void fileSaveSkipped(const std::string& key, const std::string&) override
    {
        FCalls.push_back("skipped " + name(key));
    }
    void saveCompleted() override { FCalls.push_back("saveCompleted"); }
    void saveFailed(ErrorCodes::EResult result) override
    {
        FCalls.push_back("saveFailed " + std::to_string(int32_t(result)));
    }
    bool askOutOfSpace() override
    {
        FCalls.push_back("askOutOfSpace");
        return FAnswer ? FAnswer() : false;
    }
    bool askWriteError() override
    {
        FCalls.push_back("askWriteError");
        return FAnswer ? FAnswer() : false;
    }

    bool ended() const
    {
        return !FCalls.empty()
            && (FCalls.back() == "saveCompleted" || FCalls.back().rfind("saveFailed", 0) == 0);
    }

    std::vector<std::string> FCalls;
    std::vector<std::string> FTargets;
    std::function<bool()> FAnswer;

private:
    static std::string name(const std::string& key) { return key.substr(key.rfind('/') + 1); }
};

} // namespace ScanSaveTesting
