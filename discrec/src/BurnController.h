// BurnController: writes the files the user kept and recovered onto as many discs as they need,
// one after the other, in one recorder: picks the files for the disc in the recorder (first
// fit, in order), writes them on one BurnThread per disc, books what was written and asks for
// the next blank disc until nothing is left. Reports through BurnUI; the window ticks it.
// GUI thread only.
#pragma once

#include "discrec/src/DiscRec/MediaType.h"
#include "foundation/src/ErrorCodes/EResult.h"
#include "recovery/src/KNApp/EDataTypeCategory.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

class BurnThread;
class BurnUI;
namespace DiscRec {
class Device;
class Drives;
class Manager;
}
namespace KNApp {
class ScanResult;
}
namespace Log {
class ObjectDumper;
}

class BurnController {
public:
    enum EState : int32_t {
        Idle = 0,
        WaitingForMedia = 1,
        CheckingMedia = 2,
        BuildingImage = 3,
        InitializingWrite = 4,
        Writing = 5,
        FinalizingWrite = 6,
        CompletedOK = 7,
        Failed = 8,
    };

    /// One file to burn.
    struct PendingFile {
        std::string FPath; // on the local disk
        std::string FFolder; // on the disc; empty for the root
        uint64_t FSize = 0;
        bool FWritten = false; // set by the burn thread when the file went into the image

        void dumpMembers(Log::ObjectDumper& dumper) const;
    };

    /// "Idle" ... "Failed"; "<Unknown>" for any other value.
    static const char* stateName(EState state);

    /// The kept and recovered items of the program controller's scan result, read once.
    explicit BurnController(BurnUI& ui);
    /// These files, over these drives (null: the machine's optical drives).
    BurnController(BurnUI& ui, std::deque<PendingFile> files, std::shared_ptr<DiscRec::Drives> drives);
    /// Does not stop a burn thread: the owner deletes the controller only when none runs.
    virtual ~BurnController();
    BurnController(const BurnController&) = delete;
    BurnController& operator=(const BurnController&) = delete;

    /// The kept items whose recovery completed and that were saved, in the result's order,
    /// each in the folder of its data category.
    static std::deque<PendingFile> collectPendingFiles(const KNApp::ScanResult& result,
        const std::function<std::string(KNApp::EDataTypeCategory)>& folderName);

    /// Starts with the recorder of that ID: resActive unless Idle, resInvalidRequestType with
    /// nothing to burn, resNotFound for an unknown recorder (the state stays Idle each time);
    /// otherwise waits for a medium, ticks once and answers the error code.
    ErrorCodes::EResult start(const std::string& recorderID);
    /// While a disc is written, asks its thread to stop adding files; otherwise fails the run
    /// with resCancelled.
    void cancel();
    void tick();

    EState getState() const { return FState; }
    ErrorCodes::EResult getErrorCode() const { return FErrorCode; }
    uint64_t getTotalSize() const { return FTotalSize; }
    uint64_t getCompletedSize() const { return FCompletedSize; }
    uint64_t getPendingSize() const { return FPendingSize; }
    uint32_t getTotalCount() const { return FTotalCount; }
    uint32_t getCompletedCount() const { return FCompletedCount; }
    uint32_t getPendingCount() const { return FPendingCount; }
    uint32_t getConsumedCD() const { return FConsumedCD; }
    uint32_t getConsumedDVD() const { return FConsumedDVD; }
    const std::deque<PendingFile>& pendingFiles() const { return FPendingFiles; }

    void dumpMembers(Log::ObjectDumper& dumper) const;

protected:
    /// The thread that writes one disc (tests give one of their own).
    virtual std::unique_ptr<BurnThread> createThread(
        std::deque<PendingFile>& files, const std::string& recorderID);
    std::shared_ptr<DiscRec::Drives> drives() const { return FDrives; }

private:
    void setState(EState state);
    void tickWaitingForMedia();
    void tickCheckingMedia();
    void startWriting();
    void pollThread();
    void putBack();
    void ejectMedium();

    BurnUI& FUI; // the window, which owns this
    std::unique_ptr<BurnThread> FThread;
    uint64_t FTotalSize = 0;
    uint64_t FCompletedSize = 0;
    uint64_t FPendingSize = 0;
    uint32_t FTotalCount = 0;
    uint32_t FCompletedCount = 0;
    uint32_t FPendingCount = 0;
    uint32_t FConsumedCD = 0;
    uint32_t FConsumedDVD = 0;
    std::deque<PendingFile> FPendingFiles;
    // Read and marked by the running thread; the controller touches it only once the thread
    // has been joined.
    std::deque<PendingFile> FWritingFiles;
    DiscRec::MediaType FMediaType = DiscRec::Unsupported;
    EState FState = Idle;
    ErrorCodes::EResult FErrorCode = ErrorCodes::resOK;
    std::shared_ptr<DiscRec::Drives> FDrives;
    std::unique_ptr<DiscRec::Manager> FManager;
    DiscRec::Device* FDevice = nullptr; // FManager's
    bool FInTick = false;
};

using EBurnControllerState = BurnController::EState;
