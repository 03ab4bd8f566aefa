/*
 * Supplies the fallback for managers that gather nothing apart: the scan and the adding of images
 * both happen at adoption.
 */
#include "devices/src/DeviceManager.h"

#include "devices/src/DeviceRescan.h"

namespace Devices {

std::unique_ptr<DeviceRescan> DeviceManager::prepareRescan() { return std::make_unique<DeviceRescan>(); }

ErrorCodes::EResult DeviceManager::adoptRescan(DeviceRescan& rescan)
{
    const ErrorCodes::EResult result = rescanDevices();
    for (size_t i = 0; i < rescan.imageFiles().size(); ++i) {
        const DeviceRescan::ImageFile& image = rescan.imageFiles()[i];
        // resInternalError marks an image still unanswered.
        if (image.FResult != ErrorCodes::resInternalError)
            continue; // refused before
        rescan.setImageResult(i,
            addVirtualDevice(image.FFileName.c_str(), image.FBeginOffset, image.FEndOffset, image.FBlockSize));
    }
    // A refused image shows only in its own FResult.
    return result;
}

} // namespace Devices
