// BackupThread: copies every block of one device, in order, into a new image file on a
// worker thread of its own. The image is the device's blocks and nothing else (no header),
// which the recovery program opens again as an image-file device and the diagnostics
// program restores. The device is only read. A step that cannot be read is read again block
// by block past the system's cache; a block that stays unreadable is written as zeros in its
// place and listed, and the copy goes on to the end: on a failing disk the rest is what the
// user needs. Such a copy ends with resIOError and completedWithErrors().
#pragma once

#include "foundation/src/ErrorCodes/EResult.h"
#include "foundation/src/Threads/Mutex.h"
#include "foundation/src/Threads/Thread.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace KN {
class DeviceRef;
}
namespace Utils {
class BlockReader;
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
    /// After the thread: true when the copy reached the end with unreadable blocks in it.
    bool completedWithErrors() const { return FCompletedWithErrors; }
    /// After the thread: the unreadable blocks, merged runs of (first block, count), in order.
    const std::vector<std::pair<uint64_t, uint64_t>>& unreadableRanges() const { return FUnreadable; }
    uint64_t unreadableBlockCount() const;
    /// After a copy that ended with resOutOfSpace: the bytes of the image that found no room on
    /// the target; 0 where that is not known.
    uint64_t missingSpace() const { return FMissingSpace; }
    /// After the thread: the bytes of the image written to the target.
    uint64_t bytesWritten() const { return FBytesWritten; }
    /// After the thread: the system's error (Windows-style) that kept the image file from being
    /// created, 0 when it was created or never tried.
    uint32_t createError() const { return FCreateError; }
    /// "first-last" block numbers (or "first" alone), comma-separated; at most a few runs
    /// shown, then "and n more".
    static std::string rangesText(const std::vector<std::pair<uint64_t, uint64_t>>& ranges);

    /// Steps of this many blocks; a test may make them smaller.
    static constexpr uint32_t StepBlocks = 1024;

private:
    void setProgress(int percent);
    ErrorCodes::EResult copy();
    ErrorCodes::EResult readBlockByBlock(Utils::BlockReader& reader, uint64_t first, uint32_t count, uint8_t* buffer);

    mutable Threads::Mutex FProgressLock;
    int FProgress = 0; // guarded by FProgressLock
    uint64_t FBlockCount = 0;
    uint32_t FBlockSize = 0;
    ErrorCodes::EResult FResult = ErrorCodes::resOK; // written by the worker only
    KN::DeviceRef* FDevice = nullptr; // not owned
    std::string FTargetPath;
    std::vector<std::pair<uint64_t, uint64_t>> FUnreadable; // written by the worker only
    bool FCompletedWithErrors = false; // written by the worker only
    uint64_t FMissingSpace = 0; // written by the worker only
    uint64_t FBytesWritten = 0; // written by the worker only
    uint32_t FCreateError = 0; // written by the worker only
};
