// SaveController: drives one save run for the save page. Its constructor starts the run; the
// controller's save events and the scan result's thumbnail notifications become calls of the
// page's SaveUI, with at most one thumbnail asked for at a time. The save state itself (thread,
// queue, counters) belongs to the program controller. It also keeps the bytes of the run, so
// that a long save can tell its throughput and the time left. GUI thread only.
#pragma once

#include "recovery/src/KNApp/SaveEventHandler.h"
#include "recovery/src/KNApp/ScanResultEventHandler.h"

#include <cstdint>
#include <string>

class SaveUI;

class SaveController : public KNApp::SaveEventHandler, public KNApp::ScanResultEventHandler {
public:
    /// 0 for a total of 0, else the single-precision share done times 100, truncated
    /// (29 of 100 gives 28, as the page has always shown it).
    static int percentOf(uint32_t saved, uint32_t failed, uint32_t total);

    /// Registers with the scan result and the controller, then starts the run. The page
    /// outlives the driver.
    explicit SaveController(SaveUI* ui);
    /// Unregisters; a running save is not touched.
    ~SaveController() override;
    SaveController(const SaveController&) = delete;
    SaveController& operator=(const SaveController&) = delete;

    /// The stop button: asks with the save queue held; Yes cancels the run.
    void confirmStop();
    bool isFinished() const;
    int saveProgressPercent() const;

    const std::string& awaitedKey() const { return FAwaitedKey; }
    /// Bytes of the kept files counted at the start, and of those handled so far (with the
    /// running file's part).
    uint64_t bytesTotal() const { return FBytesTotal; }
    uint64_t bytesDone() const { return FBytesDone + FRunningDone; }
    /// Over the whole run so far; 0 until there is something to go on.
    uint64_t bytesPerSecond() const;
    /// From the rate so far; -1 while unknown.
    int64_t secondsLeft() const;

    // KNApp::SaveEventHandler
    void fileSaveStarted(const std::string& key, const std::string& target) override;
    void fileSaveFailed(
        const std::string& key, const std::string& target, ErrorCodes::EResult result) override;
    void fileSaveCompleted(const std::string& key, const std::string& target) override;
    void fileSaveProgress(
        const std::string& key, const std::string& target, uint64_t done, uint64_t total) override;
    void fileSaveSkipped(const std::string&, const std::string&) override { }
    void saveCompleted() override;
    void saveFailed(ErrorCodes::EResult result) override;
    bool askOutOfSpace() override;
    bool askWriteError() override;

    // KNApp::ScanResultEventHandler
    void itemAdded(KNApp::ScanResultItem*) override { }
    void itemChanged(KNApp::ScanResultItem*) override { }
    void thumbnailChanged(KNApp::ScanResultItem* item) override;
    void previewChanged(KNApp::ScanResultItem*) override { }
    void itemRemoved(KNApp::ScanResultItem*) override { }
    void itemRenamed(KNApp::ScanResultItem*) override { }

private:
    /// Adds a handled file's bytes once; the running file's part is dropped.
    void fileHandled(const std::string& key);
    void runEnded();

    SaveUI* FUI; // not owned
    std::string FAwaitedKey;
    uint64_t FBytesTotal = 0;
    uint64_t FBytesDone = 0;
    uint64_t FRunningDone = 0;
};
