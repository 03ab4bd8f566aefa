// BackupThread: copies every block of one device, in order, into a new image file on a
// worker thread of its own. The image is the device's blocks and nothing else (no header),
// which the recovery program opens again as an image-file device and the diagnostics
// program restores. The device is only read. The first unreadable block ends the copy and
// an incomplete image stays for the user to judge.
#pragma once

#include "foundation/src/ErrorCodes/EResult.h"
#include "foundation/src/Threads/Mutex.h"
#include "foundation/src/Threads/Thread.h"

#include <cstdint>
#include <string>

namespace KN {
class DeviceRef;
}

class BackupThread : public Threads::Thread {
public:
    /// Reads the device's geometry now (later changes are not seen); opens nothing. The
    /// device must stay valid until the thread has finished.
    BackupThread(KN::DeviceRef* device, std::string targetPath);
    ~BackupThread() override;

    int32_t execute() override;

    /// Whole percentages of the blocks copied, 0 to 100.
    int getProgress() const;
    /// resBusy at once while the copy runs; afterwards joins the thread and answers the
    /// outcome, the same every time. resOK for a thread never started.
    ErrorCodes::EResult getResult();

    /// Steps of this many blocks; a test may make them smaller.
    static constexpr uint32_t StepBlocks = 1024;

private:
    void setProgress(int percent);
    ErrorCodes::EResult copy();

    mutable Threads::Mutex FProgressLock;
    int FProgress = 0; // guarded by FProgressLock
    uint64_t FBlockCount = 0;
    uint32_t FBlockSize = 0;
    ErrorCodes::EResult FResult = ErrorCodes::resOK; // written by the worker only
    KN::DeviceRef* FDevice = nullptr; // not owned
    std::string FTargetPath;
};
