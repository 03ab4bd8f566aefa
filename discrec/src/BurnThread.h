// BurnThread: writes one disc on a thread of its own: opens the recorder through a manager of
// its own, builds the image of the files the burn controller chose for this disc, writes it
// onto the blank medium, ejects the disc and leaves a result. Progress reports wait in a list
// that the controller empties; a cancel is honoured between files while the image is built.
#pragma once

#include "discrec/src/BurnController.h"
#include "discrec/src/DiscRec/RecordingEventHandler.h"
#include "discrec/src/DiscRec/RecordingState.h"
#include "foundation/src/ErrorCodes/EResult.h"
#include "foundation/src/Threads/Mutex.h"
#include "foundation/src/Threads/Thread.h"

#include <atomic>
#include <deque>
#include <list>
#include <memory>
#include <string>

namespace DiscRec {
class Device;
class Drives;
class FileSystem;
}

class BurnThread : public Threads::Thread, public DiscRec::RecordingEventHandler {
public:
    /// The files stay the controller's; the thread reads them and sets their FWritten flags,
    /// and the controller leaves them alone until the thread has been joined. Null drives:
    /// the machine's optical drives.
    BurnThread(std::deque<BurnController::PendingFile>& files, std::string deviceID,
        std::shared_ptr<DiscRec::Drives> drives = nullptr);
    /// Waits for a running thread to end (a write cannot be broken off).
    ~BurnThread() override;

    int32_t execute() override;
    void progress(const DiscRec::RecordingState& report) override;

    /// The recorder as the user chose it: a drive at that address that is another drive now
    /// (vendor, product, revision) is not written. Before start.
    void setExpectedIdentity(const DiscRec::Device& chosen);

    /// Takes the oldest report; false when there is none.
    bool popMessage(DiscRec::RecordingState& report);
    void cancel();
    bool isCancelled() const;
    /// The disc's result; meaningful once the thread has ended.
    ErrorCodes::EResult getResult() const { return FResult.load(); }

    void dumpMembers(Log::ObjectDumper& dumper) const override;

protected:
    /// Called on the thread before each file is added (tests follow the thread with it).
    virtual void addingFile(size_t index) { (void)index; }
    /// For threads that stand in for this one in tests.
    void setResult(ErrorCodes::EResult result) { FResult.store(result); }
    std::deque<BurnController::PendingFile>& files() { return FFiles; }

private:
    ErrorCodes::EResult burn();
    ErrorCodes::EResult fillImage();

    mutable Threads::Mutex FCancelMutex;
    Threads::Mutex FMessageMutex;
    std::deque<BurnController::PendingFile>& FFiles; // the controller's
    std::unique_ptr<DiscRec::FileSystem> FFileSystem;
    DiscRec::Device* FDevice = nullptr; // the thread's own manager's
    std::string FDeviceID;
    std::shared_ptr<DiscRec::Drives> FDrives;
    bool FCheckIdentity = false;
    std::string FVendorID;
    std::string FProductID;
    std::string FProductRevision;
    bool FCancel = false; // guarded by FCancelMutex
    std::list<DiscRec::RecordingState> FMessages; // guarded by FMessageMutex
    std::atomic<ErrorCodes::EResult> FResult = ErrorCodes::resOK;
};
