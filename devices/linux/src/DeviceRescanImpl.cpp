/*
 * Runs a rescan in a separate staging manager and adds the requested image files there, leaving
 * the preparing manager's lists unchanged until adoption.
 */
#include "devices/linux/src/DeviceRescanImpl.h"

#include "devices/linux/src/DeviceManagerImpl.h"
#include "foundation/src/Files/PathText.h"
#include "foundation/src/Log/LogMacros.h"

using namespace Devices::Linux;

DeviceRescanImpl::DeviceRescanImpl(const DeviceManagerImpl* preparedBy, std::unique_ptr<DeviceManagerImpl> staging,
    std::set<std::string> listedImageFiles)
    : FPreparedBy(preparedBy)
    , FStaging(std::move(staging))
    , FListedImageFiles(std::move(listedImageFiles))
{
}

DeviceRescanImpl::~DeviceRescanImpl() = default;

ErrorCodes::EResult DeviceRescanImpl::run()
{
    FResult = FStaging->rescanDevices();
    // Images are tried even when the device scan failed; their results are kept apart from
    // FResult.
    for (size_t i = 0; i < imageFiles().size(); ++i) {
        const ImageFile& image = imageFiles()[i];
        if (image.FResult != ErrorCodes::resInternalError)
            continue; // refused before
        std::string name = image.FFileName;
        Files::normalizeSeparators(name);
        // The staging manager starts with no images, so only this snapshot reveals names the
        // preparing manager already had.
        if (FListedImageFiles.count(name) != 0) {
            LOG_WARNING(this) << "Image " << name << " is already a device";
            setImageResult(i, ErrorCodes::resInvalidParameter);
            continue;
        }
        setImageResult(
            i, FStaging->addVirtualDevice(name.c_str(), image.FBeginOffset, image.FEndOffset, image.FBlockSize));
    }
    return FResult;
}
