/*
 * Copies the blocks of a device into a file in steps, and turns to single-block rereads where a
 * step fails with an I/O error. execute() clears the results of a run, calls copy() and then
 * decides whether unreadable blocks spoil an otherwise complete copy. readBlockByBlock() repairs
 * the step buffer in place, so copy() writes it like one that was read at once. The result fields
 * have no lock: other threads may read them once the worker has ended, while the progress has its
 * own lock for reading meanwhile.
 */
#include "discrec/src/BackupThread.h"

#include "discrec/src/BackupSource.h"
#include "foundation/src/ErrorCodes/EResult.h"
#include "foundation/src/Files/File.h"
#include "foundation/src/Utils/HandleBlockReader.h"
#include "recovery/src/DeviceRef.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

BackupThread::BackupThread(KN::DeviceRef* device, std::string targetPath)
    : FBlockCount(device ? device->getBlockCount() : 0)
    , FBlockSize(device ? device->getBlockSize() : 0)
    , FDevice(device)
    , FTargetPath(std::move(targetPath))
{
}

BackupThread::~BackupThread()
{
    // The worker uses the members of this class, so it must be joined here, before they are
    // destroyed.
    requestStop();
    wait();
}

int32_t BackupThread::execute()
{
    FUnreadable.clear();
    FCompletedWithErrors = false;
    FMissingSpace = 0;
    FBytesWritten = 0;
    FCreateError = 0;
    FResult = copy();
    // A copy that was cancelled or broke off keeps its own result and leaves FCompletedWithErrors
    // false, even when unreadable blocks were listed before.
    if (FResult == ErrorCodes::resOK && !FUnreadable.empty()) {
        FResult = ErrorCodes::resIOError;
        FCompletedWithErrors = true;
    }
    return 0;
}

uint64_t BackupThread::unreadableBlockCount() const
{
    uint64_t blocks = 0;
    for (const auto& range : FUnreadable)
        blocks += range.second;
    return blocks;
}

std::string BackupThread::rangesText(const std::vector<std::pair<uint64_t, uint64_t>>& ranges)
{
    constexpr size_t Shown = 8;
    std::string text;
    for (size_t i = 0; i < ranges.size() && i < Shown; ++i) {
        // The runs (5, 1) and (10, 3) give "5, 10-12". With ten runs, eight are shown and " and 2
        // more" follows; that number counts runs, not blocks.
        const auto& [first, count] = ranges[i];
        text += (text.empty() ? "" : ", ") + std::to_string(first);
        if (count > 1)
            text += "-" + std::to_string(first + count - 1);
    }
    if (ranges.size() > Shown)
        text += " and " + std::to_string(ranges.size() - Shown) + " more";
    return text;
}

ErrorCodes::EResult BackupThread::readBlockByBlock(
    Utils::BlockReader& reader, uint64_t first, uint32_t count, uint8_t* buffer)
{
    for (uint32_t i = 0; i < count; ++i) {
        // Asked before each block, since a bad step can mean up to 1024 slow rereads.
        if (stopRequested())
            return ErrorCodes::resCancelled;
        uint8_t* at = buffer + size_t(i) * FBlockSize;
        const ErrorCodes::EResult result = reader.reread(first + i, 1, at);
        if (result == ErrorCodes::resOK)
            continue;
        // Only a medium error is passed by: a device that went away ends the copy.
        if (result != ErrorCodes::resIOError)
            return result;
        // The buffer may still hold data of an earlier step, which must not pass for this block's
        // content.
        std::memset(at, 0, FBlockSize);
        // Blocks come in ascending order, so only the last run can grow, also across steps: after
        // (100, 2), block 102 makes it (100, 3), while block 104 starts a new run.
        if (!FUnreadable.empty() && FUnreadable.back().first + FUnreadable.back().second == first + i)
            ++FUnreadable.back().second;
        else
            FUnreadable.emplace_back(first + i, 1);
    }
    return ErrorCodes::resOK;
}

ErrorCodes::EResult BackupThread::copy()
{
    const char* source = FDevice ? FDevice->getUniquePath() : nullptr;
    if (!source || FTargetPath.empty() || (FBlockCount != 0 && FBlockSize == 0))
        return ErrorCodes::resInvalidParameter;
    // An image written onto the device it copies would overwrite what it reads.
    if (FDevice->containsPath(FTargetPath.c_str()) || BackupSource::isSourceItself(source, FTargetPath)
        || BackupSource::backsLoopDevice(FTargetPath))
        return ErrorCodes::resInvalidParameter;

    uint32_t error = 0;
    // The source is opened before the image is created, so a device that cannot be opened leaves
    // the target as it was.
    const int handle = BackupSource::openForReading(source, error);
    if (handle < 0)
        return ErrorCodes::fromWin32Error(error);
    Utils::HandleBlockReader reader(handle, FBlockSize, FBlockCount, 64);

    Files::File image(FTargetPath);
    if (!image.create(true)) {
        FCreateError = image.lastError();
        return ErrorCodes::fromWin32Error(FCreateError);
    }

    std::vector<uint8_t> buffer(size_t(FBlockSize) * StepBlocks);
    ErrorCodes::EResult result = ErrorCodes::resOK;
    uint64_t copied = 0;
    uint64_t lastProgress = 0;
    for (;;) {
        const uint64_t remaining = FBlockCount - copied;
        if (remaining == 0) {
            setProgress(100);
            break;
        }
        // The last step may be shorter: 2500 blocks are copied as 1024, 1024 and 452.
        const uint32_t count = uint32_t(std::min<uint64_t>(remaining, StepBlocks));
        result = reader.read(copied, count, buffer.data());
        if (result == ErrorCodes::resIOError)
            result = readBlockByBlock(reader, copied, count, buffer.data());
        if (result != ErrorCodes::resOK)
            break;
        if (stopRequested()) {
            result = ErrorCodes::resCancelled;
            break;
        }
        // Fits 32 bits as long as a block is smaller than 4 MiB, given at most 1024 blocks in a
        // step.
        const uint32_t bytes = count * FBlockSize;
        const uint32_t written = image.write(buffer.data(), bytes);
        FBytesWritten += written;
        if (written != bytes) {
            result = ErrorCodes::resIncompleteIO;
            // A full target is no fault of the device: the user needs to know how much more
            // room the image takes.
            if (ErrorCodes::fromWin32Error(image.lastError()) == ErrorCodes::resOutOfSpace) {
                result = ErrorCodes::resOutOfSpace;
                // For 1000 blocks of 512 bytes, a first write that stops after 200000 bytes leaves
                // 512000 - 200000 = 312000 missing.
                FMissingSpace = FBlockCount * FBlockSize - (copied * FBlockSize + written);
            }
            break;
        }
        if (stopRequested()) {
            result = ErrorCodes::resCancelled;
            break;
        }
        copied += count;
        // Rounded down, so 100 appears only with the last block: of 3000 blocks, 1024 copied give
        // 34.
        const uint64_t percent = copied * 100 / FBlockCount;
        if (percent != lastProgress) {
            lastProgress = percent;
            setProgress(int(percent));
        }
    }
    // A complete image counts only once it is on the medium: a failing sync or close (full
    // disk, network file system) would otherwise report a copy that is not there.
    const bool synced = result != ErrorCodes::resOK || image.flush();
    // Taken before close(), which could replace the error of the failed flush.
    const uint32_t syncError = synced ? 0 : image.lastError();
    const bool closed = image.close();
    const uint32_t closeError = closed ? 0 : image.lastError();
    // Only a copy that went well so far is turned into a failure here; an earlier error or a
    // cancel stays the answer.
    if (result == ErrorCodes::resOK && !(synced && closed)) {
        result = ErrorCodes::resIOError;
        // The space that ran out when the data reached the medium is not known.
        for (const uint32_t error : { syncError, closeError })
            if (error != 0 && ErrorCodes::fromWin32Error(error) == ErrorCodes::resOutOfSpace)
                result = ErrorCodes::resOutOfSpace;
    }
    return result;
}

void BackupThread::setProgress(int percent)
{
    std::lock_guard lock(FProgressLock);
    FProgress = percent;
}

int BackupThread::getProgress() const
{
    std::lock_guard lock(FProgressLock);
    return FProgress;
}

ErrorCodes::EResult BackupThread::getResult()
{
    // FResult has no lock, so it is not touched while the worker may still write it.
    if (isRunning())
        return ErrorCodes::resBusy;
    return FResult;
}
