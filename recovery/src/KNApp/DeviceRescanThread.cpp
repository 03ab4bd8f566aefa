#include "recovery/src/KNApp/DeviceRescanThread.h"

#include "devices/src/DeviceRescan.h"
#include "foundation/src/Files/File.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace KNApp {

namespace {

// Abandoned rescans whose thread may still read what the process holds. Constant-initialised
// and never destroyed, so that it can be read at any point of the end.
std::atomic<int> AbandonedRunning { 0 };

} // namespace

DeviceRescanThread::DeviceRescanThread(std::unique_ptr<Devices::DeviceRescan> rescan)
    : FRescan(std::move(rescan))
{
}

DeviceRescanThread::~DeviceRescanThread()
{
    // A thread that deletes itself cannot wait for itself; the base lets it end on its own.
    if (!FDeletingItself)
        wait();
}

int32_t DeviceRescanThread::execute()
{
    setName("DeviceRescan");
    for (size_t i = 0; i < FRescan->imageFiles().size(); ++i)
        if (const ErrorCodes::EResult result = checkImageFile(FRescan->imageFiles()[i].FFileName);
            result != ErrorCodes::resOK)
            FRescan->setImageResult(i, result);
    (void)FRescan->run();
    bool abandoned = false;
    {
        std::lock_guard lock(FLock);
        FDone = true;
        abandoned = FAbandoned;
    }
    if (abandoned) {
        FDeletingItself = true;
        delete this;
        // Past this the thread touches only its own private part.
        AbandonedRunning.fetch_sub(1);
    }
    return 0;
}

bool DeviceRescanThread::isDone() const
{
    std::lock_guard lock(FLock);
    return FDone;
}

std::unique_ptr<Devices::DeviceRescan> DeviceRescanThread::takeRescan()
{
    wait();
    return std::move(FRescan);
}

bool DeviceRescanThread::abandon(std::unique_ptr<DeviceRescanThread>& thread)
{
    if (!thread)
        return false;
    {
        std::lock_guard lock(thread->FLock);
        if (thread->FDone)
            return false;
        thread->FAbandoned = true;
        AbandonedRunning.fetch_add(1);
    }
    (void)thread.release();
    return true;
}

void DeviceRescanThread::endProcess(int code)
{
    if (AbandonedRunning.load() == 0)
        std::exit(code);
    std::fflush(nullptr);
    std::_Exit(code);
}

ErrorCodes::EResult DeviceRescanThread::checkImageFile(const std::string& path)
{
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (error)
        return ErrorCodes::resNotFound;
    if (std::filesystem::is_regular_file(status)) {
        // Added all the same it would only be a source that is not ready, for no reason told.
        Files::File file(path);
        if (!file.open(false) && (file.lastErrno() == EACCES || file.lastErrno() == EPERM))
            return ErrorCodes::resAccessDenied;
        return ErrorCodes::resOK;
    }
    return std::filesystem::is_block_file(status) ? ErrorCodes::resOK : ErrorCodes::resInvalidParameter;
}

} // namespace KNApp
