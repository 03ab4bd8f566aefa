/*
 * Writes one disc on a worker thread. execute() looks the drive up again through a Manager of its
 * own, and burn() fills a file system with the files, makes an image of it and records that.
 * Reports arrive through progress() and wait in a locked queue until the controller fetches them
 * with popMessage(). The FWritten marks go into the caller's list without a lock, so the caller
 * may read them only after joining the thread.
 */
#include "discrec/src/BurnThread.h"

#include "discrec/src/DiscRec/Device.h"
#include "discrec/src/DiscRec/Drives.h"
#include "discrec/src/DiscRec/FileSystem.h"
#include "discrec/src/DiscRec/Image.h"
#include "discrec/src/DiscRec/Manager.h"
#include "foundation/src/Files/PathText.h"
#include "foundation/src/Log/LogMacros.h"
#include "foundation/src/Log/ObjectDumper.h"

#include <mutex>
#include <tuple>

BurnThread::BurnThread(std::deque<BurnController::PendingFile>& files, std::string deviceID,
    std::shared_ptr<DiscRec::Drives> drives)
    : FFiles(files)
    , FDeviceID(std::move(deviceID))
    , FDrives(std::move(drives))
{
}

BurnThread::~BurnThread()
{
    // The worker uses the members of this object up to its end, so they must not go before it has
    // been joined.
    requestStop();
    wait();
}

int32_t BurnThread::execute()
{
    setName("BurnThread");
    DiscRec::Manager manager(FDrives ? FDrives : DiscRec::machineDrives());
    manager.rescanDevices();
    FDevice = manager.getDevice(FDeviceID);
    if (FDevice && FCheckIdentity
        && (FDevice->getVendorID() != FVendorID || FDevice->getProductID() != FProductID
            || FDevice->getProductRevision() != FProductRevision)) {
        // Another drive took the address (unplugged and replugged): it is not the one chosen.
        LOG_WARNING(this) << FDeviceID << " is " << FDevice->getVendorID() << " " << FDevice->getProductID()
                          << " " << FDevice->getProductRevision() << " now, not " << FVendorID << " "
                          << FProductID << " " << FProductRevision;
        // Treated like a missing drive: the run ends with resNotFound before any disc is touched.
        FDevice = nullptr;
    }
    FResult.store(FDevice ? burn() : ErrorCodes::resNotFound);
    // The device belongs to the local manager and would dangle once this method returns.
    FDevice = nullptr;
    return 0;
}

ErrorCodes::EResult BurnThread::burn()
{
    if (FDevice->loadState() != DiscRec::LoadedBlank) {
        // Written by another program since the controller looked, or gone.
        std::ignore = FDevice->eject();
        return ErrorCodes::resNotEmpty;
    }
    FFileSystem = std::make_unique<DiscRec::FileSystem>();
    // Without the medium's size the image keeps its default room and the write checks the rest.
    std::ignore = FFileSystem->initializeFromDevice(*FDevice);
    // Filling comes before record(), so a cancel or an unreadable file found here ends the run
    // with nothing recorded.
    ErrorCodes::EResult result = fillImage();
    if (result == ErrorCodes::resOK) {
        std::unique_ptr<DiscRec::Image> image;
        result = FFileSystem->createImage(image);
        if (result == ErrorCodes::resOK) {
            result = FDevice->record(*image, this);
            // The image goes before the file system it was made from. The tray's answer is
            // ignored, so the result stays that of the recording.
            image.reset();
            std::ignore = FDevice->eject();
        }
    } else {
        std::ignore = FDevice->eject();
    }
    FFileSystem.reset();
    return result;
}

ErrorCodes::EResult BurnThread::fillImage()
{
    size_t added = 0;
    for (size_t index = 0; index < FFiles.size(); ++index) {
        BurnController::PendingFile& file = FFiles[index];
        addingFile(index);
        const std::string name = Files::fileNameOf(file.FPath);
        // The folder "Pictures" and the name "a.jpg" give "Pictures/a.jpg"; an empty folder leaves
        // the name alone, in the root.
        const std::string target = file.FFolder.empty() ? name : file.FFolder + "/" + name;
        const ErrorCodes::EResult result = FFileSystem->addFile(file.FPath, target);
        // Set either way, so a mark from an earlier attempt does not survive.
        file.FWritten = result == ErrorCodes::resOK;
        if (result == ErrorCodes::resOK)
            ++added;
        else if (result != ErrorCodes::resOutOfSpace)
            return result;
        // Looked at once per file, so a cancel takes effect after the file being added, even the
        // last one.
        if (isCancelled())
            return ErrorCodes::resCancelled;
    }
    // Not one file fitted: nothing is written.
    return added == 0 ? ErrorCodes::resOutOfSpace : ErrorCodes::resOK;
}

void BurnThread::progress(const DiscRec::RecordingState& report)
{
    // The worker adds reports while the controller's thread takes them out.
    std::lock_guard lock(FMessageMutex);
    FMessages.push_back(report);
}

void BurnThread::setExpectedIdentity(const DiscRec::Device& chosen)
{
    // These fields have no lock, so this must be called before the thread starts.
    FCheckIdentity = true;
    FVendorID = chosen.getVendorID();
    FProductID = chosen.getProductID();
    FProductRevision = chosen.getProductRevision();
}

bool BurnThread::popMessage(DiscRec::RecordingState& report)
{
    std::lock_guard lock(FMessageMutex);
    // With an empty queue the caller's report stays unchanged; otherwise the oldest comes first.
    if (FMessages.empty())
        return false;
    report = FMessages.front();
    FMessages.pop_front();
    return true;
}

void BurnThread::cancel()
{
    std::lock_guard lock(FCancelMutex);
    FCancel = true;
}

bool BurnThread::isCancelled() const
{
    std::lock_guard lock(FCancelMutex);
    return FCancel;
}

void BurnThread::dumpMembers(Log::ObjectDumper& dumper) const
{
    Threads::Thread::dumpMembers(dumper);
    dumper.member("FDeviceID", FDeviceID);
    dumper.member("FResult", FResult.load());
}
