/*
 * Tells whether a folder lies on a device, asking a fresh BlockStack.
 */
#include "recovery/src/KNApp/FolderOnDevice.h"

#include "devices/linux/src/BlockStack.h"

bool KNApp::folderLiesOnDevice(const std::string& folder, const std::string& device)
{
    return Devices::Linux::BlockStack().folderLiesOn(folder, device);
}
